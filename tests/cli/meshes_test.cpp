// The meshes the atoms' representations ask for: one cartoon of the
// residues showing it, one surface of every atom showing it together.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "cli/render_pipeline.hpp"
#include "scene/drawn_meshes.hpp"
#include "mesh/mesh_measure.hpp"
#include "render/geometry.hpp"

namespace kesp {
namespace {

molecule fragment() {
    std::istringstream no_stdin;
    return load_input(std::string(KESP_CLI_TEST_DATA) + "/fragment.pdb", no_stdin);
}

// Each atom shows `bits` where `pick` holds for it.
template <class Pick>
molecule showing(molecule mol, std::uint8_t bits, Pick pick) {
    for (auto& entry : mol.atoms)
        entry.second.look.representations = atom_look::chosen | (pick(entry.second) ? bits : atom_look::spheres);
    return mol;
}

// The chains the vertices of `mesh` name, through their first atom.
std::set<std::string> chains_named(const molecule& mol, const triangle_mesh& mesh) {
    std::vector<std::string> chain_of;
    for (const auto& entry : mol.atoms) chain_of.emplace_back(entry.second.chain.view());
    std::set<std::string> out;
    for (const auto& pair : mesh.atoms) out.insert(chain_of.at(pair[0]));
    return out;
}

std::vector<triangle_mesh> meshes_of(const molecule& mol, style s = style::space_filling) {
    render_parameters p;
    p.style = s;
    return meshes_for(mol, p, false);
}

TEST(representation_meshes, two_chains_showing_the_surface_make_one_surface) {
    const auto everyone = [](const atom&) { return true; };
    const molecule both = showing(fragment(), atom_look::surface, everyone);
    const std::vector<triangle_mesh> together = meshes_of(both);
    ASSERT_EQ(together.size(), 1u);
    EXPECT_EQ(chains_named(both, together[0]), (std::set<std::string>{"A", "B"}));

    double apart = 0;
    for (const char* chain : {"A", "B"}) {
        const molecule one =
            showing(fragment(), atom_look::surface, [&](const atom& a) { return a.chain.view() == chain; });
        const std::vector<triangle_mesh> meshes = meshes_of(one);
        ASSERT_EQ(meshes.size(), 1u) << chain;
        // Vertices name the atoms' places among all atoms drawn.
        EXPECT_EQ(chains_named(one, meshes[0]), std::set<std::string>{chain});
        apart += mesh_area(meshes[0]);
    }
    // The chains touch: their joint surface leaves out where they meet.
    EXPECT_LT(mesh_area(together[0]), apart - 10);
}

TEST(representation_meshes, the_surface_takes_the_parameters_type_and_probe) {
    const molecule mol = showing(fragment(), atom_look::surface, [](const atom&) { return true; });
    render_parameters p;
    const double excluded = mesh_area(meshes_for(mol, p, false).at(0));
    set_parameter(p, "surface_type", "sas");
    const double accessible = mesh_area(meshes_for(mol, p, false).at(0));
    set_parameter(p, "probe_radius", "2");
    const double wider = mesh_area(meshes_for(mol, p, false).at(0));
    EXPECT_GT(accessible, excluded);
    EXPECT_GT(wider, accessible);
}

TEST(representation_meshes, cartoon_and_ligands_draws_the_chains_cartoon_and_the_ligand_as_balls) {
    const molecule mol = fragment();
    for (const auto& entry : mol.atoms) {
        const atom& a = entry.second;
        const std::uint8_t shown = shown_representations(a, style::cartoon_and_ligands);
        if (is_water(a))
            EXPECT_EQ(shown, 0) << entry.first;
        else if (a.hetero)
            EXPECT_TRUE(shown & atom_look::balls) << entry.first;
        else
            EXPECT_EQ(shown, atom_look::cartoon) << entry.first;
    }
    const std::vector<triangle_mesh> meshes = meshes_of(mol, style::cartoon_and_ligands);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(chains_named(mol, meshes[0]), (std::set<std::string>{"A", "B"}));
    // The styles of atoms alone give no mesh; a cartoon of one chain names
    // that chain alone.
    EXPECT_TRUE(meshes_of(mol, style::sticks).empty());
    const molecule one = showing(mol, atom_look::cartoon, [](const atom& a) { return a.chain.view() == "B"; });
    ASSERT_EQ(meshes_of(one).size(), 1u);
    EXPECT_EQ(chains_named(one, meshes_of(one)[0]), std::set<std::string>{"B"});
}

}  // namespace
}  // namespace kesp
