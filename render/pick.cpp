#include "render/pick.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kesp {

namespace {

// The outline ring recedes by this many tenths of its width per unit of
// variance (the screen program's ring_slope / ring_width_scale).
constexpr double ring_slope = 4.0 / 10.0;
// Items spanning more grid cells than this are tested on every pick instead.
constexpr std::int64_t most_cells_per_item = 64;
// A 24-bit depth buffer: fragments compare by these steps.
constexpr double depth_steps = 16777215.0;

std::uint32_t depth_bits(float depth) { return static_cast<std::uint32_t>(std::lround(depth * depth_steps)); }

// A fragment wins over `best` as the depth test with GL_LESS decides it for
// fragments drawn in their order.
bool wins(const pick_fragment& candidate, const std::optional<pick_fragment>& best) {
    if (!best) return true;
    const std::uint32_t a = depth_bits(candidate.depth), b = depth_bits(best->depth);
    return a < b || (a == b && candidate.order < best->order);
}

// What the screen pass computes once per frame.
struct prepared_camera {
    const pick_camera& camera;
    double half_p;        // window depth per eye unit of z
    double eye_x, eye_y;  // the point in eye space
    double device_x, device_y;
};

prepared_camera prepare(const pick_camera& camera, device_point at) {
    const mat4& p = camera.projection;
    // Orthographic: device x = p0 * eye x + p12, likewise y.
    return {camera, 0.5 * p[10], (at.x - p[12]) / p[0], (at.y - p[13]) / p[5], at.x, at.y};
}

// The fragment sphere i leaves at the point, as the screen program shades it.
std::optional<pick_fragment> fragment_of(const sphere& a, std::uint32_t i, const prepared_camera& c) {
    const pick_camera& camera = c.camera;
    const mat4& mv = camera.model_view;
    const mat4& p = camera.projection;
    if (!(a.radius > 0)) return std::nullopt;
    const double s = camera.scale_factor;
    const double mx = a.x * s, my = a.y * s, mz = a.z * s;
    const double cx = mv[0] * mx + mv[4] * my + mv[8] * mz + mv[12];
    const double cy = mv[1] * mx + mv[5] * my + mv[9] * mz + mv[13];
    const double cz = mv[2] * mx + mv[6] * my + mv[10] * mz + mv[14];
    // The quad lies at the centre's depth: clipped whole outside the depth range.
    const double device_z = p[10] * cz + p[14];
    if (!(device_z >= -1 && device_z <= 1)) return std::nullopt;
    const double radius = a.radius * s;
    const double sx = (c.eye_x - cx) / radius, sy = (c.eye_y - cy) / radius;
    const double dist = sx * sx + sy * sy;
    const double w = camera.outline_width;
    const double outer = 1 + w / a.radius;
    if (dist > outer) return std::nullopt;
    const double z0 = 0.5 * device_z + 0.5;
    const bool ring = dist > 1 && w > 0;
    double depth = 0;
    if (ring) {
        depth = z0 + (dist - 1) * (ring_slope * camera.outline_variance) / w * c.half_p;
    } else {
        depth = z0 - std::sqrt(std::max(0.0, 1 - dist)) * radius * c.half_p;
    }
    return pick_fragment{i, static_cast<float>(std::clamp(depth, 0.0, 1.0)), ring, i};
}

struct eye_point {
    double x, y, z;
};

// A model point (scaled as the programs scale it) in eye space.
eye_point to_eye(const mat4& mv, double s, double x, double y, double z) {
    x *= s;
    y *= s;
    z *= s;
    return {mv[0] * x + mv[4] * y + mv[8] * z + mv[12], mv[1] * x + mv[5] * y + mv[9] * z + mv[13],
            mv[2] * x + mv[6] * y + mv[10] * z + mv[14]};
}

// The fragment cylinder b, drawn as number `order`, leaves at the point, as
// the bond's screen program shades it: the front of its side wall between
// its ends, or its outline ring along the sides; each half names its atom.
std::optional<pick_fragment> fragment_of(const pick_cylinder& b, std::uint32_t order, const prepared_camera& c) {
    const pick_camera& camera = c.camera;
    const mat4& mv = camera.model_view;
    const mat4& p = camera.projection;
    const cylinder& a = b.axis;
    if (!(a.radius > 0)) return std::nullopt;
    const double s = camera.scale_factor;
    const eye_point first = to_eye(mv, s, a.x1, a.y1, a.z1);
    // Each quad corner lies at its end's depth: clipped where either end leaves the depth range.
    for (const double z : {first.z, to_eye(mv, s, a.x2, a.y2, a.z2).z}) {
        const double device_z = p[10] * z + p[14];
        if (!(device_z >= -1 && device_z <= 1)) return std::nullopt;
    }
    // The axis as the programs take it: the vertex's direction, in single
    // precision from the two ends, turned.
    const double dx = (a.x2 - a.x1) * s, dy = (a.y2 - a.y1) * s, dz = (a.z2 - a.z1) * s;
    const double ax = mv[0] * dx + mv[4] * dy + mv[8] * dz, ay = mv[1] * dx + mv[5] * dy + mv[9] * dz,
                 az = mv[2] * dx + mv[6] * dy + mv[10] * dz;
    const double length_xy = std::sqrt(ax * ax + ay * ay), len = std::sqrt(ax * ax + ay * ay + az * az);
    // Seen end-on (or of no length) it draws nothing.
    if (!(length_xy > 1e-6 * len)) return std::nullopt;
    const double tilt = length_xy / len, d_z = az / len;
    const double along_x = ax / length_xy, along_y = ay / length_xy;
    const double qx = c.eye_x - first.x, qy = c.eye_y - first.y;
    const double radius = a.radius * s;
    const double across = (-along_y * qx + along_x * qy) / radius;
    const double s2 = across * across;
    const double w = camera.outline_width;
    if (s2 > 1 + w / a.radius) return std::nullopt;
    const double axial_plane = (along_x * qx + along_y * qy) / tilt;
    const double z_plane = first.z + axial_plane * d_z;
    const auto window_depth = [&p](double z) { return (p[10] * z + p[14]) * 0.5 + 0.5; };
    const bool ring = s2 > 1 && w > 0;
    double depth = 0, axial = axial_plane;
    if (ring) {
        if (axial_plane < 0 || axial_plane > len) return std::nullopt;
        depth = window_depth(z_plane) + (s2 - 1) * (ring_slope * camera.outline_variance) / w * c.half_p;
    } else {
        const double rise = radius * std::sqrt(std::max(0.0, 1 - s2)) / tilt;
        axial = axial_plane - rise * d_z;
        if (axial < 0 || axial > len) return std::nullopt;
        depth = window_depth(z_plane - rise);
    }
    return pick_fragment{axial < 0.5 * len ? b.first : b.second, static_cast<float>(std::clamp(depth, 0.0, 1.0)),
                         ring, order};
}

// The fragment triangle t of a mesh, drawn as number `order`, leaves at the
// point: inside it (the outer side seen only), at the depth the rasteriser
// interpolates there, naming the first atom of its corner nearest the point.
std::optional<pick_fragment> fragment_of(const pick_mesh& m, std::int32_t mesh_index, std::uint32_t t,
                                         std::uint32_t order, const prepared_camera& c) {
    const triangle_mesh& mesh = *m.mesh;
    const mat4& mv = c.camera.model_view;
    const mat4& p = c.camera.projection;
    double x[3], y[3], z[3];
    std::uint32_t corner[3];
    for (int k = 0; k < 3; ++k) {
        corner[k] = mesh.indices[3 * std::size_t{t} + static_cast<std::size_t>(k)];
        const vec3& v = mesh.positions[corner[k]];
        // As uploaded: relative to the centre, in single precision.
        const eye_point e = to_eye(mv, c.camera.scale_factor, v.x - m.centre.x, v.y - m.centre.y, v.z - m.centre.z);
        x[k] = p[0] * e.x + p[12];
        y[k] = p[5] * e.y + p[13];
        z[k] = p[10] * e.z + p[14];
    }
    // Twice the signed area on the canvas: outside counter-clockwise turns
    // clockwise there (negative), as depth grows away from the eye; the
    // other side, and a triangle seen edge-on, draw nothing.
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (!(area < 0)) return std::nullopt;
    const double ax = c.device_x, ay = c.device_y;
    const auto edge = [&](int a, int b) { return (x[b] - x[a]) * (ay - y[a]) - (ax - x[a]) * (y[b] - y[a]); };
    const double w[3] = {edge(1, 2) / area, edge(2, 0) / area, edge(0, 1) / area};
    if (w[0] < 0 || w[1] < 0 || w[2] < 0) return std::nullopt;
    const double device_z = w[0] * z[0] + w[1] * z[1] + w[2] * z[2];
    // Clipped by the depth range.
    if (!(device_z >= -1 && device_z <= 1)) return std::nullopt;
    const int nearest = w[0] >= w[1] ? (w[0] >= w[2] ? 0 : 2) : (w[1] >= w[2] ? 1 : 2);
    pick_fragment f;
    f.index = mesh.atoms[corner[nearest]][0];
    f.depth = static_cast<float>(std::clamp(0.5 * device_z + 0.5, 0.0, 1.0));
    f.order = order;
    f.mesh = mesh_index;
    f.triangle = t;
    return f;
}

// How far from its centre (a cylinder: its axis) a sphere can leave
// fragments, in model units.
double reach_of(float radius, double outline_width) {
    return outline_width > 0 ? radius * std::sqrt(1 + outline_width / radius) : radius;
}
double reach_of(const sphere& a, double outline_width) { return reach_of(a.radius, outline_width); }

// A box around whatever an item of the grid can draw, in model units.
struct item_box {
    double lo[3], hi[3];
};
item_box box_of(const sphere& a, double outline_width) {
    const double r = reach_of(a, outline_width);
    return {{a.x - r, a.y - r, a.z - r}, {a.x + r, a.y + r, a.z + r}};
}
item_box box_of(const pick_cylinder& b, double outline_width) {
    const cylinder& a = b.axis;
    const double r = reach_of(a.radius, outline_width);
    return {{std::min(a.x1, a.x2) - r, std::min(a.y1, a.y2) - r, std::min(a.z1, a.z2) - r},
            {std::max(a.x1, a.x2) + r, std::max(a.y1, a.y2) + r, std::max(a.z1, a.z2) + r}};
}
item_box box_of(const pick_mesh& m, std::uint32_t t) {
    item_box box{{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                  std::numeric_limits<double>::max()},
                 {-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                  -std::numeric_limits<double>::max()}};
    for (int k = 0; k < 3; ++k) {
        const vec3& v = m.mesh->positions[m.mesh->indices[3 * std::size_t{t} + static_cast<std::size_t>(k)]];
        const double at[3] = {v.x - m.centre.x, v.y - m.centre.y, v.z - m.centre.z};
        for (int a = 0; a < 3; ++a) {
            box.lo[a] = std::min(box.lo[a], at[a]);
            box.hi[a] = std::max(box.hi[a], at[a]);
        }
    }
    return box;
}

bool on_canvas(device_point at) { return std::abs(at.x) <= 1 && std::abs(at.y) <= 1; }

}  // namespace

