/*
 * Draws the selection overlay on a finished frame: a rim quad around each selected atom and, for a
 * joined selection of two or more atoms, dashed lines between consecutive atoms in selection order
 * plus an optional text label. set_selection and set_label upload GPU data ahead of time, and draw
 * only reads it. draw runs the rim pass with depth testing against the frame, then the flat pass
 * with depth testing off. Afterwards it leaves blending off, depth testing on with writes, and no
 * program or vertex array bound. Canvas positions come from on_canvas, which repeats the camera's
 * model-view and orthographic projection on the CPU.
 */
#include "render/view_overlay.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kesp {

namespace {

// A warm magenta: far from every element and chain colour's hue.
constexpr std::array<float, 3> rim_color{1.0f, 0.25f, 0.85f};
// Passed to the rim program as its rim_pixels and tint uniforms.
constexpr float rim_pixels = 3;
constexpr float rim_tint = 0.3f;
// The tint lies this many eye units in front of the atom's surface, beyond
// any rounding between the frame's program and the rim's.
constexpr float tint_lead = 2e-3f;
// Lines: a dark band under a light one, dashed.
constexpr float line_halo_pixels = 3.5f;
// The halo is wider than the line and drawn first, so the line sits on a translucent dark band.
constexpr float line_pixels = 1.5f;
constexpr float dash_pixels = 8;
constexpr std::array<float, 4> halo_paint{0, 0, 0, 0.55f};
constexpr std::array<float, 4> line_paint{1.0f, 0.93f, 0.35f, 1.0f};
// The label sits this far right of and above its anchor.
constexpr double label_offset = 10;

// Attribute 0 carries the atom's centre and radius, attribute 1 the quad corner; each atom takes
// six such vertices.
struct rim_vertex {
    float centre_radius[4];
    float corner[2];
};

// Position is in device coordinates. texcoord x is pixels along a line, or the label's texture
// coordinate.
struct flat_vertex {
    float position[2];
    float texcoord[2];
};

// Attribute 0 reads first_floats floats at offset 0, attribute 1 the floats right after them. Each
// pointer records `buffer` into the vertex array when it is set, so unbinding the buffer
// afterwards does not detach it.
void point_attributes(GLuint array, GLuint buffer, GLint first_floats, GLint second_floats, GLsizei stride) {
    glBindVertexArray(array);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, first_floats, GL_FLOAT, GL_FALSE, stride, nullptr);
    glVertexAttribPointer(1, second_floats, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(sizeof(float) * static_cast<std::size_t>(first_floats)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The atom's centre on the canvas in pixels from the top-left.
std::array<double, 2> on_canvas(const sphere& a, const pick_camera& c, std::uint32_t width, std::uint32_t height) {
    const mat4& mv = c.model_view;
    const mat4& p = c.projection;
    const double s = c.scale_factor;
    const double mx = a.x * s, my = a.y * s, mz = a.z * s;
    const double ex = mv[0] * mx + mv[4] * my + mv[8] * mz + mv[12];
    const double ey = mv[1] * mx + mv[5] * my + mv[9] * mz + mv[13];
    const double nx = p[0] * ex + p[12], ny = p[5] * ey + p[13];
    return {(nx + 1) * 0.5 * width, (1 - ny) * 0.5 * height};
}

}  // namespace

// The arrays and their layouts are fixed once here; the buffers are filled later by set_selection
// and by each draw.
view_overlay::view_overlay(const error_reporter& reporter)
    : programs(reporter),
      rim_array(gl_vertex_array::create()),
      rim_buffer(gl_buffer::create()),
      flat_array(gl_vertex_array::create()),
      flat_buffer(gl_buffer::create()) {
    point_attributes(rim_array.id(), rim_buffer.id(), 4, 2, sizeof(rim_vertex));
    point_attributes(flat_array.id(), flat_buffer.id(), 2, 2, sizeof(flat_vertex));
}

void view_overlay::set_selection(const std::vector<sphere>& selected, bool join_them) {
    atoms = selected;
    // A single atom has no segment, so joining needs at least two.
    join = join_them && atoms.size() >= 2;
    // Two triangles per atom.
    constexpr std::array<std::array<float, 2>, 6> corners{{{-1, -1}, {1, -1}, {-1, 1}, {-1, 1}, {1, -1}, {1, 1}}};
    std::vector<rim_vertex> vertices;
    vertices.reserve(atoms.size() * corners.size());
    for (const sphere& a : atoms)
        for (const auto& c : corners) vertices.push_back({{a.x, a.y, a.z, a.radius}, {c[0], c[1]}});
    glBindBuffer(GL_ARRAY_BUFFER, rim_buffer.id());
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(rim_vertex)), vertices.data(),
                 GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void view_overlay::set_label(const overlay_label& label) {
    label_width = label.width;
    label_height = label.height;
    // On a size mismatch or empty pixels, the zero size makes draw skip the label; the texture
    // keeps its old contents.
    if (label.rgba.size() != std::size_t(label.width) * label.height * 4 || label.rgba.empty()) {
        label_width = label_height = 0;
        return;
    }
    // The texture is recreated only when the label's size changes and is otherwise overwritten in
    // place.
    if (label_texture.width != static_cast<GLsizei>(label.width) ||
        label_texture.height != static_cast<GLsizei>(label.height))
        label_texture = create_texture(static_cast<GLsizei>(label.width), static_cast<GLsizei>(label.height),
                                       GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, label_texture.id());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(label.width), static_cast<GLsizei>(label.height),
                    GL_RGBA, GL_UNSIGNED_BYTE, label.rgba.data());
    // Pixel for pixel on the canvas.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void view_overlay::draw(const pick_camera& camera, std::uint32_t width, std::uint32_t height) {
    // With nothing selected, unbuilt programs or an empty viewport, no GL state is touched.
    if (atoms.empty() || !programs.complete || width == 0 || height == 0) return;
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // The bake blends with reverse subtraction and sets that itself.
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Rims go first, so the lines and the label paint over them.
    draw_rims(camera, height);
    draw_lines_and_label(camera, width, height);
    glDisable(GL_BLEND);
    // Leaves depth testing on with GL_LESS and depth writes enabled for whatever draws next.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glUseProgram(0);
    glBindVertexArray(0);
}

void view_overlay::draw_rims(const pick_camera& camera, std::uint32_t height) {
    const GLuint id = programs.rim.id();
    glUseProgram(id);
    const mat4& p = camera.projection;
    glUniformMatrix4fv(glGetUniformLocation(id, "model_view"), 1, GL_FALSE, camera.model_view.data());
    glUniformMatrix4fv(glGetUniformLocation(id, "projection"), 1, GL_FALSE, p.data());
    glUniform1f(glGetUniformLocation(id, "scale_factor"), camera.scale_factor);
    // The projection's height spans 2 / p[5] eye units.
    glUniform1f(glGetUniformLocation(id, "pixel"), 2.0f / (p[5] * static_cast<float>(height)));
    glUniform1f(glGetUniformLocation(id, "rim_pixels"), rim_pixels);
    glUniform3f(glGetUniformLocation(id, "rim_color"), rim_color[0], rim_color[1], rim_color[2]);
    glUniform1f(glGetUniformLocation(id, "tint"), rim_tint);
    // Under the orthographic projection, ndc z = p10 * eye z + p14, so a shift of tint_lead moves
    // window depth (range 0..1) by half of p10 * tint_lead.
    glUniform1f(glGetUniformLocation(id, "depth_bias"), tint_lead * 0.5f * p[10]);
    // Tested against the frame's depth, written by nothing here.
    glEnable(GL_DEPTH_TEST);
    // GL_LEQUAL lets a rim at the frame's own depth pass; with writes off, rims never hide each
    // other.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glBindVertexArray(rim_array.id());
    // Six vertices per atom, as set_selection uploads; atoms and the buffer change together only
    // there.
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(atoms.size() * 6));
}

