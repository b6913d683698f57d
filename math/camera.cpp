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

}  // namespace kesp
