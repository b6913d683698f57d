// The ambient-occlusion bake: the atlas read back against a CPU model of the
// same passes, the texels it must leave alone, and the GL state it leaves.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "glload/headless_gl.hpp"
#include "render/ao_directions.hpp"
#include "math/camera.hpp"
#include "render/atlas_identity.hpp"
#include "render_test_support.hpp"

namespace kesp::testing {
namespace {

using bake_gl_test = renderer_test;

// The basis around a bond's axis that its tile is laid out in, as the
// bond programs take it.
vec3 unit(const vec3& v) {
    const float length = std::sqrt(dot(v, v));
    return {v.x / length, v.y / length, v.z / length};
}

void around_axis(const vec3& axis, vec3& x, vec3& y) {
    const vec3 a = unit(axis);
    const vec3 b = std::fabs(a.x) <= std::fabs(a.y) && std::fabs(a.x) <= std::fabs(a.z) ? vec3{1, 0, 0}
                   : std::fabs(a.y) <= std::fabs(a.z)                                   ? vec3{0, 1, 0}
                                                                                         : vec3{0, 0, 1};
    x = unit(cross(a, b));
    y = cross(a, x);
}

// The bake on the CPU, from the vertex buffer as the GPU sees it: discs
// and bonds' bands into a W x W depth map sampled at texel centres, then
// per tile texel the surface point (octahedral on atoms, around and along
// the axis on bonds), the half-way depth and a bilinear shadow-map fetch.
std::vector<float> model_atlas(const std::vector<impostor_vertex>& v, std::size_t atoms, std::size_t bonds,
                               float scale_factor, float view_z, int w) {
    std::vector<float> atlas(static_cast<std::size_t>(w) * w, 1.0f);
    std::vector<float> depth(atlas.size());
    const mat4 p = bake_projection(view_z);
    for (const vec3& d : ao_directions()) {
        mat4 mv = bake_view(d);
        mv[14] += view_z;
        const auto eye = [&](const float* position) {
            return transform(mv, {position[0] * scale_factor, position[1] * scale_factor, position[2] * scale_factor, 1});
        };
        const auto rotate = [&](const vec3& n) {
            return vec3{mv[0] * n.x + mv[4] * n.y + mv[8] * n.z, mv[1] * n.x + mv[5] * n.y + mv[9] * n.z,
                        mv[2] * n.x + mv[6] * n.y + mv[10] * n.z};
        };
        const auto window_depth = [&](float z) { return (p[10] * z + p[14]) * 0.5f + 0.5f; };
        struct disc {
            float x, y, z, depth, radius;
        };
        struct band {
            vec4 first, second;  // eye space
            float radius;
        };
        std::vector<disc> discs;
        for (std::size_t k = 0; k < atoms; ++k) {
            const impostor_vertex& c = v[4 * k];
            const vec4 e = eye(c.position);
            discs.push_back({e.x, e.y, e.z, window_depth(e.z), c.color_radius[3] * scale_factor});
        }
        std::vector<band> bands;
        for (std::size_t j = 0; j < bonds; ++j) {
            const impostor_vertex* q = &v[4 * (atoms + j)];
            bands.push_back({eye(q[0].position), eye(q[2].position), q[0].color_radius[3] * scale_factor});
        }
        std::fill(depth.begin(), depth.end(), 1.0f);
        for (int j = 0; j < w; ++j) {
            for (int i = 0; i < w; ++i) {
                const float x = (i + 0.5f) / w * 2 - 1;
                const float y = (j + 0.5f) / w * 2 - 1;
                float& cell = depth[static_cast<std::size_t>(j) * w + i];
                for (const disc& s : discs) {
                    const float sx = (x - s.x) / s.radius, sy = (y - s.y) / s.radius;
                    if (sx * sx + sy * sy <= 1 && s.depth < cell) cell = s.depth;
                }
                for (const band& b : bands) {
                    const float ux = b.second.x - b.first.x, uy = b.second.y - b.first.y;
                    const float length2 = ux * ux + uy * uy;
                    if (length2 == 0) continue;
                    const float along = ((x - b.first.x) * ux + (y - b.first.y) * uy) / length2;
                    const float across = (-(x - b.first.x) * uy + (y - b.first.y) * ux) / std::sqrt(length2);
                    if (along < 0 || along > 1 || std::fabs(across) > b.radius) continue;
                    cell = std::min(cell, window_depth(b.first.z + along * (b.second.z - b.first.z)));
                }
            }
        }
        const auto fetch = [&](float u, float t) {
            const float fx = std::clamp(u * w - 0.5f, 0.0f, w - 1.0f);
            const float fy = std::clamp(t * w - 0.5f, 0.0f, w - 1.0f);
            const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
            const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, w - 1);
            const float ax = fx - x0, ay = fy - y0;
            const auto at = [&](int x, int y) { return depth[static_cast<std::size_t>(y) * w + x]; };
            return (at(x0, y0) * (1 - ax) + at(x1, y0) * ax) * (1 - ay) + (at(x0, y1) * (1 - ax) + at(x1, y1) * ax) * ay;
        };
        // The lit test of one texel: its centre point (eye x, y, z) moved
        // by the surface offset `sp`.
        const auto light = [&](std::size_t texel, float cx, float cy, float cz, vec3 sp) {
            if (sp.z > 0) return;
            const float cur = p[10] * cz + p[14] + sp.z * 0.5f * p[10];
            const float shadow = fetch((cx + sp.x) * 0.5f + 0.5f, (cy + sp.y) * 0.5f + 0.5f) * 2 - 1;
            if (shadow > cur) atlas[texel] -= 1.0f / 81;
        };
        // The texels of a quad's tile, with st at their centres.
        const auto for_each_texel = [&](const impostor_vertex& c, auto visit) {
            const int i0 = static_cast<int>(std::ceil(c.uvquad[0] * w - 0.5f - 1e-3f));
            const int i1 = static_cast<int>(std::ceil(c.uvquad[1] * w - 0.5f - 1e-3f));
            const int j0 = static_cast<int>(std::ceil(c.uvquad[2] * w - 0.5f - 1e-3f));
            const int j1 = static_cast<int>(std::ceil(c.uvquad[3] * w - 0.5f - 1e-3f));
            for (int j = j0; j < j1; ++j) {
                for (int i = i0; i < i1; ++i) {
                    const float st_s = -1 + 2 * ((i + 0.5f) / w - c.uvquad[0]) / (c.uvquad[1] - c.uvquad[0]);
                    const float st_t = -1 + 2 * ((j + 0.5f) / w - c.uvquad[2]) / (c.uvquad[3] - c.uvquad[2]);
                    visit(static_cast<std::size_t>(j) * w + i, st_s, st_t);
                }
            }
        };
        for (std::size_t k = 0; k < atoms; ++k) {
            const disc& s = discs[k];
            for_each_texel(v[4 * k], [&](std::size_t texel, float st_s, float st_t) {
                const float h = 1 - std::fabs(st_s) - std::fabs(st_t);
                const auto sign = [](float f) { return f > 0 ? 1.0f : f < 0 ? -1.0f : 0.0f; };
                const vec3 n = h >= 0 ? vec3{st_s, st_t, -h}
                                      : vec3{sign(st_s) * (1 - std::fabs(st_t)), sign(st_t) * (1 - std::fabs(st_s)), -h};
                vec3 sp = rotate(n);
                const float len = std::sqrt(dot(sp, sp));
                light(texel, s.x, s.y, s.z, {sp.x / len * s.radius, sp.y / len * s.radius, sp.z / len * s.radius});
            });
        }
        for (std::size_t j = 0; j < bonds; ++j) {
            const impostor_vertex& c = v[4 * (atoms + j)];
            const band& b = bands[j];
            const vec3 axis{c.dir[0], c.dir[1], c.dir[2]};
            if (dot(axis, axis) == 0) continue;
            vec3 ax, ay;
            around_axis(axis, ax, ay);
            ax = rotate(ax);
            ay = rotate(ay);
            for_each_texel(c, [&](std::size_t texel, float st_s, float st_t) {
                // Around the axis along the square |x| + |y| = 1, from (1, 0)
                // through (0, 1), (-1, 0) and (0, -1).
                const float around = (st_s + 1) * 2;
                const float sx = std::fabs(around - 2) - 1, sy = std::fabs(std::fmod(around + 3, 4.0f) - 2) - 1;
                const vec3 n = unit({sx * ax.x + sy * ay.x, sx * ax.y + sy * ay.y, sx * ax.z + sy * ay.z});
                const float along = (st_t + 1) * 0.5f;
                const vec3 sp{n.x * b.radius, n.y * b.radius, n.z * b.radius};
                light(texel, b.first.x + along * (b.second.x - b.first.x), b.first.y + along * (b.second.y - b.first.y),
                      b.first.z + along * (b.second.z - b.first.z), sp);
            });
        }
    }
    for (float& a : atlas) a = std::max(a, 0.0f);
    return atlas;
}

struct comparison {
    double mean_abs = 0;
    double worst = 0;
    double share_within_2 = 0;  // texels within 2/81
};

comparison compare(const std::vector<float>& gpu, const std::vector<float>& cpu) {
    comparison c;
    std::size_t close = 0;
    for (std::size_t i = 0; i < gpu.size(); ++i) {
        const double diff = std::fabs(gpu[i] - cpu[i]);
        c.mean_abs += diff;
        c.worst = std::max(c.worst, diff);
        if (diff <= 2.0 / 81 + 1e-4) ++close;
    }
    c.mean_abs /= static_cast<double>(gpu.size());
    c.share_within_2 = static_cast<double>(close) / static_cast<double>(gpu.size());
    return c;
}

// Texels lit from some but clearly not all of the directions they face.
double occluded_share(const std::vector<float>& atlas) {
    const auto partly = std::count_if(atlas.begin(), atlas.end(), [](float a) { return a > 10.0f / 81 && a < 1.0f; });
    return static_cast<double>(partly) / static_cast<double>(atlas.size());
}

TEST_F(bake_gl_test, atlas_agrees_with_a_cpu_model) {
    struct fixture {
        const char* label;
        molecule mol;
        float radius_scale;
        int atlas;
        style look = style::space_filling;
    };
    const fixture cases[] = {
        {"three overlapping spheres", make_molecule({{1, " C  ", 0, 0, 0}, {2, " O  ", 2.2f, 0.4f, 0}, {3, " N  ", 0.5f, 2.0f, 1.2f}}), 1.0f, 128},
        {"small sphere beside a large one", make_molecule({{1, "FE  ", 0, 0, 0}, {2, " H  ", 0, 0, 2.5f}}), 1.0f, 128},
        // 2000 units wide: beyond the standard bake depth range. Without a
        // range that follows the molecule its discs miss the shadow map and
        // nothing is occluded, which the occlusion check below refuses.
        {"wide molecule", make_molecule({{1, " C  ", 0, 0, 0}, {2, " C  ", 0, 0, 280}, {3, " C  ", 2000, 0, 0}}), 130.0f, 128},
        // Two atoms and their bond: the balls shade the bond's ends, the
        // bond the balls where it enters them.
        {"two atoms and a bond", make_molecule({{1, " C  ", 0, 0, 0}, {2, " O  ", 1.3f, 0.4f, 0.5f}}), 1.0f, 128,
         style::balls_and_sticks},
        // A bent chain in sticks: the bonds shade one another too.
        {"bent chain in sticks",
         make_molecule({{1, " C  ", 0, 0, 0}, {2, " C  ", 1.5f, 0, 0}, {3, " C  ", 1.9f, 1.4f, 0.3f},
                        {4, " O  ", 1.0f, 2.2f, -0.4f}}),
         1.0f, 128, style::sticks},
    };
    for (const fixture& f : cases) {
        SCOPED_TRACE(f.label);
        auto r = make(f.mol, static_cast<std::uint32_t>(f.atlas), f.radius_scale, f.look);
        const auto gpu = read_atlas(*r, f.atlas);
        const auto cpu = model_atlas(read_vertices(*r), f.mol.atoms.size(), r->get_bond_count(), r->get_scale_factor(),
                                     r->get_view_translation().z, f.atlas);
        const comparison c = compare(gpu, cpu);
        std::printf("%s: mean |gpu - cpu| %.5f, worst %.4f, within 2/81: %.4f\n", f.label, c.mean_abs, c.worst,
                    c.share_within_2);
        // Ties at disc rims and the depth map's own precision flip single
        // directions of a few texels; the shading itself must agree.
        EXPECT_LT(c.mean_abs, 0.5 / 81);
        EXPECT_GT(c.share_within_2, 0.99);
        // The fixture must show real occlusion, not just open spheres.
        EXPECT_GT(occluded_share(cpu), 0.05);

        // And the bonds' own tiles, on their own.
        if (r->get_bond_count() == 0) continue;
        const auto v = read_vertices(*r);
        std::vector<float> gpu_bonds, cpu_bonds;
        for (std::size_t j = 0; j < r->get_bond_count(); ++j) {
            const impostor_vertex& c = v[4 * (f.mol.atoms.size() + j)];
            const auto first = [&](float u) { return static_cast<int>(std::ceil(u * f.atlas - 0.5f - 1e-3f)); };
            for (int y = first(c.uvquad[2]); y < first(c.uvquad[3]); ++y)
                for (int x = first(c.uvquad[0]); x < first(c.uvquad[1]); ++x) {
                    gpu_bonds.push_back(gpu[static_cast<std::size_t>(y * f.atlas + x)]);
                    cpu_bonds.push_back(cpu[static_cast<std::size_t>(y * f.atlas + x)]);
                }
        }
        const comparison b = compare(gpu_bonds, cpu_bonds);
        std::printf("  its bonds: mean |gpu - cpu| %.5f, worst %.4f, within 2/81: %.4f\n", b.mean_abs, b.worst,
                    b.share_within_2);
        EXPECT_LT(b.mean_abs, 0.5 / 81);
        EXPECT_GT(b.share_within_2, 0.99);
        EXPECT_GT(occluded_share(cpu_bonds), 0.05);
    }
}

TEST_F(bake_gl_test, texels_outside_atom_tiles_stay_one) {
    // Built-in layout in a 64 atlas: 3 x 3 tiles of 21 texels, tiles 7 and 8
    // unused, column 63 and row 63 outside every tile.
    const int w = 64;
    {
        auto r = make(built_in_molecule(), w, 1.0f);
        const auto atlas = read_atlas(*r, w);
        for (int j = 0; j < w; ++j) {
            for (int i = 0; i < w; ++i) {
                const float a = atlas[static_cast<std::size_t>(j) * w + i];
                const int tile = (i < 63 && j < 63) ? (j / 21) * 3 + i / 21 : -1;
                if (tile < 0 || tile >= 7) {
                    EXPECT_EQ(a, 1.0f) << "texel " << i << ", " << j;
                }
            }
        }
    }
}

TEST_F(bake_gl_test, an_open_atom_reads_zero_over_its_tile) {
    // One atom alone: nothing hides it, every texel is lit from the 81
    // directions it faces. The tile is the whole 64 x 64 atlas.
    const int w = 64;
    auto r = make(make_molecule({{1, " C  ", 1, 2, 3}}), w, 0.5f);
    const auto atlas = read_atlas(*r, w);
    std::size_t open = 0;
    for (float a : atlas) open += a <= 0.5f / 81 ? 1 : 0;
    // Points exactly perpendicular to table directions (tile edges and
    // diagonals meet them) may count a rim direction either way.
    EXPECT_GT(static_cast<double>(open) / static_cast<double>(atlas.size()), 0.97);
    for (float a : atlas) EXPECT_LE(a, 2.5f / 81);
    EXPECT_LE(atlas[32 * w + 32], 0.5f / 81);
}

TEST_F(bake_gl_test, rebake_and_colour_change_keep_the_atlas) {
    auto r = make(make_molecule({{1, " C  ", 0, 0, 0}, {2, " O  ", 2.0f, 0.5f, 0}, {3, " S  ", 0, 2.4f, 0.3f}}), 64);
    const auto first = read_atlas(*r, 64);
    r->set_radius_scale(1.0f);
    EXPECT_EQ(read_atlas(*r, 64), first);
    r->set_color_mode(color_mode::chain);
    EXPECT_EQ(read_atlas(*r, 64), first);
    r->set_radius_scale(1.3f);  // larger spheres hide more
    const auto larger = read_atlas(*r, 64);
    double sum_first = 0, sum_larger = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        sum_first += first[i];
        sum_larger += larger[i];
    }
    EXPECT_GT(sum_larger, sum_first);
}

