// A pick names the atom the drawn frame shows at that pixel: every pixel of
// real frames (single-sampled, as kesp-render draws) is compared with the
// pick at its centre, over spheres that overlap, touch, coincide and leave
// the canvas, with and without outline rings, zoomed and panned; in the
// styles with bonds, over the halves of the sticks as well.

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

// Aspirin from ideal bond lengths: its bonds run in every direction, a few
// nearly along the view.
molecule aspirin() {
    return make_molecule({
        {1, " C  ", 0.000f, 1.390f, 0.000f},   {2, " C  ", 1.204f, 0.695f, 0.000f},
        {3, " C  ", 1.204f, -0.695f, 0.000f},  {4, " C  ", 0.000f, -1.390f, 0.000f},
        {5, " C  ", -1.204f, -0.695f, 0.000f}, {6, " C  ", -1.204f, 0.695f, 0.000f},
        {7, " C  ", 0.000f, 2.870f, 0.000f},   {8, " O  ", -1.048f, 3.475f, 0.000f},
        {9, " O  ", 1.134f, 3.525f, 0.000f},   {10, " O  ", 2.382f, 1.375f, 0.000f},
        {11, " C  ", 2.992f, 1.036f, 1.167f},  {12, " O  ", 3.112f, 1.938f, 1.949f},
        {13, " C  ", 4.275f, 0.357f, 1.544f},  {14, " H  ", 2.139f, -1.235f, 0.000f},
        {15, " H  ", 0.000f, -2.470f, 0.000f}, {16, " H  ", -2.139f, -1.235f, 0.000f},
        {17, " H  ", -2.139f, 1.235f, 0.000f}, {18, " H  ", 1.427f, 4.450f, 0.000f},
        {19, " H  ", 4.715f, -0.609f, 1.796f}, {20, " H  ", 4.968f, 0.572f, 2.357f},
        {21, " H  ", 5.207f, 0.298f, 0.981f},
    });
}

// A colour per atom that no other atom, the background or the outline has.
std::array<std::uint8_t, 3> id_color(std::uint32_t index) {
    return {static_cast<std::uint8_t>(30 + index % 200), static_cast<std::uint8_t>(240 - index / 200 % 200), 10};
}

color id_rgb(std::uint32_t index) {
    const auto c = id_color(index);
    return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
}

