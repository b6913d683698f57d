#version 150

uniform mat4 model_view;
uniform mat4 projection;
uniform float scale_factor;
uniform ivec2 vertex_range;
// x: how far the tested point stands off the surface along its normal, in
// eye units: beyond what rasterising and filtering the shadow map move the
// surface's own depth, so a surface never shadows itself.
uniform vec4 pass_params;
uniform sampler2D shadowmap;
// Per vertex, two texels in one column: position (model units, centred),
// then normal; row 2k and 2k + 1 for the atlas's row k.
uniform sampler2D vertex_data;

out vec4 color;

// As the atoms' atlas program: every normal faces half of the 162
// directions, so a point lit from all of those ends at 0.
const float lit_step = 1.0 / 81.0;

void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
    int width = textureSize(vertex_data, 0).x;
    int index = texel.y * width + texel.x;
    if (index < vertex_range.x || index >= vertex_range.y) discard;
    vec3 position = texelFetch(vertex_data, ivec2(texel.x, 2 * texel.y), 0).xyz;
    vec3 normal = mat3(model_view) * texelFetch(vertex_data, ivec2(texel.x, 2 * texel.y + 1), 0).xyz;
    // Faces away from the light: nothing to add from this direction.
    if (normal.z > 0.0) discard;
    vec3 eye = (model_view * vec4(position * scale_factor, 1.0)).xyz + normal * pass_params.x;
    vec3 point = (projection * vec4(eye, 1.0)).xyz;
    // Eye x-y equal normalised x-y under the bake projection. Beyond the
    // shadow map nothing was drawn, so nothing can shade the point.
    vec2 at = point.xy * 0.5 + 0.5;
    float shadowmap_z = all(greaterThanEqual(at, vec2(0.0))) && all(lessThanEqual(at, vec2(1.0)))
                            ? texture(shadowmap, at).r * 2.0 - 1.0
                            : 1.0;
    float c = shadowmap_z <= point.z ? 0.0 : lit_step;
    color = vec4(c, c, c, 0.0);
}
