#version 150

invariant in vec2 eye_xy;
flat in vec3 first_eye;
flat in vec3 axis_eye;
flat in float radius_eye;
flat in float unscaled_radius_vs;
flat in vec3 first_color;
flat in vec3 second_color;
flat in vec4 uvquad_vs;
flat in vec3 around_x_vs;
flat in vec3 around_y_vs;
flat in vec2 ao_weight_vs;
flat in vec3 ao_last_vs;

uniform mat4 model_view;
uniform mat4 projection;
uniform vec3 border_and_flatness;
uniform vec4 lighting_params;
uniform float texlen;
uniform sampler2D ao_atlas;
// A bake in two parts, the texels of a set first: x is the part under way
// (1: the set's texels, 0: the others; -1: one part only), y the offset of
// the other part's texels (1 before their part, 0 after it); ao_parts is 1
// on the set's texels.
uniform vec2 ao_part;
uniform sampler2D ao_parts;
// Not 0: the colour is the first texel the pixel's atlas lookup blends,
// counted from 1 (0: no lookup), over 65535 in red and green; a quarter
// over, so that the store gives that count whichever way it rounds.
uniform int ao_probe;
// On a multisampled target: x = eye units per pixel, y = where a pixel's
// coverage starts. (0, 0) otherwise.
uniform vec2 edge_smoothing;

out vec4 color;

// The lighting of the spheres (sphere_draw_to_screen.frag).
const vec3 light_direction = vec3(0.0, 0.6, -0.8);
const float glossiness_to_exponent = 50.0;
const float ring_slope = 4.0;
const float ring_width_scale = 10.0;

// Window depth of an eye-space z under the orthographic projection.
float depth_of(float z) {
    return (projection[2][2] * z + projection[3][2]) * 0.5 + 0.5;
}

// While a pair of light directions is half done: the share of a lookup's
// four texels (bilinear weights) whose points the pair's first direction
// `last` has tested (last . d <= 0, as the atlas program decides), each
// texel's direction around the axis decoded from its place in the half
// tile as cylinder_draw_to_ao_atlas.frag lays it out.
float tested_share(vec2 at, vec3 last) {
    vec2 x = at * texlen - 0.5;
    vec2 first = floor(x);
    vec2 f = x - first;
    vec2 lo = uvquad_vs.xz * texlen;
    vec2 size = (uvquad_vs.yw - uvquad_vs.xz) * texlen;
    float share = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec2 corner = vec2(float(k & 1), float(k >> 1));
        float s = -1.0 + 2.0 * (first.x + corner.x + 0.5 - lo.x) / size.x;
        float around = (s + 1.0) * 2.0;
        vec2 square = vec2(abs(around - 2.0) - 1.0, abs(mod(around + 3.0, 4.0) - 2.0) - 1.0);
        vec3 d = square.x * around_x_vs + square.y * around_y_vs;
        vec2 w = mix(1.0 - f, f, corner);
        if (dot(d, last) < 0.0) share += w.x * w.y;
    }
    return share;
}

