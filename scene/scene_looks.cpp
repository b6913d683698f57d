/*
 * Sets and resets the representations and colours chosen for atoms across every model of a
 * structure, and builds the molecule drawn of one model. Both change functions go through
 * for_atoms, so one serial changes in every model at once. A look value of 0 means the atom
 * follows the style or the colour mode, and the two follow functions restore that. Colour values
 * from palette_first up index content.palette, which change_colours grows and follow_colour_mode
 * empties.
 */
#include "scene/scene_looks.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "render/geometry.hpp"

namespace kesp {

// Each named representation maps to its own atom_look bit; everything leaves the switch and gets
// all of them at once.
std::uint8_t representation_bits(representation r) {
    switch (r) {
        case representation::spheres: return atom_look::spheres;
        case representation::sticks: return atom_look::sticks;
        case representation::balls: return atom_look::balls;
        case representation::cartoon: return atom_look::cartoon;
        case representation::surface: return atom_look::surface;
        case representation::everything: break;
    }
    return atom_look::every_representation;
}

namespace {

// Calls `change` on the atom of each serial in every model.
template <typename Change>
void for_atoms(structure& content, const std::vector<std::uint32_t>& serials, Change change) {
    for (model& m : content.models) {
        auto hint = m.atoms.begin();
        for (const std::uint32_t serial : serials) {
            // Each serial is looked up afresh with lower_bound. A serial missing from a model is
            // skipped there, and one listed twice gets change called twice.
            hint = m.atoms.lower_bound(serial);
            if (hint != m.atoms.end() && hint->first == serial) change(hint->second);
        }
    }
}

}  // namespace

void change_representations(structure& content, const std::vector<std::uint32_t>& serials, representation r,
                            look_change change, style drawn_style) {
    const std::uint8_t bits = representation_bits(r);
    for_atoms(content, serials, [&](atom& a) {
        const std::uint8_t shown = shown_representations(a, drawn_style);
        // Starting from bits covers look_change::only. Example: shown spheres and sticks with r
        // sticks: show keeps both, hide leaves spheres, only leaves sticks.
        std::uint8_t next = bits;
        if (change == look_change::show) next = shown | bits;
        if (change == look_change::hide) next = shown & static_cast<std::uint8_t>(~bits);
        // The chosen bit keeps the value nonzero even when every representation is hidden, so the
        // atom no longer counts as following the style, which is what 0 means.
        a.look.representations = atom_look::chosen | next;
    });
}

void change_colours(structure& content, const std::vector<std::uint32_t>& serials, const colour_choice& colour) {
    std::uint8_t rule = 0;
    switch (colour.kind) {
        case colour_choice::scheme::by_element: rule = static_cast<std::uint8_t>(colour_rule::element); break;
        case colour_choice::scheme::by_chain: rule = static_cast<std::uint8_t>(colour_rule::chain); break;
        case colour_choice::scheme::by_bfactor: rule = static_cast<std::uint8_t>(colour_rule::bfactor); break;
        case colour_choice::scheme::single: {
            const palette_colour wanted{colour.r, colour.g, colour.b};
            // An exact match reuses its entry, so a colour given twice takes one slot.
            auto found = std::find(content.palette.begin(), content.palette.end(), wanted);
            if (found == content.palette.end()) {
                if (content.palette.size() >= most_palette_colours)
                    throw std::length_error("at most " + std::to_string(most_palette_colours) +
                                            " colours can be given to atoms");
                content.palette.push_back(wanted);
                found = content.palette.end() - 1;
            }
            // Example: a colour at palette index 2 gives palette_first + 2.
            rule = static_cast<std::uint8_t>(static_cast<std::size_t>(colour_rule::palette_first) +
                                             static_cast<std::size_t>(found - content.palette.begin()));
            break;
        }
    }
    for_atoms(content, serials, [rule](atom& a) { a.look.colour = rule; });
}

bool follow_style(structure& content) {
    bool changed = false;
    for (model& m : content.models)
        for (auto& entry : m.atoms) {
            changed |= entry.second.look.representations != 0;
            entry.second.look.representations = 0;
        }
    return changed;
}

bool follow_colour_mode(structure& content) {
    // A non-empty palette counts as a change even when no atom still uses it.
    bool changed = !content.palette.empty();
    for (model& m : content.models)
        for (auto& entry : m.atoms) {
            changed |= entry.second.look.colour != 0;
            entry.second.look.colour = 0;
        }
    // Cleared only after every colour is 0, so no atom is left pointing at a removed entry.
    content.palette.clear();
    return changed;
}

std::optional<molecule> with_surface_stand_ins(const molecule& drawn, style drawn_style) {
    std::optional<molecule> standing;
    for (const auto& [serial, a] : drawn.atoms) {
        const std::uint8_t shown = shown_representations(a, drawn_style);
        if (!(shown & atom_look::surface) || impostor_of(shown) != impostor_kind::none) continue;
        // The copy is made for the first atom that needs it, so nullopt means none did and nothing
        // was copied.
        if (!standing) standing = drawn;
        standing->atoms.at(serial).look.representations = atom_look::chosen | shown | atom_look::spheres;
    }
    return standing;
}

molecule drawn_molecule(const structure& content, std::size_t index, const atom_filter& filter, style drawn_style) {
    // Bonds, palette and secondary structure come over whole; only the atoms are filtered.
    molecule all = molecule_of_model(content, index);
    molecule drawn;
    drawn.bonds = std::move(all.bonds);
    drawn.palette = std::move(all.palette);
    drawn.secondary_structure = std::move(all.secondary_structure);
    // Serials ascend in both maps: each insertion goes at the end.
    for (auto& [serial, a] : all.atoms)
        if (filter.shows(a) && shown_representations(a, drawn_style) != 0)
            drawn.atoms.emplace_hint(drawn.atoms.end(), serial, a);
    return drawn;
}

}  // namespace kesp
