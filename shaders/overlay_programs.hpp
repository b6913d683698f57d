#pragma once
// The programs drawn over a finished frame: the rim that marks selected
// atoms, and flat lines and labels. Kept apart from the frame's own
// programs, which they never change.

#include "shaders/shader.hpp"

namespace kesp {

struct overlay_programs {
    // Needs a current OpenGL 3.3 core context; failures go to the reporter.
    explicit overlay_programs(const error_reporter& reporter);

    kesp::program rim;     // attributes 0 centre_radius, 1 corner
    kesp::program flat;    // attributes 0 position, 1 texcoord
    bool complete = false;  // both compiled and linked
};

}  // namespace kesp
