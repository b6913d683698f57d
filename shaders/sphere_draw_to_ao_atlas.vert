#version 150

in vec3 position;
in vec2 st;
in vec4 color_radius;
in vec2 uv;
in vec4 uvquad;

uniform mat4 model_view;
uniform float scale_factor;

invariant out vec2 st_vs;
invariant out vec3 pos;
invariant out float scaled_radius_vs;

void main() {
    // Straight onto the atom's tile, whatever the view.
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
    pos = (model_view * vec4(position * scale_factor, 1.0)).xyz;
    st_vs = st;
    scaled_radius_vs = scale_factor * color_radius.a;
}
