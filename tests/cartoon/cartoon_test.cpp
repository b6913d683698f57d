// The cartoon's mesh: closed and consistently wound pieces, unit normals
// pointing out, arrowheads where strands end, residues that name their
// triangles, selection by the CA flag, and no fault on degenerate input.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cartoon/cartoon.hpp"
#include "molecule/structure_file.hpp"

namespace kesp {
namespace {

const std::string data_dir = KESP_MOLECULE_TEST_DATA;

using position_key = std::tuple<float, float, float>;

// The mesh with vertices at one place taken as one (rings meet at residue
// boundaries and arrowheads' bases as separate vertices).
struct welded {
    std::vector<std::size_t> id;  // per vertex
    std::size_t count = 0;
};

welded weld(const triangle_mesh& m) {
    std::map<position_key, std::size_t> ids;
    welded w;
    for (const vec3& p : m.positions) {
        const auto [it, added] = ids.emplace(position_key{p.x, p.y, p.z}, ids.size());
        w.id.push_back(it->second);
    }
    w.count = ids.size();
    return w;
}

struct mesh_facts {
    bool closed = true;       // every edge twice, once each way
    std::size_t pieces = 0;   // connected parts
    bool finite = true;
    bool unit_normals = true;
    double volume = 0;        // signed, from the winding
    std::size_t against_winding = 0;  // triangles whose normals oppose their winding
};

mesh_facts facts_of(const triangle_mesh& m) {
    mesh_facts f;
    const welded w = weld(m);
    std::map<std::pair<std::size_t, std::size_t>, int> edges;
    std::vector<std::size_t> parent(w.count);
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](std::size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    for (std::size_t t = 0; t < m.triangle_count(); ++t) {
        const std::uint32_t* v = &m.indices[3 * t];
        for (int k = 0; k < 3; ++k) {
            const std::size_t a = w.id[v[k]], b = w.id[v[(k + 1) % 3]];
            if (a == b) continue;
            ++edges[{a, b}];
            parent[root(a)] = root(b);
        }
        const vec3 &p = m.positions[v[0]], &q = m.positions[v[1]], &r = m.positions[v[2]];
        const vec3 e1{q.x - p.x, q.y - p.y, q.z - p.z}, e2{r.x - p.x, r.y - p.y, r.z - p.z};
        const vec3 n = cross(e1, e2);
        f.volume += dot(p, n) / 6.0;
        // Slivers (below a hundredth of a square angstrom, a fifth of the
        // usual) may lean where the chain turns hard; larger ones may not.
        const float area = std::sqrt(dot(n, n)) / 2;
        if (area > 0.01f) {
            const vec3 &a = m.normals[v[0]], &b = m.normals[v[1]], &c = m.normals[v[2]];
            const vec3 mean{a.x + b.x + c.x, a.y + b.y + c.y, a.z + b.z + c.z};
            if (dot(mean, n) < 0) ++f.against_winding;
        }
    }
    for (const auto& [edge, uses] : edges) {
        const auto back = edges.find({edge.second, edge.first});
        if (uses != 1 || back == edges.end() || back->second != 1) f.closed = false;
    }
    std::set<std::size_t> roots;
    for (const auto& entry : edges) roots.insert(root(entry.first.first));
    f.pieces = roots.size();
    for (std::size_t i = 0; i < m.vertex_count(); ++i) {
        const vec3 &p = m.positions[i], &n = m.normals[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(n.x) ||
            !std::isfinite(n.y) || !std::isfinite(n.z) || !std::isfinite(m.blend[i]))
            f.finite = false;
        if (std::fabs(dot(n, n) - 1) > 1e-4f) f.unit_normals = false;
    }
    return f;
}

// The atoms the triangles name (their first vertex's first atom).
std::set<std::uint32_t> named_atoms(const triangle_mesh& m) {
    std::set<std::uint32_t> named;
    for (std::size_t t = 0; t < m.triangle_count(); ++t) named.insert(m.atoms[m.indices[3 * t]][0]);
    return named;
}

bool well_formed(const triangle_mesh& m) {
    if (m.normals.size() != m.vertex_count() || m.atoms.size() != m.vertex_count() || m.blend.size() != m.vertex_count() ||
        m.indices.size() % 3 != 0)
        return false;
    for (const std::uint32_t i : m.indices)
        if (i >= m.vertex_count()) return false;
    return true;
}

// The index of each residue's CA, by residue number.
std::map<int, std::uint32_t> alpha_carbons(const std::map<std::uint32_t, atom>& atoms) {
    std::map<int, std::uint32_t> found;
    std::uint32_t index = 0;
    for (const auto& [serial, a] : atoms) {
        if (a.name == " CA ") found.emplace(a.residue_number, index);
        ++index;
    }
    return found;
}

class ubiquitin : public ::testing::Test {
protected:
    void SetUp() override {
        const structure_file file = read_structure_file(data_dir + "/ubiquitin_backbone.pdb");
        atoms = file.content.models[0].atoms;
        residues = secondary_structure_of(atoms, {});
        ca = alpha_carbons(atoms);
    }
    std::map<std::uint32_t, atom> atoms;
    std::vector<backbone_residue> residues;
    std::map<int, std::uint32_t> ca;
};

TEST_F(ubiquitin, pieces_are_closed_wound_outward_with_unit_normals) {
    const triangle_mesh m = build_cartoon(atoms, residues);
    ASSERT_TRUE(well_formed(m));
    ASSERT_FALSE(m.empty());
    const mesh_facts f = facts_of(m);
    EXPECT_TRUE(f.closed);
    EXPECT_EQ(f.pieces, 1u);
    EXPECT_TRUE(f.finite);
    EXPECT_TRUE(f.unit_normals);
    EXPECT_GT(f.volume, 0);
    EXPECT_EQ(f.against_winding, 0u);
}

TEST_F(ubiquitin, triangles_name_their_residue_and_colours_blend_to_neighbours) {
    const triangle_mesh m = build_cartoon(atoms, residues);
    std::map<std::uint32_t, int> residue_of;
    for (const auto& [number, index] : ca) residue_of[index] = number;
    std::set<int> named;
    for (std::size_t t = 0; t < m.triangle_count(); ++t) {
        const std::uint32_t* v = &m.indices[3 * t];
        EXPECT_EQ(m.atoms[v[0]][0], m.atoms[v[1]][0]);
        EXPECT_EQ(m.atoms[v[0]][0], m.atoms[v[2]][0]);
        named.insert(residue_of.at(m.atoms[v[0]][0]));
    }
    EXPECT_EQ(named.size(), 76u);
    for (std::size_t i = 0; i < m.vertex_count(); ++i) {
        const int own = residue_of.at(m.atoms[i][0]), other = residue_of.at(m.atoms[i][1]);
        EXPECT_LE(std::abs(own - other), 1);
        EXPECT_GE(m.blend[i], 0);
        EXPECT_LE(m.blend[i], 0.5f);
    }
}

// Triangles whose three normals are one: the caps' fans and the faces
// across the curve at arrowheads' bases, by the residue they name.
std::map<std::uint32_t, int> flat_triangles(const triangle_mesh& m) {
    std::map<std::uint32_t, int> count;
    for (std::size_t t = 0; t < m.triangle_count(); ++t) {
        const std::uint32_t* v = &m.indices[3 * t];
        const vec3 &a = m.normals[v[0]], &b = m.normals[v[1]], &c = m.normals[v[2]];
        if (a.x == b.x && a.y == b.y && a.z == b.z && a.x == c.x && a.y == c.y && a.z == c.z) ++count[m.atoms[v[0]][0]];
    }
    return count;
}

TEST_F(ubiquitin, arrowheads_where_strands_end) {
    // Strands (mkdssp): 2-7, 12-16, 41-45, 48-49, 66-71; caps at 1 and 76.
    const triangle_mesh m = build_cartoon(atoms, residues);
    std::set<int> flat;
    for (const auto& [index, n] : flat_triangles(m))
        for (const auto& [number, ca_index] : ca)
            if (ca_index == index) flat.insert(number);
    EXPECT_EQ(flat, (std::set<int>{1, 7, 16, 45, 49, 71, 76}));
}

TEST_F(ubiquitin, only_residues_whose_alpha_carbon_is_flagged_are_drawn) {
    std::vector<bool> drawn(atoms.size(), true);
    drawn[ca.at(30)] = false;                      // in the helix
    for (int r = 60; r <= 76; ++r) drawn[ca.at(r)] = false;  // the end
    drawn[ca.at(5) - 1] = false;                   // residue 5's N: no matter
    const triangle_mesh m = build_cartoon(atoms, residues, drawn);
    const mesh_facts f = facts_of(m);
    EXPECT_TRUE(f.closed);
    EXPECT_EQ(f.pieces, 2u);
    EXPECT_EQ(f.against_winding, 0u);
    const std::set<std::uint32_t> named = named_atoms(m);
    EXPECT_EQ(named.size(), 76u - 1 - 17);
    EXPECT_EQ(named.count(ca.at(30)), 0u);
    EXPECT_EQ(named.count(ca.at(60)), 0u);
    EXPECT_EQ(named.count(ca.at(5)), 1u);
    // Nothing drawn, nothing built.
    EXPECT_TRUE(build_cartoon(atoms, residues, std::vector<bool>(atoms.size(), false)).empty());
}

atom make_atom(const char* name, const char* residue, const char* chain, int number, float x, float y, float z) {
    atom a{name, chain, x, y, z, residue, ""};
    a.residue_number = number;
    return a;
}

// A chain of `count` residues with N, CA, C and O along a straight line or
// all at one point, by `step`.
std::map<std::uint32_t, atom> line_of_residues(int count, float step, bool with_oxygen = true) {
    std::map<std::uint32_t, atom> atoms;
    std::uint32_t serial = 0;
    for (int i = 0; i < count; ++i) {
        const float x = static_cast<float>(i) * step;
        atoms.emplace(++serial, make_atom(" N  ", "GLY", "A", i + 1, x - step * 0.3f, 0, 0));
        atoms.emplace(++serial, make_atom(" CA ", "GLY", "A", i + 1, x, 0, 0));
        atoms.emplace(++serial, make_atom(" C  ", "GLY", "A", i + 1, x + step * 0.3f, 0, 0));
        if (with_oxygen) atoms.emplace(++serial, make_atom(" O  ", "GLY", "A", i + 1, x + step * 0.3f, step * 0.3f, 0));
    }
    return atoms;
}

TEST(cartoon, degenerate_input_gives_finite_meshes) {
    struct degenerate_case {
        const char* name;
        std::map<std::uint32_t, atom> atoms;
        bool closed;  // the mesh can still be checked for closure
    };
    const degenerate_case cases[] = {
        {"collinear alpha carbons", line_of_residues(6, 3.8f), true},
        {"every atom at one place", line_of_residues(6, 0), false},
        {"a single residue", line_of_residues(1, 3.8f), true},
        {"no oxygen atoms", line_of_residues(5, 3.8f, false), true},
        {"a lone alpha carbon", {{1, make_atom(" CA ", "ALA", "A", 1, 1, 2, 3)}}, true},
        {"calcium, not an alpha carbon", {{1, make_atom("CA  ", "CA", "A", 1, 1, 2, 3)}}, true},
    };
    for (const degenerate_case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool helix : {false, true}) {
            std::vector<backbone_residue> residues = backbone_residues(c.atoms);
            for (backbone_residue& r : residues) r.code = helix ? ss_code::alpha_helix : ss_code::strand;
            const triangle_mesh m = build_cartoon(c.atoms, residues);
            ASSERT_TRUE(well_formed(m));
            const mesh_facts f = facts_of(m);
            EXPECT_TRUE(f.finite);
            EXPECT_TRUE(f.unit_normals);
            if (c.closed) {
                EXPECT_TRUE(f.closed);
            }
        }
    }
    EXPECT_TRUE(build_cartoon({}, {}).empty());
    EXPECT_TRUE(build_cartoon(cases[5].atoms, {}).empty());
    EXPECT_FALSE(build_cartoon(cases[4].atoms, {}).empty());
}

TEST(cartoon, chains_breaks_and_nucleic_acids_are_separate_pieces) {
    std::map<std::uint32_t, atom> atoms = line_of_residues(4, 3.8f);
    // Chain B goes on where A ends, then a gap of 10 A within B.
    std::uint32_t serial = 100;
    for (int i = 0; i < 6; ++i) {
        const float x = 15.2f + static_cast<float>(i) * 3.8f + (i >= 3 ? 10.0f : 0.0f);
        atoms.emplace(++serial, make_atom(" CA ", "ALA", "B", i + 1, x, 0, 0));
    }
    // Four nucleotides, P atoms 6.5 A apart on a gentle arc.
    for (int i = 0; i < 4; ++i) {
        const float a = static_cast<float>(i) * 0.3f;
        atoms.emplace(++serial, make_atom(" P  ", "DA", "C", i + 1, 20 * std::cos(a), 20 * std::sin(a), 30));
        atoms.emplace(++serial, make_atom(" C4'", "DA", "C", i + 1, 20 * std::cos(a) + 1, 20 * std::sin(a), 31));
    }
    // A phosphate ion is no nucleotide.
    atoms.emplace(++serial, make_atom(" P  ", "PO4", "C", 9, 0, 0, 60));
    const triangle_mesh m = build_cartoon(atoms, secondary_structure_of(atoms, {}));
    const mesh_facts f = facts_of(m);
    EXPECT_TRUE(f.closed);
    EXPECT_EQ(f.pieces, 4u);
    EXPECT_EQ(f.against_winding, 0u);
    EXPECT_EQ(named_atoms(m).size(), 4u + 6u + 4u);
}

}  // namespace
}  // namespace kesp
