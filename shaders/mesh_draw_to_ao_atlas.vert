#version 150

// Rows first_row .. end_row of the mesh's atlas, as two triangles over the
// whole width: one fragment per vertex texel.
uniform ivec2 vertex_range;  // first vertex, end vertex (one past the last)
uniform sampler2D vertex_data;

void main() {
    int width = textureSize(vertex_data, 0).x;
    int rows = textureSize(vertex_data, 0).y / 2;
    float first_row = float(vertex_range.x / width);
    float end_row = float((vertex_range.y + width - 1) / width);
    int corner = gl_VertexID == 3 ? 2 : (gl_VertexID == 4 ? 1 : (gl_VertexID == 5 ? 3 : gl_VertexID));
    vec2 at = vec2(corner & 1, corner >> 1);
    float y = mix(first_row, end_row, at.y) / float(rows);
    gl_Position = vec4(at.x * 2.0 - 1.0, y * 2.0 - 1.0, 0.0, 1.0);
}
