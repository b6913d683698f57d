#version 150

in vec2 uv;

// A label's picture (premultiplied alpha), or a line's colour.
uniform sampler2D label;
uniform bool textured;
uniform vec4 paint;
// Pixels from one dash to the next along a line (uv.x counts pixels); 0: solid.
uniform float dash;

out vec4 color;

void main() {
    if (textured) {
        color = texture(label, uv);
        return;
    }
    if (dash > 0.0 && fract(uv.x / dash) > 0.5) discard;
    color = paint;
}
