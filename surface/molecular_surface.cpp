/*
 * Builds a triangle mesh of a molecule's accessible or excluded surface from a signed field
 * sampled on a lattice, negative inside. Atoms grown by the probe radius are placed relative to an
 * origin below all of them, and the lattice is cut into chunks of 64³ points that exist only where
 * an atom reaches. Three parallel steps run in order, each finishing before the next: every
 * chunk's field, then vertices on the sign-changing edges of each surface chunk, then triangles
 * from the marching cubes table. Triangles look up vertices owned by neighbouring chunks, so
 * global vertex offsets are fixed between the last two steps; gather then copies every chunk into
 * one mesh and turns marked crease indices into global ones.
 */
#include "surface/molecular_surface.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "surface/accessible_boundary.hpp"
#include "surface/cube_table.hpp"

namespace kesp {

using namespace surface_detail;

float grid_spacing_for(std::size_t atom_count) {
    if (atom_count <= fine_grid_atom_limit) return fine_grid_spacing;
    // Above the limit the spacing grows with the square root of the atom count's ratio to it: four
    // times the limit doubles the spacing.
    return fine_grid_spacing *
           static_cast<float>(std::sqrt(static_cast<double>(atom_count) / static_cast<double>(fine_grid_atom_limit)));
}

namespace {

// The lattice is cut into chunks of chunk_edge^3 points, each worked on by
// one thread at a time; only chunks near atoms exist.
constexpr int chunk_edge = 64;
constexpr int chunk_points = chunk_edge * chunk_edge * chunk_edge;

struct chunk_coord {
    int x, y, z;
};

// Each coordinate takes 21 bits, x in the highest; make_chunks unpacks them with the same shifts
// and 0x1fffff masks, so coordinates must fit 21 bits.
std::uint64_t pack(const chunk_coord& c) {
    // Chunk coordinates are small and not negative (the lattice starts below
    // every atom and the span is bounded).
    return std::uint64_t(std::uint32_t(c.x)) << 42 | std::uint64_t(std::uint32_t(c.y)) << 21 | std::uint32_t(c.z);
}

struct vertex_data {
    vec3 position, normal;
    // The nearest atom and, when another lies within a spacing of it, that one too; blend runs
    // from 0 (both entries the nearest atom) to 0.5 (both equally near).
    std::array<std::uint32_t, 2> atoms;
    float blend;
};

struct chunk {
    chunk_coord at;
    std::vector<std::uint32_t> atoms;  // atoms within reach of its working box
    // The field at its own points (z, then y, then x fastest), or one value
    // for a chunk far from the surface on one side.
    std::vector<float> field;
    // The single value of a chunk whose field was dropped: outer_ outside, −outer_ inside;
    // padded_field reads it for every point of such a neighbour.
    float uniform = 0;
    // Vertices on the edges it owns (from its points towards +x, +y, +z),
    // with their keys 3 * point + axis in increasing order.
    std::vector<std::uint32_t> vertex_keys;
    std::vector<vertex_data> vertices;
    // Global index of its first edge vertex, set after make_vertices so that vertex_at can give
    // indices of vertices owned by neighbours.
    std::size_t first_vertex = 0;
    // Three per triangle; a crease vertex is marked with crease_bit and its position in creases
    // until gather adds first_crease.
    std::vector<std::uint32_t> indices;
    // Vertices on the accessible surface's creases, inside its cells.
    std::vector<vertex_data> creases;
    std::size_t first_crease = 0;
};

// Atoms of one chunk in a dense grid of cells, for the queries near a point.
class atom_cells {
public:
    // Centres are relative to `base`; every query point lies within `low`
    // and `high` (relative to base too).
    void build(std::span<const ball> balls, point3 low, point3 high, double cell) {
        // cell_, low_ and dims_ are all set before index() runs below, since it reads each of
        // them.
        cell_ = cell;
        // One spare cell on each side of [low, high]: an extent of 32 with cells of 4 gives
        // ceil(40 / 4) = 10 cells on that axis.
        low_ = low - point3{cell, cell, cell};
        for (int k = 0; k < 3; ++k) {
            const double extent = (k == 0 ? high.x - low.x : k == 1 ? high.y - low.y : high.z - low.z) + 2 * cell;
            dims_[k] = std::max(1, static_cast<int>(std::ceil(extent / cell)));
        }
        const std::size_t count = std::size_t(dims_[0]) * dims_[1] * dims_[2];
        start_.assign(count + 1, 0);
        std::vector<std::uint32_t> cell_of(balls.size());
        for (std::size_t i = 0; i < balls.size(); ++i) {
            // Centres outside the grid are clamped into its border cells rather than dropped.
            cell_of[i] = static_cast<std::uint32_t>(index(balls[i].centre));
            ++start_[cell_of[i] + 1];
        }
        // Counting sort: after these prefix sums, start_[c] to start_[c + 1] is the range of
        // members_ for cell c.
        for (std::size_t c = 0; c < count; ++c) start_[c + 1] += start_[c];
        members_.resize(balls.size());
        std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
        // Balls in one cell keep increasing index order.
        for (std::uint32_t i = 0; i < balls.size(); ++i) members_[fill[cell_of[i]]++] = i;
    }

    // Calls f(i) for every ball whose centre may lie within one cell of q.
    template <class F>
    void near(const point3& q, F&& f) const {
        // Cells along x are contiguous in members_, so each (z, y) row of the 3×3×3 block is read
        // as one range.
        const int cx = coord(q.x - low_.x, 0), cy = coord(q.y - low_.y, 1), cz = coord(q.z - low_.z, 2);
        for (int z = std::max(0, cz - 1); z <= std::min(dims_[2] - 1, cz + 1); ++z)
            for (int y = std::max(0, cy - 1); y <= std::min(dims_[1] - 1, cy + 1); ++y) {
                const std::size_t row = (std::size_t(z) * dims_[1] + y) * dims_[0];
                const std::uint32_t from = start_[row + std::max(0, cx - 1)];
                const std::uint32_t to = start_[row + std::min(dims_[0] - 1, cx + 1) + 1];
                for (std::uint32_t m = from; m < to; ++m) f(members_[m]);
            }
    }

private:
    int coord(double v, int k) const { return std::clamp(static_cast<int>(std::floor(v / cell_)), 0, dims_[k] - 1); }
    std::size_t index(const point3& p) const {
        return (std::size_t(coord(p.z - low_.z, 2)) * dims_[1] + coord(p.y - low_.y, 1)) * dims_[0] +
               coord(p.x - low_.x, 0);
    }

