#version 150

invariant in vec2 st_vs;

void main() {
    // Depth only: the rasterised depth of the disc is the centre's depth.
    if (dot(st_vs, st_vs) > 1.0) discard;
}
