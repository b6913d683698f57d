#version 150

// The visibility pass's picture: per pixel the atom its centre shows,
// counted from 1 (0: the background).
uniform usampler2D atoms_seen;
// Per atom, three texels: centre (model units) and radius; base colour;
// atlas tile (u min, u max, v min, v max).
uniform samplerBuffer atom_data;
uniform sampler2D ao_atlas;
// A bake in two parts, the texels of a set first: x is the part under way
// (1: the set's texels, 0: the others; -1: one part only), y the offset of
// the other part's texels (1 before their part, 0 after it); ao_parts is 1
// on the set's texels.
uniform vec2 ao_part;
uniform sampler2D ao_parts;

uniform mat4 model_view;
uniform mat4 projection;
uniform float scale_factor;
uniform vec3 border_and_flatness;
uniform vec4 lighting_params;
uniform float texlen;
uniform vec4 ao_weights;
uniform int ao_split;
uniform vec3 ao_last[2];
// x: eye units per pixel.
uniform vec2 edge_smoothing;
uniform vec4 background;

out vec4 color;

// As in the sphere screen shader.
const vec3 light_direction = vec3(0.0, 0.6, -0.8);
const float glossiness_to_exponent = 50.0;
const float ring_slope = 4.0;
const float ring_width_scale = 10.0;
// Near its rim a sphere's depth changes fastest; its slope is taken as if
// the surface turned away no steeper than this.
const float least_dz = 0.05;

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

// One atom at this pixel: its share of the pixel inside its outline, the
// window depth of what it shows at the pixel's centre and how fast that
// depth changes per pixel, and what the screen shader needs to colour it.
struct look {
    float coverage;
    float depth;
    vec2 slope;
    vec2 st;
    float dz;
    float sphere_share;
};

