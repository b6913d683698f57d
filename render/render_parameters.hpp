#pragma once
// The parameters a molecule is drawn with, described once: every place that
// shows, parses or applies them (the sidebar, kesp-render's options and help,
// the renderer) reads this table. Plain C++, no GL.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mesh/surface_kind.hpp"

namespace kesp {

// The numbers are the item data of the sidebar's entries. Radii follow the
// element in every mode but `name`, so the others differ in colours only.
enum class color_mode : std::int32_t {
    element = 0,  // by the element (element columns, else told from the name)
    chain = 1,    // by the chain identifier
    name = 2,     // by the raw four-character atom name, radius too, as PDB viewers of old did
    bfactor = 3,  // blue-white-red from the lowest to the highest B-factor
    // By the residue's secondary structure: helices (H, G, I) red, strands
    // (E, B) yellow, the rest green; what the file states, else assigned.
    secondary_structure = 4,
};

// How atoms and bonds are drawn. The numbers are the sidebar's item data.
enum class style : std::int32_t {
    space_filling = 0,     // atoms at their radius
    balls_and_sticks = 1,  // atoms shrunk to balls, bond cylinders between them
    sticks = 2,            // atoms and bond cylinders of one radius
    // The polymer as a cartoon, other hetero groups than water as balls
    // and sticks, waters hidden.
    cartoon_and_ligands = 3,
};

constexpr bool draws_bonds(style s) { return s != style::space_filling; }

// Defaults are the viewer's start values (and the sidebar's initial ones).
struct render_parameters {
    float border_width = 0;
    float border_variance = 1;
    float radius_scale = 1;
    float ambient_occlusion = 1;
    float direct_lighting = 0;
    float shininess = 0;
    float glossiness = 0;
    float flatness = 0;
    kesp::color_mode color_mode = kesp::color_mode::element;
    kesp::style style = kesp::style::space_filling;
    // The molecular surface of the atoms that show one. Whoever builds the
    // surfaces reads these (kesp-render); the renderer draws the mesh given.
    surface_kind surface_type = surface_kind::excluded;
    float probe_radius = default_probe_radius;

