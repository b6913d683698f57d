// Meshes drawn with the atoms: lit as the impostors are, cut exactly by
// spheres (the frame's depth against the picker's), outlined at their
// silhouettes, coloured from the atoms' colours, and drawn the same way
// whichever frame path is asked for.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../support/multisampled_target.hpp"
#include "glload/offscreen_framebuffer.hpp"
#include "render/frame_pick.hpp"
#include "render_test_support.hpp"
#include "test_meshes.hpp"

namespace kesp::testing {
namespace {

using mesh_gl_test = renderer_test;

constexpr int size = 128;
const quaternion head_on{1, 0, 0, 0};

// A carbon at the origin and an oxygen 6 A along x; a box about the
// oxygen's side whose face towards the viewer (-z) lies at z = -1, where
// the carbon's sphere (radius 1.548) pokes through it within 1.18 A of x = 0.
molecule two_atoms() { return make_molecule({{1, " C  ", 0, 0, 0}, {2, " O  ", 6, 0, 0}}); }
triangle_mesh the_box() { return box_mesh({1, -1.5f, -1}, {5, 1.5f, 1}, 1, 4); }

// Where a model point lands: column and row from the top-left corner.
std::array<double, 2> pixel_of(const molecule_renderer& r, const quaternion& q, const vec3& p) {
    const mat4 mv = r.get_screen().model_view(rotation_matrix(q));
    const mat4& pr = r.get_projection();
    const vec3 c = r.get_centre();
    const double s = r.get_scale_factor();
    const double x = (p.x - c.x) * s, y = (p.y - c.y) * s, z = (p.z - c.z) * s;
    const double ex = mv[0] * x + mv[4] * y + mv[8] * z + mv[12];
    const double ey = mv[1] * x + mv[5] * y + mv[9] * z + mv[13];
    return {(pr[0] * ex + pr[12] + 1) / 2 * size, (1 - (pr[5] * ey + pr[13])) / 2 * size};
}

struct frame {
    std::vector<std::uint8_t> rgba;
    std::vector<float> depth;
    std::array<int, 3> at(const std::array<double, 2>& pixel) const {
        const auto k = static_cast<std::size_t>((size - 1 - int(pixel[1])) * size + int(pixel[0]));
        return {rgba[4 * k], rgba[4 * k + 1], rgba[4 * k + 2]};
    }
};

frame draw_frame(molecule_renderer& r, const quaternion& q, bool per_pixel = false) {
    const offscreen_framebuffer target(size, size);
    target.bind();
    r.resize(0, 0, size, size);
    glClearColor(background_color[0], background_color[1], background_color[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (per_pixel)
        r.draw_per_pixel(q);
    else
        r.draw(q);
    frame f{target.read_rgba(), std::vector<float>(std::size_t{size} * size)};
    glReadPixels(0, 0, size, size, GL_DEPTH_COMPONENT, GL_FLOAT, f.depth.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return f;
}

std::array<int, 3> bytes_of(const color& c, float k) {
    return {int(std::lround(c.r * k * 255)), int(std::lround(c.g * k * 255)), int(std::lround(c.b * k * 255))};
}

void expect_near(const std::array<int, 3>& got, const std::array<int, 3>& want, int slack, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_LE(std::abs(got[i] - want[i]), slack) << what << " channel " << i;
}

color atom_color_of(const molecule_renderer& r, std::size_t atom) {
    const impostor_vertex v = read_vertices(r)[4 * atom];
    return {v.color_radius[0], v.color_radius[1], v.color_radius[2]};
}

void direct_light_only(molecule_renderer& r) {
    r.set_ambient_occlusion(0);
    r.set_direct_lighting(1);
    r.set_shininess(0);
    r.set_flatness(0);
}

TEST_F(mesh_gl_test, a_box_is_lit_as_an_atom_and_cut_exactly_by_a_sphere) {
    auto r = make(two_atoms(), 64, 1, style::space_filling, color_mode::element, size, size);
    r->set_meshes({the_box()});
    direct_light_only(*r);
    const frame f = draw_frame(*r, head_on);

    // The face turned to the viewer, normal (0, 0, -1): the light's cosine
    // 0.8 times the oxygen's colour. One step of rounding either way.
    expect_near(f.at(pixel_of(*r, head_on, {3, 0.5f, -1})), bytes_of(atom_color_of(*r, 1), 0.8f), 1, "lit face");
    // Where the sphere stands in front of the face it shows, elsewhere the face.
    const std::array<int, 3> face = f.at(pixel_of(*r, head_on, {3, 0.5f, -1}));
    EXPECT_NE(f.at(pixel_of(*r, head_on, {1.05f, 0, -1})), face);
    EXPECT_EQ(f.at(pixel_of(*r, head_on, {1.45f, 0, -1})), face);

    // Every pixel's depth is the nearer of the sphere's and the box's, as
    // the picker works them out, where rounding cannot decide otherwise.
    const pick_camera camera = frame_camera(*r, head_on);
    const std::vector<pick_mesh> meshes = frame_meshes(*r);
    int sphere_pixels = 0, box_pixels = 0, unsure = 0;
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            const device_point at = device_point_of(column + 0.5, row + 0.5, size, size);
            const auto fragments = fragments_at(r->get_spheres(), {}, camera, at, meshes);
            const auto front = front_fragment(fragments);
            // A silhouette or an edge of the box a hundredth of a pixel away,
            // or two surfaces of one depth: rounding decides.
            bool near_edge = false;
            for (const double d : {-0.01, 0.01}) {
                const auto moved = front_fragment(fragments_at(
                    r->get_spheres(), {}, camera, device_point_of(column + 0.5 + d, row + 0.5 + d, size, size), meshes));
                near_edge |= moved.has_value() != front.has_value() || (moved && front && moved->mesh != front->mesh);
            }
            for (const pick_fragment& g : fragments)
                near_edge |= front && g.mesh != front->mesh && std::abs(g.depth - front->depth) < 1e-5f;
            if (near_edge) {
                ++unsure;
                continue;
            }
            const float depth = f.depth[static_cast<std::size_t>((size - 1 - row) * size + column)];
            if (!front) {
                EXPECT_EQ(depth, 1.0f) << column << ", " << row;
                continue;
            }
            (front->mesh >= 0 ? box_pixels : sphere_pixels)++;
            // 24-bit depth, and a few single-precision steps of the
            // programs' arithmetic against the picker's double precision.
            EXPECT_NEAR(depth, front->depth, 2e-6) << column << ", " << row;
        }
    }
    EXPECT_GT(sphere_pixels, 400);
    EXPECT_GT(box_pixels, 2000);
    EXPECT_LT(unsure, (sphere_pixels + box_pixels) / 10);
}

TEST_F(mesh_gl_test, ambient_light_comes_per_vertex_from_the_bake) {
    auto r = make(two_atoms(), 128, 1, style::space_filling, color_mode::element, size, size);
    r->set_meshes({the_box()});
    r->set_ambient_occlusion(1);
    r->set_direct_lighting(0);
    r->set_shininess(0);
    const frame f = draw_frame(*r, head_on);
    // Far from the sphere the face is open from every direction it faces.
    expect_near(f.at(pixel_of(*r, head_on, {4.5f, 1, -1})), bytes_of(atom_color_of(*r, 1), 1), 1, "open face");
    // Beside the sphere, the sphere takes some of its light.
    const std::array<int, 3> shaded = f.at(pixel_of(*r, head_on, {1.4f, 0.2f, -1}));
    EXPECT_LT(shaded[0], bytes_of(atom_color_of(*r, 1), 1)[0] - 10);
}

TEST_F(mesh_gl_test, a_colour_change_recolours_the_mesh_without_a_new_bake) {
    auto r = make(two_atoms(), 64, 1, style::space_filling, color_mode::element, size, size);
    r->set_meshes({the_box()});
    direct_light_only(*r);
    r->set_flatness(1);
    const unsigned bakes = r->get_atlas_bakes();
    const std::array<double, 2> face = pixel_of(*r, head_on, {3, 0.5f, -1});
    expect_near(draw_frame(*r, head_on).at(face), bytes_of(atom_color_of(*r, 1), 1), 1, "by element");
    r->set_color_mode(color_mode::chain);
    EXPECT_EQ(r->get_atlas_bakes(), bakes);
    expect_near(draw_frame(*r, head_on).at(face), bytes_of(chain_color(" "), 1), 1, "by chain");

    // A vertex between two atoms mixes their colours by its blend.
    r->set_color_mode(color_mode::element);
    triangle_mesh mixed = the_box();
    for (auto& a : mixed.atoms) a = {1, 0};
    std::fill(mixed.blend.begin(), mixed.blend.end(), 0.25f);
    r->set_meshes({mixed});
    const color o = atom_color_of(*r, 1), c = atom_color_of(*r, 0);
    const color mix{o.r + (c.r - o.r) * 0.25f, o.g + (c.g - o.g) * 0.25f, o.b + (c.b - o.b) * 0.25f};
    expect_near(draw_frame(*r, head_on).at(face), bytes_of(mix, 1), 1, "mixed");
}

TEST_F(mesh_gl_test, the_outline_rings_the_silhouette_and_recedes_behind_it) {
    auto r = make(two_atoms(), 64, 1, style::space_filling, color_mode::element, size, size);
    r->set_meshes({the_box()});
    direct_light_only(*r);
    const frame plain = draw_frame(*r, head_on);
    r->set_border_width(4);  // 0.04 eye units: 2.6 pixels at this size
    const frame outlined = draw_frame(*r, head_on);
    const std::array<int, 3> black{0, 0, 0};
    const std::array<int, 3> background{102, 128, 153};
    // Rows above the box's top edge (y = 1.5): black over the background
    // within the outline's width, the background beyond it.
    const std::array<double, 2> edge = pixel_of(*r, head_on, {3.5f, 1.5f, -1});
    const std::array<double, 2> above{edge[0], edge[1] - 1}, beyond{edge[0], edge[1] - 4};
    EXPECT_EQ(plain.at(above), background);
    EXPECT_EQ(outlined.at(above), black);
    EXPECT_EQ(outlined.at(beyond), background);
    // Inside, the face is unchanged.
    const std::array<double, 2> inside = pixel_of(*r, head_on, {3.5f, 0.5f, -1});
    EXPECT_EQ(outlined.at(inside), plain.at(inside));

    // A second box behind the first, showing above its top edge: the
    // outline recedes 0.26 x variance eye units over its width, so one
    // 0.1 A (0.03 eye units) behind hides it, unless it does not recede
    // (variance 0); one 5 A behind never does.
    for (const float behind : {0.1f, 5.0f}) {
        r->set_meshes({the_box(), box_mesh({1, -1.5f, -1 + behind}, {5, 3, 7}, 0, 2)});
        for (const float variance : {1.0f, 0.0f}) {
            r->set_border_variance(variance);
            const frame f = draw_frame(*r, head_on);
            const bool shows = variance == 0 || behind > 1;
            if (shows)
                EXPECT_EQ(f.at(above), black) << behind << " behind, variance " << variance;
            else
                EXPECT_NE(f.at(above), black) << behind << " behind, variance " << variance;
            EXPECT_NE(f.at(beyond), black) << behind << " behind, variance " << variance;
        }
    }
}

TEST_F(mesh_gl_test, every_frame_path_draws_meshes_alike) {
    auto r = make(two_atoms(), 64, 1, style::space_filling, color_mode::element, size, size);
    EXPECT_TRUE(r->shades_per_pixel());
    r->set_meshes({the_box()});
    direct_light_only(*r);
    // The two-pass frame's visibility pass knows no triangles: with meshes
    // it is never chosen, and asked for it draws the frame of one pass.
    EXPECT_FALSE(r->shades_per_pixel());
    EXPECT_FALSE(r->prefers_per_pixel());
    const frame one = draw_frame(*r, head_on);
    const frame two = draw_frame(*r, head_on, true);
    EXPECT_EQ(one.rgba, two.rgba);

    // Four samples: the same colours away from edges (the resolved
    // picture's interior pixels average four equal samples).
    multisampled_target target(size, size);
    ASSERT_TRUE(target.complete);
    target.bind();
    r->resize(0, 0, size, size);
    glClearColor(background_color[0], background_color[1], background_color[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    r->draw(head_on);
    const std::vector<std::uint8_t> resolved = target.resolve();
    for (const vec3& p : {vec3{3, 0.5f, -1}, vec3{1.05f, 0, -1}, vec3{4.5f, -1, -1}}) {
        const std::array<double, 2> px = pixel_of(*r, head_on, p);
        const auto k = static_cast<std::size_t>((size - 1 - int(px[1])) * size + int(px[0]));
        expect_near({resolved[4 * k], resolved[4 * k + 1], resolved[4 * k + 2]}, one.at(px), 1, "multisampled");
    }
    // Set back, the frame is the atoms' alone.
    r->set_meshes({});
    EXPECT_TRUE(r->shades_per_pixel());
}

}  // namespace
}  // namespace kesp::testing
