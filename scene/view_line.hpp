#pragma once
// The view as one line of numbers that travels between the viewer and
// kesp-render: the rotation as a quaternion (w x y z), the zoom, the pan
// (x y) and the point the molecule turns about in the file's coordinates
// (x y z), each written with %.9g. Zoom and pan are those of the model's
// whole frame (every atom of the model shown, hidden ones too), so the line
// does not move when atoms are hidden; where nothing is hidden they are the
// camera's own numbers, which %.9g writes exactly. Plain C++.

#include <array>
#include <string>
#include <string_view>

#include "math/camera.hpp"
#include "render/geometry.hpp"

namespace kesp {

using view_numbers = std::array<double, 10>;

// The line of a camera pose, which is relative to `drawn` (the frame of the
// atoms drawn), given the model's whole frame.
std::string view_line(const camera_pose& pose, const molecule_frame& drawn, const molecule_frame& whole);
view_numbers view_of(const camera_pose& pose, const molecule_frame& drawn, const molecule_frame& whole);

// The pose, relative to `drawn`, that a line's numbers give. Throws
// std::invalid_argument for numbers that make no view (a zero rotation, a
// zoom outside the limits, anything not finite).
camera_pose pose_of(const view_numbers& numbers, const molecule_frame& drawn, const molecule_frame& whole);

// The ten numbers of a line (blanks or commas between them). Throws
// std::invalid_argument naming what is wrong.
view_numbers parse_view_line(std::string_view text);

}  // namespace kesp
