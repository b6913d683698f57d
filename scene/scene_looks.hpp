#pragma once
// Representations and colours chosen for chosen atoms, on every model of a
// file (the atoms of one serial are one atom in every model), and the
// molecule that is drawn of them. Plain C++, no GL.

#include <cstdint>
#include <optional>
#include <vector>

#include "molecule/molecule.hpp"
#include "query/atom_filter.hpp"
#include "query/command_syntax.hpp"
#include "render/render_parameters.hpp"

namespace kesp {

// The bits of atom_look a representation of the command language names.
std::uint8_t representation_bits(representation r);

// show, hide or as: the representations of the atoms with these serials
// (ascending) become theirs with `r` added, taken away, or `r` alone. The
// style decides what atoms that follow it showed before.
enum class look_change { show, hide, only };
void change_representations(structure& content, const std::vector<std::uint32_t>& serials, representation r,
                            look_change change, style drawn_style);

// color: the atoms with these serials take the colour (a palette entry,
// added when new) or the scheme. Throws std::length_error when the palette
// is full.
void change_colours(structure& content, const std::vector<std::uint32_t>& serials, const colour_choice& colour);

// Every atom back to following the style (or the colour mode): what
// choosing one for the whole molecule means. True when any atom had a look
// of its own.
bool follow_style(structure& content);
bool follow_colour_mode(structure& content);

// The molecule drawn of model `index`: the atoms the filter shows that show
// at least one representation; the frame follows them.
molecule drawn_molecule(const structure& content, std::size_t index, const atom_filter& filter, style drawn_style);

// While their surface is being built, the atoms drawn that show it and no
// sphere, ball or stick stand in as spheres, so they do not vanish until it
// comes. None when no atom needs to.
std::optional<molecule> with_surface_stand_ins(const molecule& drawn, style drawn_style);

}  // namespace kesp
