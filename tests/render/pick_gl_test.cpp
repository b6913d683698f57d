// A pick names the atom the drawn frame shows at that pixel: every pixel of
// real frames (single-sampled, as kesp-render draws) is compared with the
// pick at its centre, over spheres that overlap, touch, coincide and leave
// the canvas, with and without outline rings, zoomed and panned.

#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

#include "glload/offscreen_framebuffer.hpp"
#include "render/frame_pick.hpp"
#include "render_test_support.hpp"

namespace kesp::testing {
namespace {

using pick_gl_test = renderer_test;

constexpr int width = 120, height = 90;

// Carbons 1.548 and oxygens 1.348 apart by less than, exactly and more than
// their radii's sum, an exact duplicate (the first drawn wins), a hydrogen
// inside a carbon and a ring of atoms around a larger one.
molecule fixture() {
    return make_molecule({
        {1, " C  ", 0, 0, 0},
        {2, " C  ", 2.0f, 0.3f, 0.5f},           // overlaps 1
        {3, " O  ", 2.0f + 1.548f + 1.348f, 0.3f, 0.5f},  // touches 2
        {4, " O  ", 5.5f, 3.0f, -1.0f},
        {5, " O  ", 5.5f, 3.0f, -1.0f},          // duplicate of 4
        {6, " H  ", 0.4f, 0.2f, -0.3f},          // inside 1
        {7, " N  ", -2.5f, 2.0f, 1.0f},
        {8, " S  ", -1.0f, -2.5f, -2.0f},
        {9, "FE  ", 1.5f, -3.0f, 1.5f},
        {10, " N  ", 3.0f, -1.8f, 2.5f},
        {11, " H  ", -3.2f, -1.0f, 2.2f},
        {12, " C  ", -4.5f, 0.5f, -1.5f},
    });
}

// A colour per atom that no other atom, the background or the outline has.
std::array<std::uint8_t, 3> id_color(std::uint32_t index) {
    return {static_cast<std::uint8_t>(30 + 17 * index), static_cast<std::uint8_t>(240 - 11 * index),
            static_cast<std::uint8_t>(10 + 19 * index)};
}

// Gives each atom its id colour; lighting that turns the colour into the
// pixel unchanged.
void paint_ids(molecule_renderer& r) {
    std::vector<impostor_vertex> vertices = read_vertices(r);
    for (std::size_t k = 0; k < vertices.size(); ++k) {
        const auto c = id_color(static_cast<std::uint32_t>(k / 4));
        for (int i = 0; i < 3; ++i) vertices[k].color_radius[i] = c[static_cast<std::size_t>(i)] / 255.0f;
    }
    glBindBuffer(GL_ARRAY_BUFFER, r.get_vertex_buffer());
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices.size() * sizeof(impostor_vertex)),
                    vertices.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    r.set_ambient_occlusion(0);
    r.set_direct_lighting(1);
    r.set_flatness(1);
    r.set_shininess(0);
}

struct view {
    quaternion rotation;
    float zoom, pan_x, pan_y;
    float border_width, border_variance;
};

// Whether the pixel centre lies too near a place where the answer changes
// for float rounding to decide it: a silhouette, the ring's inner edge, or
// two fragments of nearly one depth.
bool undecided(const molecule_renderer& r, const pick_camera& camera, device_point at) {
    const std::vector<pick_fragment> fragments = fragments_at(r.get_spheres(), camera, at);
    // Equal depths are decided by the order of drawing; nearly equal ones
    // by rounding. Only the front two matter.
    if (const auto front = front_fragment(fragments)) {
        for (const pick_fragment& f : fragments)
            if (f.index != front->index && f.depth != front->depth && std::abs(f.depth - front->depth) < 2e-6f)
                return true;
    }
    // Edges: the pixel's centre moved by a hundredth of a pixel changes the set.
    const double nudge_x = 0.02 / width, nudge_y = 0.02 / height;
    for (const double dx : {-nudge_x, nudge_x})
        for (const double dy : {-nudge_y, nudge_y}) {
            const auto a = fragments_at(r.get_spheres(), camera, {at.x + dx, at.y + dy});
            if (a.size() != fragments.size()) return true;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (a[i].on_outline != fragments[i].on_outline) return true;
        }
    return false;
}

TEST_F(pick_gl_test, a_pick_names_the_atom_the_frame_draws_at_the_pixel) {
    auto r = make(fixture(), 64, 1.0f, style::space_filling, color_mode::element, width, height);
    paint_ids(*r);
    offscreen_framebuffer target(width, height);
    const view views[] = {
        {{1, 0, 0, 0}, 1, 0, 0, 0, 1},
        {{0.9238795f, -0.3131391f, 0.1935330f, -0.1045728f}, 1, 0, 0, 0, 1},
        {{0.9238795f, -0.3131391f, 0.1935330f, -0.1045728f}, 1, 0, 0, 4, 1},   // rings
        {{0.5f, 0.5f, 0.5f, 0.5f}, 1.3f, 0.1f, 0, 6, 0},                        // flat rings
        {{0.7071068f, 0, 0.7071068f, 0}, 3, 0.45f, -0.35f, 2, 2},               // zoomed, cut by the edges
        {{0.9f, 0.1f, -0.3f, 0.2f}, 0.4f, -0.8f, 0.6f, 0, 1},                   // small and off centre
    };
    for (const view& v : views) {
        r->set_border_width(v.border_width);
        r->set_border_variance(v.border_variance);
        r->set_zoom_and_pan(v.zoom, v.pan_x, v.pan_y);
        target.bind();
        r->resize(0, 0, width, height);
        glClearColor(0.4f, 0.5f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        r->draw(v.rotation);
        const std::vector<std::uint8_t> rgba = target.read_rgba();
        std::vector<float> depth(static_cast<std::size_t>(width) * height);
        glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());

        frame_picker picker;
        const pick_camera camera = frame_camera(*r, v.rotation);
        int drawn = 0, unsure = 0, wrong = 0, rings = 0;
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                // Read-back rows count from the bottom.
                const std::size_t k = static_cast<std::size_t>((height - 1 - row) * width + column);
                const std::uint8_t* px = &rgba[4 * k];
                const bool background = px[0] == 102 && px[1] == 128 && px[2] == 153;
                const auto hit = picker.pick(*r, v.rotation, column + 0.5, row + 0.5, width, height);
                if (!background) ++drawn;
                if (undecided(*r, camera, device_point_of(column + 0.5, row + 0.5, width, height))) {
                    ++unsure;
                    continue;
                }
                bool right = false;
                if (!hit) {
                    right = background;
                } else if (hit->on_outline) {
                    ++rings;
                    // Black whichever atom: the depth tells whose ring it is.
                    right = px[0] == 0 && px[1] == 0 && px[2] == 0 && std::abs(depth[k] - hit->depth) < 1e-6f;
                } else {
                    const auto c = id_color(hit->index);
                    right = px[0] == c[0] && px[1] == c[1] && px[2] == c[2];
                    EXPECT_NE(hit->index, 4u) << "the later of two equal atoms never shows";
                }
                if (!right) {
                    ++wrong;
                    ADD_FAILURE() << "zoom " << v.zoom << " outline " << v.border_width << ": pixel (" << column
                                  << ", " << row << ") shows " << int(px[0]) << "," << int(px[1]) << ","
                                  << int(px[2]) << ", picked " << (hit ? int(hit->index) : -1);
                }
                if (wrong > 5) return;
            }
        }
        // The frame shows atoms, and few pixels are too close to call.
        EXPECT_GT(drawn, width * height / 50) << "zoom " << v.zoom;
        EXPECT_LT(unsure, drawn / 20) << "zoom " << v.zoom;
        if (v.border_width > 0) {
            EXPECT_GT(rings, 0);
        }
        std::cout << "zoom " << v.zoom << ": " << drawn << " pixels drawn, " << unsure << " too close to call, "
                  << rings << " on rings\n";
    }
}

}  // namespace
}  // namespace kesp::testing