// A finished atlas kept elsewhere: read back as the texture holds it, and
// taken by another renderer of the same molecule instead of its bake, it
// draws the same picture.
TEST_F(bake_gl_test, a_finished_atlas_read_back_and_installed_draws_as_the_bake) {
    for (const style look : {style::space_filling, style::balls_and_sticks}) {
        SCOPED_TRACE(static_cast<int>(look));
        const molecule mol = built_in_molecule();
        auto baked = make(mol, 128, 1.0f, look);
        const std::vector<std::uint16_t> texels = baked->read_atlas_texels();
        ASSERT_EQ(texels.size(), 128u * 128u);
        const std::vector<float> atlas = read_atlas(*baked, 128);
        for (std::size_t i = 0; i < texels.size(); ++i) ASSERT_EQ(texels[i] / 65535.0f, atlas[i]) << i;

        auto kept = std::make_unique<molecule_renderer>(library().get(), mol, 0, 0, 64, 64, 128, 1.0f, look,
                                                        color_mode::chain, bake_timing::in_steps);
        EXPECT_THROW((void)kept->read_atlas_texels(), std::logic_error);  // not finished
        EXPECT_THROW(kept->install_atlas_texels(std::vector<std::uint16_t>(64 * 64)), std::invalid_argument);
        EXPECT_TRUE(kept->is_baking());
        kept->install_atlas_texels(texels);
        EXPECT_FALSE(kept->is_baking());
        EXPECT_EQ(kept->get_directions_baked(), ao_direction_count);
        EXPECT_EQ(kept->read_atlas_texels(), texels);
        kept->set_color_mode(color_mode::element);

        offscreen_framebuffer target(64, 64);
        const auto frame = [&](molecule_renderer& r) {
            target.bind();
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            r.draw(initial_rotation());
            return target.read_rgba();
        };
        EXPECT_EQ(frame(*kept), frame(*baked));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
}

// What a kept atlas is looked up by: the same for the same spheres, whatever
// their colours, and different for anything that changes the bake.
TEST_F(bake_gl_test, the_atlas_identity_follows_what_the_bake_depends_on) {
    const shader_sources sources = shader_sources::built_in();
    const auto identity = [&](const molecule& mol, std::uint32_t atlas, float radius_scale, style look,
                              color_mode colors, std::string_view gl_renderer = "llvmpipe") {
        auto r = std::make_unique<molecule_renderer>(library().get(), mol, 0, 0, 64, 64, atlas, radius_scale, look,
                                                     colors, bake_timing::in_steps);
        return atlas_identity(*r, sources, gl_renderer, "4.5");
    };
    // Side-chain names: by atom name they have other radii.
    const molecule mol =
        make_molecule({{1, " CA ", 0, 0, 0, "A"}, {2, " OD1", 2.0f, 0.5f, 0, "A"}, {3, " ND2", 0, 2.4f, 0.3f, "B"}});
    const auto base = identity(mol, 128, 1.0f, style::space_filling, color_mode::element);
    EXPECT_EQ(identity(mol, 128, 1.0f, style::space_filling, color_mode::element), base);
    EXPECT_EQ(identity(mol, 128, 1.0f, style::space_filling, color_mode::chain), base);
    EXPECT_EQ(identity(mol, 128, 1.0f, style::space_filling, color_mode::bfactor), base);
    molecule moved = mol;
    moved.atoms.begin()->second.x += 0.001f;
    molecule renamed = mol;
    renamed.atoms.begin()->second.residue = "XYZ";  // nothing the bake sees
    EXPECT_EQ(identity(renamed, 128, 1.0f, style::space_filling, color_mode::element), base);
    for (const auto& other : {identity(moved, 128, 1.0f, style::space_filling, color_mode::element),
                              identity(mol, 256, 1.0f, style::space_filling, color_mode::element),
                              identity(mol, 128, 1.1f, style::space_filling, color_mode::element),
                              identity(mol, 128, 1.0f, style::balls_and_sticks, color_mode::element),
                              identity(mol, 128, 1.0f, style::space_filling, color_mode::name),
                              identity(mol, 128, 1.0f, style::space_filling, color_mode::element, "another GPU")})
        EXPECT_NE(other, base);
}

TEST_F(bake_gl_test, restores_the_callers_framebuffer_and_viewport) {
    offscreen_framebuffer target(40, 30);
    GLuint read_target = 0;
    glGenFramebuffers(1, &read_target);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read_target);
    glViewport(3, 4, 20, 10);

    auto r = make(built_in_molecule(), 64, 1.0f, style::space_filling, color_mode::element, 40, 30);
    const auto expect_state = [&](GLint x, GLint y, GLint width, GLint height) {
        GLint value = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
        EXPECT_EQ(value, static_cast<GLint>(target.id()));
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &value);
        EXPECT_EQ(value, static_cast<GLint>(read_target));
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[0], x);
        EXPECT_EQ(vp[1], y);
        EXPECT_EQ(vp[2], width);
        EXPECT_EQ(vp[3], height);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
        EXPECT_EQ(value, 0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
        EXPECT_EQ(value, 0);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
        EXPECT_EQ(value, GL_TEXTURE0);
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        GLboolean mask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        for (GLboolean m : mask) EXPECT_TRUE(m);
    };
    // Construction ends with the renderer's own viewport.
    expect_state(0, 0, 40, 30);

    r->resize(1, 2, 30, 20);
    r->set_radius_scale(1.2f);
    expect_state(1, 2, 30, 20);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &read_target);
}

}  // namespace
}  // namespace kesp::testing
