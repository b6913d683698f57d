#version 150

// The mesh's depth pass: depth, its change per pixel across and up, covered.
uniform sampler2D outline_source;
// x: how far the outline recedes over one pixel, y: how far a neighbour
// must lie behind this pixel's plane to be another surface (window depth).
uniform vec4 pass_params;

// Where an outline starts: (pixel, its depth, 1), else 0.
out vec4 color;

// A pixel of the mesh starts an outline where a neighbour shows something
// else behind it: the background (or what the mesh does not cover) or a
// part of the mesh off this pixel's plane, far enough back for the outline
// to show over it.
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(outline_source, 0) - 1;
    vec4 own = texelFetch(outline_source, p, 0);
    color = vec4(0.0);
    if (own.a == 0.0) return;
    bool edge = false;
    for (int i = 0; i < 4; ++i) {
        ivec2 o = i == 0 ? ivec2(1, 0) : (i == 1 ? ivec2(-1, 0) : (i == 2 ? ivec2(0, 1) : ivec2(0, -1)));
        ivec2 q = p + o;
        // The canvas's border is no silhouette.
        if (any(lessThan(q, ivec2(0))) || any(greaterThan(q, last))) continue;
        vec4 next = texelFetch(outline_source, q, 0);
        float plane = own.x + dot(own.yz, vec2(o));
        if (next.a == 0.0 || (next.x > plane + pass_params.y && next.x > own.x + pass_params.x)) edge = true;
    }
    if (edge) color = vec4(vec2(p), own.x, 1.0);
}
