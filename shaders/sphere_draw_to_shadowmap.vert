#version 150

in vec3 position;
in vec2 st;
in vec4 color_radius;

uniform mat4 model_view;
uniform mat4 projection;
uniform float scale_factor;

invariant out vec2 st_vs;

void main() {
    // A disc of the sphere's radius through its centre, facing the light.
    vec4 eye = model_view * vec4(position * scale_factor, 1.0)
               + vec4(st * scale_factor * color_radius.a, 0.0, 0.0);
    gl_Position = projection * eye;
    st_vs = st;
}
