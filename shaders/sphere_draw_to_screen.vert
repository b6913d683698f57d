#version 150

in vec3 position;
in vec2 st;
in vec4 color_radius;
in vec2 uv;
in vec4 uvquad;

uniform mat4 model_view;
uniform mat4 projection;
uniform float scale_factor;
uniform vec3 border_and_flatness;
// While the atlas bakes: the ambient term's offsets (where the direction
// done of a half-done pair faces the normal, where it does not) for the
// atoms below ao_split, which have one light direction more, then for the
// others; and that direction for each (zero while the pairs are whole).
uniform vec4 ao_weights;
uniform int ao_split;
uniform vec3 ao_last[2];

invariant out vec2 st_vs;
invariant out vec4 uvquad_vs;
invariant out vec3 color_vs;
invariant out float scaled_radius_vs;
invariant out float unscaled_radius_vs;
flat out vec2 ao_weight_vs;
flat out vec3 ao_last_vs;

void main() {
    float scaled_radius = scale_factor * color_radius.a;
    // Grow the quad so the outline ring fits outside the sphere.
    vec2 st2 = st * (1.0 + border_and_flatness.x / color_radius.a);
    // Offset in the eye x-y plane only: the quad always faces the viewer.
    vec4 eye = model_view * vec4(position * scale_factor, 1.0) + vec4(st2 * scaled_radius, 0.0, 0.0);
    gl_Position = projection * eye;
    st_vs = st2;
    uvquad_vs = uvquad;
    color_vs = color_radius.rgb;
    scaled_radius_vs = scaled_radius;
    unscaled_radius_vs = color_radius.a;
    // Four vertices per atom quad, atoms in atlas order.
    bool ahead = gl_VertexID / 4 < ao_split;
    ao_weight_vs = ahead ? ao_weights.xy : ao_weights.zw;
    ao_last_vs = ao_last[ahead ? 0 : 1];
}
