#version 150

in vec3 position;
in vec3 normal;
// Mixed from the two atoms' colours the vertex names.
in vec3 vertex_color;
// The vertex's texel of the meshes' atlas: the light directions that
// missed it, as the atoms' atlas holds them.
in float unlit;

uniform mat4 model_view;
uniform mat4 projection;
uniform float scale_factor;
// While the bake runs: (factor, offset) of the ambient term for the
// vertices below ao_split, which have one light direction more, then for
// the others (see the sphere screen program).
uniform vec4 ao_weights;
uniform int ao_split;

// The outline's depth pass draws the same triangles through the same
// arithmetic, so both rasterise the same depths.
invariant gl_Position;

out vec3 normal_vs;
out vec3 color_vs;
out float ao_vs;

void main() {
    gl_Position = projection * (model_view * vec4(position * scale_factor, 1.0));
    // Model space, where the ambient occlusion was baked.
    normal_vs = normal;
    color_vs = vertex_color;
    vec2 weight = gl_VertexID < ao_split ? ao_weights.xy : ao_weights.zw;
    ao_vs = min(1.0, (1.0 - unlit) * weight.x + weight.y);
}
