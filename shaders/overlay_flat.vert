#version 150

// Lines and labels laid flat over the frame, placed in device coordinates.
in vec2 position;
in vec2 texcoord;

out vec2 uv;

void main() {
    uv = texcoord;
    gl_Position = vec4(position, 0.0, 1.0);
}
