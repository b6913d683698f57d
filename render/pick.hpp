#pragma once
// Which atom a pixel of a frame shows: the sphere, the half of a bond
// cylinder, or the mesh triangle whose fragment wins the depth test there,
// the spheres' and cylinders' outline rings included, computed on the
// processor from the same spheres, cylinders, triangles, projection and
// shader arithmetic as the frame (single sample, at the pixel's centre).
// Plain arithmetic, no GL.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "math/math.hpp"
#include "mesh/triangle_mesh.hpp"
#include "render/occlusion.hpp"

namespace kesp {

// How the screen pass places and shades the spheres.
struct pick_camera {
    mat4 model_view;  // the view's translation after the rotation
    mat4 projection;
    float scale_factor = 1;
    // The outline ring: its width in model units (0: none) and its depth
    // slope, as the screen program takes them.
    float outline_width = 0;
    float outline_variance = 1;
};

// A bond cylinder as the frame draws it, after every sphere: each half
// shows its own atom.
struct pick_cylinder {
    cylinder axis;
    std::uint32_t first = 0, second = 0;  // the atoms at its ends, indices into the spheres
};

// A triangle mesh as the frame draws it, after every sphere and cylinder:
// its positions less `centre` (the molecule's, as the renderer uploads
// them), and of each triangle only the side seen from outside. The mesh
// must outlive the picks.
struct pick_mesh {
    const triangle_mesh* mesh = nullptr;
    vec3 centre;
};

// One fragment of one sphere, cylinder or triangle at a point of the canvas.
struct pick_fragment {
    // The atom shown, into the spheres; a triangle names its corner nearest
    // the point: that vertex's first atom (atoms[0]).
    std::uint32_t index = 0;
    float depth = 0;          // window depth as the depth buffer keeps it, 0..1
    bool on_outline = false;  // the outline ring rather than the surface
    // Its place in the order of drawing (spheres, then cylinders, then the
    // meshes' triangles), which decides between equal depths.
    std::uint32_t order = 0;
    // A triangle's mesh (its place in the list) and its number in that
    // mesh; -1 for spheres and cylinders. Meshes' outlines are not picked:
    // a pixel there names what lies under them.
    std::int32_t mesh = -1;
    std::uint32_t triangle = 0;
};

// The point of the canvas at (x, y) pixels from its top-left corner, of a
// canvas width x height pixels, in normalised device coordinates (y up).
// A pixel's centre is at (column + 0.5, row + 0.5).
struct device_point {
    double x = 0, y = 0;
};
device_point device_point_of(double x, double y, std::uint32_t width, std::uint32_t height);

// Every sphere's, cylinder's and triangle's fragment at the point, in the
// order of drawing: the definition the picker answers by. The depth test
// keeps the smallest depth, the first drawn of equal ones.
std::vector<pick_fragment> fragments_at(const std::vector<sphere>& spheres,
                                        const std::vector<pick_cylinder>& cylinders, const pick_camera& camera,
                                        device_point at, const std::vector<pick_mesh>& meshes = {});
// The one of them the depth buffer keeps.
std::optional<pick_fragment> front_fragment(const std::vector<pick_fragment>& fragments);

// fragments_at's winner, found through a grid over the spheres, cylinders
// and triangles so that a pick among hundreds of thousands of atoms or
// millions of triangles tests only those near the ray.
class atom_picker {
public:
    atom_picker() = default;
    explicit atom_picker(std::vector<sphere> spheres, std::vector<pick_cylinder> cylinders = {},
                         std::vector<pick_mesh> meshes = {});

    // Empty over the background and outside the canvas (|x| or |y| > 1).
    std::optional<pick_fragment> pick(const pick_camera& camera, device_point at);

    const std::vector<sphere>& get_spheres() const { return spheres; }

private:
    // Cells of `cell` model units from `origin`; each lists the spheres,
    // cylinders (numbered after the spheres) and triangles (after the
    // cylinders) whose reach, outline ring included, may overlap it.
    void build_grid(float outline_width);
    // The mesh that triangle t of all of them (counted over every mesh) lies in.
    std::size_t triangle_mesh_of(std::uint32_t t) const {
        return static_cast<std::size_t>(std::upper_bound(first_triangles.begin(), first_triangles.end(), t) -
                                        first_triangles.begin()) -
               1;
    }

    std::vector<sphere> spheres;
    std::vector<pick_cylinder> cylinders;
    std::vector<pick_mesh> meshes;
    std::vector<std::uint32_t> first_triangles{0};  // per mesh, then the total
    float grid_outline = -1;  // the outline width the grid was built for
    vec3 origin;
    double cell = 1;
    std::int64_t cells[3] = {0, 0, 0};
    std::vector<std::uint32_t> cell_start;  // cells + 1 offsets into members
    std::vector<std::uint32_t> members;
    std::vector<std::uint32_t> everywhere;  // items too large for the grid, tested on every pick
    std::vector<std::uint32_t> last_seen;  // per sphere and cylinder: the query that tested it
    std::uint32_t query = 0;
};

}  // namespace kesp
