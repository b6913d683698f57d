/*
 * Turns kesp-render's arguments into render_options and builds the matching help text from the
 * same tables. parse_options walks the arguments once: non-option words become the input, each
 * option name is looked up first among the render parameters and then in general_options, and its
 * value is parsed and range-checked at once. After the walk come the checks that depend on several
 * options (help, listings, output, movie-only and still-only options, pick positions), and last
 * the preset is applied with explicit parameter values written over it. help_text walks
 * general_options in order and fills in the presets, colour modes, styles and parameter ranges
 * from their tables.
 */
#include "cli/options.hpp"

#include <fstream>
#include <sstream>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <type_traits>

#include "scene/command_runner.hpp"

namespace kesp {

namespace {

// Keeps width x supersample well inside 32 bits; the GL limits are far lower.
constexpr std::uint32_t max_dimension = 65536;
// Supersample factors run 1..16; together with max_dimension this bounds the rendered width.
constexpr std::uint32_t max_supersample = 16;

// Messages name the option first, e.g. "--size: expected WIDTHxHEIGHT, got '800'".
[[noreturn]] void fail(std::string_view option, const std::string& what) {
    throw usage_error("--" + std::string(option) + ": " + what);
}

// The whole text must be one finite number: no blanks, no trailing junk.
double parse_number(std::string_view option, std::string_view text) {
    // from_chars ignores the locale, accepts "0.5" or "1e3" and stops at " 1" or "1a"; "inf" and
    // "nan" parse but are refused by the finiteness test.
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        fail(option, "'" + std::string(text) + "' is not a number");
    return value;
}

// The range is inclusive. from_chars for unsigned accepts neither "-1" nor "+5", so both are
// reported as not whole numbers.
std::uint32_t parse_count(std::string_view option, std::string_view text, std::uint32_t minimum,
                          std::uint32_t maximum) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Syntax is checked before range, so "5000000000" is reported as outside the range rather than
    // as malformed.
    if (text.empty() || ec == std::errc::invalid_argument || ptr != end)
        fail(option, "'" + std::string(text) + "' is not a whole number");
    if (ec == std::errc::result_out_of_range || value < minimum || value > maximum)
        fail(option, "'" + std::string(text) + "' is outside " + std::to_string(minimum) + ".." +
                         std::to_string(maximum));
    return value;
}

// Shortest form that reads back as the same double: 0.5 gives "0.5", 10 gives "10"; if conversion
// fails the result is empty.
std::string format_limit(double value) {
    std::array<char, 32> buffer{};
    auto [ptr, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), ec == std::errc() ? ptr : buffer.data());
}

std::string preset_names() {
    std::string names;
    // Each name is quoted and separated by a comma, e.g. "a", "b".
    for (const preset& p : presets) names += (names.empty() ? "\"" : ", \"") + std::string(p.name) + "\"";
    return names;
}

// Exactly four comma-separated numbers are required: "1,2,3" fails at the third piece because a
// comma is missing, and "1,2,3,4,5" fails at the fourth because a comma is left over.
quaternion parse_rotation(std::string_view text) {
    std::array<double, 4> q{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < q.size(); ++i) {
        std::size_t comma = text.find(',', start);
        bool last = i + 1 == q.size();
        if (last != (comma == std::string_view::npos)) fail("rotation", "expected four numbers w,x,y,z");
        q[i] = parse_number("rotation", text.substr(start, last ? std::string_view::npos : comma - start));
        // After the last piece comma is npos and start wraps, but the loop ends there.
        start = comma + 1;
    }
    // Example: "2,0,0,0" has norm 2 and becomes 1,0,0,0. The negated comparison also catches NaN,
    // and the finiteness test catches squares that overflow, such as 1e200.
    double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // A quaternion far from unit length would shear the picture; scale it back.
    if (!(norm > 1e-6) || !std::isfinite(norm)) fail("rotation", "the quaternion must not be zero");
    return {static_cast<float>(q[0] / norm), static_cast<float>(q[1] / norm), static_cast<float>(q[2] / norm),
            static_cast<float>(q[3] / norm)};
}

// A flag never takes a value; a value option takes "--name=value" or the next argument.
enum class option_kind { flag, value };

