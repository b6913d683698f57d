#pragma once
// The command language the viewer's command field, kesp-render's --run and
// --script take: "show sticks, organic", "color salmon, chain B",
// "turn y, 90". Read here into one plain struct per command, arguments
// checked and selections read; carrying them out is the caller's. One
// table describes the commands: the reader, the help text and the Tab
// completion all follow it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "query/selection_syntax.hpp"
#include "query/syntax_error.hpp"

namespace kesp {

enum class representation : std::uint8_t { spheres, sticks, balls, cartoon, surface, everything };

inline constexpr std::array<std::string_view, 6> representation_names{"spheres", "sticks",  "balls",
                                                                       "cartoon", "surface", "everything"};

// The usual named colours, as PyMOL defines them (0 to 1).
struct named_colour {
    std::string_view name;
    float r, g, b;
};

inline constexpr auto named_colours = std::to_array<named_colour>({
    {"white", 1, 1, 1},          {"black", 0, 0, 0},           {"grey", 0.5f, 0.5f, 0.5f},
    {"gray", 0.5f, 0.5f, 0.5f},  {"red", 1, 0, 0},             {"green", 0, 1, 0},
    {"blue", 0, 0, 1},           {"yellow", 1, 1, 0},          {"orange", 1, 0.5f, 0},
    {"cyan", 0, 1, 1},           {"magenta", 1, 0, 1},         {"pink", 1, 0.65f, 0.85f},
    {"purple", 0.75f, 0, 0.75f}, {"violet", 1, 0.5f, 1},       {"salmon", 1, 0.6f, 0.6f},
    {"wheat", 0.99f, 0.82f, 0.65f}, {"slate", 0.5f, 0.5f, 1},  {"marine", 0, 0.5f, 1},
    {"forest", 0.2f, 0.6f, 0.2f}, {"lime", 0.5f, 1, 0.5f},     {"teal", 0, 0.75f, 0.75f},
    {"olive", 0.77f, 0.7f, 0},   {"brown", 0.65f, 0.32f, 0.17f}, {"skyblue", 0.2f, 0.5f, 0.8f},
    {"lightblue", 0.75f, 0.75f, 1}, {"palegreen", 0.65f, 0.9f, 0.65f}, {"hotpink", 1, 0, 0.5f},
    {"firebrick", 0.698f, 0.13f, 0.13f}, {"lightorange", 1, 0.8f, 0.5f}, {"deepblue", 0.25f, 0.25f, 0.65f},
});

// What `color` paints with: one colour, or a colouring by each atom.
struct colour_choice {
    enum class scheme : std::uint8_t { single, by_element, by_chain, by_bfactor };
    scheme kind = scheme::single;
    float r = 1, g = 1, b = 1;  // single: 0 to 1
};
inline constexpr std::array<std::string_view, 3> colour_schemes{"by_element", "by_chain", "by_bfactor"};

struct show_command {
    representation shown;
    selection_expression selection;
};
struct hide_command {
    representation hidden;
    selection_expression selection;
};
struct as_command {  // only this representation for the selection
    representation shown;
    selection_expression selection;
};
struct color_command {
    colour_choice colour;
    selection_expression selection;
};
struct select_command {
    std::string name;  // "sele" when the command names none
    selection_expression selection;
};
struct count_command {
    selection_expression selection;
};
struct center_command {
    selection_expression selection;
};
struct zoom_command {
    selection_expression selection;
};
struct orient_command {
    selection_expression selection;
};
struct turn_command {
    char axis;  // 'x', 'y' or 'z'
    float degrees;
};
struct reset_command {};
struct model_command {
    std::int32_t number;
};
struct set_command {
    std::string parameter;  // as the caller's list spells it
    // The value as typed, for the caller to check against the parameter
    // (a number in range, a style); a refusal goes through syntax_error
    // with the command's text and this column.
    std::string value;
    std::size_t value_column = 0;
};
struct view_command {
    // None: print the view. Otherwise the numbers `view` prints: the
    // rotation w x y z, the zoom, the pan x y and the turning point x y z.
    std::optional<std::array<double, 10>> numbers;
};
struct save_command {
    std::string file;  // ends in .png, in any case
    std::optional<std::array<std::uint32_t, 2>> size;  // width, height
};
struct fetch_command {
    std::string id;  // a PDB entry, in small letters: "1ubq"
};

using command = std::variant<show_command, hide_command, as_command, color_command, select_command, count_command,
                             center_command, zoom_command, orient_command, turn_command, reset_command,
                             model_command, set_command, view_command, save_command, fetch_command>;

// What the reader needs from its caller.
struct command_context {
    // The parameters `set` takes (the sidebar's, by the names the caller
    // gives them); names are compared ignoring case. Empty: any name.
    std::vector<std::string> parameter_names;
    // Selections saved so far, offered by the completion.
    std::vector<std::string> selection_names;
};

// How a command's arguments are written, for the help text and completion.
enum class argument_kind : std::uint8_t {
    representation, colour, selection, name, axis, number, integer, parameter, value, numbers, file, size, entry
};

struct argument_description {
    argument_kind kind;
    std::string_view hint;  // "REP", "SEL"
    bool optional;
};

struct command_description {
    std::string_view name;
    std::array<argument_description, 2> arguments;
    std::size_t argument_count;
    std::string_view help;
};

inline constexpr auto command_descriptions = std::to_array<command_description>({
    {"show", {{{argument_kind::representation, "REP", false}, {argument_kind::selection, "SEL", true}}}, 2,
     "show REP (spheres, sticks, balls, cartoon, surface, everything) for SEL"},
    {"hide", {{{argument_kind::representation, "REP", true}, {argument_kind::selection, "SEL", true}}}, 2,
     "hide REP (everything when left out) for SEL"},
    {"as", {{{argument_kind::representation, "REP", false}, {argument_kind::selection, "SEL", true}}}, 2,
     "show SEL as REP alone"},
    {"color", {{{argument_kind::colour, "COLOUR", false}, {argument_kind::selection, "SEL", true}}}, 2,
     "colour SEL: a name (red, salmon, ...), #rrggbb, by_element, by_chain or by_bfactor"},
    {"select", {{{argument_kind::name, "NAME", true}, {argument_kind::selection, "SEL", false}}}, 2,
     "save SEL under NAME (sele when left out)"},
    {"count", {{{argument_kind::selection, "SEL", true}}}, 1, "print the number of atoms in SEL"},
    {"center", {{{argument_kind::selection, "SEL", true}}}, 1, "turn about the centre of SEL"},
    {"zoom", {{{argument_kind::selection, "SEL", true}}}, 1, "fit SEL in the view"},
    {"orient", {{{argument_kind::selection, "SEL", true}}}, 1, "align the view with SEL's principal axes"},
    {"turn", {{{argument_kind::axis, "x|y|z", false}, {argument_kind::number, "DEGREES", false}}}, 2,
     "turn the view about a screen axis"},
    {"reset", {}, 0, "the start view"},
    {"model", {{{argument_kind::integer, "N", false}}}, 1, "show the file's model numbered N"},
    {"set", {{{argument_kind::parameter, "PARAMETER", false}, {argument_kind::value, "VALUE", false}}}, 2,
     "set a drawing parameter, or what the View menu shows (waters, hydrogens, hetero, chains)"},
    {"view", {{{argument_kind::numbers, "w x y z zoom px py cx cy cz", true}}}, 1,
     "print the view as one line, or set it from such a line's numbers"},
    {"save", {{{argument_kind::file, "FILE.png", false}, {argument_kind::size, "WxH", true}}}, 2,
     "write a picture of the view"},
    {"fetch", {{{argument_kind::entry, "ID", false}}}, 1, "load a PDB entry by its id"},
});

// Reads one command. Throws syntax_error with the command's text and the
// column (from 1) of what is wrong.
command parse_command(std::string_view text, const command_context& context = {});

// A command of a script and where it stands: --run's commands are
// numbered (line 0, number from 1), a script's by their line (from 1).
struct script_command {
    std::string text;
    std::size_t line = 0;
    std::size_t number = 1;
};

// --run's text: commands separated by ';' (outside quotes); blank ones
// are dropped.
std::vector<script_command> split_commands(std::string_view text);
// --script's text: a command a line (';' separates more on one line);
// blank lines and lines whose first non-blank character is '#' are skipped.
std::vector<script_command> split_script(std::string_view text);

// A script command that cannot be read, its place first: "line 3: colr
// red: 'colr' is no command at column 1", "command 2: ...". The column
// counts within the command's text.
class script_error : public std::runtime_error {
public:
    script_error(const script_command& where, const syntax_error& error);
};

// Every command of a script read before any is carried out, so that an
// error stops it before it has done anything. Throws script_error.
std::vector<command> parse_script(const std::vector<script_command>& commands, const command_context& context = {});

// Tab completion: the words that can stand where the cursor is, for the
// word that ends there (`start` is where it begins; replace text from there
// to the cursor with a candidate). Command names first on a line,
// representations, colours, axes and parameters in their places, selection
// keywords and saved selections in a selection. Sorted, each once.
struct completion {
    std::size_t start = 0;
    std::vector<std::string> candidates;
};
completion complete_command(std::string_view text, std::size_t cursor, const command_context& context = {});

// The help text: each command with its arguments, then the selection
// keywords.
std::string command_help();

}  // namespace kesp
