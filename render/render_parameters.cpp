#include "render/render_parameters.hpp"

#include <algorithm>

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

render_parameters apply_preset(const preset& p, render_parameters base) {
    for (const preset_value& v : p.values) base.*v.field = v.value;
    return base;
}

}  // namespace kesp