// Every option but the render parameters, which come from their own table.
struct option_spec {
    std::string_view name;
    // Only options with a short name can be given as a two-character "-x" argument.
    char short_name;  // 0: none
    option_kind kind;
    std::string_view value_hint;
    // Each '\n' starts a new line that add_help_line indents to the help column.
    std::string_view help;  // may continue on further lines
};

// Sized by its rows, so options can be added without counting them.
constexpr auto general_options = std::to_array<option_spec>({
    {"output", 'o', option_kind::value, "FILE",
     "PNG file to write (required unless --list-bonds or\n--list-atoms); with\n--turntable a .webp or .mp4 file, a folder or\nframes/%04d.png"},
    {"size", 0, option_kind::value, "WxH", "picture size in pixels (default 1132x770)"},
    {"supersample", 0, option_kind::value, "K",
     "render K times larger in each direction and average\ndown for smooth edges; 1 turns it off (default 2)"},
    {"preset", 0, option_kind::value, "NAME", ""},  // help names the presets
    {"color-mode", 0, option_kind::value, "", ""},  // hint and help come from the colour modes
    {"style", 0, option_kind::value, "", ""},       // hint and help come from the styles
    {"rotation", 0, option_kind::value, "w,x,y,z",
     "camera rotation quaternion, normalised on use\n(default: the viewer's start view)"},
    {"atlas-size", 0, option_kind::value, "N", "ambient-occlusion atlas edge in texels, tiles as fine\nas it allows (default: up to 2048, tiles no finer\nthan the picture shows)"},
    {"turntable", 0, option_kind::value, "N",
     "a movie of one full turn in N frames (1..10000),\nfrom the still picture's view"},
    {"axis", 0, option_kind::value, "y|x",
     "turn about the screen's vertical (y, default) or\nhorizontal (x) axis"},
    {"fps", 0, option_kind::value, "F", "the movie's frames per second, 1..60 (default 30)"},
    {"model", 0, option_kind::value, "N", "draw the model numbered N of a file of several\n(default: its first model)"},
    {"hide", 0, option_kind::value, "GROUPS",
     "hide water, hydrogens and/or hetero (HETATM groups other\nthan water), comma-separated"},
    {"chains", 0, option_kind::value, "IDS",
     "draw only these chains, comma-separated: A,B or AA,BA\n(AB is A and B unless a chain is named AB)"},
    {"transparent", 0, option_kind::flag, "", "transparent background: PNG alpha where no atom is drawn"},
    {"pick", 0, option_kind::value, "X,Y",
     "print the atom drawn at pixel X,Y of the picture (from its\ntop-left corner) or 'background'; repeatable"},
    {"timings", 0, option_kind::flag, "", "print the time of each step to standard error"},
    {"refresh", 0, option_kind::flag, "", "with a PDB ID as INPUT: download the entry again, even\nwhen it is in the cache"},
    {"no-cache", 0, option_kind::flag, "",
     "bake the ambient occlusion even where a finished atlas\nis kept, and keep none"},
    {"select", 0, option_kind::value, "SEL",
     "draw only the atoms of the selection SEL, e.g.\n'chain A and not solvent' (see the README)"},
    {"list-atoms", 0, option_kind::flag, "",
     "print the serial numbers of the atoms that would be\ndrawn, one a line, and draw nothing (no -o)"},
    {"list-bonds", 0, option_kind::flag, "",
     "print the bonds the stick styles draw, a pair of serial\nnumbers a line, and draw nothing (no -o)"},
    {"list-secondary-structure", 0, option_kind::flag, "",
     "print the secondary structure, one amino-acid residue a\nline: chain, number, name and one of H G I E B T S -\n(tab-separated), and draw nothing (no -o)"},
    {"dssp", 0, option_kind::flag, "",
     "assign the secondary structure from the backbone's\nhydrogen bonds even where the file states it"},
    {"surface", 0, option_kind::value, "ses|sas",
     "draw the molecular surface of the atoms shown: solvent-\nexcluded (ses) or solvent-accessible (sas), probe 1.4 A"},
    {"surface-area", 0, option_kind::flag, "",
     "print the area in square angstrom of that surface's mesh\n(ses unless --surface says sas) and draw nothing (no -o)"},
    {"run", 0, option_kind::value, "\"CMD; CMD\"",
     "carry out these commands before drawing, e.g.\n\"as sticks, organic; color orange, chain B\"\n(repeatable; see the README)"},
    {"script", 0, option_kind::value, "FILE",
     "carry out the commands of FILE, one a line ('#' starts\na comment line), before drawing"},
    {"view", 0, option_kind::value, "\"w x y z zoom px py x y z\"",
     "draw this view, as the viewer's command 'view' or\nEdit > Copy View gives it"},
    {"help", 'h', option_kind::flag, "", "show this help"},
});

