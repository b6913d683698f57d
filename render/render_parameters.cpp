#include "render/render_parameters.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace kesp {

change_cost cost_of_change(const render_parameters& from, const render_parameters& to) {
    change_cost cost = change_cost::redraw;
    if (from.color_mode != to.color_mode)
        cost = uses_name_radii(from.color_mode) != uses_name_radii(to.color_mode) && radii_follow_elements(to.style)
                   ? change_cost::geometry_and_bake
                   : change_cost::geometry;
    // Other spheres, cylinders and tiles: everything anew.
    if (from.style != to.style) cost = change_cost::geometry_and_bake;
    for (const parameter_description& p : number_parameters)
        if (from.*p.field != to.*p.field) cost = std::max(cost, p.cost);
    return cost;
}

namespace {

// Lower case, '-' for '_': how the tables spell option names.
std::string option_spelling(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string underscored(std::string_view option) {
    std::string out(option);
    std::replace(out.begin(), out.end(), '-', '_');
    return out;
}

std::string shortest(double v) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : std::to_string(v);
}

}  // namespace

std::vector<std::string> settable_parameter_names() {
    std::vector<std::string> names;
    for (const parameter_description& p : number_parameters) names.push_back(underscored(p.option));
    names.push_back(underscored(color_mode_option));
    names.push_back(underscored(style_option));
    return names;
}

void set_parameter(render_parameters& params, std::string_view name, std::string_view value) {
    const std::string option = option_spelling(name);
    const std::string text = option_spelling(value);
    if (const parameter_description* p = find_parameter(option)) {
        double v = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        if (value.empty() || ec != std::errc() || end != value.data() + value.size() || !std::isfinite(v))
            throw std::invalid_argument("'" + std::string(value) + "' is not a number");
        if (v < p->minimum || v > p->maximum)
            throw std::invalid_argument(std::string(name) + " takes " + shortest(p->minimum) + " to " +
                                        shortest(p->maximum) + ", not " + std::string(value));
        params.*p->field = static_cast<float>(v);
        return;
    }
    if (option == color_mode_option) {
        for (const color_mode_synonym& m : color_mode_synonyms)
            if (m.option_value == text) return void(params.color_mode = m.mode);
        std::string known;
        for (const color_mode_description& m : color_modes) {
            if (m.option_value == text) return void(params.color_mode = m.mode);
            known += (known.empty() ? "" : ", ") + std::string(m.option_value);
        }
        throw std::invalid_argument("colour modes are " + known + ", not " + std::string(value));
    }
    if (option == style_option) {
        std::string known;
        for (const style_description& d : styles) {
            if (d.option_value == text) return void(params.style = d.value);
            known += (known.empty() ? "" : ", ") + std::string(d.option_value);
        }
        throw std::invalid_argument("styles are " + known + ", not " + std::string(value));
    }
    throw std::invalid_argument("no parameter is named " + std::string(name));
}

render_parameters apply_preset(const preset& p, render_parameters base) {
    for (const preset_value& v : p.values) base.*v.field = v.value;
    return base;
}

}  // namespace kesp
