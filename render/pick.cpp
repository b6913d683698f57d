#include "render/pick.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kesp {

namespace {

// The outline ring recedes by this many tenths of its width per unit of
// variance (the screen program's ring_slope / ring_width_scale).
constexpr double ring_slope = 4.0 / 10.0;
// A 24-bit depth buffer: fragments compare by these steps.
constexpr double depth_steps = 16777215.0;

std::uint32_t depth_bits(float depth) { return static_cast<std::uint32_t>(std::lround(depth * depth_steps)); }

// A fragment wins over `best` as the depth test with GL_LESS decides it for
// fragments drawn in sphere order.
bool wins(const pick_fragment& candidate, const std::optional<pick_fragment>& best) {
    if (!best) return true;
    const std::uint32_t a = depth_bits(candidate.depth), b = depth_bits(best->depth);
    return a < b || (a == b && candidate.index < best->index);
}

// What the screen pass computes once per frame.
struct prepared_camera {
    const pick_camera& camera;
    double half_p;        // window depth per eye unit of z
    double eye_x, eye_y;  // the point in eye space
};

prepared_camera prepare(const pick_camera& camera, device_point at) {
    const mat4& p = camera.projection;
    // Orthographic: device x = p0 * eye x + p12, likewise y.
    return {camera, 0.5 * p[10], (at.x - p[12]) / p[0], (at.y - p[13]) / p[5]};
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
    return pick_fragment{i, static_cast<float>(std::clamp(depth, 0.0, 1.0)), ring};
}

// How far from its centre a sphere can leave fragments, in model units.
double reach_of(const sphere& a, double outline_width) {
    return outline_width > 0 ? a.radius * std::sqrt(1 + outline_width / a.radius) : a.radius;
}

bool on_canvas(device_point at) { return std::abs(at.x) <= 1 && std::abs(at.y) <= 1; }

}  // namespace

device_point device_point_of(double x, double y, std::uint32_t width, std::uint32_t height) {
    const double w = std::max<std::uint32_t>(1, width), h = std::max<std::uint32_t>(1, height);
    return {2 * x / w - 1, 1 - 2 * y / h};
}

std::vector<pick_fragment> fragments_at(const std::vector<sphere>& spheres, const pick_camera& camera,
                                        device_point at) {
    std::vector<pick_fragment> out;
    if (!on_canvas(at)) return out;
    const prepared_camera c = prepare(camera, at);
    for (std::uint32_t i = 0; i < spheres.size(); ++i)
        if (const auto f = fragment_of(spheres[i], i, c)) out.push_back(*f);
    return out;
}

std::optional<pick_fragment> front_fragment(const std::vector<pick_fragment>& fragments) {
    std::optional<pick_fragment> best;
    for (const pick_fragment& f : fragments)
        if (wins(f, best)) best = f;
    return best;
}

sphere_picker::sphere_picker(std::vector<sphere> spheres_in) : spheres(std::move(spheres_in)) {}

void sphere_picker::build_grid(float outline_width) {
    grid_outline = outline_width;
    cell_start.clear();
    members.clear();
    last_seen.assign(spheres.size(), 0);
    query = 0;
    if (spheres.empty()) return;
    double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                    std::numeric_limits<double>::max()};
    double hi[3] = {-lo[0], -lo[1], -lo[2]};
    double largest = 0;
    for (const sphere& a : spheres) {
        const double r = reach_of(a, outline_width);
        if (!(r > 0)) continue;
        largest = std::max(largest, r);
        const double c[3] = {a.x, a.y, a.z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k] - r);
            hi[k] = std::max(hi[k], c[k] + r);
        }
    }
    if (!(largest > 0)) return;
    // Cells twice the largest reach hold a sphere in at most 8 of them; a
    // grid much finer than the atoms are dense is grown coarser.
    cell = 2 * largest;
    const double most_cells = std::max<double>(64, 4.0 * static_cast<double>(spheres.size()));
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
    const auto cell_range = [&](const sphere& a, std::int64_t (&first)[3], std::int64_t (&last)[3]) {
        const double r = reach_of(a, outline_width) + margin;
        const double c[3] = {a.x, a.y, a.z};
        for (int k = 0; k < 3; ++k) {
            first[k] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((c[k] - r - o[k]) / cell)), 0,
                                                cells[k] - 1);
            last[k] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((c[k] + r - o[k]) / cell)), 0,
                                               cells[k] - 1);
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
        for (std::uint32_t i = 0; i < spheres.size(); ++i) {
            if (!(reach_of(spheres[i], outline_width) > 0)) continue;
            std::int64_t first[3], last[3];
            cell_range(spheres[i], first, last);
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

std::optional<pick_fragment> sphere_picker::pick(const pick_camera& camera, device_point at) {
    if (!on_canvas(at) || spheres.empty()) return std::nullopt;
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
    for (;;) {
        const std::size_t k = static_cast<std::size_t>((index[2] * cells[1] + index[1]) * cells[0] + index[0]);
        for (std::uint32_t m = cell_start[k]; m < cell_start[k + 1]; ++m) {
            const std::uint32_t i = members[m];
            if (last_seen[i] == query) continue;
            last_seen[i] = query;
            const auto f = fragment_of(spheres[i], i, c);
            if (f && wins(*f, best)) best = f;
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
