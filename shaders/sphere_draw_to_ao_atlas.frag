#version 150

invariant in vec2 st_vs;
invariant in vec3 pos;
invariant in float scaled_radius_vs;

uniform mat4 model_view;
uniform mat4 projection;
uniform sampler2D shadowmap;

out vec4 color;

// Two over the 162 light directions: every normal faces half of them, so a
// point lit from all of those ends at 0.
const float lit_step = 1.0 / 81.0;

void main() {
    float s = st_vs.x;
    float t = st_vs.y;
    // Octahedral layout: centre -z, edge middles +-x / +-y, corners +z.
    float h = 1.0 - abs(s) - abs(t);
    vec3 d = h >= 0.0 ? vec3(s, t, -h)
                      : vec3(sign(s) * (1.0 - abs(t)), sign(t) * (1.0 - abs(s)), -h);
    vec3 spherepos = normalize(mat3(model_view) * d) * scaled_radius_vs;
    // Faces away from the light: nothing to add from this direction.
    if (spherepos.z > 0.0) discard;
    // Half of P: the compared point lies halfway between centre and surface.
    spherepos.z = spherepos.z * 0.5 * projection[2][2];
    vec3 curpos = (projection * vec4(pos, 1.0)).xyz + spherepos;
    // Eye x-y equal normalised x-y under the bake projection.
    float shadowmap_z = texture(shadowmap, (pos.xy + spherepos.xy) * 0.5 + 0.5).r * 2.0 - 1.0;
    float c = shadowmap_z <= curpos.z ? 0.0 : lit_step;
    color = vec4(c, c, c, 0.0);
}
