#version 150

in vec3 position;
in vec2 st;
in vec4 color_radius;
in vec2 uv;
in vec4 uvquad;
in vec3 dir;

uniform mat4 model_view;
uniform float scale_factor;

// Across the half tile st runs around the bond (s) and along it (t); the
// bond itself in the light's eye space: first atom, axis, the basis around
// the axis and the radius.
invariant out vec2 st_vs;
flat out vec3 first_eye;
flat out vec3 axis_eye;
flat out vec3 around_x_eye;
flat out vec3 around_y_eye;
flat out float radius_eye;

// As in cylinder_draw_to_screen.vert, which looks the tile up by it.
void around_axis(vec3 axis, out vec3 x, out vec3 y) {
    vec3 a = normalize(axis);
    vec3 b = abs(a.x) <= abs(a.y) && abs(a.x) <= abs(a.z) ? vec3(1.0, 0.0, 0.0)
           : abs(a.y) <= abs(a.z) ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, 1.0);
    x = normalize(cross(a, b));
    y = cross(a, x);
}

void main() {
    // Straight onto the bond's half tile, whatever the view.
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
    st_vs = st;
    vec3 first_model = st.y < 0.0 ? position : position - dir;
    first_eye = (model_view * vec4(first_model * scale_factor, 1.0)).xyz;
    axis_eye = mat3(model_view) * (dir * scale_factor);
    radius_eye = scale_factor * color_radius.a;
    around_x_eye = vec3(0.0);
    around_y_eye = vec3(0.0);
    if (dot(dir, dir) > 0.0) {
        vec3 x, y;
        around_axis(dir, x, y);
        around_x_eye = mat3(model_view) * x;
        around_y_eye = mat3(model_view) * y;
    }
}
