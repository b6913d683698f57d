#version 150

in vec3 position;
in vec2 st;
in vec4 color_radius;
in vec2 uv;
in vec4 uvquad;
in vec3 dir;

uniform mat4 model_view;
uniform mat4 projection;
uniform float scale_factor;

invariant out float ndispend;
invariant out float dofs;
invariant out vec2 st_vs;

void main() {
    float s = st.x;
    float t = st.y;
    float cylrad = scale_factor * color_radius.a;
    vec4 transf_pos = model_view * vec4(position * scale_factor, 1.0);
    vec4 transf_other_pos = model_view * vec4((position + dir) * scale_factor, 1.0);
    vec3 transf_dir = transf_other_pos.xyz - transf_pos.xyz;
    float dz = transf_dir.z;
    float cyllen = length(transf_dir);
    float vcyllen = length(transf_dir.xy);

    if (vcyllen == 0.0) {
        // Seen exactly end-on (or of zero length) the bond has no projected
        // axis: collapse every corner onto one point so nothing is drawn.
        ndispend = 0.0;
        dofs = 0.0;
        st_vs = st;
        gl_Position = projection * vec4(transf_pos.xyz, 1.0);
        return;
    }

    // How far an end's outline reaches beyond the end point, signed with dz.
    float dispend = cylrad * dz / cyllen;
    ndispend = dispend / vcyllen;
    vec3 dispdir = vec3(transf_dir.x / vcyllen * dispend, transf_dir.y / vcyllen * dispend,
                        dz * dispend / cyllen);
    vec2 ntdir2 = transf_dir.xy / vcyllen;
    // Depth of the front surface above the axis, at mid-width. The root of
    // cyllen^2 - dz^2 is vcyllen; taking it directly avoids the cancellation
    // that turns a nearly end-on bond's root negative (NaN depth).
    dofs = clamp(cylrad * cyllen / vcyllen, 0.0, 2.0 * cylrad);

    vec2 side = vec2(s * ntdir2.y * cylrad, -s * ntdir2.x * cylrad);
    vec3 offset;
    if (dispend * t > 0.0) {
        // This corner sits at the end farther from the viewer.
        offset = vec3(side + dispdir.xy, -dispdir.z);
        st_vs = vec2(s, t + ndispend);
    } else {
        offset = vec3(side, 0.0);
        st_vs = vec2(s, t);
    }
    gl_Position = projection * vec4(transf_pos.xyz + offset, 1.0);
}
