#include "math/camera.hpp"

#include <cmath>
#include <numbers>

namespace kesp {

quaternion initial_rotation() {
    // Double-precision cosine and sine, stored as floats, then the float sine
    // times each axis component.
    const double half = -std::numbers::pi / 8.0;
    const float c = static_cast<float>(std::cos(half));
    const float s = static_cast<float>(std::sin(half));
    return {c, s * 0.818272f, s * -0.505726f, s * 0.273262f};
}

std::array<float, 2> canvas_half_extent(std::uint32_t width, std::uint32_t height) {
    const auto w = static_cast<float>(width == 0 ? 1 : width);
    const auto h = static_cast<float>(height == 0 ? 1 : height);
    return w >= h ? std::array<float, 2>{w / h, 1} : std::array<float, 2>{1, h / w};
}

mat4 screen_projection::projection() const {
    constexpr float near_plane = 1.0f;
    constexpr float far_plane_margin = 5.0f;
    const float far_plane = 2 / scale_factor + far_plane_margin;
    const std::array<float, 2> half = canvas_half_extent(width, height);
    return ortho(pan[0] - half[0] / zoom, pan[0] + half[0] / zoom, pan[1] - half[1] / zoom, pan[1] + half[1] / zoom,
                 near_plane, far_plane);
}

mat4 placed_model_view(const mat4& rotation, const vec3& translation) {
    mat4 t = identity();
    t[12] = translation.x;
    t[13] = translation.y;
    t[14] = translation.z;
    return multiply(t, rotation);
}

mat4 screen_projection::model_view(const mat4& rotation) const { return placed_model_view(rotation, view_translation); }

}  // namespace kesp