// "a, b or c" from the option values or labels of a table of choices
// (colour modes, styles).
template <class choices, class description>
std::string choice_list(const choices& table, std::string_view description::*text, std::string_view quote) {
    // Three entries give "'a', 'b' or 'c'", two give "'a' or 'b'", one gives "'a'", none an empty
    // string.
    std::string out;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i > 0) out += i + 1 == table.size() ? " or " : ", ";
        out += std::string(quote) + std::string(table[i].*text) + std::string(quote);
    }
    return out;
}

// The entry of a table of choices whose option value is `value`; throws
// usage_error naming the values otherwise.
template <class choices>
const auto& find_choice(const choices& table, std::string_view option, const std::string& value) {
    // The match is exact and case-sensitive; the returned reference points into the table itself.
    const auto chosen = std::find_if(table.begin(), table.end(), [&](const auto& c) { return c.option_value == value; });
    if (chosen == table.end())
        fail(option, "expected " + choice_list(table, &std::decay_t<decltype(*chosen)>::option_value, "'") +
                         ", got '" + value + "'");
    return *chosen;
}

// A listed colour mode or a synonym kept for older command lines.
kesp::color_mode parse_color_mode(const std::string& value) {
    // Synonyms are checked before the listed modes, so a synonym never reaches find_choice's
    // error.
    for (const color_mode_synonym& s : color_mode_synonyms)
        if (s.option_value == value) return s.mode;
    return find_choice(color_modes, color_mode_option, value).mode;
}

// True for the options that take a value; throws for unknown ones.
bool takes_value(std::string_view name, const std::string& arg) {
    // Render parameters are checked first and always take a number.
    if (find_parameter(name)) return true;
    for (const option_spec& o : general_options)
        if (o.name == name) return o.kind == option_kind::value;
    throw usage_error("unknown option '" + arg + "' (see --help)");
}

}  // namespace

