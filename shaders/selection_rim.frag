#version 150

in vec2 st;
flat in float scaled_radius;
flat in float rim_outer;

uniform mat4 projection;
uniform vec3 rim_color;
// The share of the rim colour laid over the atom's own surface.
uniform float tint;
// How far the tint lies in front of the surface the frame drew, in window depth.
uniform float depth_bias;

out vec4 color;

void main() {
    float half_p = 0.5 * projection[2][2];
    float r = length(st);
    if (r > rim_outer) discard;
    if (r >= 1.0) {
        // Around the silhouette, at the depth of the atom's nearest point:
        // over what lies behind it, under what lies in front.
        gl_FragDepth = gl_FragCoord.z - scaled_radius * half_p;
        color = vec4(rim_color, 1.0);
    } else {
        // Over the surface the frame drew, where it won the depth test; the
        // shading shows through.
        float dz = sqrt(max(0.0, 1.0 - r * r));
        gl_FragDepth = gl_FragCoord.z - dz * scaled_radius * half_p - depth_bias;
        color = vec4(rim_color * tint, tint);
    }
}
