#include "cli/options.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "app/presets.hpp"

namespace kesp {

namespace {

// The sidebar's spin-box ranges. Out-of-range values are refused, not clamped:
// a batch run should say when it cannot draw what was asked.
struct parameter_option {
    std::string_view name;
    float render_parameters::*field;
    double minimum;
    double maximum;
};

constexpr std::array<parameter_option, 8> parameter_options{{
    {"border-width", &render_parameters::border_width, 0, 20},
    {"border-variance", &render_parameters::border_variance, 0, 2},
    {"radius-scale", &render_parameters::radius_scale, 0.1, 99.99},
    {"ambient-occlusion", &render_parameters::ambient_occlusion, 0, 1},
    {"direct-lighting", &render_parameters::direct_lighting, 0, 1},
    {"shininess", &render_parameters::shininess, 0, 1},
    {"glossiness", &render_parameters::glossiness, 0, 5},
    {"flatness", &render_parameters::flatness, 0, 1},
}};
static_assert(parameter_options.size() == 8);

// Keeps width x supersample well inside 32 bits; the GL limits are far lower.
constexpr std::uint32_t max_dimension = 65536;
constexpr std::uint32_t max_supersample = 16;

[[noreturn]] void fail(std::string_view option, const std::string& what) {
    throw usage_error("--" + std::string(option) + ": " + what);
}

// The whole text must be one finite number: no blanks, no trailing junk.
double parse_number(std::string_view option, std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        fail(option, "'" + std::string(text) + "' is not a number");
    return value;
}

std::uint32_t parse_count(std::string_view option, std::string_view text, std::uint32_t minimum,
                          std::uint32_t maximum) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec == std::errc::invalid_argument || ptr != end)
        fail(option, "'" + std::string(text) + "' is not a whole number");
    if (ec == std::errc::result_out_of_range || value < minimum || value > maximum)
        fail(option, "'" + std::string(text) + "' is outside " + std::to_string(minimum) + ".." +
                         std::to_string(maximum));
    return value;
}

std::string format_limit(double value) {
    std::array<char, 32> buffer{};
    auto [ptr, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), ec == std::errc() ? ptr : buffer.data());
}

std::string preset_names() {
    std::string names;
    for (const preset& p : presets) names += (names.empty() ? "\"" : ", \"") + std::string(p.name) + "\"";
    return names;
}

quaternion parse_rotation(std::string_view text) {
    std::array<double, 4> q{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < q.size(); ++i) {
        std::size_t comma = text.find(',', start);
        bool last = i + 1 == q.size();
        if (last != (comma == std::string_view::npos)) fail("rotation", "expected four numbers w,x,y,z");
        q[i] = parse_number("rotation", text.substr(start, last ? std::string_view::npos : comma - start));
        start = comma + 1;
    }
    double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // A quaternion far from unit length would shear the picture; scale it back.
    if (!(norm > 1e-6) || !std::isfinite(norm)) fail("rotation", "the quaternion must not be zero");
    return {static_cast<float>(q[0] / norm), static_cast<float>(q[1] / norm), static_cast<float>(q[2] / norm),
            static_cast<float>(q[3] / norm)};
}

enum class option_kind { flag, value };

struct known_option {
    std::string_view name;
    option_kind kind;
};

constexpr std::array<known_option, 17> known_options{{
    {"output", option_kind::value},
    {"size", option_kind::value},
    {"preset", option_kind::value},
    {"border-width", option_kind::value},
    {"border-variance", option_kind::value},
    {"radius-scale", option_kind::value},
    {"ambient-occlusion", option_kind::value},
    {"direct-lighting", option_kind::value},
    {"shininess", option_kind::value},
    {"glossiness", option_kind::value},
    {"flatness", option_kind::value},
    {"color-mode", option_kind::value},
    {"rotation", option_kind::value},
    {"atlas-size", option_kind::value},
    {"supersample", option_kind::value},
    {"timings", option_kind::flag},
    {"help", option_kind::flag},
}};
static_assert(known_options.size() == 17);

const known_option* find_option(std::string_view name) {
    for (const known_option& o : known_options)
        if (o.name == name) return &o;
    return nullptr;
}

}  // namespace