render_options parse_options(const std::vector<std::string>& args) {
    render_options options;
    // Explicit values win over the preset wherever they stand on the line.
    std::map<std::string_view, double> explicit_values;
    const preset* chosen_preset = nullptr;
    // Recorded during the walk and judged after it, because --turntable may come after them.
    std::vector<std::string_view> movie_only;  // options that mean nothing for a still
    std::vector<std::string_view> still_only;  // and the other way round
    bool have_input = false, have_output = false, only_positional = false;

    auto take_positional = [&](const std::string& arg) {
        // An empty name would otherwise select the built-in molecule.
        if (arg.empty()) throw usage_error("empty input file name");
        if (have_input) throw usage_error("more than one input file ('" + options.input + "' and '" + arg + "')");
        options.input = arg;
        have_input = true;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "-" is an input (standard input), and an empty argument goes to take_positional, which
        // refuses it; after "--" every argument is an input, even one starting with '-'.
        if (only_positional || arg == "-" || arg.empty() || arg[0] != '-') {
            take_positional(arg);
            continue;
        }
        if (arg == "--") {
            only_positional = true;
            continue;
        }

        std::string_view name;
        std::optional<std::string> value;
        // "--name=value" splits at the first '=', so a value may itself contain '='; "--output="
        // gives an empty value, which the output branch refuses.
        if (arg.rfind("--", 0) == 0) {
            std::string_view body = std::string_view(arg).substr(2);
            std::size_t eq = body.find('=');
            name = body.substr(0, eq);
            if (eq != std::string_view::npos) value = std::string(body.substr(eq + 1));
        } else {
            // Only the exact two-character form matches, so "-ofile" is an unknown option.
            for (const option_spec& o : general_options)
                if (o.short_name != 0 && arg.size() == 2 && arg[1] == o.short_name) name = o.name;
            if (name.empty()) throw usage_error("unknown option '" + arg + "' (see --help)");
        }

        // Repeating a flag changes nothing.
        if (!takes_value(name, arg)) {
            if (value) fail(name, "takes no value");
            if (name == "help") options.help = true;
            if (name == "timings") options.timings = true;
            if (name == "refresh") options.refresh = true;
            if (name == "no-cache") options.cache = false;
            if (name == "list-bonds") options.list_bonds = true;
            if (name == "list-secondary-structure") options.list_secondary_structure = true;
            if (name == "dssp") options.assign_secondary_structure = true;
            if (name == "list-atoms") options.list_atoms = true;
            if (name == "surface-area") options.surface_area = true;
            if (name == "transparent") {
                options.transparent = true;
                still_only.push_back(name);
            }
            continue;
        }
        if (!value) {
            // The next argument is taken whatever it looks like, so "--rotation -1,0,0,0" works.
            if (i + 1 >= args.size()) fail(name, "needs a value");
            value = args[++i];
        }
        const std::string& v = *value;

        if (const parameter_description* p = find_parameter(name)) {
            // Parsed as double and range-checked here, but stored as float only at the end.
            const double number = parse_number(name, v);
            // The sidebar's ranges. Out-of-range values are refused, not
            // clamped: a batch run should say when it cannot draw what was asked.
            if (number < p->minimum || number > p->maximum)
                fail(name, "'" + v + "' is outside " + format_limit(p->minimum) + ".." + format_limit(p->maximum));
            explicit_values[p->option] = number;
        } else if (name == "output") {
            if (v.empty()) fail(name, "needs a file name");
            options.output = v;
            have_output = true;
        } else if (name == "size") {
            // Splits at the first lowercase 'x': "800x600" works, "800X600" has no separator,
            // "800x" leaves an empty height that parse_count refuses.
            std::size_t x = v.find('x');
            if (x == std::string::npos) fail(name, "expected WIDTHxHEIGHT, got '" + v + "'");
            options.width = parse_count(name, std::string_view(v).substr(0, x), 1, max_dimension);
            options.height = parse_count(name, std::string_view(v).substr(x + 1), 1, max_dimension);
        } else if (name == "preset") {
            chosen_preset = find_preset(v);
            if (!chosen_preset) fail(name, "unknown preset '" + v + "'; the presets are " + preset_names());
        } else if (name == color_mode_option) {
            options.parameters.color_mode = parse_color_mode(v);
        } else if (name == style_option) {
            options.parameters.style = find_choice(styles, name, v).value;
        } else if (name == "rotation") {
            options.rotation = parse_rotation(v);
        } else if (name == "atlas-size") {
            // atlas_size_forced records that the atlas edge came from the command line.
            options.atlas_size = parse_count(name, v, 1, max_dimension);
            options.atlas_size_forced = true;
        } else if (name == "model") {
            // A signed 32-bit number; only its spelling is checked here, not whether such a model
            // exists.
            std::int32_t number = 0;
            const char* end = v.data() + v.size();
            const auto [ptr, ec] = std::from_chars(v.data(), end, number);
            if (v.empty() || ec != std::errc() || ptr != end) fail(name, "'" + v + "' is not a model number");
            options.model = number;
        } else if (name == "supersample") {
            options.supersample = parse_count(name, v, 1, max_supersample);
        } else if (name == "turntable") {
            options.turntable = parse_count(name, v, 1, max_movie_frames);
        } else if (name == "axis") {
            if (v != "y" && v != "x") fail(name, "expected 'y' or 'x', got '" + v + "'");
            options.axis = v == "y" ? turn_axis::vertical : turn_axis::horizontal;
            movie_only.push_back(name);
        } else if (name == "fps") {
            options.fps = parse_count(name, v, 1, max_movie_fps);
            movie_only.push_back(name);
        } else if (name == "hide") {
            try {
                // The group names' invalid_argument becomes a usage_error naming --hide.
                hide_groups(options.filter, v);
            } catch (const std::invalid_argument& e) {
                fail(name, e.what());
            }
        } else if (name == "surface") {
            const auto kind = std::find_if(std::begin(surface_kinds), std::end(surface_kinds),
                                           [&](const surface_kind_name& k) { return k.name == v; });
            if (kind == std::end(surface_kinds)) fail(name, "expected 'ses' or 'sas', got '" + v + "'");
            options.surface = kind->kind;
            options.parameters.surface_type = kind->kind;
        } else if (name == "chains") {
            if (v.empty()) fail(name, "needs at least one chain identifier, e.g. A,B");
            // chain_list is called with an empty set only to check the spelling; its result is
            // dropped and the text is kept.
            try {
                (void)chain_list(v, {});
            } catch (const std::invalid_argument& e) {
                fail(name, e.what());
            }
            options.chains = v;
        } else if (name == "select") {
            try {
                options.selection = parse_selection(v);
            } catch (const syntax_error& e) {
                fail(name, e.what());
            }
        } else if (name == "run" || name == "script") {
            std::vector<script_command> read;
            if (name == "run") {
                read = split_commands(v);
            } else {
                // Read as bytes; a file that cannot be opened leaves the stream failed and is
                // refused.
                std::ifstream file(v, std::ios::binary);
                std::ostringstream text;
                text << file.rdbuf();
                if (!file || file.bad()) fail(name, "cannot read '" + v + "'");
                read = split_script(text.str());
            }
            for (script_command& c : read) options.script.push_back(std::move(c));
        } else if (name == "view") {
            try {
                options.view = parse_view_line(v);
            } catch (const std::invalid_argument& e) {
                fail(name, e.what());
            }
        } else if (name == "pick") {
            // Each coordinate is 0..max_dimension here; whether it lies inside the picture is
            // checked after the walk, since --size may come later.
            const std::size_t comma = v.find(',');
            if (comma == std::string::npos) fail(name, "expected X,Y, got '" + v + "'");
            options.picks.push_back({parse_count(name, std::string_view(v).substr(0, comma), 0, max_dimension),
                                     parse_count(name, std::string_view(v).substr(comma + 1), 0, max_dimension)});
            still_only.push_back(name);
        }
    }

    // --help wins over everything else: default options with only help set are returned and no
    // other check runs, so no -o is needed.
    if (options.help) {
        render_options help_only;
        help_only.help = true;
        return help_only;
    }
    std::vector<std::string> listings;
    if (options.list_bonds) listings.emplace_back("--list-bonds");
    if (options.list_secondary_structure) listings.emplace_back("--list-secondary-structure");
    if (options.list_atoms) listings.emplace_back("--list-atoms");
    if (options.surface_area) listings.emplace_back("--surface-area");
    // The order of this list is fixed by the checks above, not by the command line: --list-atoms
    // --list-bonds is reported as "--list-bonds and --list-atoms".
    if (listings.size() > 1) throw usage_error(listings[0] + " and " + listings[1] + ": give one of them");
    if (!listings.empty() && (!options.script.empty() || options.view))
        throw usage_error(listings[0] + " lists the file's atoms; --run, --script and --view are for pictures");
    try {
        command_context context;
        context.parameter_names = settable_names();
        // Parse errors in --run or --script commands come back as usage errors, so they end the
        // run like any bad option.
        options.commands = parse_script(options.script, context);
    } catch (const script_error& e) {
        throw usage_error(e.what());
    }
    if (!listings.empty()) {
        const std::string& listing = listings.front();
        // Listings draw nothing, so every option that only concerns a picture is refused with
        // them.
        if (have_output) throw usage_error(listing + " draws no picture; leave out -o");
        if (!still_only.empty())
            throw usage_error(listing + " draws no picture; leave out --" + std::string(still_only.front()));
        if (options.turntable != 0) throw usage_error(listing + " draws no picture; leave out --turntable");
    } else if (!have_output) {
        throw usage_error("no output file given (use -o OUTPUT.png)");
    }
    // Example: "--fps 24" without --turntable fails with "--fps: needs --turntable N".
    if (options.turntable == 0 && !movie_only.empty()) fail(movie_only.front(), "needs --turntable N");
    if (options.turntable != 0 && !still_only.empty()) fail(still_only.front(), "is for a still picture, not a movie");
    // Positions count from 0, so in a 100x50 picture "100,0" lies outside and "99,49" is the last
    // pixel.
    for (const auto& [x, y] : options.picks)
        if (x >= options.width || y >= options.height)
            fail("pick", std::to_string(x) + "," + std::to_string(y) + " lies outside the " +
                             std::to_string(options.width) + "x" + std::to_string(options.height) + " picture");

    // The preset applies to the parameters gathered so far, then every explicitly given render
    // parameter is written over it.
    if (chosen_preset) options.parameters = apply_preset(*chosen_preset, options.parameters);
    for (const parameter_description& p : number_parameters) {
        auto it = explicit_values.find(p.option);
        // Each table entry names its field by member pointer, so the table alone decides which
        // options set which parameters.
        if (it != explicit_values.end()) options.parameters.*(p.field) = static_cast<float>(it->second);
    }
    return options;
}

