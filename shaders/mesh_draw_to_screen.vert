#version 150

in vec3 position;
in vec3 normal;
in uvec2 atoms;
in float blend;

uniform mat4 model_view;
uniform mat4 projection;
uniform float scale_factor;
// While the bake runs: (factor, offset) of the ambient term for the
// vertices below ao_split, which have one light direction more, then for
// the others (see the sphere screen program).
uniform vec4 ao_weights;
uniform int ao_split;
// One texel per vertex, in vertex order, rows of the texture's width: the
// light directions that missed the vertex, as the atoms' atlas holds them.
uniform sampler2D ao_atlas;
// One texel per atom, in atom order, likewise: the atoms' colours.
uniform sampler2D atom_colors;

// The outline's depth pass draws the same triangles through the same
// arithmetic, so both rasterise the same depths.
invariant gl_Position;

out vec3 normal_vs;
out vec3 color_vs;
out float ao_vs;

ivec2 texel_of(int index, int width) {
    return ivec2(index % width, index / width);
}

void main() {
    gl_Position = projection * (model_view * vec4(position * scale_factor, 1.0));
    // Model space, where the ambient occlusion was baked.
    normal_vs = normal;
    int colors_width = textureSize(atom_colors, 0).x;
    vec3 first = texelFetch(atom_colors, texel_of(int(atoms.x), colors_width), 0).rgb;
    vec3 second = texelFetch(atom_colors, texel_of(int(atoms.y), colors_width), 0).rgb;
    color_vs = mix(first, second, blend);
    float unlit = texelFetch(ao_atlas, texel_of(gl_VertexID, textureSize(ao_atlas, 0).x), 0).r;
    vec2 weight = gl_VertexID < ao_split ? ao_weights.xy : ao_weights.zw;
    ao_vs = min(1.0, (1.0 - unlit) * weight.x + weight.y);
}