render_options parse_options(const std::vector<std::string>& args) {
    render_options options;
    // Explicit values win over the preset wherever they stand on the line.
    std::map<std::string_view, double> explicit_values;
    const preset* chosen_preset = nullptr;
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
        if (arg == "-o") {
            name = "output";
        } else if (arg == "-h") {
            name = "help";
        } else if (arg.rfind("--", 0) == 0) {
            std::string_view body = std::string_view(arg).substr(2);
            std::size_t eq = body.find('=');
            name = body.substr(0, eq);
            if (eq != std::string_view::npos) value = std::string(body.substr(eq + 1));
        } else {
            throw usage_error("unknown option '" + arg + "' (see --help)");
        }

        const known_option* option = find_option(name);
        if (!option) throw usage_error("unknown option '" + arg + "' (see --help)");
        if (option->kind == option_kind::flag) {
            if (value) fail(name, "takes no value");
            if (name == "help") options.help = true;
            if (name == "timings") options.timings = true;
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size()) fail(name, "needs a value");
            value = args[++i];
        }
        const std::string& v = *value;

        if (name == "output") {
            if (v.empty()) fail(name, "needs a file name");
            options.output = v;
            have_output = true;
        } else if (name == "size") {
            std::size_t x = v.find('x');
            if (x == std::string::npos) fail(name, "expected WIDTHxHEIGHT, got '" + v + "'");
            options.width = parse_count(name, std::string_view(v).substr(0, x), 1, max_dimension);
            options.height = parse_count(name, std::string_view(v).substr(x + 1), 1, max_dimension);
        } else if (name == "preset") {
            chosen_preset = find_preset(v);
            if (!chosen_preset) fail(name, "unknown preset '" + v + "'; the presets are " + preset_names());
        } else if (name == "color-mode") {
            if (v == "element") {
                options.parameters.color_mode = 0;
            } else if (v == "chain") {
                options.parameters.color_mode = 1;
            } else {
                fail(name, "expected 'element' or 'chain', got '" + v + "'");
            }
        } else if (name == "rotation") {
            options.rotation = parse_rotation(v);
        } else if (name == "atlas-size") {
            options.atlas_size = parse_count(name, v, 1, max_dimension);
        } else if (name == "supersample") {
            options.supersample = parse_count(name, v, 1, max_supersample);
        } else {
            for (const parameter_option& p : parameter_options) {
                if (p.name != name) continue;
                double number = parse_number(name, v);
                if (number < p.minimum || number > p.maximum)
                    fail(name, "'" + v + "' is outside " + format_limit(p.minimum) + ".." + format_limit(p.maximum));
                explicit_values[p.name] = number;
            }
        }
    }

    if (options.help) {
        render_options help_only;
        help_only.help = true;
        return help_only;
    }
    if (!have_output) throw usage_error("no output file given (use -o OUTPUT.png)");

    render_parameters& params = options.parameters;
    if (chosen_preset) {
        params.ambient_occlusion = chosen_preset->ambient_occlusion;
        params.direct_lighting = chosen_preset->direct_lighting;
        params.shininess = chosen_preset->shininess;
        params.glossiness = chosen_preset->glossiness;
        params.flatness = chosen_preset->flatness;
        params.border_width = chosen_preset->border_width;
    }
    for (const parameter_option& p : parameter_options) {
        auto it = explicit_values.find(p.name);
        if (it != explicit_values.end()) params.*(p.field) = static_cast<float>(it->second);
    }
    return options;
}

std::string help_text() {
    std::string text =
        "Usage: kesp-render [OPTIONS] [INPUT.pdb] -o OUTPUT.png\n"
        "Draws a PDB file as the Kesp viewer does and writes it as a PNG, without a display.\n"
        "INPUT '-' reads standard input; without INPUT the built-in molecule is drawn.\n"
        "\n"
        "  -o, --output FILE          PNG file to write (required)\n"
        "  --size WxH                 picture size in pixels (default 1132x770)\n"
        "  --supersample K            render K times larger in each direction and average\n"
        "                             down for smooth edges; 1 turns it off (default 2)\n"
        "  --preset NAME              one of " +
        preset_names() +
        "\n"
        "                             (explicit options below override it)\n"
        "  --border-width N           outline width, 0..20 (default 0)\n"
        "  --border-variance N        outline depth variance, 0..2 (default 1)\n"
        "  --radius-scale N           factor on atom radii, 0.1..99.99 (default 1)\n"
        "  --ambient-occlusion N      weight of ambient occlusion, 0..1 (default 1)\n"
        "  --direct-lighting N        weight of the directional light, 0..1 (default 0)\n"
        "  --shininess N              specular strength, 0..1 (default 0)\n"
        "  --glossiness N             specular sharpness, 0..5 (default 0)\n"
        "  --flatness N               blend towards flat lighting, 0..1 (default 0)\n"
        "  --color-mode element|chain colour atoms by element or by chain (default element)\n"
        "  --rotation w,x,y,z         camera rotation quaternion, normalised on use\n"
        "                             (default: the viewer's start view)\n"
        "  --atlas-size N             ambient-occlusion atlas edge in texels (default 2048)\n"
        "  --timings                  print the time of each step to standard error\n"
        "  -h, --help                 show this help\n";
    return text;
}

}  // namespace kesp
