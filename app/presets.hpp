#pragma once
// The sidebar's named looks. Each sets six parameters; border variance,
// radius scale and colour mode are left as they are.

#include <array>

namespace kesp {

struct preset {
    float ambient_occlusion;
    float direct_lighting;
    float shininess;
    float glossiness;
    float flatness;
    float border_width;
    const char* name;
};

// The list shows them in this order; an item's data is its index here.
inline constexpr std::array<preset, 4> presets{{
    {0.8f, 0.3f, 0.6f, 0.4f, 0.0f, 0.0f, "Mixed"},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, "Ambient occlusion only"},
    {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, "Direct lighting only"},
    {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 3.0f, "Poster"},
}};
static_assert(presets.size() == 4);

}  // namespace kesp
