#version 150

in vec3 position;

uniform mat4 model_view;
uniform mat4 projection;
uniform float scale_factor;

// The screen program's arithmetic: the outline's depth pass draws through
// this stage too.
invariant gl_Position;

void main() {
    gl_Position = projection * (model_view * vec4(position * scale_factor, 1.0));
}
