#version 150

// The mesh's depth at each pixel and how it changes towards the next pixel
// (exact: the depth is linear across a triangle); alpha marks the pixels
// the mesh covers.
out vec4 color;

void main() {
    float z = gl_FragCoord.z;
    color = vec4(z, dFdx(z), dFdy(z), 1.0);
}
