#version 150

invariant in vec2 st_vs;
invariant in float scaled_radius_vs;
invariant in float unscaled_radius_vs;
flat in int atom_vs;

uniform mat4 projection;
uniform vec3 border_and_flatness;

// The colour attachment holds the atom seen at this pixel, counted from 1;
// 0 is the background.
out uint color;

const float ring_slope = 4.0;
const float ring_width_scale = 10.0;

// Only what decides which atom a pixel shows: the silhouette and the depth
// of the surface (or of the outline ring), as the screen pass has them.
void main() {
    float w = border_and_flatness.x;
    float dist = dot(st_vs, st_vs);
    if (dist > 1.0 + w / unscaled_radius_vs) discard;
    float half_p = 0.5 * projection[2][2];
    if (dist > 1.0 && w > 0.0)
        gl_FragDepth =
            gl_FragCoord.z + (dist - 1.0) * (ring_slope * border_and_flatness.y) / (w * ring_width_scale) * half_p;
    else
        gl_FragDepth = gl_FragCoord.z - sqrt(max(0.0, 1.0 - dist)) * scaled_radius_vs * half_p;
    color = uint(atom_vs + 1);
}
