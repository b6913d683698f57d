// A pick on a mesh names the atom the drawn frame shows there: every pixel
// of real frames (single-sampled, as kesp-render draws) against the pick at
// its centre, over meshes that cut spheres and each other, seen from
// several sides, zoomed and panned.

#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

#include "glload/offscreen_framebuffer.hpp"
#include "render/frame_pick.hpp"
#include "render_test_support.hpp"
#include "test_meshes.hpp"

namespace kesp::testing {
namespace {

using mesh_pick_gl_test = renderer_test;

constexpr int width = 120, height = 90;

// Eight atoms whose B-factors set them far apart on the colour ramp.
molecule ramp_atoms() {
    const vec3 at[] = {{0, 0, 0}, {3, 0.5f, 0.5f}, {-2.5f, 2, 1}, {1, -3, -1},
                       {-1, -1.5f, 2.5f}, {2, 2.5f, -2}, {-3, -2, -1.5f}, {0.5f, 3, 2}};
    molecule m;
    for (std::uint32_t k = 0; k < 8; ++k) {
        atom a{" C  ", " ", at[k].x, at[k].y, at[k].z};
        a.b_factor = 10.0f * static_cast<float>(k);
        m.atoms[k + 1] = a;
    }
    return m;
}

// Each triangle on vertices of its own, all three naming one atom (which
// changes every few triangles): the frame shows that atom's colour flat.
triangle_mesh flat_named(const triangle_mesh& m, std::uint32_t first_atom) {
    triangle_mesh out;
    for (std::size_t t = 0; t < m.triangle_count(); ++t) {
        const auto atom = static_cast<std::uint32_t>((first_atom + t / 5) % 8);
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = m.indices[3 * t + static_cast<std::size_t>(k)];
            out.indices.push_back(add_vertex(out, m.positions[v], m.normals[v], atom));
        }
    }
    return out;
}

std::array<int, 3> bytes(const impostor_vertex& v) {
    return {int(std::lround(v.color_radius[0] * 255)), int(std::lround(v.color_radius[1] * 255)),
            int(std::lround(v.color_radius[2] * 255))};
}

struct view {
    quaternion rotation;
    float zoom, pan_x, pan_y;
};

TEST_F(mesh_pick_gl_test, a_pick_names_the_atom_of_the_triangle_the_frame_draws) {
    auto r = make(ramp_atoms(), 64, 0.6f, style::space_filling, color_mode::bfactor, width, height);
    // A sphere cutting atoms 0 and 1, a box through atoms 2 and 4, and a
    // small sphere inside the box's corner, which pokes out of it.
    r->set_meshes({flat_named(sphere_mesh({1.5f, 0.2f, 0.3f}, 1.6f, 0, 2), 0),
                   flat_named(box_mesh({-3, -1.5f, 0}, {-0.5f, 2.5f, 2.8f}, 0, 3), 3),
                   flat_named(sphere_mesh({-0.5f, 2.5f, 2.8f}, 0.7f, 0, 1), 6)});
    r->set_ambient_occlusion(0);
    r->set_direct_lighting(1);
    r->set_flatness(1);
    r->set_shininess(0);
    std::vector<std::array<int, 3>> colours;
    const std::vector<impostor_vertex> quads = read_vertices(*r);
    for (std::size_t k = 0; k < 8; ++k) colours.push_back(bytes(quads[4 * k]));

    const view views[] = {
        {{1, 0, 0, 0}, 1, 0, 0},
        {{0.9238795f, -0.3131391f, 0.1935330f, -0.1045728f}, 1, 0, 0},
        {{0.5f, 0.5f, 0.5f, 0.5f}, 1.7f, 0.2f, -0.1f},
        {{0.7071068f, 0, 0.7071068f, 0}, 3, -0.3f, 0.25f},  // zoomed, cut by the edges
    };
    offscreen_framebuffer target(width, height);
    for (const view& v : views) {
        r->set_zoom_and_pan(v.zoom, v.pan_x, v.pan_y);
        target.bind();
        r->resize(0, 0, width, height);
        glClearColor(0.4f, 0.5f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        r->draw(v.rotation);
        const std::vector<std::uint8_t> rgba = target.read_rgba();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        frame_picker picker;
        const pick_camera camera = frame_camera(*r, v.rotation);
        const std::vector<pick_mesh> meshes = frame_meshes(*r);
        const auto fragments = [&](double x, double y) {
            return fragments_at(r->get_spheres(), {}, camera, device_point_of(x, y, width, height), meshes);
        };
        int on_triangles = 0, on_spheres = 0, unsure = 0, wrong = 0;
        for (int row = 0; row < height && wrong < 5; ++row) {
            for (int column = 0; column < width && wrong < 5; ++column) {
                const double x = column + 0.5, y = row + 0.5;
                const auto hit = picker.pick(*r, v.rotation, x, y, width, height);
                // The definition the grid must give, and whether rounding
                // may decide otherwise: an edge a fiftieth of a pixel away,
                // or two fragments of nearly one depth.
                const auto all = fragments(x, y);
                const auto front = front_fragment(all);
                EXPECT_EQ(hit.has_value(), front.has_value());
                if (hit && front) {
                    EXPECT_EQ(hit->order, front->order);
                }
                bool undecided = false;
                for (const pick_fragment& f : all)
                    undecided |= front && f.order != front->order && std::abs(f.depth - front->depth) < 2e-6f;
                for (const double d : {-0.02, 0.02})
                    for (const double e : {-0.02, 0.02}) {
                        const auto moved = picker.pick(*r, v.rotation, x + d, y + e, width, height);
                        undecided |= moved.has_value() != front.has_value() ||
                                     (moved && front && moved->index != front->index);
                    }
                if (undecided) {
                    ++unsure;
                    continue;
                }
                const std::uint8_t* px = &rgba[4 * static_cast<std::size_t>((height - 1 - row) * width + column)];
                bool right = false;
                if (!hit) {
                    right = px[0] == 102 && px[1] == 128 && px[2] == 153;
                } else {
                    (hit->mesh >= 0 ? on_triangles : on_spheres)++;
                    const std::array<int, 3>& c = colours[hit->index];
                    right = std::abs(px[0] - c[0]) <= 1 && std::abs(px[1] - c[1]) <= 1 && std::abs(px[2] - c[2]) <= 1;
                }
                if (!right) {
                    ++wrong;
                    ADD_FAILURE() << "zoom " << v.zoom << ": pixel (" << column << ", " << row << ") shows "
                                  << int(px[0]) << "," << int(px[1]) << "," << int(px[2]) << ", picked "
                                  << (hit ? int(hit->index) : -1) << " on mesh " << (hit ? hit->mesh : -1);
                }
            }
        }
        EXPECT_GT(on_triangles, width * height / 20) << "zoom " << v.zoom;
        EXPECT_GT(on_spheres, width * height / 50) << "zoom " << v.zoom;
        EXPECT_LT(unsure, (on_triangles + on_spheres) / 8) << "zoom " << v.zoom;
        std::cout << "zoom " << v.zoom << ": " << on_triangles << " pixels on triangles, " << on_spheres
                  << " on spheres, " << unsure << " too close to call\n";
    }
}

}  // namespace
}  // namespace kesp::testing