device_point device_point_of(double x, double y, std::uint32_t width, std::uint32_t height) {
    const double w = std::max<std::uint32_t>(1, width), h = std::max<std::uint32_t>(1, height);
    return {2 * x / w - 1, 1 - 2 * y / h};
}

std::vector<pick_fragment> fragments_at(const std::vector<sphere>& spheres,
                                        const std::vector<pick_cylinder>& cylinders, const pick_camera& camera,
                                        device_point at, const std::vector<pick_mesh>& meshes) {
    std::vector<pick_fragment> out;
    if (!on_canvas(at)) return out;
    const prepared_camera c = prepare(camera, at);
    const auto n = static_cast<std::uint32_t>(spheres.size());
    for (std::uint32_t i = 0; i < n; ++i)
        if (const auto f = fragment_of(spheres[i], i, c)) out.push_back(*f);
    for (std::uint32_t j = 0; j < cylinders.size(); ++j)
        if (const auto f = fragment_of(cylinders[j], n + j, c)) out.push_back(*f);
    auto order = static_cast<std::uint32_t>(n + cylinders.size());
    for (std::size_t k = 0; k < meshes.size(); ++k) {
        const auto triangles = static_cast<std::uint32_t>(meshes[k].mesh->triangle_count());
        for (std::uint32_t t = 0; t < triangles; ++t, ++order)
            if (const auto f = fragment_of(meshes[k], static_cast<std::int32_t>(k), t, order, c)) out.push_back(*f);
    }
    return out;
}

