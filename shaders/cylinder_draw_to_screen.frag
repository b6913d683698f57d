#version 150

invariant in float ndispend;
invariant in float dofs;
invariant in vec2 st_vs;

uniform mat4 projection;
uniform float texlen;
uniform sampler2D ao_atlas;

out vec4 color;

void main() {
    float s = st_vs.x;
    float t = st_vs.y;
    // Multisampled pixels on the long edges interpolate |s| slightly past 1;
    // clamp so the root never yields NaN depth.
    float axadj = sqrt(max(0.0, 1.0 - s * s));
    float dispcurv = ndispend * axadj;
    gl_FragDepth = gl_FragCoord.z - dofs * axadj * 0.5 * projection[2][2];
    // Both ends cut along the same elliptical curve.
    if (t <= -1.0 + dispcurv || t >= 1.0 + dispcurv) discard;
    float g = trunc((t - dispcurv) * 10.0) / 10.0;
    color = vec4(s * 0.5 + 0.5, g * 0.5 + 0.5, 0.0, 1.0);
}