    double cell_ = 1;
    point3 low_;
    int dims_[3] = {1, 1, 1};
    std::vector<std::uint32_t> start_, members_;
};

// Runs work(i, worker) for i in [0, count) on `threads` threads; stops
// handing out work once cancelled; rethrows the first exception.
template <class F>
bool parallel_for(std::size_t count, unsigned threads, const surface_control& control, F&& work) {
    // Cancellation is polled with relaxed loads before every item and once more at the end.
    auto cancelled = [&] { return control.cancel && control.cancel->load(std::memory_order_relaxed); };
    if (count == 0) return !cancelled();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex error_mutex;
    auto run = [&](unsigned worker) {
        for (;;) {
            if (failed.load() || cancelled()) return;
            // Items are handed out one at a time from a shared counter, so threads that draw cheap
            // chunks simply take more.
            const std::size_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                work(i, worker);
            } catch (...) {
                std::lock_guard lock(error_mutex);
                if (!error) error = std::current_exception();
                // Once failed is set no thread takes another item; items already running still
                // finish before the rethrow.
                failed = true;
            }
        }
    };
    // The calling thread is worker 0, so with one item or one thread no thread is started; worker
    // numbers run from 0 to extra.
    const unsigned extra = static_cast<unsigned>(std::min<std::size_t>(threads, count)) - 1;
    std::vector<std::thread> pool;
    pool.reserve(extra);
    try {
        for (unsigned w = 1; w <= extra; ++w) pool.emplace_back(run, w);
    } catch (...) {
        // No more threads to be had: the ones started do the work.
    }
    run(0);
    for (std::thread& t : pool) t.join();
    if (error) std::rethrow_exception(error);
    // A cancel that arrives after the last item still makes the call report false.
    return !cancelled();
}

class builder {
public:
    builder(std::span<const surface_atom> atoms, const surface_parameters& parameters, const surface_control& control)
        : input_(atoms), control_(control) {
        excluded_ = parameters.kind == surface_kind::excluded;
        probe_ = parameters.probe_radius;
        h_ = parameters.spacing > 0 ? parameters.spacing : grid_spacing_for(atoms.size());
        unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
        // threads 0 means one per hardware thread; hardware_concurrency may report 0, hence the
        // floor of 1, and a request is capped at four per hardware thread.
        threads_ = parameters.threads > 0 ? std::min(parameters.threads, 4 * hardware) : hardware;
        // The field matters to the mesh within two spacings of the surface
        // (the cells it crosses and the gradient's points beside them). It is
        // exact out to outer_, and a chunk all of whose points lie further
        // than uniform_ keeps one value: no cell crossing the surface reaches
        // into it.
        outer_ = 3 * h_;
        uniform_ = 2.5 * h_;
        // Inside, distances to the accessible boundary matter up to band_.
        band_ = probe_ + outer_;
        // The halo of points around each chunk lets the excluded field reach boundary points up to
        // band_ away: spacing 0.5 and probe 1.4 give band_ 2.9 and a halo of ceil(5.8) + 1 = 7
        // points. The accessible field needs none.
        halo_ = excluded_ ? static_cast<int>(std::ceil(band_ / h_)) + 1 : 0;
        // Seeds come from the points within this of the boundary: a spacing,
        // but no more than 0.6 A, as the spheres passing that near a point,
        // and the cost of their triples, grow fast with it.
        seed_reach_ = std::min(h_, 0.6);
    }

    std::optional<triangle_mesh> build() {
        triangle_mesh mesh;
        // No atoms give an empty mesh, not none.
        if (input_.empty()) return mesh;
        place_lattice();
        make_chunks();
        // Any cancelled step returns none at once; a mesh is returned only when all three steps
        // complete.
        if (!parallel_for(chunks_.size(), threads_, control_, [&](std::size_t i, unsigned) {
                compute_field(chunks_[i]);
                report(0.0f, 0.7f, chunks_.size());
            }))
            return std::nullopt;
        // Pointers into chunks_ stay valid because chunks_ is not resized after make_chunks;
        // chunks stored as one uniform value have no field and take no further part.
        for (chunk& c : chunks_)
            if (!c.field.empty()) surface_chunks_.push_back(&c);
        if (!parallel_for(surface_chunks_.size(), threads_, control_, [&](std::size_t i, unsigned) {
                make_vertices(*surface_chunks_[i]);
                report(0.7f, 0.85f, surface_chunks_.size());
            }))
            return std::nullopt;
        std::size_t vertex_count = 0;
        for (chunk* c : surface_chunks_) {
            c->first_vertex = vertex_count;
            vertex_count += c->vertices.size();
        }
        // The top bit of an index marks crease vertices during make_triangles, so edge vertex
        // indices must stay below it.
        if (vertex_count >= crease_bit)
            throw std::length_error("the surface has more vertices than 32-bit indices reach");
        if (!parallel_for(surface_chunks_.size(), threads_, control_, [&](std::size_t i, unsigned) {
                make_triangles(*surface_chunks_[i]);
                report(0.85f, 1.0f, surface_chunks_.size());
            }))
            return std::nullopt;
        gather(mesh, vertex_count);
        // With no surface chunk the later steps never call report, so progress is completed here.
        if (control_.progress && surface_chunks_.empty()) control_.progress(1.0f);
        return mesh;
    }

private:
    // Progress through the three steps: the field is most of the work.
    void report(float from, float to, std::size_t count) {
        if (!control_.progress) return;
        std::lock_guard lock(progress_mutex_);
        // A new step is recognised by its starting fraction, which resets the count: the 5th of 10
        // chunks in the second step reports 0.7 + 0.15 × 0.5 = 0.775.
        if (work_from_ != from) {
            work_from_ = from;
            work_done_ = 0;
        }
        const std::size_t done = ++work_done_;
        control_.progress(from + (to - from) * static_cast<float>(done) / static_cast<float>(std::max<std::size_t>(1, count)));
    }

