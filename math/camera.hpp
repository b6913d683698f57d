#pragma once
// The camera the viewer starts with.

#include "math/math.hpp"

namespace kesp {

// -45 degrees about (0.818272, -0.505726, 0.273262): the molecule is first
// seen from a corner rather than along a coordinate axis.
quaternion initial_rotation();

}  // namespace kesp
