#version 150

void main() {
    // Depth only: the triangle's own rasterised depth.
}
