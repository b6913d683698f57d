#pragma once
// Command line of kesp-render. Defaults are the viewer's start values, so a
// bare run draws what the viewer shows at start.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/math.hpp"

namespace kesp {

// The viewer's start-up parameters and the sidebar's initial values.
struct render_parameters {
    float border_width = 0;
    float border_variance = 1;
    float radius_scale = 1;
    float ambient_occlusion = 1;
    float direct_lighting = 0;
    float shininess = 0;
    float glossiness = 0;
    float flatness = 0;
    std::int32_t color_mode = 0;  // 0 by element, 1 by chain
};

// The viewer's initial camera: -45 degrees about (0.818272, -0.505726, 0.273262).
quaternion initial_rotation();

struct render_options {
    std::string input;   // empty: the built-in molecule; "-": standard input
    std::string output;  // PNG path
    std::uint32_t width = 1132;
    std::uint32_t height = 770;
    std::uint32_t supersample = 2;
    std::uint32_t atlas_size = 2048;
    render_parameters parameters;
    quaternion rotation = initial_rotation();
    bool timings = false;
    bool help = false;  // everything else is unset when this is true
};

// A bad command line; what() is one line without the program prefix.
class usage_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Takes the arguments after the program name. Throws usage_error.
render_options parse_options(const std::vector<std::string>& args);

std::string help_text();

}  // namespace kesp
