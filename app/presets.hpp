#pragma once
// The sidebar's four named looks, kept Qt-free so kesp-render applies them
// exactly as the viewer does. Each sets six parameters; border variance,
// radius scale and colour mode are left alone. The sidebar lists them in
// this order, an item's data being its index here.

#include <array>
#include <string_view>

namespace kesp {

struct preset {
    float ambient_occlusion;
    float direct_lighting;
    float shininess;
    float glossiness;
    float flatness;
    float border_width;
    std::string_view name;
};

inline constexpr std::array<preset, 4> presets{{
    {0.8f, 0.3f, 0.6f, 0.4f, 0.0f, 0.0f, "Mixed"},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, "Ambient occlusion only"},
    {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, "Direct lighting only"},
    {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 3.0f, "Poster"},
}};
static_assert(presets.size() == 4);

// Null when no preset has exactly this name.
constexpr const preset* find_preset(std::string_view name) {
    for (const preset& p : presets)
        if (p.name == name) return &p;
    return nullptr;
}

}  // namespace kesp
