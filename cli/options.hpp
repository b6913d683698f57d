#pragma once
// Command line of kesp-render. Defaults are the viewer's start values, so a
// bare run draws what the viewer shows at start.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "query/atom_filter.hpp"
#include "query/command_syntax.hpp"
#include "scene/view_line.hpp"
#include "query/selection_syntax.hpp"
#include "render/picture.hpp"
#include "render/render_parameters.hpp"
#include "math/camera.hpp"
#include "math/math.hpp"
#include "movie/turntable.hpp"
#include "surface/molecular_surface.hpp"

namespace kesp {

struct render_options {
    std::string input;   // empty: the built-in molecule; "-": standard input; or a PDB ID
    std::string output;  // PNG path, or the movie's (see movie_target_of)
    std::uint32_t width = 1132;
    std::uint32_t height = 770;
    std::uint32_t supersample = default_supersample;
    std::uint32_t atlas_size = 2048;
    // --atlas-size given: that edge, tiles as fine as it allows; else the
    // tiles are no finer than the picture shows.
    bool atlas_size_forced = false;
    std::optional<std::int32_t> model;  // the file's model number; none: its first model
    render_parameters parameters;
    quaternion rotation = initial_rotation();
    // The whole camera, where --view or a command set it: wins over
    // `rotation`.
    std::optional<camera_pose> pose;
    // A turntable movie of this many frames; 0 draws a still picture.
    std::uint32_t turntable = 0;
    turn_axis axis = turn_axis::vertical;
    std::uint32_t fps = default_movie_fps;
    // Pixels of the picture, from its top-left corner, whose atoms are
    // printed in this order.
    std::vector<std::array<std::uint32_t, 2>> picks;
    // What --hide hides; --chains, when given, names the chains kept.
    atom_filter filter;
    std::optional<std::string> chains;
    bool transparent = false;
    bool timings = false;
    // Download the entry named by a PDB ID even when it is cached.
    bool refresh = false;
    // Finished atlases are looked up in, and kept in, the user's cache.
    bool cache = true;
    // A picture (a movie: its frames together) bakes only the atlas texels
    // it samples; false bakes the whole atlas (tests compare the two).
    bool bake_sampled_texels = true;
    // Print the bonds the stick styles draw instead of drawing; no output.
    bool list_bonds = false;
    // Print the secondary structure of each amino-acid residue instead of
    // drawing; no output.
    bool list_secondary_structure = false;
    // Assign the secondary structure from the hydrogen bonds even where the
    // file states it.
    bool assign_secondary_structure = false;
    // --select: only these atoms are drawn (or listed).
    std::optional<selection_expression> selection;
    // Print the serials of the atoms that would be drawn instead of drawing.
    bool list_atoms = false;
    // --surface: the atoms shown show the surface too, of this kind
    // (parameters.surface_type says it as well).
    std::optional<surface_kind> surface;
    // Print that surface's area (the excluded one unless --surface names
    // another) instead of drawing; no output.
    bool surface_area = false;
    // The commands of --run and --script, in the order given, each with
    // where it stands for messages, all read before any is carried out.
    std::vector<script_command> script;
    std::vector<command> commands;
    // --view: the view's line (see scene/view_line.hpp).
    std::optional<view_numbers> view;
    bool help = false;  // everything else is unset when this is true
};

// A bad command line; what() is one line without the program prefix.
class usage_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Takes the arguments after the program name. Throws usage_error.
render_options parse_options(const std::vector<std::string>& args);

std::string help_text();

}  // namespace kesp