look look_at(int atom, vec2 eye, float w, float v, float half_p) {
    vec4 centre_radius = texelFetch(atom_data, 3 * atom);
    float scaled_radius = scale_factor * centre_radius.w;
    vec4 centre = model_view * vec4(centre_radius.xyz * scale_factor, 1.0);
    look l;
    l.st = (eye - centre.xy) / scaled_radius;
    float z0 = (projection[2][2] * centre.z + projection[3][2]) * 0.5 + 0.5;
    float dist = dot(l.st, l.st);
    float outer = 1.0 + w / centre_radius.w;
    float pixel = edge_smoothing.x / scaled_radius;
    float radius = sqrt(dist);
    l.coverage = clamp((sqrt(outer) - radius) / pixel + 0.5, 0.0, 1.0);
    bool in_ring = dist > 1.0 && w > 0.0;
    l.sphere_share = in_ring ? 0.0 : 1.0;
    if (w > 0.0 && l.coverage > 0.0) l.sphere_share = clamp((1.0 - radius) / pixel + 0.5, 0.0, 1.0) / l.coverage;
    l.dz = sqrt(max(0.0, 1.0 - dist));
    if (in_ring) {
        float k = (ring_slope * v) / (w * ring_width_scale) * half_p;
        l.depth = z0 + (dist - 1.0) * k;
        l.slope = 2.0 * l.st * k * pixel;
    } else {
        l.depth = z0 - l.dz * scaled_radius * half_p;
        l.slope = l.st * (scaled_radius * half_p * pixel / max(l.dz, least_dz));
    }
    return l;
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

// The colour the sphere screen shader gives this atom here.
vec3 shade(int atom, look l) {
    vec4 base = texelFetch(atom_data, 3 * atom + 1);
    vec4 uvquad = texelFetch(atom_data, 3 * atom + 2);
    mat3 r = transpose(mat3(model_view));
    vec3 n = normalize(r * vec3(l.st, -l.dz));
    vec2 o = octahedral(n);
    float u = mix(uvquad.x, uvquad.y - 1.0 / texlen, o.x);
    float t = mix(uvquad.z, uvquad.w - 1.0 / texlen, o.y);
    // The screen shader's offset for the directions not done.
    bool ahead = atom < ao_split;
    vec2 weight = ahead ? ao_weights.xy : ao_weights.zw;
    float offset = weight.y;
    if (weight.x != weight.y) offset += (weight.x - weight.y) * tested_share(vec2(u, t), uvquad, ao_last[ahead ? 0 : 1]);
    if (ao_part.x >= 0.0 && (texelFetch(ao_parts, ivec2(vec2(u, t) * texlen), 0).r > 0.5) != (ao_part.x > 0.5))
        offset = ao_part.y;
    // Level 0 only, filtered alike either way: the screen shader's lookup.
    float ao = min(1.0, (1.0 - textureLod(ao_atlas, vec2(u, t), 0.0).r) + offset);
    float f = border_and_flatness.z;
    vec3 light = r * light_direction;
    float ndotl = max(0.0, dot(n, light)) * (1.0 - f) + f;
    float ndoth = pow(ndotl, lighting_params.w * glossiness_to_exponent + 1.0) * lighting_params.z
                  * (1.0 - (1.0 - ao) * lighting_params.x);
    vec3 shaded = (ao * lighting_params.x + ndotl * lighting_params.y) * base.rgb + vec3(ndoth);
    return shaded * l.sphere_share;
}

// Adds `atom` to the candidates a, b, c unless it is the background (-1),
// already there, or there is no room.
void add(int atom, inout int a, inout int b, inout int c) {
    bool fresh = atom >= 0 && atom != a && atom != b && atom != c;
    if (fresh && a < 0) a = atom;
    else if (fresh && b < 0) b = atom;
    else if (fresh && c < 0) c = atom;
}

// Which candidate's share of the pixel the other's lying in front takes:
// where two surfaces cross, from their depths' difference at the centre and
// its slope across the pixel.
float in_front(look near, look far) {
    float gap = far.depth - near.depth;
    float steep = length(far.slope - near.slope);
    return steep > 0.0 ? clamp(0.5 + gap / steep, 0.0, 1.0) : (gap > 0.0 ? 1.0 : 0.0);
}

// llvmpipe runs both sides of a branch for a block of pixels, but leaves a
// loop, or the shader, once no pixel of the block needs it: so the work a
// pixel may skip sits in loops and behind returns.
void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(atoms_seen, 0) - 1;
    int own = int(texelFetch(atoms_seen, pixel, 0).r) - 1;
    int right = int(texelFetch(atoms_seen, ivec2(min(pixel.x + 1, last.x), pixel.y), 0).r) - 1;
    int left = int(texelFetch(atoms_seen, ivec2(max(pixel.x - 1, 0), pixel.y), 0).r) - 1;
    int up = int(texelFetch(atoms_seen, ivec2(pixel.x, min(pixel.y + 1, last.y)), 0).r) - 1;
    int down = int(texelFetch(atoms_seen, ivec2(pixel.x, max(pixel.y - 1, 0)), 0).r) - 1;
    bool edge = right != own || left != own || up != own || down != own;
    if (!edge && own < 0) {
        color = background;
        return;
    }

    vec2 ndc = (gl_FragCoord.xy / vec2(last + 1)) * 2.0 - 1.0;
    vec2 eye = (ndc - vec2(projection[3][0], projection[3][1])) / vec2(projection[0][0], projection[1][1]);
    float w = border_and_flatness.x;
    float v = border_and_flatness.y;
    float half_p = 0.5 * projection[2][2];

    // Inside an atom's outline, its neighbours the same atom: its colour.
    for (int once = edge ? 1 : 0; once < 1; ++once) {
        color = vec4(shade(own, look_at(own, eye, w, v, half_p)), 1.0);
        return;
    }

    // An edge: the atoms seen here and next door, up to three, each with
    // its share of the pixel inside its outline and not behind another's
    // part there; the background takes what none covers.
    int a = -1, b = -1, c = -1;
    add(own, a, b, c);
    add(right, a, b, c);
    add(left, a, b, c);
    add(up, a, b, c);
    add(down, a, b, c);
    int count = c >= 0 ? 3 : (b >= 0 ? 2 : (a >= 0 ? 1 : 0));
    look la, lb, lc;
    la.coverage = 0.0;
    lb.coverage = 0.0;
    lc.coverage = 0.0;
    for (int i = 0; i < count; ++i) {
        int atom = i == 0 ? a : (i == 1 ? b : c);
        look l = look_at(atom, eye, w, v, half_p);
        if (i == 0) la = l;
        else if (i == 1) lb = l;
        else lc = l;
    }
    float area_a = la.coverage * (1.0 - lb.coverage * in_front(lb, la)) * (1.0 - lc.coverage * in_front(lc, la));
    float area_b = lb.coverage * (1.0 - la.coverage * in_front(la, lb)) * (1.0 - lc.coverage * in_front(lc, lb));
    float area_c = lc.coverage * (1.0 - la.coverage * in_front(la, lc)) * (1.0 - lb.coverage * in_front(lb, lc));
    float open = (1.0 - la.coverage) * (1.0 - lb.coverage) * (1.0 - lc.coverage);
    vec3 sum = open * background.rgb;
    for (int i = 0; i < count; ++i) {
        float area = i == 0 ? area_a : (i == 1 ? area_b : area_c);
        if (area > 0.0) sum += area * shade(i == 0 ? a : (i == 1 ? b : c), i == 0 ? la : (i == 1 ? lb : lc));
    }
    color = vec4(sum / (area_a + area_b + area_c + open), 1.0);
}