std::optional<pick_fragment> front_fragment(const std::vector<pick_fragment>& fragments) {
    std::optional<pick_fragment> best;
    for (const pick_fragment& f : fragments)
        if (wins(f, best)) best = f;
    return best;
}

atom_picker::atom_picker(std::vector<sphere> spheres_in, std::vector<pick_cylinder> cylinders_in,
                         std::vector<pick_mesh> meshes_in)
    : spheres(std::move(spheres_in)), cylinders(std::move(cylinders_in)), meshes(std::move(meshes_in)) {
    first_triangles.clear();
    first_triangles.reserve(meshes.size() + 1);
    std::uint32_t total = 0;
    for (const pick_mesh& m : meshes) {
        first_triangles.push_back(total);
        total += static_cast<std::uint32_t>(m.mesh->triangle_count());
    }
    first_triangles.push_back(total);
}

void atom_picker::build_grid(float outline_width) {
    grid_outline = outline_width;
    cell_start.clear();
    members.clear();
    everywhere.clear();
    const std::size_t solids = spheres.size() + cylinders.size();
    const std::size_t items = solids + first_triangles.back();
    last_seen.assign(items, 0);
    query = 0;
    if (items == 0) return;
    // Spheres first, then cylinders, then triangles, as the walk numbers
    // them; empty boxes (nothing drawn) are left out. Made when needed:
    // triangles may be millions.
    const auto box = [&](std::size_t i) {
        if (i < spheres.size()) return box_of(spheres[i], outline_width);
        if (i < solids) return box_of(cylinders[i - spheres.size()], outline_width);
        const auto t = static_cast<std::uint32_t>(i - solids);
        const std::size_t k = triangle_mesh_of(t);
        return box_of(meshes[k], t - first_triangles[k]);
    };
    const auto drawn = [&](std::size_t i) {
        if (i < spheres.size()) return reach_of(spheres[i], outline_width) > 0;
        if (i < solids) return cylinders[i - spheres.size()].axis.radius > 0;
        return true;
    };
    double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                    std::numeric_limits<double>::max()};
    double hi[3] = {-lo[0], -lo[1], -lo[2]};
    // The cell: the widest sphere's box, or the typical (median) bond's if
    // wider, so that most items lie in at most 8 cells.
    double widest_sphere = 0;
    double widest_triangle = 0;
    std::vector<double> bond_extents;
    for (std::size_t i = 0; i < items; ++i) {
        if (!drawn(i)) continue;
        const item_box b = box(i);
        double extent = 0;
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], b.lo[k]);
            hi[k] = std::max(hi[k], b.hi[k]);
            extent = std::max(extent, b.hi[k] - b.lo[k]);
        }
        if (i < spheres.size())
            widest_sphere = std::max(widest_sphere, extent);
        else if (i < solids)
            bond_extents.push_back(extent);
        else
            widest_triangle = std::max(widest_triangle, extent);
    }
    double typical_bond = 0;
    if (!bond_extents.empty()) {
        const auto middle = bond_extents.begin() + static_cast<std::ptrdiff_t>(bond_extents.size() / 2);
        std::nth_element(bond_extents.begin(), middle, bond_extents.end());
        typical_bond = *middle;
    }
    cell = std::max(widest_sphere, typical_bond);
    // Meshes alone (a cartoon with every atom hidden): cells of triangles.
    if (!(cell > 0)) cell = widest_triangle;
    if (!(cell > 0)) return;
    // A grid much finer than the atoms are dense is grown coarser.
    const double most_cells = std::max<double>(64, 4.0 * static_cast<double>(items));
    for (;;) {
        double total = 1;
        for (int k = 0; k < 3; ++k) {
            cells[k] = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil((hi[k] - lo[k]) / cell)));
            total *= static_cast<double>(cells[k]);
        }
        if (total <= most_cells) break;
        cell *= std::max(1.01, std::cbrt(total / most_cells));
    }
    origin = {static_cast<float>(lo[0]), static_cast<float>(lo[1]), static_cast<float>(lo[2])};
    const double o[3] = {origin.x, origin.y, origin.z};
    // A margin beyond any rounding of the walk along the ray.
    const double margin = 1e-3 * cell;
    const auto cell_range = [&](const item_box& box, std::int64_t (&first)[3], std::int64_t (&last)[3]) {
        for (int k = 0; k < 3; ++k) {
            first[k] = std::clamp<std::int64_t>(
                static_cast<std::int64_t>(std::floor((box.lo[k] - margin - o[k]) / cell)), 0, cells[k] - 1);
            last[k] = std::clamp<std::int64_t>(
                static_cast<std::int64_t>(std::floor((box.hi[k] + margin - o[k]) / cell)), 0, cells[k] - 1);
        }
    };
    const auto cell_index = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        return static_cast<std::size_t>((z * cells[1] + y) * cells[0] + x);
    };
    const std::size_t total = static_cast<std::size_t>(cells[0] * cells[1] * cells[2]);
    cell_start.assign(total + 1, 0);
    // Counted first, then filled: one allocation for every list.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            for (std::size_t k = 0; k < total; ++k) cell_start[k + 1] += cell_start[k];
            members.resize(cell_start[total]);
        }
        std::vector<std::uint32_t> fill;
        if (pass == 1) fill.assign(cell_start.begin(), cell_start.end() - 1);
        for (std::uint32_t i = 0; i < items; ++i) {
            if (!drawn(i)) continue;
            std::int64_t first[3], last[3];
            cell_range(box(i), first, last);
            // A bond across much of the molecule (a CONECT record may join
            // any two atoms) would fill a box of cells; such bonds are few.
            if ((last[0] - first[0] + 1) * (last[1] - first[1] + 1) * (last[2] - first[2] + 1) > most_cells_per_item) {
                if (pass == 0) everywhere.push_back(i);
                continue;
            }
            for (std::int64_t z = first[2]; z <= last[2]; ++z)
                for (std::int64_t y = first[1]; y <= last[1]; ++y)
                    for (std::int64_t x = first[0]; x <= last[0]; ++x) {
                        const std::size_t k = cell_index(x, y, z);
                        if (pass == 0)
                            ++cell_start[k + 1];
                        else
                            members[fill[k]++] = i;
                    }
        }
    }
}