// Gives each atom its id colour, each half of a stick its atom's; lighting
// that turns the colour into the pixel unchanged.
void paint_ids(molecule_renderer& r) {
    std::vector<impostor_vertex> vertices = read_vertices(r);
    const std::vector<pick_cylinder> sticks = frame_cylinders(r);
    const std::size_t atoms = r.get_spheres().size();
    for (std::size_t k = 0; k < vertices.size(); ++k) {
        const std::size_t quad = k / 4;
        if (quad < atoms) {
            const color c = id_rgb(static_cast<std::uint32_t>(quad));
            vertices[k].color_radius[0] = c.r;
            vertices[k].color_radius[1] = c.g;
            vertices[k].color_radius[2] = c.b;
        } else {
            const pick_cylinder& stick = sticks[quad - atoms];
            vertices[k].color_radius[0] = pack_color(id_rgb(stick.first));
            vertices[k].color_radius[1] = pack_color(id_rgb(stick.second));
        }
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
    const std::vector<pick_cylinder> sticks = frame_cylinders(r);
    const std::vector<pick_fragment> fragments = fragments_at(r.get_spheres(), sticks, camera, at);
    // Equal depths are decided by the order of drawing; nearly equal ones
    // by rounding. Only the front two matter.
    if (const auto front = front_fragment(fragments)) {
        for (const pick_fragment& f : fragments)
            if (f.order != front->order && f.depth != front->depth && std::abs(f.depth - front->depth) < 2e-6f)
                return true;
    }
    // Edges (a stick's seam among them): the pixel's centre moved by a
    // hundredth of a pixel changes the set.
    const double nudge_x = 0.02 / width, nudge_y = 0.02 / height;
    for (const double dx : {-nudge_x, nudge_x})
        for (const double dy : {-nudge_y, nudge_y}) {
            const auto a = fragments_at(r.get_spheres(), sticks, camera, {at.x + dx, at.y + dy});
            if (a.size() != fragments.size()) return true;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (a[i].on_outline != fragments[i].on_outline || a[i].index != fragments[i].index) return true;
        }
    return false;
}

// Every pixel of each view's frame against the pick at its centre.
void check_every_pixel(molecule_renderer& r, const std::vector<view>& views, std::uint32_t later_twin) {
    paint_ids(r);
    offscreen_framebuffer target(width, height);
    for (const view& v : views) {
        r.set_border_width(v.border_width);
        r.set_border_variance(v.border_variance);
        r.set_zoom_and_pan(v.zoom, v.pan_x, v.pan_y);
        target.bind();
        r.resize(0, 0, width, height);
        glClearColor(0.4f, 0.5f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        r.draw(v.rotation);
        const std::vector<std::uint8_t> rgba = target.read_rgba();
        std::vector<float> depth(static_cast<std::size_t>(width) * height);
        glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());

        frame_picker picker;
        const pick_camera camera = frame_camera(r, v.rotation);
        int drawn = 0, unsure = 0, wrong = 0, rings = 0, on_sticks = 0;
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                // Read-back rows count from the bottom.
                const std::size_t k = static_cast<std::size_t>((height - 1 - row) * width + column);
                const std::uint8_t* px = &rgba[4 * k];
                const bool background = px[0] == 102 && px[1] == 128 && px[2] == 153;
                const auto hit = picker.pick(r, v.rotation, column + 0.5, row + 0.5, width, height);
                if (!background) ++drawn;
                if (undecided(r, camera, device_point_of(column + 0.5, row + 0.5, width, height))) {
                    ++unsure;
                    continue;
                }
                bool right = false;
                if (hit && hit->order >= r.get_spheres().size()) ++on_sticks;
                if (!hit) {
                    right = background;
                } else if (hit->on_outline) {
                    ++rings;
                    // Black whichever atom: the depth tells whose ring it is
                    // (a stick's ring depth takes more single-precision
                    // steps in its program, a few millionths apart).
                    right = px[0] == 0 && px[1] == 0 && px[2] == 0 && std::abs(depth[k] - hit->depth) < 3e-6f;
                } else {
                    const auto c = id_color(hit->index);
                    right = px[0] == c[0] && px[1] == c[1] && px[2] == c[2];
                    EXPECT_NE(hit->index, later_twin) << "the later of two equal atoms never shows";
                }
                if (!right) {
                    ++wrong;
                    ADD_FAILURE() << "zoom " << v.zoom << " outline " << v.border_width << ": pixel (" << column
                                  << ", " << row << ") shows " << int(px[0]) << "," << int(px[1]) << ","
                                  << int(px[2]) << " at depth " << depth[k] << ", picked "
                                  << (hit ? int(hit->index) : -1) << (hit && hit->on_outline ? " (ring)" : "")
                                  << " at depth " << (hit ? hit->depth : 1.0f);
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
        if (r.get_bond_count() > 0) {
            EXPECT_GT(on_sticks, drawn / 10);
        }
        std::cout << "zoom " << v.zoom << ": " << drawn << " pixels drawn, " << unsure << " too close to call, "
                  << rings << " on rings, " << on_sticks << " on sticks\n";
    }
}

TEST_F(pick_gl_test, a_pick_names_the_atom_the_frame_draws_at_the_pixel) {
    auto r = make(fixture(), 64, 1.0f, style::space_filling, color_mode::element, width, height);
    check_every_pixel(*r,
                      {
                          {{1, 0, 0, 0}, 1, 0, 0, 0, 1},
                          {{0.9238795f, -0.3131391f, 0.1935330f, -0.1045728f}, 1, 0, 0, 0, 1},
                          {{0.9238795f, -0.3131391f, 0.1935330f, -0.1045728f}, 1, 0, 0, 4, 1},  // rings
                          {{0.5f, 0.5f, 0.5f, 0.5f}, 1.3f, 0.1f, 0, 6, 0},                      // flat rings
                          {{0.7071068f, 0, 0.7071068f, 0}, 3, 0.45f, -0.35f, 2, 2},  // zoomed, cut by the edges
                          {{0.9f, 0.1f, -0.3f, 0.2f}, 0.4f, -0.8f, 0.6f, 0, 1},      // small and off centre
                      },
                      4);
}

TEST_F(pick_gl_test, a_pick_on_a_stick_names_the_atom_of_its_half) {
    for (const style look : {style::balls_and_sticks, style::sticks}) {
        SCOPED_TRACE(static_cast<int>(look));
        auto r = make(aspirin(), 64, 1.0f, look, color_mode::element, width, height);
        ASSERT_GT(r->get_bond_count(), 15u);
        check_every_pixel(*r,
                          {
                              {{0.9238795f, -0.3131391f, 0.1935330f, -0.1045728f}, 1.4f, 0, 0, 0, 1},
                              {{0.9238795f, -0.3131391f, 0.1935330f, -0.1045728f}, 1.4f, 0, 0, 3, 1},  // rings
                              {{0.8660254f, 0.4330127f, 0.25f, 0}, 1, 0, 0, 0, 1},  // the ring tilted 60 degrees
                              {{0.5f, 0.5f, 0.5f, 0.5f}, 2.5f, 0.2f, -0.1f, 5, 0},  // zoomed, flat rings
                          },
                          UINT32_MAX);
    }
}

}  // namespace
}  // namespace kesp::testing
