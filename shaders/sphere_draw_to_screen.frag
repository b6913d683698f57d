#version 150

invariant in vec2 st_vs;
invariant in vec4 uvquad_vs;
invariant in vec3 color_vs;
invariant in float scaled_radius_vs;
invariant in float unscaled_radius_vs;
flat in vec2 ao_weight_vs;

uniform mat4 model_view;
uniform mat4 projection;
uniform vec3 border_and_flatness;
uniform vec4 lighting_params;
uniform float texlen;
uniform sampler2D ao_atlas;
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
    // While the bake runs the directions not done yet count as lit, the
    // offset: (1, 0) once it is complete, and clamped as the complete atlas is.
    float ao = min(1.0, (1.0 - texture(ao_atlas, vec2(u, t)).r) * ao_weight_vs.x + ao_weight_vs.y);

    vec3 l = r * light_direction;
    float ndotl = max(0.0, dot(n, l)) * (1.0 - f) + f;
    float ndoth = pow(ndotl, lighting_params.w * glossiness_to_exponent + 1.0) * lighting_params.z
                  * (1.0 - (1.0 - ao) * lighting_params.x);
    // Blended with the ring's black where both share the pixel.
    vec3 shaded = (ao * lighting_params.x + ndotl * lighting_params.y) * color_vs + vec3(ndoth);
    color = vec4(shaded * sphere_share, coverage);
}
