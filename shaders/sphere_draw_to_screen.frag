#version 150

invariant in vec2 st_vs;
invariant in vec4 uvquad_vs;
invariant in vec3 color_vs;
invariant in float scaled_radius_vs;
invariant in float unscaled_radius_vs;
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
// coverage starts, half a sample below half a pixel. (0, 0) otherwise.
uniform vec2 edge_smoothing;

out vec4 color;

// The directional light, in eye space: from above and in front of the viewer.
const vec3 light_direction = vec3(0.0, 0.6, -0.8);
// Glossiness 0..5 turns into a specular exponent of 1..251.
const float glossiness_to_exponent = 50.0;
// How far the outline ring recedes per unit of variance, in tenths of the
// outline width.
const float ring_slope = 4.0;
const float ring_width_scale = 10.0;

// Octahedral map of a unit direction onto [0, 1]^2; the inverse lives in the
// atlas bake. A zero x or y on the back half takes the + side; either side
// maps back to the same direction.
vec2 octahedral(vec3 n) {
    vec3 a = abs(n);
    float d = a.x + a.y + a.z;
    vec2 o;
    if (n.z <= 0.0) {
        o = n.xy / d;
    } else {
        vec2 s = vec2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
        o = vec2(s.x * (1.0 - a.y / d), s.y * (1.0 - a.x / d));
    }
    return o * 0.5 + 0.5;
}

// While a pair of light directions is half done: the share of a lookup's
// four texels (bilinear weights) whose points the pair's first direction
// `last` has tested (last . d <= 0, as the atlas program decides), each
// texel's direction decoded from its place in the tile as the atlas pass
// lays it out (the inverse of octahedral()).
float tested_share(vec2 at, vec4 quad, vec3 last) {
    vec2 x = at * texlen - 0.5;
    vec2 first = floor(x);
    vec2 f = x - first;
    vec2 lo = quad.xz * texlen;
    vec2 size = (quad.yw - quad.xz) * texlen;
    float share = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec2 corner = vec2(float(k & 1), float(k >> 1));
        vec2 st = -1.0 + 2.0 * (first + corner + 0.5 - lo) / size;
        float h = 1.0 - abs(st.x) - abs(st.y);
        vec3 d = h >= 0.0 ? vec3(st, -h)
                          : vec3(sign(st.x) * (1.0 - abs(st.y)), sign(st.y) * (1.0 - abs(st.x)), -h);
        vec2 w = mix(1.0 - f, f, corner);
        if (dot(d, last) < 0.0) share += w.x * w.y;
    }
    return share;
}

void main() {
    float w = border_and_flatness.x;
    float v = border_and_flatness.y;
    float f = border_and_flatness.z;
    // Half of P turns an eye-space z distance into a window-depth difference.
    float half_p = 0.5 * projection[2][2];
    float z0 = gl_FragCoord.z;

    float dist = dot(st_vs, st_vs);
    float outer = 1.0 + w / unscaled_radius_vs;  // squared radius of the silhouette
    bool in_ring = dist > 1.0 && w > 0.0;
    // The share of the pixel inside the silhouette, from the distance to its
    // edge: the alpha that multisampling turns into covered samples. Drivers
    // round alpha up to whole samples (Mesa's llvmpipe does), so the share
    // is taken half a sample low to centre that rounding. And of the share,
    // the part on the sphere rather than on the outline ring. A pixel just
    // outside the sphere takes the colour of its rim.
    float coverage = 1.0;
    float sphere_share = in_ring ? 0.0 : 1.0;
    if (edge_smoothing.x > 0.0) {
        float pixel = edge_smoothing.x / scaled_radius_vs;
        float radius = sqrt(dist);
        coverage = clamp((sqrt(outer) - radius) / pixel + edge_smoothing.y, 0.0, 1.0);
        if (coverage == 0.0) discard;
        if (w > 0.0) sphere_share = clamp((1.0 - radius) / pixel + 0.5, 0.0, 1.0) / coverage;
    } else if (dist > outer) {
        discard;
    }

    if (in_ring) {
        // Outline ring, receding behind the centre towards its outer edge.
        gl_FragDepth = z0 + (dist - 1.0) * (ring_slope * v) / (w * ring_width_scale) * half_p;
        if (sphere_share == 0.0) {
            color = vec4(0.0, 0.0, 0.0, coverage);
            return;
        }
    }

    float dz = sqrt(max(0.0, 1.0 - dist));
    if (!in_ring) gl_FragDepth = z0 - dz * scaled_radius_vs * half_p;

    // Back to model space, where the atlas was baked.
    mat3 r = transpose(mat3(model_view));
    vec3 n = normalize(r * vec3(st_vs, -dz));

    vec2 o = octahedral(n);
    float u = mix(uvquad_vs.x, uvquad_vs.y - 1.0 / texlen, o.x);
    float t = mix(uvquad_vs.z, uvquad_vs.w - 1.0 / texlen, o.y);
    // While the bake runs the directions not done yet for this texel count
    // as lit, the offset: 0 once it is complete, and clamped as the
    // complete atlas is.
    if (ao_probe != 0) {
        color = vec4((floor(vec2(u, t) * texlen - 0.5) + 1.25) / 65535.0, 0.0, 1.0);
        return;
    }
    float offset = ao_weight_vs.y;
    if (ao_weight_vs.x != ao_weight_vs.y)
        offset += (ao_weight_vs.x - ao_weight_vs.y) * tested_share(vec2(u, t), uvquad_vs, ao_last_vs);
    if (ao_part.x >= 0.0 && (texelFetch(ao_parts, ivec2(vec2(u, t) * texlen), 0).r > 0.5) != (ao_part.x > 0.5))
        offset = ao_part.y;
    float ao = min(1.0, (1.0 - texture(ao_atlas, vec2(u, t)).r) + offset);

    vec3 l = r * light_direction;
    float ndotl = max(0.0, dot(n, l)) * (1.0 - f) + f;
    float ndoth = pow(ndotl, lighting_params.w * glossiness_to_exponent + 1.0) * lighting_params.z
                  * (1.0 - (1.0 - ao) * lighting_params.x);
    // Blended with the ring's black where both share the pixel.
    vec3 shaded = (ao * lighting_params.x + ndotl * lighting_params.y) * color_vs + vec3(ndoth);
    color = vec4(shaded * sphere_share, coverage);
}
