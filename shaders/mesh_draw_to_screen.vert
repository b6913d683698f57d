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
// While the bake runs: the ambient term's offsets (where the direction
// done of a half-done pair faces the normal, where it does not) for the
// vertices below ao_split, which have one light direction more, then for
// the others; and that direction for each (see the sphere screen program).
uniform vec4 ao_weights;
uniform int ao_split;
uniform vec3 ao_last[2];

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
    bool ahead = gl_VertexID < ao_split;
    vec2 weight = ahead ? ao_weights.xy : ao_weights.zw;
    // The vertex was tested against the half-done pair's first direction
    // where that faces its normal, as the atlas program decides.
    float offset = dot(normal, ao_last[ahead ? 0 : 1]) < 0.0 ? weight.x : weight.y;
    ao_vs = min(1.0, (1.0 - unlit) + offset);
}
