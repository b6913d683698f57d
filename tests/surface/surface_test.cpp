/*
 * Tests the surface builder and its cube table. A local march meshes a small field with the table
 * alone, sharing one vertex per lattice edge, so random and single-cell fields can be checked for
 * closed, outward meshes. The molecular surface tests call build_surface through build. They
 * compare areas and volumes with analytic values or brute-force counts from distance_to_boundary,
 * and check each vertex's atoms, blend and normal. They also require identical meshes for one and
 * three threads, and cover the grid spacing rule, refused input, progress, cancelling and Bondi
 * radii.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <vector>

#include "mesh/mesh_measure.hpp"
#include "surface/accessible_boundary.hpp"
#include "surface/cube_table.hpp"
#include "surface/molecular_surface.hpp"

namespace kesp {
namespace {

using surface_detail::ball;
using surface_detail::point3;

constexpr double pi = std::numbers::pi;

// Defaults are spacing 0.5, probe 1.4 and two threads. value() unwraps the result; these calls
// pass no cancel flag, so a mesh is expected.
triangle_mesh build(const std::vector<surface_atom>& atoms, surface_kind kind, float spacing = 0.5f,
                    float probe = 1.4f, unsigned threads = 2) {
    surface_parameters p;
    p.kind = kind;
    p.spacing = spacing;
    p.probe_radius = probe;
    p.threads = threads;
    return build_surface(atoms, p).value();
}

// Meshes a field on a small lattice with the cube table alone, a vertex per
// edge: what the builder does, without its chunks.
triangle_mesh march(const std::vector<float>& f, int n) {
    triangle_mesh m;
    // Keyed by an edge's lower lattice point plus its axis, so neighbouring cells that cut the
    // same edge reuse one vertex. Without this sharing, check_edges could not find the mesh
    // closed.
    std::map<std::array<int, 4>, std::uint32_t> vertex;
    // x varies fastest: point (x, y, z) is at (z*n + y)*n + x.
    auto at = [&](int x, int y, int z) { return f[(std::size_t(z) * n + y) * n + x]; };
    for (int z = 0; z + 1 < n; ++z)
        for (int y = 0; y + 1 < n; ++y)
            for (int x = 0; x + 1 < n; ++x) {
                int inside = 0;
                // Corner c takes its x offset from bit 0, y from bit 1 and z from bit 2. So c = 5
                // is (x+1, y, z+1), and a negative value at a corner sets that corner's bit in the
                // case index.
                for (int c = 0; c < 8; ++c)
                    if (at(x + (c & 1), y + (c >> 1 & 1), z + (c >> 2 & 1)) < 0) inside |= 1 << c;
                const cube_case& cell = cube_cases()[inside];
                for (int e = 0; e < 3 * cell.triangles; ++e) {
                    // The edge's start corner is decoded with the same bits as c, so the key names
                    // the lattice edge independently of the cell.
                    const int s = edge_start(cell.edges[e]);
                    const std::array<int, 4> key{x + (s & 1), y + (s >> 1 & 1), z + (s >> 2 & 1), edge_axis(cell.edges[e])};
                    auto [it, fresh] = vertex.try_emplace(key, static_cast<std::uint32_t>(m.positions.size()));
                    if (fresh) {
                        const int ax = key[3];
                        const float f0 = at(key[0], key[1], key[2]);
                        const float f1 = at(key[0] + (ax == 0), key[1] + (ax == 1), key[2] + (ax == 2));
                        // Root of the line through f0 and f1 along the edge. For example, f0 =
                        // -0.2 and f1 = 0.6 give t = 0.25, a quarter of the way from the start
                        // point.
                        const float t = f0 / (f0 - f1);
                        // Positions are in lattice units, with the start point offset by t along
                        // the edge's axis.
                        m.positions.push_back({key[0] + (ax == 0) * t, key[1] + (ax == 1) * t, key[2] + (ax == 2) * t});
                    }
                    m.indices.push_back(it->second);
                }
            }
    return m;
}

// Fixing every border point at 1 (outside) keeps the surface off the lattice edge, so every mesh
// must close. A positive enclosed volume shows that the winding faces outward. Seed 7 keeps the 30
// trials repeatable.
TEST(cube_table, random_fields_mesh_closed_and_outward) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1, 1);
    const int n = 10;
    for (int trial = 0; trial < 30; ++trial) {
        std::vector<float> f(std::size_t(n) * n * n);
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const bool border = x == 0 || y == 0 || z == 0 || x == n - 1 || y == n - 1 || z == n - 1;
                    f[(std::size_t(z) * n + y) * n + x] = border ? 1.0f : value(random);
                }
        const triangle_mesh m = march(f, n);
        ASSERT_TRUE(check_edges(m).closed()) << "trial " << trial;
        EXPECT_GT(enclosed_volume(m), 0) << "trial " << trial;
    }
}

// Mask 0 is skipped because it has nothing inside and yields no triangles.
TEST(cube_table, every_case_closes_alone) {
    // Each corner pattern inside a ring of outside points.
    for (int inside = 1; inside < 256; ++inside) {
        const int n = 4;
        std::vector<float> f(n * n * n, 1.0f);
        for (int c = 0; c < 8; ++c)
            if (inside >> c & 1) f[((1 + (c >> 2 & 1)) * n + 1 + (c >> 1 & 1)) * n + 1 + (c & 1)] = -1.0f;
        const triangle_mesh m = march(f, n);
        ASSERT_TRUE(check_edges(m).closed()) << inside;
        EXPECT_GT(enclosed_volume(m), 0) << inside;
    }
}

// Area of a spherical zone of height h, 2*pi*r*h.
double sphere_cap(double radius, double height) { return 2 * pi * radius * height; }

// The area of the union of two spheres' surfaces, centres `d` apart.
double two_sphere_area(double r1, double r2, double d) {
    if (d >= r1 + r2) return 4 * pi * (r1 * r1 + r2 * r2);
    // t is the distance from the first centre to the plane of the two spheres' intersection
    // circle. Each sphere loses the cap that lies inside the other: sphere 1's cap has height r1 -
    // t, and sphere 2's cap has height r2 - (d - t). For r1 = r2 = d = 1, t = 0.5, each cap is pi,
    // and the area is 8*pi - 2*pi = 6*pi.
    const double t = (d * d + r1 * r1 - r2 * r2) / (2 * d);  // circle's plane from the first centre
    return 4 * pi * (r1 * r1 + r2 * r2) - sphere_cap(r1, r1 - t) - sphere_cap(r2, r2 - (d - t));
}

// The accessible surface is each atom's sphere grown by the probe, radius c + p. The excluded
// surface of atoms that are alone is their bare spheres.
TEST(molecular_surface, areas_match_the_analytic_ones) {
    const float p = 1.4f, c = 1.7f, o = 1.52f;
    struct row {
        const char* what;
        std::vector<surface_atom> atoms;
        surface_kind kind;
        double area;
    };
    const row rows[] = {
        {"one atom, accessible", {{{0, 0, 0}, c}}, surface_kind::accessible, 4 * pi * (c + p) * (c + p)},
        {"one atom, excluded", {{{0, 0, 0}, c}}, surface_kind::excluded, 4 * pi * c * c},
        {"two atoms apart, excluded", {{{0, 0, 0}, c}, {{10, 0, 0}, o}}, surface_kind::excluded, 4 * pi * (c * c + o * o)},
        {"two atoms apart, accessible",
         {{{0, 0, 0}, c}, {{10, 0, 0}, o}},
         surface_kind::accessible,
         4 * pi * ((c + p) * (c + p) + (o + p) * (o + p))},
        {"two atoms bonded, accessible",
         {{{0, 0, 0}, c}, {{1.2f, 0.3f, -0.1f}, o}},
         surface_kind::accessible,
         two_sphere_area(c + p, o + p, std::sqrt(1.2 * 1.2 + 0.3 * 0.3 + 0.1 * 0.1))},
        {"coincident atoms", {{{1, 2, 3}, c}, {{1, 2, 3}, c}}, surface_kind::excluded, 4 * pi * c * c},
    };
    // Flat triangles between points on a sphere as small as an atom miss
    // some of its area: 3% at 0.5 A, under 1% at 0.25 A.
    for (const row& r : rows) {
        // Spacing 0.25 keeps the flattening loss under the 1% tolerance.
        const triangle_mesh m = build(r.atoms, r.kind, 0.25f);
        EXPECT_TRUE(check_edges(m).closed()) << r.what;
        EXPECT_NEAR(mesh_area(m), r.area, 0.01 * r.area) << r.what;
    }
}

// A few atoms of a peptide, in contact and with a groove between them.
const std::vector<surface_atom> peptide = {
    {{0.0f, 0.0f, 0.0f}, 1.55f},  {{1.46f, 0.0f, 0.0f}, 1.7f},  {{2.0f, 1.42f, 0.0f}, 1.7f},
    {{1.4f, 2.4f, 0.4f}, 1.52f},  {{3.3f, 1.5f, -0.3f}, 1.55f}, {{2.0f, -0.8f, 1.25f}, 1.7f},
    {{3.1f, -1.3f, 2.4f}, 1.8f},  {{4.1f, 2.7f, -0.2f}, 1.7f},
};

TEST(molecular_surface, excluded_vertices_lie_a_probe_from_the_accessible_boundary) {
    // The slow definition of the excluded surface: points whose distance to
    // the grown spheres' boundary is the probe radius.
    const float p = 1.4f;
    std::vector<ball> balls;
    for (const surface_atom& a : peptide) balls.push_back({{a.position.x, a.position.y, a.position.z}, a.radius + p});
    const triangle_mesh m = build(peptide, surface_kind::excluded);
    double worst = 0, sum = 0;
    for (const vec3& v : m.positions) {
        const double off = std::abs(surface_detail::distance_to_boundary({v.x, v.y, v.z}, balls) - p);
        worst = std::max(worst, off);
        sum += off;
    }
    // Linear interpolation along an edge of 0.5 A is off by a few hundredths,
    // most where the probe's reentrant patches curve tightest.
    EXPECT_LT(worst, 0.1);
    // Both a worst case and a mean bound: a few tight patches may err up to 0.1, but the average
    // must stay under 0.01.
    EXPECT_LT(sum / static_cast<double>(m.vertex_count()), 0.01);
}

TEST(molecular_surface, enclosed_volume_matches_the_field) {
    // The volume inside, counted on a fine lattice by the slow definitions.
    const float p = 1.4f;
    std::vector<ball> balls;
    for (const surface_atom& a : peptide) balls.push_back({{a.position.x, a.position.y, a.position.z}, a.radius + p});
    for (const surface_kind kind : {surface_kind::accessible, surface_kind::excluded}) {
        const triangle_mesh m = build(peptide, kind);
        ASSERT_TRUE(check_edges(m).closed());
        const double step = 0.2;
        double count = 0;
        // The box spans every grown sphere. Its lowest y, -4.5, is exactly where the lowest sphere
        // reaches. Sampling each 0.2 cell at its centre gives a volume of count * 0.008.
        for (double z = -4.5; z < 7.5; z += step)
            for (double y = -4.5; y < 7.5; y += step)
                for (double x = -4.5; x < 9.0; x += step) {
                    const point3 q{x + step / 2, y + step / 2, z + step / 2};
                    const double d = surface_detail::distance_to_boundary(q, balls);
                    // A point is inside the accessible surface when it lies inside any grown
                    // sphere. It is inside the excluded surface only when it lies more than a
                    // probe radius inside them.
                    count += kind == surface_kind::accessible ? d > 0 : d > p;
                }
        const double field_volume = count * step * step * step;
        // The triangles cut inside the curved surface a little.
        EXPECT_NEAR(enclosed_volume(m), field_volume, 0.02 * field_volume) << (kind == surface_kind::excluded ? "ses" : "sas");
    }
}

TEST(molecular_surface, vertices_take_the_nearest_atoms) {
    const triangle_mesh m = build(peptide, surface_kind::excluded);
    ASSERT_EQ(m.atoms.size(), m.vertex_count());
    ASSERT_EQ(m.blend.size(), m.vertex_count());
    for (std::size_t v = 0; v < m.vertex_count(); ++v) {
        std::vector<std::pair<double, std::uint32_t>> by_distance;
        for (std::uint32_t a = 0; a < peptide.size(); ++a) {
            const vec3 d{m.positions[v].x - peptide[a].position.x, m.positions[v].y - peptide[a].position.y,
                         m.positions[v].z - peptide[a].position.z};
            // Distance to an atom's sphere, not to its centre, so a larger atom can be nearest
            // even when its centre is farther away.
            by_distance.push_back({std::sqrt(dot(d, d)) - peptide[a].radius, a});
        }
        std::sort(by_distance.begin(), by_distance.end());
        ASSERT_EQ(m.atoms[v][0], by_distance[0].second) << v;
        ASSERT_GE(m.blend[v], 0.0f);
        ASSERT_LE(m.blend[v], 0.5f);
        // The second atom is checked only when a vertex blends two colours. A blend of 0 leaves
        // atoms[v][1] unchecked.
        if (m.blend[v] > 0) {
            ASSERT_EQ(m.atoms[v][1], by_distance[1].second) << v;
        }
        const float length = std::sqrt(dot(m.normals[v], m.normals[v]));
        ASSERT_NEAR(length, 1.0f, 1e-4f);
    }
}

TEST(molecular_surface, normals_point_outward) {
    // A lone atom's excluded surface is its 1.7 sphere, so the outward normal points along the
    // position from the origin.
    const triangle_mesh m = build({{{0, 0, 0}, 1.7f}}, surface_kind::excluded);
    for (std::size_t v = 0; v < m.vertex_count(); ++v) {
        const vec3 p = m.positions[v];
        const float r = std::sqrt(dot(p, p));
        // Cosine between the normal and the radius must exceed 0.99.
        EXPECT_GT(dot(m.normals[v], p) / r, 0.99f);
    }
}

TEST(molecular_surface, threads_do_not_change_the_closed_mesh) {
    // Atoms spread over several chunks, some in clusters.
    std::vector<surface_atom> atoms;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> at(0, 40);
    // 300 atoms spread over a 40 x 40 x 12 box, with random placement forming some clusters. Seed
    // 3 keeps the test repeatable.
    for (int i = 0; i < 300; ++i) atoms.push_back({{at(random), at(random), at(random) * 0.3f}, 1.7f});
    for (const surface_kind kind : {surface_kind::excluded, surface_kind::accessible}) {
        const triangle_mesh one = build(atoms, kind, 0.6f, 1.4f, 1);
        const triangle_mesh two = build(atoms, kind, 0.6f, 1.4f, 3);
        EXPECT_TRUE(check_edges(two).closed());
        EXPECT_GT(enclosed_volume(two), 0);
        EXPECT_EQ(one.indices, two.indices);
        ASSERT_EQ(one.positions.size(), two.positions.size());
        for (std::size_t i = 0; i < one.positions.size(); ++i) {
            // Exact float equality: the vertex order and positions must not depend on how the work
            // is split among threads.
            ASSERT_EQ(one.positions[i].x, two.positions[i].x);
            ASSERT_EQ(one.atoms[i], two.atoms[i]);
        }
    }
}

TEST(molecular_surface, large_structures_take_a_coarser_grid) {
    EXPECT_EQ(grid_spacing_for(0), 0.5f);
    EXPECT_EQ(grid_spacing_for(6000), 0.5f);
    // The fine 0.5 spacing holds up to and including fine_grid_atom_limit.
    EXPECT_EQ(grid_spacing_for(fine_grid_atom_limit), 0.5f);
    EXPECT_GT(grid_spacing_for(100000), 0.5f);
    EXPECT_GE(grid_spacing_for(300000), 1.0f);
    EXPECT_LT(grid_spacing_for(300000), 1.2f);
}

TEST(molecular_surface, odd_input_gives_a_mesh_or_a_clear_refusal) {
    surface_parameters p;
    // No atoms gives an empty mesh, not a refusal.
    EXPECT_TRUE(build_surface({}, p).value().empty());
    // At 1e6 floats are 0.0625 apart, so the atoms stay 1 apart. At -3e7 they are 2 apart, so far
    // + 1 rounds back to far and the atoms coincide. Both cases must still close with finite
    // values.
    for (const float far : {1e6f, -3e7f}) {
        const triangle_mesh m = build({{{far, far, far}, 1.7f}, {{far + 1, far, far}, 1.5f}}, surface_kind::excluded);
        EXPECT_FALSE(m.empty());
        EXPECT_TRUE(check_edges(m).closed());
        for (std::size_t v = 0; v < m.vertex_count(); ++v) {
            ASSERT_TRUE(std::isfinite(m.positions[v].x) && std::isfinite(m.normals[v].x));
            ASSERT_FALSE(std::isnan(m.blend[v]));
        }
    }
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct row {
        const char* what;
        std::vector<surface_atom> atoms;
        surface_parameters parameters;
    };
    // Parameter rows list kind, probe and spacing in that order. Each row must throw
    // std::invalid_argument rather than return an empty mesh.
    const row refused[] = {
        {"a coordinate not a number", {{{nan, 0, 0}, 1.7f}}, {}},
        {"an infinite coordinate", {{{0, inf, 0}, 1.7f}}, {}},
        {"a radius of 0", {{{0, 0, 0}, 0.0f}}, {}},
        {"atoms too far apart", {{{0, 0, 0}, 1.7f}, {{2e5f, 0, 0}, 1.7f}}, {}},
        {"a negative probe", {{{0, 0, 0}, 1.7f}}, {surface_kind::excluded, -1.0f}},
        {"a spacing too fine", {{{0, 0, 0}, 1.7f}}, {surface_kind::excluded, 1.4f, 0.001f}},
    };
    for (const row& r : refused) EXPECT_THROW(build_surface(r.atoms, r.parameters), std::invalid_argument) << r.what;
}

TEST(molecular_surface, cancel_and_progress) {
    std::vector<float> reported;
    surface_control control;
    control.progress = [&](float f) { reported.push_back(f); };
    // Default parameters, with only a progress callback collecting each fraction.
    ASSERT_TRUE(build_surface(peptide, {}, control).has_value());
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), 1.0f);
    // The flag is already set before the build starts, so the build must return no mesh. The
    // atomic must outlive the call, since only its address is passed.
    std::atomic<bool> cancel{true};
    control.cancel = &cancel;
    EXPECT_FALSE(build_surface(peptide, {}, control).has_value());
}

TEST(molecular_surface, bondi_radii_by_element) {
    // Keys are four-character, blank-padded element fields. The empty key falls back to 1.80.
    const std::pair<const char*, float> rows[] = {{" C  ", 1.70f}, {" H  ", 1.20f}, {"SE  ", 1.90f},
                                                  {" K  ", 2.75f}, {"FE  ", 1.80f}, {"", 1.80f}};
    for (const auto& [key, radius] : rows) EXPECT_EQ(bondi_radius(key), radius) << key;
}

}  // namespace
}  // namespace kesp
