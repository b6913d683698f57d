#version 150

in vec3 normal_vs;
in vec3 color_vs;
in float ao_vs;

uniform mat4 model_view;
uniform vec3 border_and_flatness;
uniform vec4 lighting_params;

out vec4 color;

// The sphere screen program's light and specular term.
const vec3 light_direction = vec3(0.0, 0.6, -0.8);
const float glossiness_to_exponent = 50.0;

void main() {
    float f = border_and_flatness.z;
    mat3 r = transpose(mat3(model_view));
    vec3 n = normal_vs;
    float length_n = length(n);
    n = length_n > 0.0 ? n / length_n : r * vec3(0.0, 0.0, -1.0);
    // The inside of an open mesh faces the viewer where its back does.
    if (!gl_FrontFacing) n = -n;
    vec3 l = r * light_direction;
    float ao = ao_vs;
    float ndotl = max(0.0, dot(n, l)) * (1.0 - f) + f;
    float ndoth = pow(ndotl, lighting_params.w * glossiness_to_exponent + 1.0) * lighting_params.z
                  * (1.0 - (1.0 - ao) * lighting_params.x);
    vec3 shaded = (ao * lighting_params.x + ndotl * lighting_params.y) * color_vs + vec3(ndoth);
    // Opaque: on a multisampled target every sample the triangle covers.
    color = vec4(shaded, 1.0);
}