namespace {

// Option column, then the help text aligned in a second column.
void add_help_line(std::string& text, const std::string& option, std::string_view help) {
    // Options shorter than 29 characters are padded to the column; longer ones get a single space.
    // Example: "  -o, --output FILE" has 19 characters and gets 10 spaces.
    constexpr std::size_t column = 29;
    std::string first = "  " + option;
    first += first.size() < column ? std::string(column - first.size(), ' ') : " ";
    text += first;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = help.find('\n', start);
        // For the last line end is npos and the substring takes the rest of the help.
        text += std::string(help.substr(start, end - start)) + "\n";
        if (end == std::string_view::npos) break;
        text += std::string(column, ' ');
        start = end + 1;
    }
}

}  // namespace

// Options appear in general_options order; preset, colour mode and style build their help from
// their tables.
std::string help_text() {
    std::string text =
        "Usage: kesp-render [OPTIONS] [INPUT] -o OUTPUT.png\n"
        "       kesp-render [OPTIONS] [INPUT] --turntable N -o MOVIE.webp|MOVIE.mp4|FOLDER/\n"
        "       kesp-render [INPUT] --list-bonds|--list-atoms [--select SEL]\n"
        "       kesp-render [INPUT] --list-secondary-structure [--dssp]\n"
        "       kesp-render [INPUT] [--surface ses|sas] --surface-area\n"
        "Draws a PDB or mmCIF file (gzip-compressed or not) as the Kesp viewer does and\n"
        "writes it as a PNG, without a display. INPUT '-' reads standard input; without\n"
        "INPUT the built-in molecule is drawn. With --turntable, writes a movie of one\n"
        "full turn instead: a lossless animated WebP, H.264 in MP4 or one PNG per frame,\n"
        "every frame drawn with the still picture's options.\n"
        "INPUT may be a PDB ID (1tii, 4HHB, pdb_00001tii) when no file has that name:\n"
        "the entry's mmCIF is downloaded into the cache ($XDG_CACHE_HOME/kesp/pdb, else\n"
        "~/.cache/kesp/pdb) and opened from there afterwards.\n"
        "\n";
    for (const option_spec& o : general_options) {
        std::string spelled = (o.short_name ? std::string("-") + o.short_name + ", " : std::string()) + "--" +
                              std::string(o.name);
        std::string help(o.help);
        if (o.name == "preset") {
            help = "one of " + preset_names() + "\n(explicit options below override it)";
        } else if (o.name == color_mode_option) {
            for (const color_mode_description& m : color_modes)
                spelled += (&m == color_modes.data() ? " " : "|") + std::string(m.option_value);
            help = "colour atoms " + choice_list(color_modes, &color_mode_description::label, "") + "\n(default " +
                   std::string(color_modes.front().option_value);
            // Each synonym is shown with the listed value it stands for.
            for (const color_mode_synonym& s : color_mode_synonyms) {
                const auto named = std::find_if(color_modes.begin(), color_modes.end(),
                                                [&](const color_mode_description& m) { return m.mode == s.mode; });
                help += "; " + std::string(s.option_value) + " means " + std::string(named->option_value);
            }
            help += ")";
        } else if (o.name == style_option) {
            spelled += " STYLE";
            help = "draw " + choice_list(styles, &style_description::option_value, "") + "\n(default " +
                   std::string(styles.front().option_value) + ")";
        }
        if (!o.value_hint.empty()) spelled += " " + std::string(o.value_hint);
        add_help_line(text, spelled, help);
        // The render parameters are listed right after the preset they override.
        if (o.name != "preset") continue;
        // The render parameters follow the preset they override.
        for (const parameter_description& p : number_parameters)
            add_help_line(text, "--" + std::string(p.option) + " N",
                          std::string(p.name) + ", " + format_limit(p.minimum) + ".." + format_limit(p.maximum) +
                              " (default " + format_limit(p.default_value) + ")");
    }
    return text;
}

}  // namespace kesp
