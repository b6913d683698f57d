#version 150

in vec3 position;
in vec2 st;
in vec4 color_radius;
in vec3 dir;

uniform mat4 model_view;
uniform mat4 projection;
uniform float scale_factor;

void main() {
    // A flat band through the bond's axis, as wide as the cylinder and
    // facing the light: its depth is the axis', as a sphere's disc has its
    // centre's. Seen end-on it has no area and leaves no depth.
    vec3 end = (model_view * vec4(position * scale_factor, 1.0)).xyz;
    vec2 axis = (mat3(model_view) * (dir * scale_factor)).xy;
    float l = length(axis);
    vec2 across = l > 0.0 ? vec2(-axis.y, axis.x) / l : vec2(0.0);
    gl_Position = projection * vec4(end.xy + st.x * scale_factor * color_radius.a * across, end.z, 1.0);
}
