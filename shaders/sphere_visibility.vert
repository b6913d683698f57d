#version 150

in vec3 position;
in vec2 st;
in vec4 color_radius;

uniform mat4 model_view;
uniform mat4 projection;
uniform float scale_factor;
uniform vec3 border_and_flatness;

invariant out vec2 st_vs;
invariant out float scaled_radius_vs;
invariant out float unscaled_radius_vs;
flat out int atom_vs;

// The same quad as the screen pass draws, so the same pixels are covered.
void main() {
    float scaled_radius = scale_factor * color_radius.a;
    vec2 st2 = st * (1.0 + border_and_flatness.x / color_radius.a);
    vec4 eye = model_view * vec4(position * scale_factor, 1.0) + vec4(st2 * scaled_radius, 0.0, 0.0);
    gl_Position = projection * eye;
    st_vs = st2;
    scaled_radius_vs = scaled_radius;
    unscaled_radius_vs = color_radius.a;
    // Four vertices per atom quad, atoms in atlas order.
    atom_vs = gl_VertexID / 4;
}