    friend bool operator==(const render_parameters&, const render_parameters&) = default;
};

// What a change of a parameter costs the renderer.
enum class change_cost {
    redraw,             // a uniform of the next frame
    geometry,           // new vertex colours
    geometry_and_bake,  // new sphere sizes, so new occlusion too
};

struct parameter_description {
    std::string_view name;    // as the help text and messages say it
    std::string_view option;  // kesp-render's option, without the dashes
    float render_parameters::*field;
    double minimum;
    double maximum;
    int decimals;
    double step;  // the sidebar's single step
    float default_value;
    change_cost cost;
};

// In the order the renderer applies them after construction.
inline constexpr std::array<parameter_description, 8> number_parameters{{
    {"outline width", "border-width", &render_parameters::border_width, 0, 20, 2, 1, 0, change_cost::redraw},
    {"outline depth variance", "border-variance", &render_parameters::border_variance, 0, 2, 2, 0.1, 1,
     change_cost::redraw},
    {"factor on atom radii", "radius-scale", &render_parameters::radius_scale, 0.1, 99.99, 2, 0.1, 1,
     change_cost::geometry_and_bake},
    {"weight of ambient occlusion", "ambient-occlusion", &render_parameters::ambient_occlusion, 0, 1, 2, 0.05, 1,
     change_cost::redraw},
    {"weight of the directional light", "direct-lighting", &render_parameters::direct_lighting, 0, 1, 2, 0.05, 0,
     change_cost::redraw},
    {"specular strength", "shininess", &render_parameters::shininess, 0, 1, 2, 0.05, 0, change_cost::redraw},
    {"specular sharpness", "glossiness", &render_parameters::glossiness, 0, 5, 2, 0.05, 0, change_cost::redraw},
    {"blend towards flat lighting", "flatness", &render_parameters::flatness, 0, 1, 2, 0.05, 0,
     change_cost::redraw},
}};
static_assert(number_parameters.size() == 8);

struct color_mode_description {
    kesp::color_mode mode;
    std::string_view option_value;  // --color-mode VALUE
    std::string_view label;         // the sidebar's entry
};

inline constexpr std::string_view color_mode_option = "color-mode";
// In the sidebar's order.
inline constexpr std::array<color_mode_description, 5> color_modes{{
    {color_mode::element, "element", "by element"},
    {color_mode::chain, "chain", "by chain"},
    {color_mode::bfactor, "bfactor", "by B-factor"},
    {color_mode::name, "name", "by atom name"},
    {color_mode::secondary_structure, "ss", "by secondary structure"},
}};
static_assert(color_modes.size() == 5);

// Further --color-mode values kept for command lines written before "by
// element" took the element: accepted, but neither listed nor offered.
struct color_mode_synonym {
    std::string_view option_value;
    kesp::color_mode mode;
};
inline constexpr std::array<color_mode_synonym, 1> color_mode_synonyms{{
    {"symbol", color_mode::element},
}};
static_assert(color_mode_synonyms.size() == 1);

struct style_description {
    kesp::style value;
    std::string_view option_value;  // --style VALUE
    std::string_view label;         // the sidebar's entry
};

inline constexpr std::string_view style_option = "style";
inline constexpr std::array<style_description, 4> styles{{
    {style::space_filling, "space-filling", "space-filling"},
    {style::balls_and_sticks, "balls-and-sticks", "balls and sticks"},
    {style::sticks, "sticks", "sticks"},
    {style::cartoon_and_ligands, "cartoon-and-ligands", "cartoon and ligands"},
}};
static_assert(styles.size() == 4);

// The surface's parameters, reached by `set` beside those above.
inline constexpr std::string_view surface_type_option = "surface-type";
inline constexpr parameter_description probe_radius_parameter{
    "probe radius of the molecular surface", "probe-radius", &render_parameters::probe_radius, 0, max_probe_radius, 2,
    0.1, default_probe_radius, change_cost::redraw};

// Only the atom-name mode looks radii up by the raw name; every other mode
// takes the element's. A change across the two kinds needs a new bake, a
// change within one only new colours.
constexpr bool uses_name_radii(color_mode mode) { return mode == color_mode::name; }

// Null when the table has no parameter with this option name.
constexpr const parameter_description* find_parameter(std::string_view option) {
    for (const parameter_description& p : number_parameters)
        if (p.option == option) return &p;
    return nullptr;
}

// The costliest work a change from `from` to `to` needs.
change_cost cost_of_change(const render_parameters& from, const render_parameters& to);

// Whether atom radii follow the atoms' elements (sticks give every atom
// the sticks' radius).
constexpr bool radii_follow_elements(style s) { return s != style::sticks; }

// A named look: some of the parameters, set in the listed order; the others
// are left as they are.
struct preset_value {
    float render_parameters::*field;
    float value;
};

struct preset {
    std::string_view name;
    std::array<preset_value, 6> values;
};

// The sidebar lists them in this order; an item's data is its index here.
inline constexpr std::array<preset, 4> presets{{
    {"Mixed",
     {{{&render_parameters::ambient_occlusion, 0.8f},
       {&render_parameters::direct_lighting, 0.3f},
       {&render_parameters::shininess, 0.6f},
       {&render_parameters::glossiness, 0.4f},
       {&render_parameters::flatness, 0.0f},
       {&render_parameters::border_width, 0.0f}}}},
    {"Ambient occlusion only",
     {{{&render_parameters::ambient_occlusion, 1.0f},
       {&render_parameters::direct_lighting, 0.0f},
       {&render_parameters::shininess, 0.0f},
       {&render_parameters::glossiness, 0.0f},
       {&render_parameters::flatness, 0.0f},
       {&render_parameters::border_width, 0.0f}}}},
    {"Direct lighting only",
     {{{&render_parameters::ambient_occlusion, 0.0f},
       {&render_parameters::direct_lighting, 1.0f},
       {&render_parameters::shininess, 0.0f},
       {&render_parameters::glossiness, 0.0f},
       {&render_parameters::flatness, 0.0f},
       {&render_parameters::border_width, 0.0f}}}},
    {"Poster",
     {{{&render_parameters::ambient_occlusion, 0.0f},
       {&render_parameters::direct_lighting, 1.0f},
       {&render_parameters::shininess, 0.0f},
       {&render_parameters::glossiness, 0.0f},
       {&render_parameters::flatness, 1.0f},
       {&render_parameters::border_width, 3.0f}}}},
}};
static_assert(presets.size() == 4);

// Null when no preset has exactly this name.
constexpr const preset* find_preset(std::string_view name) {
    for (const preset& p : presets)
        if (p.name == name) return &p;
    return nullptr;
}

// What the command `set` reaches: every parameter above by its option's
// name, with '_' for '-' ("border_width", "color_mode", "style",
// "surface_type" ses or sas, "probe_radius").
std::vector<std::string> settable_parameter_names();
// Sets the parameter of that name (either spelling, any case) from its
// value written as text: a plain number within the sidebar's range, or a
// colour mode or style by its option value. Throws std::invalid_argument
// with the reason in one line.
void set_parameter(render_parameters& p, std::string_view name, std::string_view value);

// The `set` commands (name, value) that make `before` into `after`, in
// the tables' order; each value reads back as exactly the value set.
std::vector<std::pair<std::string, std::string>> changed_parameters(const render_parameters& before,
                                                                    const render_parameters& after);

// The background every picture is drawn on: the viewer's and kesp-render's.
inline constexpr std::array<float, 4> background_color{0.4f, 0.5f, 0.6f, 1.0f};

// The preset's values over `base`.
render_parameters apply_preset(const preset& p, render_parameters base);

}  // namespace kesp
