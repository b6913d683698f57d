#pragma once
// Atoms hidden from one view: a sphere whose every fragment lies behind
// nearer spheres in the finished depth buffer never owns a sample of the
// frame, whichever order the atoms are drawn in, so the frame may skip it.
// For outline-free frames of the sphere screen program: single-sampled, or
// multisampled with coverage taken from the distance to the silhouette.
// Plain arithmetic, no GL.

#include <cstdint>
#include <vector>

#include "math/math.hpp"
#include "render/occlusion.hpp"

namespace kesp {

// How the screen pass places the spheres: eye = model_view x (position x
// scale_factor, 1), then the orthographic projection onto a viewport of
// width x height pixels.
struct screen_view {
    mat4 model_view;
    mat4 projection;
    float scale_factor = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class view_culler {
public:
    // Of `candidates` (indices into `spheres`, ascending), those that may
    // own a sample of the view, still ascending: the others lie behind
    // nearer candidates by a margin beyond any rounding of the rasteriser
    // and the depth buffer, or wholly outside the viewport. Returns false,
    // leaving `out` alone, when the spheres cover the canvas so thinly that
    // a search would not pay.
    bool visible(const std::vector<sphere>& spheres, const std::vector<std::uint32_t>& candidates,
                 const screen_view& view, std::vector<std::uint32_t>& out);

private:
    struct placed {
        float front;  // eye z of the nearest point
        float x, y;   // centre in window pixels
        float z;      // eye z of the centre
        float radius_px, radius;
        std::uint32_t index;
    };
    std::vector<placed> placed_spheres;
    // Per pixel of the canvas: an eye z that the finished depth buffer holds
    // at most at the pixel's centre.
    std::vector<float> bound;
};

}  // namespace kesp