void main() {
    float w = border_and_flatness.x;
    float v = border_and_flatness.y;
    float f = border_and_flatness.z;

    // The bond's frame: the axis d, its direction on screen and the one
    // square to it. `tilt` is the sine of the axis' angle to the view
    // direction; the vertex stage draws nothing where it is tiny.
    float len = length(axis_eye);
    vec3 d = axis_eye / len;
    float tilt = length(d.xy);
    if (!(tilt > 1e-7)) discard;
    vec2 along = d.xy / tilt;
    vec2 across = vec2(-along.y, along.x);
    vec2 q = eye_xy - first_eye.xy;
    // s: across the bond in radii; on the plane through the axis square to
    // `across`, the point under the fragment lies `axial_plane` along the
    // axis, at eye depth z_plane.
    float s = dot(q, across) / radius_eye;
    float s2 = s * s;
    if (s2 > 1.0 + w / unscaled_radius_vs) discard;
    float axial_plane = dot(q, along) / tilt;
    float z_plane = first_eye.z + axial_plane * d.z;

    // As on the spheres: the ring's share of an edge pixel is blended in.
    bool in_ring = s2 > 1.0 && w > 0.0;
    float surface_share = in_ring ? 0.0 : 1.0;
    if (edge_smoothing.x > 0.0 && w > 0.0)
        surface_share = clamp((1.0 - abs(s)) * radius_eye / edge_smoothing.x + 0.5, 0.0, 1.0);
    if (in_ring) {
        // Outline ring along the sides, receding behind the axis.
        if (axial_plane < 0.0 || axial_plane > len) discard;
        gl_FragDepth = depth_of(z_plane) + (s2 - 1.0) * (ring_slope * v) / (w * ring_width_scale)
                       * 0.5 * projection[2][2];
        if (surface_share == 0.0) {
            color = vec4(0.0, 0.0, 0.0, 1.0);
            return;
        }
    }

    // The front surface: `rise` eye units nearer than the plane, where the
    // ray meets the cylinder; it belongs to the bond between its two ends.
    float h = sqrt(max(0.0, 1.0 - s2));
    float rise = radius_eye * h / tilt;
    float axial = axial_plane - rise * d.z;
    if (axial < 0.0 || axial > len) discard;
    if (!in_ring) gl_FragDepth = depth_of(z_plane - rise);
    // The normal: `across` and the direction square to the axis and to it,
    // turned towards the viewer.
    vec3 n = s * vec3(across, 0.0) - h * vec3(-d.z * along, tilt);

    // The bond's half tile: around the axis in u, along it in v, kept
    // within the centres of its edge texels so filtering stays inside.
    // Around: where the normal meets the square |x| + |y| = 1 of the basis,
    // measured along the square from (1, 0) through (0, 1) (the atlas bake
    // lays the half tile out so, cylinder_draw_to_ao_atlas.frag).
    vec3 nm = transpose(mat3(model_view)) * n;
    vec2 c = vec2(dot(nm, around_x_vs), dot(nm, around_y_vs));
    float x = c.x / (abs(c.x) + abs(c.y));
    float around = c.y >= 0.0 ? 1.0 - x : 3.0 + x;
    vec2 lo = uvquad_vs.xz;
    vec2 hi = uvquad_vs.yw;
    vec2 first_centre = (ceil(lo * texlen - 0.5 - 1e-3) + 0.5) / texlen;
    vec2 last_centre = (ceil(hi * texlen - 0.5 - 1e-3) - 0.5) / texlen;
    vec2 at = clamp(mix(lo, hi, vec2(around * 0.25, axial / len)), first_centre, last_centre);
    if (ao_probe != 0) {
        color = vec4((floor(at * texlen - 0.5) + 1.25) / 65535.0, 0.0, 1.0);
        return;
    }
    float offset = ao_weight_vs.y;
    if (ao_weight_vs.x != ao_weight_vs.y) offset += (ao_weight_vs.x - ao_weight_vs.y) * tested_share(at, ao_last_vs);
    if (ao_part.x >= 0.0 && (texelFetch(ao_parts, ivec2(at * texlen), 0).r > 0.5) != (ao_part.x > 0.5))
        offset = ao_part.y;
    float ao = min(1.0, (1.0 - texture(ao_atlas, at).r) + offset);

    float ndotl = max(0.0, dot(n, light_direction)) * (1.0 - f) + f;
    float ndoth = pow(ndotl, lighting_params.w * glossiness_to_exponent + 1.0) * lighting_params.z
                  * (1.0 - (1.0 - ao) * lighting_params.x);
    // Each half in its atom's colour, the seam at the middle.
    vec3 base = axial < 0.5 * len ? first_color : second_color;
    vec3 shaded = (ao * lighting_params.x + ndotl * lighting_params.y) * base + vec3(ndoth);
    color = vec4(shaded * surface_share, 1.0);
}