    void place_lattice() {
        double low[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::max()};
        double high[3] = {-low[0], -low[1], -low[2]};
        max_radius_ = 0;
        for (const surface_atom& a : input_) {
            const double p[3] = {a.position.x, a.position.y, a.position.z};
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], p[k]);
                high[k] = std::max(high[k], p[k]);
            }
            // max_radius_ is the largest grown radius, used for the pad and for atom_cells' cell
            // size.
            max_radius_ = std::max(max_radius_, static_cast<double>(a.radius) + probe_);
        }
        // Every atom's reach (its grown sphere, the outer margin and the halo)
        // starts at a lattice point of non-negative index.
        const double pad = max_radius_ + outer_ + (halo_ + 2) * h_;
        origin_ = {low[0] - pad, low[1] - pad, low[2] - pad};
        for (int k = 0; k < 3; ++k)
            if (high[k] - low[k] > max_surface_span)
                throw std::invalid_argument("the atoms spread over more than " +
                                            std::to_string(static_cast<long>(max_surface_span)) +
                                            " angstrom, too far for one surface");
        balls_.resize(input_.size());
        for (std::size_t i = 0; i < input_.size(); ++i) {
            const surface_atom& a = input_[i];
            // Balls keep grown radii and centres relative to origin_, so lattice point (x, y, z)
            // sits at (x h, y h, z h) in the same frame.
            balls_[i] = {point3{a.position.x, a.position.y, a.position.z} - origin_, double(a.radius) + probe_};
        }
    }

    void make_chunks() {
        // (chunk, atom) pairs for every chunk whose working box an atom
        // reaches; the chunk is made when some atom reaches its own points.
        struct pair {
            std::uint64_t key;
            std::uint32_t atom;
            bool own;
            bool operator<(const pair& o) const { return key < o.key || (key == o.key && atom < o.atom); }
        };
        std::vector<pair> pairs;
        pairs.reserve(input_.size() * 8);
        for (std::uint32_t i = 0; i < balls_.size(); ++i) {
            const ball& b = balls_[i];
            // own_reach covers the grown sphere, the outer margin and one spacing; reach adds the
            // halo, so an atom can belong to a chunk's working box without reaching its own
            // points.
            const double own_reach = b.radius + outer_ + h_;
            const double reach = own_reach + halo_ * h_;
            const double c[3] = {b.centre.x, b.centre.y, b.centre.z};
            int lo[3], hi[3], own_lo[3], own_hi[3];
            for (int k = 0; k < 3; ++k) {
                // The pad keeps every lattice index here non-negative, so integer division by
                // chunk_edge floors to the chunk coordinate.
                lo[k] = static_cast<int>(std::floor((c[k] - reach) / h_)) / chunk_edge;
                hi[k] = static_cast<int>(std::floor((c[k] + reach) / h_)) / chunk_edge;
                own_lo[k] = static_cast<int>(std::floor((c[k] - own_reach) / h_)) / chunk_edge;
                own_hi[k] = static_cast<int>(std::floor((c[k] + own_reach) / h_)) / chunk_edge;
            }
            for (int z = lo[2]; z <= hi[2]; ++z)
                for (int y = lo[1]; y <= hi[1]; ++y)
                    for (int x = lo[0]; x <= hi[0]; ++x) {
                        const bool own = x >= own_lo[0] && x <= own_hi[0] && y >= own_lo[1] && y <= own_hi[1] &&
                                         z >= own_lo[2] && z <= own_hi[2];
                        pairs.push_back({pack({x, y, z}), i, own});
                    }
        }
        // Sorting by key then atom groups each chunk's pairs together and leaves its atom list
        // increasing, which crease_vertex's binary search relies on.
        std::sort(pairs.begin(), pairs.end());
        for (std::size_t i = 0; i < pairs.size();) {
            std::size_t j = i;
            bool own = false;
            for (; j < pairs.size() && pairs[j].key == pairs[i].key; ++j) own = own || pairs[j].own;
            // A chunk reached only through halos is not made; padded_field then fills its points
            // with outer_, as outside.
            if (own) {
                chunk c;
                const std::uint64_t k = pairs[i].key;
                c.at = {int(k >> 42), int(k >> 21 & 0x1fffff), int(k & 0x1fffff)};
                c.atoms.reserve(j - i);
                for (std::size_t m = i; m < j; ++m) c.atoms.push_back(pairs[m].atom);
                chunks_.push_back(std::move(c));
            }
            i = j;
        }
        chunk_index_.reserve(chunks_.size());
        // Maps a packed chunk coordinate to its position in chunks_.
        for (std::size_t i = 0; i < chunks_.size(); ++i) chunk_index_[pack(chunks_[i].at)] = i;
    }

    // The balls of a chunk relative to `base` (a lattice point), and their
    // cells for queries within [low, high].
    void local_balls(const chunk& c, const point3& base, std::vector<ball>& out) const {
        // Ball i of out is atom c.atoms[i], so local indices from atom_cells map back through
        // c.atoms; shifting to base keeps coordinates near the chunk before the float arithmetic
        // in compute_field.
        out.resize(c.atoms.size());
        for (std::size_t i = 0; i < c.atoms.size(); ++i) {
            const ball& b = balls_[c.atoms[i]];
            out[i] = {b.centre - base, b.radius};
        }
    }

    point3 lattice_point(int x, int y, int z) const { return {x * h_, y * h_, z * h_}; }

    void compute_field(chunk& c) {
        thread_local std::vector<ball> balls;
        thread_local std::vector<float> g;
        thread_local atom_cells cells;
        // The working box has n points per axis, the chunk's 64 plus halo_ on both sides, starting
        // at lattice index first.
        const int n = chunk_edge + 2 * halo_;
        const int first[3] = {c.at.x * chunk_edge - halo_, c.at.y * chunk_edge - halo_, c.at.z * chunk_edge - halo_};
        const point3 base = lattice_point(first[0], first[1], first[2]);
        local_balls(c, base, balls);
        const std::size_t count = std::size_t(n) * n * n;

        // The accessible field: distance to the nearest grown sphere, up to outer_.
        g.assign(count, static_cast<float>(outer_));
        const double hinv = 1 / h_;
        // Points no ball reaches keep outer_, which caps the field; elsewhere it is the least
        // distance to a centre minus that ball's grown radius, negative inside the union.
        for (const ball& b : balls) {
            const double reach = b.radius + outer_;
            int lo[3], hi[3];
            const double centre[3] = {b.centre.x * hinv, b.centre.y * hinv, b.centre.z * hinv};
            for (int k = 0; k < 3; ++k) {
                // Only lattice points within reach of the centre, clipped to the box, are visited;
                // whole rows whose dyz already exceeds the reach are skipped.
                lo[k] = std::max(0, static_cast<int>(std::ceil(centre[k] - reach * hinv)));
                hi[k] = std::min(n - 1, static_cast<int>(std::floor(centre[k] + reach * hinv)));
            }
            const float cx = static_cast<float>(b.centre.x), cy = static_cast<float>(b.centre.y),
                        cz = static_cast<float>(b.centre.z), radius = static_cast<float>(b.radius);
            const float reach2 = static_cast<float>(reach * reach), h = static_cast<float>(h_);
            for (int z = lo[2]; z <= hi[2]; ++z) {
                const float dz = z * h - cz;
                for (int y = lo[1]; y <= hi[1]; ++y) {
                    const float dy = y * h - cy;
                    const float dyz = dy * dy + dz * dz;
                    if (dyz > reach2) continue;
                    float* row = &g[(std::size_t(z) * n + y) * n];
                    for (int x = lo[0]; x <= hi[0]; ++x) {
                        const float dx = x * h - cx;
                        const float d2 = dx * dx + dyz;
                        if (d2 >= reach2) continue;
                        row[x] = std::min(row[x], std::sqrt(d2) - radius);
                    }
                }
            }
        }

        std::vector<float> own(chunk_points);
        // With halo_ 0 the working box is the chunk itself, so g is copied point for point.
        if (!excluded_) {
            for (int z = 0; z < chunk_edge; ++z)
                for (int y = 0; y < chunk_edge; ++y)
                    for (int x = 0; x < chunk_edge; ++x)
                        own[(std::size_t(z) * chunk_edge + y) * chunk_edge + x] =
                            g[(std::size_t(z) * n + y) * n + x];
        } else {
            // Cells as wide as the largest grown radius plus seed_reach_ make near() return every
            // ball whose sphere passes within seed_reach_ of a query point, as
            // nearest_boundary_point needs for an exact answer.
            cells.build(balls, point3{}, lattice_point(n, n, n), max_radius_ + seed_reach_);
            excluded_field(g, n, balls, cells, own);
        }
        store(c, std::move(own));
    }

    // The excluded surface's field at a chunk's own points from the
    // accessible field `g` of its working box (n points along each axis,
    // the own ones starting at halo_).
    void excluded_field(const std::vector<float>& g, int n, const std::vector<ball>& balls, const atom_cells& cells,
                        std::vector<float>& own) const {
        thread_local std::vector<std::int32_t> seed_of;
        thread_local std::vector<float> best;
        thread_local std::vector<boundary_point> seeds;
        thread_local std::vector<std::array<float, 3>> seed_at;
        thread_local std::vector<std::uint32_t> near, blockers;
        const std::size_t count = g.size();
        // seed_of holds an index into seeds or −1, and best the squared distance to that seed.
        seed_of.assign(count, -1);
        best.assign(count, std::numeric_limits<float>::max());
        seeds.clear();
        seed_at.clear();
        const float band = static_cast<float>(band_);

        // Seeds: the exact nearest boundary point of each point inside and
        // within one spacing of the boundary.
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const std::size_t i = (std::size_t(z) * n + y) * n + x;
                    // Only points inside the union with g no lower than −seed_reach_ are seeded
                    // directly.
                    if (!(g[i] < 0) || g[i] < -seed_reach_) continue;
                    const point3 p = lattice_point(x, y, z);
                    near.clear();
                    blockers.clear();
                    cells.near(p, [&](std::uint32_t k) {
                        const point3 w = p - balls[k].centre;
                        const double d = std::sqrt(dot(w, w));
                        // blockers are balls whose sphere comes within seed_reach_ of p, near the
                        // spheres passing within seed_reach_ of it, matching the header's
                        // conditions for an exact result.
                        if (d < balls[k].radius + seed_reach_) blockers.push_back(k);
                        if (std::abs(d - balls[k].radius) <= seed_reach_) near.push_back(k);
                    });
                    const auto found = nearest_boundary_point(p, balls, near, blockers, seed_reach_);
                    // No boundary point within seed_reach_ leaves the point unseeded here; the
                    // sweeps may still give it one.
                    if (!found) continue;
                    const point3 w = found->at - p;
                    seed_of[i] = static_cast<std::int32_t>(seeds.size());
                    best[i] = static_cast<float>(dot(w, w));
                    seeds.push_back(*found);
                    seed_at.push_back({static_cast<float>(found->at.x), static_cast<float>(found->at.y),
                                       static_cast<float>(found->at.z)});
                }

        // Two sweeps carry the seeds inward: each point inside the band takes
        // the nearest seed of its 13 neighbours already swept.
        const std::ptrdiff_t sy = n, sz = std::ptrdiff_t(n) * n;
        // The 13 neighbours that precede a point in z, y, x order: all 9 of the plane below, 3 of
        // the row below and the one before it in its row.
        std::ptrdiff_t offsets[13];
        int m = 0;
        for (int dz = -1; dz <= 0; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dz == 0 && (dy > 0 || (dy == 0 && dx >= 0))) continue;
                    offsets[m++] = dz * sz + dy * sy + dx;
                }
        const float h = static_cast<float>(h_);
        // A point takes a neighbour's seed only when that seed is nearer to the point itself, so
        // best[i] stays the squared distance from point i to its current seed.
        auto relax = [&](int x, int y, int z, int direction) {
            const std::size_t i = (std::size_t(z) * n + y) * n + x;
            // Points outside the union or deeper than band_ are left unchanged.
            if (!(g[i] < 0) || -g[i] > band) return;
            const float px = x * h, py = y * h, pz = z * h;
            float d2 = best[i];
            std::int32_t s = seed_of[i];
            for (const std::ptrdiff_t o : offsets) {
                // The forward sweep reads preceding neighbours and the backward one (direction −1)
                // following ones; only points 1 to n − 2 are visited, so every neighbour lies in
                // the box.
                const std::int32_t t = seed_of[static_cast<std::size_t>(std::ptrdiff_t(i) + direction * o)];
                if (t < 0 || t == s) continue;
                const std::array<float, 3>& q = seed_at[static_cast<std::size_t>(t)];
                const float ex = q[0] - px, ey = q[1] - py, ez = q[2] - pz;
                const float e2 = ex * ex + ey * ey + ez * ez;
                if (e2 < d2) {
                    d2 = e2;
                    s = t;
                }
            }
            best[i] = d2;
            seed_of[i] = s;
        };
        for (int pass = 0; pass < 1; ++pass) {
            for (int z = 1; z < n - 1; ++z)
                for (int y = 1; y < n - 1; ++y)
                    for (int x = 1; x < n - 1; ++x) relax(x, y, z, 1);
            for (int z = n - 2; z >= 1; --z)
                for (int y = n - 2; y >= 1; --y)
                    for (int x = n - 2; x >= 1; --x) relax(x, y, z, -1);
        }

        // The field: probe radius less the distance to the boundary inside,
        // refined to the seed's whole feature near the excluded surface.
        const float probe = static_cast<float>(probe_);
        const float deep = -static_cast<float>(outer_);
        // Only the chunk's own points, offset by halo_ in the working box, are written.
        for (int z = 0; z < chunk_edge; ++z)
            for (int y = 0; y < chunk_edge; ++y)
                for (int x = 0; x < chunk_edge; ++x) {
                    const int wx = x + halo_, wy = y + halo_, wz = z + halo_;
                    const std::size_t i = (std::size_t(wz) * n + wy) * n + wx;
                    float value;
                    if (!(g[i] < 0)) {
                        // Outside the union the signed distance to the boundary is −g, giving
                        // probe + g: probe 1.4 and g 0.3 give 1.7.
                        value = probe + g[i];
                    } else if (seed_of[i] < 0) {
                        // An inside point with no seed lies beyond the band and takes the most
                        // inside value.
                        value = deep;
                    } else {
                        double d = std::sqrt(static_cast<double>(best[i]));
                        // Near the zero level the seed is refined: the nearest point of its whole
                        // sphere or circle is used when it is closer and lies in no ball around it
                        // but the feature's own.
                        if (std::abs(d - probe_) < 3 * h_) {
                            const point3 p = lattice_point(wx, wy, wz);
                            const boundary_point& seed = seeds[static_cast<std::size_t>(seed_of[i])];
                            const point3 q = nearest_on_feature(seed, p, balls);
                            const point3 w = q - p;
                            const double dq = std::sqrt(dot(w, w));
                            if (dq < d) {
                                blockers.clear();
                                cells.near(q, [&](std::uint32_t k) { blockers.push_back(k); });
                                if (outside_all(q, seed, balls, blockers)) d = dq;
                            }
                        }
                        // Zero where the boundary lies a probe radius away: probe 1.4 with d 1.0
                        // gives 0.4 (outside) and with d 2.0 gives −0.6 (inside); values stop at
                        // −outer_.
                        value = std::max(deep, static_cast<float>(probe_ - d));
                    }
                    own[(std::size_t(z) * chunk_edge + y) * chunk_edge + x] = value;
                }
    }

    void store(chunk& c, std::vector<float> own) const {
        const float limit = static_cast<float>(uniform_);
        // A chunk whose points all lie beyond uniform_ on one side keeps one value of ±outer_ and
        // drops its field: with spacing 0.5 the limit is 1.25.
        bool all_outside = true, all_inside = true;
        for (const float v : own) {
            all_outside = all_outside && v > limit;
            all_inside = all_inside && v < -limit;
        }
        if (all_outside || all_inside) {
            c.uniform = static_cast<float>(all_outside ? outer_ : -outer_);
            return;
        }
        c.field = std::move(own);
    }

    // The field at the points [-1, chunk_edge + 1] of a chunk along each
    // axis, from its own and its neighbours' values.
    static constexpr int padded = chunk_edge + 3;
    void padded_field(const chunk& c, std::vector<float>& out) const {
        // Points with no chunk behind them keep outer_, as outside.
        out.assign(std::size_t(padded) * padded * padded, static_cast<float>(outer_));
        for (int nz = -1; nz <= 1; ++nz)
            for (int ny = -1; ny <= 1; ++ny)
                for (int nx = -1; nx <= 1; ++nx) {
                    const chunk_coord at{c.at.x + nx, c.at.y + ny, c.at.z + nz};
                    // Negative chunk coordinates cannot be packed, and no chunk lies there.
                    if (at.x < 0 || at.y < 0 || at.z < 0) continue;
                    const auto found = chunk_index_.find(pack(at));
                    if (found == chunk_index_.end()) continue;
                    const chunk& other = chunks_[found->second];
                    // The points of `other` that fall in the padded range.
                    int lo[3], hi[3];
                    const int shift[3] = {nx, ny, nz};
                    for (int k = 0; k < 3; ++k) {
                        // Per axis, a neighbour below gives its last plane (to index −1), the same
                        // position all 64, and one above its first two planes (to 64 and 65): x =
                        // 1 in the chunk at +1 lands at padded index 1 + 64 + 1 = 66.
                        lo[k] = shift[k] < 0 ? chunk_edge - 1 : 0;
                        hi[k] = shift[k] < 0 ? chunk_edge - 1 : shift[k] == 0 ? chunk_edge - 1 : 1;
                    }
                    for (int z = lo[2]; z <= hi[2]; ++z)
                        for (int y = lo[1]; y <= hi[1]; ++y)
                            for (int x = lo[0]; x <= hi[0]; ++x) {
                                const int px = x + nx * chunk_edge + 1, py = y + ny * chunk_edge + 1,
                                          pz = z + nz * chunk_edge + 1;
                                out[(std::size_t(pz) * padded + py) * padded + px] =
                                    other.field.empty()
                                        ? other.uniform
                                        : other.field[(std::size_t(z) * chunk_edge + y) * chunk_edge + x];
                            }
                }
    }

    void make_vertices(chunk& c) const {
        thread_local std::vector<float> f;
        thread_local std::vector<ball> balls;
        thread_local atom_cells cells;
        padded_field(c, f);
        // Every chunk's field is complete before this step starts, so neighbours' fields read here
        // no longer change.
        const point3 base = lattice_point(c.at.x * chunk_edge, c.at.y * chunk_edge, c.at.z * chunk_edge);
        local_balls(c, base, balls);
        cells.build(balls, point3{}, lattice_point(chunk_edge, chunk_edge, chunk_edge), max_radius_ + seed_reach_);
        // at() takes coordinates from −1 to 65 along each axis.
        auto at = [&](int x, int y, int z) { return f[(std::size_t(z + 1) * padded + (y + 1)) * padded + (x + 1)]; };
        auto gradient = [&](int x, int y, int z) {
            return point3{at(x + 1, y, z) - at(x - 1, y, z), at(x, y + 1, z) - at(x, y - 1, z),
                          at(x, y, z + 1) - at(x, y, z - 1)};
        };
        const double blend_width = h_;
        for (int z = 0; z < chunk_edge; ++z)
            for (int y = 0; y < chunk_edge; ++y)
                for (int x = 0; x < chunk_edge; ++x) {
                    const float f0 = at(x, y, z);
                    for (int axis = 0; axis < 3; ++axis) {
                        // Each point owns its three edges towards +x, +y and +z, including those
                        // ending on the next chunk's first plane, so every lattice edge of
                        // existing chunks has exactly one owner.
                        const int x1 = x + (axis == 0), y1 = y + (axis == 1), z1 = z + (axis == 2);
                        const float f1 = at(x1, y1, z1);
                        if ((f0 < 0) == (f1 < 0)) continue;
                        // Linear interpolation of the zero: f0 = −0.2 and f1 = 0.3 give t = 0.4.
                        const double t = static_cast<double>(f0) / (static_cast<double>(f0) - f1);
                        const point3 p0 = lattice_point(x, y, z), p1 = lattice_point(x1, y1, z1);
                        const point3 local = p0 + t * (p1 - p0);
                        const point3 g0 = gradient(x, y, z), g1 = gradient(x1, y1, z1);
                        // Central differences at both ends, interpolated by t; the field rises
                        // outward, so the normal points out.
                        point3 normal = g0 + t * (g1 - g0);
                        const double len = std::sqrt(dot(normal, normal));
                        if (len > 1e-12) {
                            normal = (1 / len) * normal;
                        } else {
                            // A flat spot: the edge's own direction, outward.
                            const double s = f1 > f0 ? 1 : -1;
                            normal = {axis == 0 ? s : 0, axis == 1 ? s : 0, axis == 2 ? s : 0};
                        }
                        // The nearest atom and the next, by distance to
                        // their van der Waals spheres.
                        double d1 = std::numeric_limits<double>::max(), d2 = d1;
                        std::uint32_t a1 = 0, a2 = 0;
                        cells.near(local, [&](std::uint32_t k) {
                            const point3 w = local - balls[k].centre;
                            // Distance to the van der Waals sphere: the grown radius less the
                            // probe.
                            const double d = std::sqrt(dot(w, w)) - (balls[k].radius - probe_);
                            // Ties go to the lower global atom index, so the choice doesn't depend
                            // on the order near() yields balls.
                            if (d < d1 || (d == d1 && c.atoms[k] < c.atoms[a1])) {
                                d2 = d1;
                                a2 = a1;
                                d1 = d;
                                a1 = k;
                            } else if (d < d2) {
                                d2 = d;
                                a2 = k;
                            }
                        });
                        vertex_data v;
                        const point3 world = origin_ + base + local;
                        v.position = {static_cast<float>(world.x), static_cast<float>(world.y),
                                      static_cast<float>(world.z)};
                        v.normal = {static_cast<float>(normal.x), static_cast<float>(normal.y),
                                    static_cast<float>(normal.z)};
                        // A second atom within blend_width of the nearest shares the vertex: equal
                        // distances give blend 0.5, a gap of half a spacing 0.25, a gap of a
                        // spacing or more none.
                        const bool second = d2 < d1 + blend_width;
                        v.atoms = {c.atoms[a1], c.atoms[second ? a2 : a1]};
                        v.blend = second ? static_cast<float>(0.5 * (1 - (d2 - d1) / blend_width)) : 0.0f;
                        // Keys rise with the loop order (z, y, x, then axis), keeping vertex_keys
                        // sorted for vertex_at's binary search.
                        c.vertex_keys.push_back(
                            static_cast<std::uint32_t>(3 * ((std::size_t(z) * chunk_edge + y) * chunk_edge + x) + axis));
                        c.vertices.push_back(v);
                    }
                }
    }

    struct found_vertex {
        std::uint32_t index;
        const vertex_data* data;
    };
    found_vertex vertex_at(const chunk& c, int x, int y, int z, int axis) const {
        const chunk* owner = &c;
        // A cell's corners reach one point past the chunk, so an edge may start on the next
        // chunk's first plane in x, y or z; that chunk owns it.
        if (x >= chunk_edge || y >= chunk_edge || z >= chunk_edge) {
            const chunk_coord at{c.at.x + (x >= chunk_edge), c.at.y + (y >= chunk_edge), c.at.z + (z >= chunk_edge)};
            // at() throws if that neighbouring chunk does not exist.
            owner = &chunks_[chunk_index_.at(pack(at))];
            x %= chunk_edge;
            y %= chunk_edge;
            z %= chunk_edge;
        }
        const std::uint32_t key =
            static_cast<std::uint32_t>(3 * ((std::size_t(z) * chunk_edge + y) * chunk_edge + x) + axis);
        const auto found = std::lower_bound(owner->vertex_keys.begin(), owner->vertex_keys.end(), key);
        if (found == owner->vertex_keys.end() || *found != key)
            throw std::logic_error("surface mesher: a cell's edge has no vertex");
        const std::size_t i = static_cast<std::size_t>(found - owner->vertex_keys.begin());
        // The global index is the owner's first_vertex plus the vertex's position in its list.
        return {static_cast<std::uint32_t>(owner->first_vertex + i), &owner->vertices[i]};
    }

    // Indices of a chunk's own crease vertices carry this bit until gather().
    static constexpr std::uint32_t crease_bit = 0x80000000u;

    void make_triangles(chunk& c) const {
        thread_local std::vector<float> f;
        thread_local std::vector<ball> balls;
        thread_local atom_cells cells;
        padded_field(c, f);
        const point3 base = lattice_point(c.at.x * chunk_edge, c.at.y * chunk_edge, c.at.z * chunk_edge);
        // Balls and cells serve only the accessible surface's crease search.
        if (!excluded_) {
            local_balls(c, base, balls);
            cells.build(balls, point3{}, lattice_point(chunk_edge, chunk_edge, chunk_edge), max_radius_ + seed_reach_);
        }
        auto at = [&](int x, int y, int z) { return f[(std::size_t(z + 1) * padded + (y + 1)) * padded + (x + 1)]; };
        const auto& cases = cube_cases();
        found_vertex loop[12];
        point3 where[12];
        for (int z = 0; z < chunk_edge; ++z)
            for (int y = 0; y < chunk_edge; ++y)
                for (int x = 0; x < chunk_edge; ++x) {
                    int inside = 0;
                    // Bit c of inside is set when corner c's field is below zero, as cube_cases
                    // expects.
                    for (int corner = 0; corner < 8; ++corner)
                        if (at(x + (corner & 1), y + (corner >> 1 & 1), z + (corner >> 2 & 1)) < 0)
                            inside |= 1 << corner;
                    const cube_case& cell = cases[static_cast<std::size_t>(inside)];
                    if (excluded_) {
                        // The excluded surface takes the table's triangles directly.
                        for (int e = 0; e < 3 * cell.triangles; ++e) {
                            const int edge = cell.edges[static_cast<std::size_t>(e)];
                            const int start = edge_start(edge);
                            c.indices.push_back(vertex_at(c, x + (start & 1), y + (start >> 1 & 1),
                                                          z + (start >> 2 & 1), edge_axis(edge))
                                                    .index);
                        }
                        continue;
                    }
                    std::size_t first = 0;
                    for (int l = 0; l < cell.loops; ++l) {
                        const std::size_t n = cell.loop_size[static_cast<std::size_t>(l)];
                        for (std::size_t i = 0; i < n; ++i) {
                            const int edge = cell.loop_edges[first + i];
                            const int start = edge_start(edge), axis = edge_axis(edge);
                            const int ex = x + (start & 1), ey = y + (start >> 1 & 1), ez = z + (start >> 2 & 1);
                            loop[i] = vertex_at(c, ex, ey, ez, axis);
                            const float f0 = at(ex, ey, ez);
                            const float f1 = at(ex + (axis == 0), ey + (axis == 1), ez + (axis == 2));
                            // The same interpolation as make_vertices, but relative to base, the
                            // frame of balls.
                            const double t = static_cast<double>(f0) / (static_cast<double>(f0) - f1);
                            where[i] = lattice_point(ex, ey, ez) +
                                       point3{axis == 0 ? t * h_ : 0, axis == 1 ? t * h_ : 0, axis == 2 ? t * h_ : 0};
                        }
                        first += n;
                        const std::optional<vertex_data> crease = crease_vertex(c, balls, cells, loop, where, n, x, y, z, base);
                        if (!crease) {
                            // Without a crease the loop is fanned from its first edge with the
                            // table's winding (first, i + 1, i).
                            for (std::size_t i = 1; i + 1 < n; ++i)
                                c.indices.insert(c.indices.end(), {loop[0].index, loop[i + 1].index, loop[i].index});
                            continue;
                        }
                        // The crease vertex's global index is unknown until every chunk is done;
                        // the marked local index is resolved in gather.
                        const std::uint32_t centre = crease_bit | static_cast<std::uint32_t>(c.creases.size());
                        c.creases.push_back(*crease);
                        // With a crease vertex, n triangles fan around it, one per loop edge, with
                        // the same winding.
                        for (std::size_t i = 0; i < n; ++i)
                            c.indices.insert(c.indices.end(), {centre, loop[(i + 1) % n].index, loop[i].index});
                    }
                }
    }

    // Where a loop's points lie on two or three atoms' spheres, the accessible
    // surface has a crease through the cell: a vertex on it, fanned to the
    // loop, keeps the crease rather than cutting across it. None when the
    // loop lies on one sphere or the crease leaves the cell.
    std::optional<vertex_data> crease_vertex(const chunk& c, const std::vector<ball>& balls, const atom_cells& cells,
                                             const found_vertex* loop, const point3* where, std::size_t n, int x, int y,
                                             int z, const point3& base) const {
        std::uint32_t atoms[3];
        std::size_t distinct = 0;
        point3 centroid;
        vec3 normal{};
        for (std::size_t i = 0; i < n; ++i) {
            // The distinct nearest atoms of the loop's vertices: four or more have no single
            // meeting point, and one means the loop lies on one sphere.
            const std::uint32_t a = loop[i].data->atoms[0];
            if (std::find(atoms, atoms + distinct, a) == atoms + distinct) {
                if (distinct == 3) return std::nullopt;
                atoms[distinct++] = a;
            }
            centroid = centroid + where[i];
            normal = {normal.x + loop[i].data->normal.x, normal.y + loop[i].data->normal.y,
                      normal.z + loop[i].data->normal.z};
        }
        if (distinct < 2) return std::nullopt;
        // The centroid of the loop's points chooses the circle point or vertex nearest the loop;
        // normal is the sum of the loop's vertex normals.
        centroid = (1.0 / static_cast<double>(n)) * centroid;
        std::uint32_t local[3];
        // Chunk-local indices come from a binary search of c.atoms, which make_chunks left sorted.
        for (std::size_t k = 0; k < distinct; ++k)
            local[k] = static_cast<std::uint32_t>(std::lower_bound(c.atoms.begin(), c.atoms.end(), atoms[k]) - c.atoms.begin());
        const std::optional<point3> q =
            meeting_point(balls, local[0], local[1], distinct == 3 ? std::optional(local[2]) : std::nullopt, centroid);
        if (!q) return std::nullopt;
        // The point may lie up to a quarter spacing outside the cell, 0.125 with spacing 0.5.
        const double slack = 0.25 * h_;
        const point3 low = lattice_point(x, y, z), high = lattice_point(x + 1, y + 1, z + 1);
        if (q->x < low.x - slack || q->y < low.y - slack || q->z < low.z - slack || q->x > high.x + slack ||
            q->y > high.y + slack || q->z > high.z + slack)
            return std::nullopt;
        thread_local std::vector<std::uint32_t> near;
        near.clear();
        cells.near(*q, [&](std::uint32_t k) {
            // The meeting spheres themselves are left out, so only other balls can reject the
            // point.
            if (k != local[0] && k != local[1] && (distinct < 3 || k != local[2])) near.push_back(k);
        });
        // A vertex feature skips none of the listed balls, so every ball in near is tested.
        if (!outside_all(*q, boundary_point{*q, feature_kind::vertex, 0, 0}, balls, near)) return std::nullopt;
        vertex_data v;
        const point3 world = origin_ + base + *q;
        v.position = {static_cast<float>(world.x), static_cast<float>(world.y), static_cast<float>(world.z)};
        const float length = std::sqrt(dot(normal, normal));
        // Falls back to the first loop vertex's normal when the sum cancels.
        v.normal = length > 1e-12f ? vec3{normal.x / length, normal.y / length, normal.z / length} : loop[0].data->normal;
        // The first two distinct atoms, blended equally.
        v.atoms = {atoms[0], atoms[1]};
        v.blend = 0.5f;
        return v;
    }

    void gather(triangle_mesh& mesh, std::size_t edge_vertices) {
        // Crease vertices follow every edge vertex, each chunk's after the previous chunk's.
        std::size_t vertex_count = edge_vertices;
        for (chunk* c : surface_chunks_) {
            c->first_crease = vertex_count;
            vertex_count += c->creases.size();
        }
        // Creases can push the count past the marker bit, so it is checked again.
        if (vertex_count >= crease_bit) throw std::length_error("the surface has more vertices than 32-bit indices reach");
        mesh.positions.resize(vertex_count);
        mesh.normals.resize(vertex_count);
        mesh.atoms.resize(vertex_count);
        mesh.blend.resize(vertex_count);
        std::size_t index_count = 0;
        for (const chunk* c : surface_chunks_) index_count += c->indices.size();
        mesh.indices.reserve(index_count);
        auto put = [&](std::size_t j, const vertex_data& v) {
            mesh.positions[j] = v.position;
            mesh.normals[j] = v.normal;
            mesh.atoms[j] = v.atoms;
            mesh.blend[j] = v.blend;
        };
        for (const chunk* c : surface_chunks_) {
            for (std::size_t i = 0; i < c->vertices.size(); ++i) put(c->first_vertex + i, c->vertices[i]);
            for (std::size_t i = 0; i < c->creases.size(); ++i) put(c->first_crease + i, c->creases[i]);
            // Indices keep chunk order; a marked index becomes the chunk's first_crease plus its
            // local index.
            for (const std::uint32_t index : c->indices)
                mesh.indices.push_back(index & crease_bit
                                           ? static_cast<std::uint32_t>(c->first_crease + (index & ~crease_bit))
                                           : index);
        }
    }

    std::span<const surface_atom> input_;
    const surface_control& control_;
    bool excluded_ = true;
    double probe_ = 1.4, h_ = 0.5, uniform_ = 1.25, outer_ = 1.5, band_ = 2.9, seed_reach_ = 0.5, max_radius_ = 0;
    int halo_ = 0;
    unsigned threads_ = 1;
    point3 origin_;
    std::vector<ball> balls_;
    std::vector<chunk> chunks_;
    std::unordered_map<std::uint64_t, std::size_t> chunk_index_;
    std::vector<chunk*> surface_chunks_;
    // −1 is no step's starting fraction, so the first report resets the count.
    float work_from_ = -1;        // under progress_mutex_
    std::size_t work_done_ = 0;
    std::mutex progress_mutex_;
};

}  // namespace

std::optional<triangle_mesh> build_surface(std::span<const surface_atom> atoms, const surface_parameters& parameters,
                                           const surface_control& control) {
    // The negated comparisons also reject NaN.
    if (!(parameters.probe_radius >= 0 && parameters.probe_radius <= max_probe_radius))
        throw std::invalid_argument("the probe radius must lie within 0 to " + std::to_string(max_probe_radius) +
                                    " angstrom");
    // Spacing 0 leaves the choice to grid_spacing_for the atom count.
    if (!(parameters.spacing == 0 || (parameters.spacing >= 0.05f && parameters.spacing <= 10.0f)))
        throw std::invalid_argument("the grid spacing must lie within 0.05 to 10 angstrom");
    for (const surface_atom& a : atoms) {
        if (!std::isfinite(a.position.x) || !std::isfinite(a.position.y) || !std::isfinite(a.position.z))
            throw std::invalid_argument("an atom's coordinates are not finite");
        // Radii must lie in (0, 10]; the negated test rejects NaN too.
        if (!(a.radius > 0 && a.radius <= 10)) throw std::invalid_argument("an atom's radius is outside 0 to 10 angstrom");
    }
    builder b(atoms, parameters, control);
    return b.build();
}

}  // namespace kesp
