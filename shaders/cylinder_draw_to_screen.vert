#version 150

in vec3 position;
in vec2 st;
in vec4 color_radius;
in vec2 uv;
in vec4 uvquad;
in vec3 dir;

uniform mat4 model_view;
uniform mat4 projection;
uniform float scale_factor;
uniform vec3 border_and_flatness;
// While the atlas bakes: the ambient term's offsets and the direction done
// of a half-done pair for the quads below ao_split, which have one light
// direction more, then for the others (as for the spheres).
uniform vec4 ao_weights;
uniform int ao_split;
uniform vec3 ao_last[2];

// The quad's point in eye space, and the bond as a whole: its first atom's
// centre, the axis to the second one's, the radius (eye and model units),
// both atoms' colours, its half tile and the model-space basis its tile is
// laid out around.
invariant out vec2 eye_xy;
flat out vec3 first_eye;
flat out vec3 axis_eye;
flat out float radius_eye;
flat out float unscaled_radius_vs;
flat out vec3 first_color;
flat out vec3 second_color;
flat out vec4 uvquad_vs;
flat out vec3 around_x_vs;
flat out vec3 around_y_vs;
flat out vec2 ao_weight_vs;
flat out vec3 ao_last_vs;

// A colour packed as r * 65536 + g * 256 + b, 8 bits each; every such
// number is exact in single precision (adding 0.5 to white would not be).
vec3 unpack_color(float bits) {
    uint p = uint(bits);  // an exact whole number
    return vec3(float(p >> 16u), float((p >> 8u) & 255u), float(p & 255u)) / 255.0;
}

// Two unit vectors square to the axis and to each other; the atlas bake of
// the bond's tile takes the same (cylinder_draw_to_ao_atlas.vert).
void around_axis(vec3 axis, out vec3 x, out vec3 y) {
    vec3 a = normalize(axis);
    vec3 b = abs(a.x) <= abs(a.y) && abs(a.x) <= abs(a.z) ? vec3(1.0, 0.0, 0.0)
           : abs(a.y) <= abs(a.z) ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, 1.0);
    x = normalize(cross(a, b));
    y = cross(a, x);
}

void main() {
    float s = st.x;
    float t = st.y;
    // Corners with t = -1 sit at the first atom, those with t = +1 at the second.
    vec3 end = (model_view * vec4(position * scale_factor, 1.0)).xyz;
    vec3 first_model = t < 0.0 ? position : position - dir;
    first_eye = (model_view * vec4(first_model * scale_factor, 1.0)).xyz;
    axis_eye = mat3(model_view) * (dir * scale_factor);
    radius_eye = scale_factor * color_radius.a;
    unscaled_radius_vs = color_radius.a;
    first_color = unpack_color(color_radius.r);
    second_color = unpack_color(color_radius.g);
    uvquad_vs = uvquad;
    around_x_vs = vec3(0.0);
    around_y_vs = vec3(0.0);
    // Four vertices per quad, atoms then bonds in atlas order.
    bool ahead = gl_VertexID / 4 < ao_split;
    ao_weight_vs = ahead ? ao_weights.xy : ao_weights.zw;
    ao_last_vs = ao_last[ahead ? 0 : 1];

    float length_xy = length(axis_eye.xy);
    float len = length(axis_eye);
    if (!(length_xy > 1e-6 * len)) {
        // Seen end-on (or of no length) the side wall shows at most as a
        // sliver inside the atoms' spheres: every corner on one point, so
        // nothing is drawn.
        eye_xy = end.xy;
        gl_Position = projection * vec4(end, 1.0);
        return;
    }
    around_axis(dir, around_x_vs, around_y_vs);
    vec2 along = axis_eye.xy / length_xy;
    vec2 across = vec2(-along.y, along.x);
    // Wide enough for the outline ring; long enough for the ends, whose
    // outlines (half ellipses) bulge out by up to radius x |cos tilt|.
    float half_width = radius_eye * sqrt(1.0 + border_and_flatness.x / color_radius.a);
    float bulge = radius_eye * abs(axis_eye.z) / len;
    eye_xy = end.xy + s * half_width * across + t * bulge * along;
    gl_Position = projection * vec4(eye_xy, end.z, 1.0);
}
