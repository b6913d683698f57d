/*
 * Turns the parameter tables into behaviour: what a change from one parameter set to another
 * costs, parsing a `set` command's name and value into render_parameters, listing the differences
 * between two sets as such commands, and applying a preset. Names are matched after
 * option_spelling folds case and '_' to '-', and are printed with '_' by underscored. So the names
 * from settable_parameter_names and changed_parameters are accepted again by set_parameter, and
 * numbers written with to_chars read back exactly through from_chars.
 */
#include "render/render_parameters.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace kesp {

change_cost cost_of_change(const render_parameters& from, const render_parameters& to) {
    // The cost only grows. The colour-mode step assigns over redraw, the style step assigns the
    // highest cost, and the number loop takes the maximum, so a cheaper later change never lowers
    // an earlier one.
    change_cost cost = change_cost::redraw;
    // Example: element to name under space_filling crosses to name radii while radii follow
    // elements, so geometry_and_bake. Element to chain is geometry. Element to name under sticks
    // is only geometry, because sticks give every atom one radius.
    if (from.color_mode != to.color_mode)
        cost = uses_name_radii(from.color_mode) != uses_name_radii(to.color_mode) && radii_follow_elements(to.style)
                   ? change_cost::geometry_and_bake
                   : change_cost::geometry;
    // Other spheres, cylinders and tiles: everything anew.
    if (from.style != to.style) cost = change_cost::geometry_and_bake;
    // The surface's parameters change the meshes its builder gives, which
    // come with their own bake.
    for (const parameter_description& p : number_parameters)
        if (from.*p.field != to.*p.field) cost = std::max(cost, p.cost);
    return cost;
}

namespace {

// Lower case, '-' for '_': how the tables spell option names.
std::string option_spelling(std::string_view name) {
    std::string out(name);
    // tolower gets the char as unsigned char because a negative char value is undefined for it.
    // "Border_Width" becomes "border-width".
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
    // to_chars without a format writes the shortest text that reads back as v, so 99.99 gives
    // "99.99" where to_string gives "99.990000". to_string is only the fallback when the buffer is
    // too small.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : std::to_string(v);
}

// The value of the table's row spelled `text`; else throws with the
// table's spellings.
template <class Table, class Row, class Value>
Value choice_named(const Table& table, std::string_view Row::*spelling, Value Row::*field, const std::string& text,
                   const char* what, std::string_view value) {
    // `known` gathers every spelling for the message, e.g. "styles are space-filling,
    // balls-and-sticks, sticks, cartoon-and-ligands, not Foo". The value is quoted as the user
    // typed it, not folded.
    std::string known;
    for (const Row& row : table) {
        if (row.*spelling == text) return row.*field;
        known += (known.empty() ? "" : ", ") + std::string(row.*spelling);
    }
    throw std::invalid_argument(std::string(what) + " are " + known + ", not " + std::string(value));
}

}  // namespace

std::vector<std::string> settable_parameter_names() {
    std::vector<std::string> names;
    // The order is the eight numbers in table order, then color_mode, style, surface_type and
    // probe_radius.
    for (const parameter_description& p : number_parameters) names.push_back(underscored(p.option));
    names.push_back(underscored(color_mode_option));
    names.push_back(underscored(style_option));
    names.push_back(underscored(surface_type_option));
    names.push_back(underscored(probe_radius_parameter.option));
    return names;
}

void set_parameter(render_parameters& params, std::string_view name, std::string_view value) {
    const std::string option = option_spelling(name);
    // The value is folded as well, so "Sticks" or "balls_and_sticks" match the tables' spellings.
    // The number path below parses the raw value, which folding would not change anyway.
    const std::string text = option_spelling(value);
    const parameter_description* p = find_parameter(option);
    // probe_radius is not in number_parameters, so find_parameter misses it and it is looked up
    // separately.
    if (!p && option == probe_radius_parameter.option) p = &probe_radius_parameter;
    if (p) {
        double v = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        // This rejects an empty value, unparsable text, trailing characters ("1.5x") and
        // from_chars's "inf" or "nan".
        if (value.empty() || ec != std::errc() || end != value.data() + value.size() || !std::isfinite(v))
            throw std::invalid_argument("'" + std::string(value) + "' is not a number");
        // The range is checked on the double before narrowing to float. radius-scale 0.05 gives
        // "radius-scale takes 0.1 to 99.99, not 0.05", with the name as typed.
        if (v < p->minimum || v > p->maximum)
            throw std::invalid_argument(std::string(name) + " takes " + shortest(p->minimum) + " to " +
                                        shortest(p->maximum) + ", not " + std::string(value));
        params.*p->field = static_cast<float>(v);
        return;
    }
    if (option == color_mode_option) {
        // Synonyms are tried first ("symbol" gives element). Only a miss there reaches
        // choice_named, whose message lists just the five listed modes.
        for (const color_mode_synonym& m : color_mode_synonyms)
            if (m.option_value == text) return void(params.color_mode = m.mode);
        params.color_mode = choice_named(color_modes, &color_mode_description::option_value,
                                         &color_mode_description::mode, text, "colour modes", value);
        return;
    }
    if (option == style_option) {
        params.style = choice_named(styles, &style_description::option_value, &style_description::value, text,
                                    "styles", value);
        return;
    }
    if (option == surface_type_option) {
        params.surface_type = choice_named(surface_kinds, &surface_kind_name::name, &surface_kind_name::kind, text,
                                           "surface types", value);
        return;
    }
    throw std::invalid_argument("no parameter is named " + std::string(name));
}

std::vector<std::pair<std::string, std::string>> changed_parameters(const render_parameters& before,
                                                                    const render_parameters& after) {
    std::vector<std::pair<std::string, std::string>> changes;
    const auto number = [&](const parameter_description& p) {
        if (before.*p.field == after.*p.field) return;
        // The shortest text that reads back as this float.
        char text[32];
        // For a float, to_chars gives 0.1f as "0.1", not the double's "0.10000000149011612", so
        // set_parameter reads back the same float.
        const auto [end, ec] = std::to_chars(text, text + sizeof text, after.*p.field);
        changes.emplace_back(underscored(p.option), ec == std::errc() ? std::string(text, end) : shortest(after.*p.field));
    };
    for (const parameter_description& p : number_parameters) number(p);
    if (before.color_mode != after.color_mode)
        for (const color_mode_description& m : color_modes)
            if (m.mode == after.color_mode) changes.emplace_back(underscored(color_mode_option), m.option_value);
    if (before.style != after.style)
        for (const style_description& s : styles)
            if (s.value == after.style) changes.emplace_back(underscored(style_option), s.option_value);
    if (before.surface_type != after.surface_type)
        for (const surface_kind_name& k : surface_kinds)
            if (k.kind == after.surface_type) changes.emplace_back(underscored(surface_type_option), k.name);
    // The probe radius comes last, after the surface type, in the same order as
    // settable_parameter_names.
    number(probe_radius_parameter);
    return changes;
}

render_parameters apply_preset(const preset& p, render_parameters base) {
    // Fields are written in the listed order, so a field listed twice would keep its later value.
    // `base` is a copy, so the caller's set is untouched. Poster over the defaults sets
    // border_width 3 and flatness 1 and leaves radius_scale at 1.
    for (const preset_value& v : p.values) base.*v.field = v.value;
    return base;
}

}  // namespace kesp
