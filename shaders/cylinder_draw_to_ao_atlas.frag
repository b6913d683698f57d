#version 150

invariant in vec2 st_vs;
flat in vec3 first_eye;
flat in vec3 axis_eye;
flat in vec3 around_x_eye;
flat in vec3 around_y_eye;
flat in float radius_eye;

uniform mat4 projection;
uniform sampler2D shadowmap;

out vec4 color;

// As for the spheres: every normal faces half of the 162 directions.
const float lit_step = 1.0 / 81.0;

void main() {
    // A bond of no length has no surface.
    if (dot(around_x_eye, around_x_eye) == 0.0) discard;
    // The texel's surface point: around the axis by s, along it by t. Around
    // it the half tile runs along the square |x| + |y| = 1 in the basis, from
    // (1, 0) through (0, 1), (-1, 0) and (0, -1) back to (1, 0); the point
    // there, made unit, is the direction (cylinder_draw_to_screen.frag
    // inverts this).
    float around = (st_vs.x + 1.0) * 2.0;
    vec2 square = vec2(abs(around - 2.0) - 1.0, abs(mod(around + 3.0, 4.0) - 2.0) - 1.0);
    vec3 axis_point = first_eye + (st_vs.y + 1.0) * 0.5 * axis_eye;
    vec3 offset = normalize(square.x * around_x_eye + square.y * around_y_eye) * radius_eye;
    // Faces away from the light: nothing to add from this direction.
    if (offset.z > 0.0) discard;
    // As a sphere's texel: the compared point lies halfway between the axis
    // and the surface, the fetch is under the surface point.
    offset.z = offset.z * 0.5 * projection[2][2];
    vec3 curpos = (projection * vec4(axis_point, 1.0)).xyz + offset;
    float shadowmap_z = texture(shadowmap, (axis_point.xy + offset.xy) * 0.5 + 0.5).r * 2.0 - 1.0;
    float c = shadowmap_z <= curpos.z ? 0.0 : lit_step;
    color = vec4(c, c, c, 0.0);
}