bool view_overlay::label_anchor(const pick_camera& camera, std::uint32_t width, std::uint32_t height, double& x,
                                double& y) const {
    // Without a join there is no anchor, and x and y are left untouched.
    if (!join) return false;
    x = y = 0;
    for (const sphere& a : atoms) {
        const auto at = on_canvas(a, camera, width, height);
        // The anchor is the mean of the atoms' canvas positions, each term divided as it is added.
        x += at[0] / static_cast<double>(atoms.size());
        y += at[1] / static_cast<double>(atoms.size());
    }
    return true;
}

void view_overlay::draw_lines_and_label(const pick_camera& camera, std::uint32_t width, std::uint32_t height) {
    if (!join) return;
    const double w = width, h = height;
    // Converts top-left pixel coordinates to device coordinates: with w = 800, px = 0 maps to -1
    // and px = 800 to 1; py = 0 maps to 1, the top.
    const auto device = [&](double px, double py) {
        return std::array<float, 2>{static_cast<float>(2 * px / w - 1), static_cast<float>(1 - 2 * py / h)};
    };
    std::vector<std::array<double, 2>> points;
    for (const sphere& a : atoms) points.push_back(on_canvas(a, camera, width, height));

    // Each segment a quad `thickness` pixels wide; texcoord x counts pixels
    // along it, for the dashes.
    const auto segments = [&](double thickness) {
        std::vector<flat_vertex> out;
        // Consecutive atoms in selection order are joined, and the last is not joined back to the
        // first; an empty list gives no segments.
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const auto [x0, y0] = points[i];
            const auto [x1, y1] = points[i + 1];
            const double length = std::hypot(x1 - x0, y1 - y0);
            // Atoms that land on the same point, or a NaN length, add no quad.
            if (!(length > 0)) continue;
            // Offsets half the thickness to each side: a horizontal segment from (0, 0) to (10, 0)
            // at 1.5 pixels gives (0, 0.75).
            const double nx = -(y1 - y0) / length * thickness / 2, ny = (x1 - x0) / length * thickness / 2;
            const auto corner = [&](double x, double y, float along) {
                const auto d = device(x, y);
                return flat_vertex{{d[0], d[1]}, {along, 0}};
            };
            const auto l = static_cast<float>(length);
            const flat_vertex a = corner(x0 + nx, y0 + ny, 0), b = corner(x0 - nx, y0 - ny, 0),
                              c = corner(x1 + nx, y1 + ny, l), d = corner(x1 - nx, y1 - ny, l);
            // Two triangles, (a, b, c) and (c, b, d), cover the quad between the offset corners.
            out.insert(out.end(), {a, b, c, c, b, d});
        }
        return out;
    };

    const GLuint id = programs.flat.id();
    glUseProgram(id);
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(flat_array.id());
    glBindBuffer(GL_ARRAY_BUFFER, flat_buffer.id());
    // Each call re-uploads the shared buffer before drawing, so the halo, line and label draws
    // never overlap.
    const auto draw_vertices = [&](const std::vector<flat_vertex>& vertices) {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(flat_vertex)),
                     vertices.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
    };
    glUniform1i(glGetUniformLocation(id, "textured"), 0);
    glUniform1f(glGetUniformLocation(id, "dash"), 0);
    glUniform4f(glGetUniformLocation(id, "paint"), halo_paint[0], halo_paint[1], halo_paint[2], halo_paint[3]);
    draw_vertices(segments(line_halo_pixels));
    glUniform1f(glGetUniformLocation(id, "dash"), dash_pixels);
    glUniform4f(glGetUniformLocation(id, "paint"), line_paint[0], line_paint[1], line_paint[2], line_paint[3]);
    draw_vertices(segments(line_pixels));

    if (label_width > 0 && label_height > 0) {
        double x = 0, y = 0;
        // join is true here, since the function returns early otherwise.
        label_anchor(camera, width, height, x, y);
        // Beside the anchor, kept on the canvas.
        const double lw = label_width, lh = label_height;
        // Example: an anchor at (790, 20) and a 60 x 16 label on an 800 x 600 canvas give x =
        // clamp(800, 0, 740) = 740 and y = clamp(-6, 0, 584) = 0.
        x = std::clamp(x + label_offset, 0.0, std::max(0.0, w - lw));
        y = std::clamp(y - label_offset - lh, 0.0, std::max(0.0, h - lh));
        // Whole pixels, so the label's texels land on pixels.
        x = std::floor(x);
        y = std::floor(y);
        // a is the top-left corner and b the bottom-right corner, in device coordinates.
        const auto a = device(x, y), b = device(x + lw, y + lh);
        // Rows top to bottom: texture row 0 is the top.
        const std::vector<flat_vertex> quad{{{a[0], a[1]}, {0, 0}}, {{b[0], a[1]}, {1, 0}}, {{a[0], b[1]}, {0, 1}},
                                            {{a[0], b[1]}, {0, 1}}, {{b[0], a[1]}, {1, 0}}, {{b[0], b[1]}, {1, 1}}};
        glUniform1i(glGetUniformLocation(id, "textured"), 1);
        glUniform1i(glGetUniformLocation(id, "label"), 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, label_texture.id());
        draw_vertices(quad);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // The vertex array stays bound here; draw unbinds it afterwards.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace kesp
