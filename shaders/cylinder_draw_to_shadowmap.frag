#version 150

void main() {
    // Depth only: the band's rasterised depth is its axis' depth.
}