std::optional<pick_fragment> atom_picker::pick(const pick_camera& camera, device_point at) {
    if (!on_canvas(at) || (spheres.empty() && cylinders.empty() && first_triangles.back() == 0)) return std::nullopt;
    if (camera.outline_width != grid_outline) build_grid(camera.outline_width);
    if (cell_start.empty()) return std::nullopt;
    const prepared_camera c = prepare(camera, at);
    if (++query == 0) {  // the stamps wrapped: start them again
        std::fill(last_seen.begin(), last_seen.end(), 0);
        query = 1;
    }

    // The ray in model units: eye = R (m s) + t, so m = R^T (eye - t) / s,
    // starting at eye z = 0 and running along eye z.
    const mat4& mv = camera.model_view;
    const double s = camera.scale_factor;
    const double e[3] = {c.eye_x - mv[12], c.eye_y - mv[13], -mv[14]};
    double start[3], dir[3];
    for (int k = 0; k < 3; ++k) {
        // Row k of R^T is column k of R.
        start[k] = (mv[4 * k] * e[0] + mv[4 * k + 1] * e[1] + mv[4 * k + 2] * e[2]) / s;
        dir[k] = mv[4 * k + 2];
    }
    // Where the ray runs through the grid's box.
    const double o[3] = {origin.x, origin.y, origin.z};
    double enter = -std::numeric_limits<double>::infinity(), leave = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        const double lo = o[k], hi = o[k] + static_cast<double>(cells[k]) * cell;
        if (dir[k] == 0) {
            if (start[k] < lo || start[k] > hi) return std::nullopt;
            continue;
        }
        double t0 = (lo - start[k]) / dir[k], t1 = (hi - start[k]) / dir[k];
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    if (!(enter <= leave)) return std::nullopt;

    std::int64_t index[3], step[3];
    double next[3], delta[3];
    for (int k = 0; k < 3; ++k) {
        const double position = start[k] + enter * dir[k];
        index[k] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((position - o[k]) / cell)), 0,
                                            cells[k] - 1);
        if (dir[k] > 0) {
            step[k] = 1;
            next[k] = (o[k] + static_cast<double>(index[k] + 1) * cell - start[k]) / dir[k];
            delta[k] = cell / dir[k];
        } else if (dir[k] < 0) {
            step[k] = -1;
            next[k] = (o[k] + static_cast<double>(index[k]) * cell - start[k]) / dir[k];
            delta[k] = -cell / dir[k];
        } else {
            step[k] = 0;
            next[k] = std::numeric_limits<double>::infinity();
            delta[k] = std::numeric_limits<double>::infinity();
        }
    }

    std::optional<pick_fragment> best;
    const std::size_t solids = spheres.size() + cylinders.size();
    const auto test = [&](std::uint32_t i) {
        std::optional<pick_fragment> f;
        if (i < spheres.size()) {
            f = fragment_of(spheres[i], i, c);
        } else if (i < solids) {
            f = fragment_of(cylinders[i - spheres.size()], i, c);
        } else {
            const auto t = static_cast<std::uint32_t>(i - solids);
            const std::size_t k = triangle_mesh_of(t);
            f = fragment_of(meshes[k], static_cast<std::int32_t>(k), t - first_triangles[k], i, c);
        }
        if (f && wins(*f, best)) best = f;
    };
    for (const std::uint32_t i : everywhere) test(i);
    for (;;) {
        const std::size_t k = static_cast<std::size_t>((index[2] * cells[1] + index[1]) * cells[0] + index[0]);
        for (std::uint32_t m = cell_start[k]; m < cell_start[k + 1]; ++m) {
            const std::uint32_t i = members[m];
            if (last_seen[i] == query) continue;
            last_seen[i] = query;
            test(i);
        }
        const int axis = next[0] < next[1] ? (next[0] < next[2] ? 0 : 2) : (next[1] < next[2] ? 1 : 2);
        if (next[axis] > leave) break;
        index[axis] += step[axis];
        if (index[axis] < 0 || index[axis] >= cells[axis]) break;
        next[axis] += delta[axis];
    }
    return best;
}

}  // namespace kesp
