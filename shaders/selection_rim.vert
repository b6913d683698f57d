#version 150

// One quad per selected atom, facing the viewer as the atom's own does.
in vec4 centre_radius;  // model units, relative to the molecule's centre
in vec2 corner;         // each -1 or +1

uniform mat4 model_view;
uniform mat4 projection;
uniform float scale_factor;
// Eye units per pixel, and the rim's width in pixels.
uniform float pixel;
uniform float rim_pixels;

out vec2 st;
flat out float scaled_radius;
flat out float rim_outer;

void main() {
    scaled_radius = scale_factor * centre_radius.w;
    rim_outer = 1.0 + rim_pixels * pixel / scaled_radius;
    // A pixel more than the rim, so its outer edge is never cut.
    st = corner * (rim_outer + pixel / scaled_radius);
    vec4 eye = model_view * vec4(centre_radius.xyz * scale_factor, 1.0) + vec4(st * scaled_radius, 0.0, 0.0);
    gl_Position = projection * eye;
}
