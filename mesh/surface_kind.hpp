#pragma once
// Which molecular surface is asked for, and its probe: the builder's
// (surface/) and the render parameters' shared words. Plain C++.

#include <string_view>

namespace kesp {

enum class surface_kind { excluded, accessible };

struct surface_kind_name {
    surface_kind kind;
    std::string_view name;  // as options and parameters spell it
};
inline constexpr surface_kind_name surface_kinds[] = {{surface_kind::excluded, "ses"},
                                                      {surface_kind::accessible, "sas"}};

inline constexpr float default_probe_radius = 1.4f;
inline constexpr float max_probe_radius = 10.0f;

}  // namespace kesp
