#include "cartoon/cartoon.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <sys/mman.h>

#include "molecule/pdb_fields.hpp"

namespace kesp {

namespace {

vec3 operator+(const vec3& a, const vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 operator-(const vec3& a, const vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 operator*(const vec3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float length(const vec3& a) { return std::sqrt(dot(a, a)); }

// Any unit vector at right angles to the unit vector `t`.
vec3 perpendicular(const vec3& t) {
    const vec3 other = std::fabs(t.x) < 0.6f ? vec3{1, 0, 0} : vec3{0, 1, 0};
    const vec3 p = cross(t, other);
    return p * (1 / length(p));
}

enum class trace_kind { coil, helix, strand, nucleic };

// A residue on the curve: its CA (P) and the C=O direction of its peptide.
struct trace_residue {
    std::uint32_t atom = 0;
    vec3 at;
    vec3 side;  // zero where unknown
    vec3 along;  // N to C, for a residue alone
    trace_kind kind = trace_kind::coil;
    bool drawn = true;
    decltype(atom::chain) chain;
};

bool is_nucleotide_name(std::string_view name) {
    constexpr std::string_view names[] = {"A", "C", "G", "U", "T", "I", "N", "DA", "DC", "DG", "DT", "DU", "DI", "DN"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The residues of the curve in atom order, with their codes.
std::vector<trace_residue> trace_of(const std::map<std::uint32_t, atom>& atoms,
                                    const std::vector<backbone_residue>& secondary_structure,
                                    const std::vector<bool>& drawn) {
    std::vector<trace_residue> trace;
    std::size_t next_code = 0;  // secondary_structure is in atom order too

    struct gathered {
        residue_id id;
        decltype(atom::residue) name;
        bool ca = false, p = false, n = false, c = false, o = false, sugar = false;
        std::uint32_t ca_index = 0, p_index = 0;
        vec3 ca_at, p_at, n_at, c_at, o_at;
    } g;
    bool open = false;

    auto finish = [&] {
        if (!open) return;
        const std::string_view name = pdb_fields::trim_blanks(g.name.view());
        trace_residue r;
        if (g.ca && name != "CA") {
            r.atom = g.ca_index;
            r.at = g.ca_at;
            if (g.c && g.o) r.side = g.o_at - g.c_at;
            if (g.n && g.c) r.along = g.c_at - g.n_at;
            while (next_code < secondary_structure.size() &&
                   secondary_structure[next_code].index[backbone_ca] < g.ca_index)
                ++next_code;
            if (next_code < secondary_structure.size() && secondary_structure[next_code].index[backbone_ca] == g.ca_index) {
                const ss_code code = secondary_structure[next_code].code;
                r.kind = class_of(code) == ss_class::helix ? trace_kind::helix
                         : code == ss_code::strand       ? trace_kind::strand
                                                          : trace_kind::coil;
            }
        } else if (g.p && (g.sugar || is_nucleotide_name(name))) {
            r.atom = g.p_index;
            r.at = g.p_at;
            r.kind = trace_kind::nucleic;
        } else {
            return;
        }
        r.chain = g.id.chain;
        r.drawn = drawn.empty() || (r.atom < drawn.size() && drawn[r.atom]);
        trace.push_back(r);
    };

    std::uint32_t index = 0;
    for (const auto& [serial, a] : atoms) {
        (void)serial;
        const residue_id id{a.chain, a.residue_number, a.insertion_code};
        if (!open || id != g.id) {
            finish();
            g = {};
            g.id = id;
            g.name = a.residue;
            open = true;
        }
        const std::string_view name = pdb_fields::trim_blanks(a.name.view());
        const vec3 at{a.x, a.y, a.z};
        // Of alternate locations the first.
        if (name == "CA" && !g.ca) {
            g.ca = true;
            g.ca_index = index;
            g.ca_at = at;
        } else if (name == "P" && !g.p) {
            g.p = true;
            g.p_index = index;
            g.p_at = at;
        } else if (name == "N" && !g.n) {
            g.n = true;
            g.n_at = at;
        } else if (name == "C" && !g.c) {
            g.c = true;
            g.c_at = at;
        } else if (name == "O" && !g.o) {
            g.o = true;
            g.o_at = at;
        } else if (name == "C4'" || name == "O3'" || name == "O5'" || name == "C4*" || name == "O3*" || name == "O5*") {
            g.sugar = true;
        }
        ++index;
    }
    finish();
    return trace;
}

constexpr float max_ca_step = 4.5f;  // cis peptides 2.9 A, trans 3.8 A
constexpr float max_p_step = 8.0f;   // 5.5 to 7.5 A along a strand

bool joined(const trace_residue& a, const trace_residue& b) {
    const bool nucleic = a.kind == trace_kind::nucleic;
    if (nucleic != (b.kind == trace_kind::nucleic) || a.chain != b.chain) return false;
    return length(b.at - a.at) <= (nucleic ? max_p_step : max_ca_step);
}

// The cross-section: half width, half thickness and how far it is from an
// ellipse (0) to a rounded rectangle (1).
struct shape {
    float w = 0, h = 0, flat = 0;
};
// Exactly a at 0 and b at 1, so that rings meeting at a key agree.
shape mix(const shape& a, const shape& b, float t) {
    const float s = 1 - t;
    return {a.w * s + b.w * t, a.h * s + b.h * t, a.flat * s + b.flat * t};
}
bool operator==(const shape& a, const shape& b) { return a.w == b.w && a.h == b.h && a.flat == b.flat; }

struct shape_key {
    float g;
    shape value;
};

// The shape along the curve, linear between keys; at a key where it jumps
// (an arrowhead's base) `from_right` picks the side.
struct shape_sample {
    shape value, slope;  // slope per unit of g
};
shape_sample shape_at(const std::vector<shape_key>& keys, float g, bool from_right) {
    const auto hi = from_right
                        ? std::upper_bound(keys.begin(), keys.end(), g, [](float v, const shape_key& k) { return v < k.g; })
                        : std::lower_bound(keys.begin(), keys.end(), g, [](const shape_key& k, float v) { return k.g < v; });
    if (hi == keys.begin()) return {keys.front().value, {}};
    if (hi == keys.end()) return {keys.back().value, {}};
    const shape_key& lo = *(hi - 1);
    const float span = hi->g - lo.g;
    const float t = (g - lo.g) / span;
    const shape slope{(hi->value.w - lo.value.w) / span, (hi->value.h - lo.value.h) / span,
                      (hi->value.flat - lo.value.flat) / span};
    return {mix(lo.value, hi->value, t), slope};
}

// The profile's points, counter-clockwise seen from ahead: the rounded
// rectangle's right edge (2 points), top face (6), left edge (2), bottom
// face (6); the ellipse's at even angles. The faces have no middle point,
// so the sections at an arrowhead's base share no point.
struct profile_point {
    float cos_t, sin_t;  // ellipse angle
    float center;        // rectangle: -1 left edge, +1 right edge, else a place on a face
    float cos_f, sin_f;  // rectangle: the edge's angle; faces: their normal
    bool face;
};

constexpr int edge_points = 2;
constexpr int face_points = 6;
static_assert(2 * (edge_points + face_points) == cartoon_profile_points);

std::array<profile_point, cartoon_profile_points> make_profile() {
    std::array<profile_point, cartoon_profile_points> p{};
    constexpr float pi = 3.14159265358979f;
    constexpr float step = 360.0f / cartoon_profile_points;
    for (int j = 0; j < cartoon_profile_points; ++j) {
        const float theta = (-1.5f * step + step * static_cast<float>(j)) * pi / 180;
        profile_point& q = p[static_cast<std::size_t>(j)];
        q.cos_t = std::cos(theta);
        q.sin_t = std::sin(theta);
        auto edge = [&](float centre, float degrees) {
            q.center = centre;
            q.cos_f = std::cos(degrees * pi / 180);
            q.sin_f = std::sin(degrees * pi / 180);
            q.face = false;
        };
        auto face = [&](float place, float normal) {
            q.center = place;
            q.cos_f = 0;
            q.sin_f = normal;
            q.face = true;
        };
        const int top = edge_points, left = top + face_points, bottom = left + edge_points;
        if (j < top) {
            edge(1, -30.0f + 60.0f * static_cast<float>(j));
        } else if (j < left) {
            face(1 - 2 * static_cast<float>(j - top) / (face_points - 1), 1);
        } else if (j < bottom) {
            edge(-1, 150.0f + 60.0f * static_cast<float>(j - left));
        } else {
            face(-1 + 2 * static_cast<float>(j - bottom) / (face_points - 1), -1);
        }
    }
    return p;
}
const std::array<profile_point, cartoon_profile_points> profile = make_profile();

// A point of the cross-section and its normal, in the frame's (side,
// binormal) coordinates.
struct section_point {
    float u, v, nu, nv;
};
section_point section(const shape& s, const profile_point& p) {
    const float c = std::max(s.w - s.h, 0.0f);
    // Ellipse.
    const float eu = s.w * p.cos_t, ev = s.h * p.sin_t;
    float enu = s.h * p.cos_t, env = s.w * p.sin_t;
    const float el = std::sqrt(enu * enu + env * env);
    if (el > 0) {
        enu /= el;
        env /= el;
    } else {
        enu = p.cos_t;
        env = p.sin_t;
    }
    // Rounded rectangle.
    const float ru = c * p.center + (p.face ? 0 : s.h * p.cos_f), rv = s.h * p.sin_f;
    const float t = s.flat;
    return {eu + (ru - eu) * t, ev + (rv - ev) * t, enu + (p.cos_f - enu) * t, env + (p.sin_f - env) * t};
}

struct frame {
    vec3 at, t, s, b;
    float speed = 0;  // |dC/dg|
    float bend = 0;   // the curvature towards s (1/A): a ribbon folds where its half width exceeds 1/bend
};

// One run of joined residues: the curve through their atoms (uniform
// Catmull-Rom, ends extrapolated) and the shapes along it.
class run_curve {
public:
    run_curve(const std::vector<trace_residue>& trace, std::size_t first, std::size_t count,
              const cartoon_parameters& p)
        : trace_(trace), first_(first), count_(count) {
        // A residue alone gets a stem along its N to C direction.
        if (count == 1) {
            const trace_residue& r = trace[first];
            vec3 along = r.along;
            const float l = length(along);
            along = l > 1e-4f ? along * (1.9f / l) : vec3{1.9f, 0, 0};
            points_ = {r.at - along, r.at, r.at + along};
            sides_ = {r.side, r.side, r.side};
            offset_ = 1;
        } else {
            for (std::size_t k = 0; k < count; ++k) {
                points_.push_back(trace[first + k].at);
                sides_.push_back(trace[first + k].side);
            }
        }
        // Flips removed: each C=O direction turned to agree with the last
        // one known before it.
        const vec3* known = nullptr;
        for (vec3& side : sides_) {
            if (dot(side, side) == 0) continue;
            if (known != nullptr && dot(side, *known) < 0) side = side * -1.0f;
            known = &side;
        }

        const shape coil{p.coil_radius, p.coil_radius, 0};
        const shape helix{p.helix_width / 2, p.helix_thickness / 2, 1};
        const shape strand{p.strand_width / 2, p.strand_thickness / 2, 1};
        const shape arrow{p.arrow_width / 2, p.strand_thickness / 2, 1};
        const shape nucleic{p.nucleic_radius, p.nucleic_radius, 0};
        for (std::size_t k = 0; k < count; ++k) {
            const trace_kind kind = trace[first + k].kind;
            const float g = residue_g(k);
            if (kind == trace_kind::strand && count > 1 &&
                (k + 1 == count || trace[first + k + 1].kind != trace_kind::strand)) {
                const float base = start_of(k), tip = end_of(k);
                keys_.push_back({base, strand});
                keys_.push_back({base, arrow});
                keys_.push_back({tip, coil});
                continue;
            }
            keys_.push_back({g, kind == trace_kind::helix    ? helix
                                : kind == trace_kind::strand ? strand
                                : kind == trace_kind::nucleic ? nucleic
                                                               : coil});
        }
    }

    float residue_g(std::size_t k) const { return static_cast<float>(k + offset_); }
    // A residue's share of the curve: halfway to its neighbours, or to the end.
    float start_of(std::size_t k) const { return std::max(residue_g(k) - 0.5f, 0.0f); }
    float end_of(std::size_t k) const {
        return std::min(residue_g(k) + 0.5f, static_cast<float>(points_.size() - 1));
    }
    std::uint32_t atom_of(std::size_t k) const { return trace_[first_ + k].atom; }
    std::size_t count() const { return count_; }
    const std::vector<shape_key>& keys() const { return keys_; }

    // The frame at g: the tangent, the ribbon's side (the peptide's C=O
    // direction at right angles to the tangent) and the binormal. `before`
    // keeps the frame turning smoothly where the input says nothing.
    frame frame_at(float g, const frame* before) const {
        const std::size_t last = points_.size() - 1;
        const std::size_t i = std::min(static_cast<std::size_t>(std::max(g, 0.0f)), last - 1);
        const float u = std::clamp(g - static_cast<float>(i), 0.0f, 1.0f);
        const vec3& p1 = points_[i];
        const vec3& p2 = points_[i + 1];
        const vec3 p0 = i > 0 ? points_[i - 1] : p1 * 2.0f - p2;
        const vec3 p3 = i + 2 <= last ? points_[i + 2] : p2 * 2.0f - p1;
        const vec3 a = p1 * 2.0f, b = p2 - p0, c = p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3,
                   d = p1 * 3.0f - p0 - p2 * 3.0f + p3;
        frame f;
        f.at = (a + b * u + c * (u * u) + d * (u * u * u)) * 0.5f;
        const vec3 derivative = (b + c * (2 * u) + d * (3 * u * u)) * 0.5f;
        f.speed = length(derivative);
        if (f.speed > 1e-5f) {
            f.t = derivative * (1 / f.speed);
        } else if (before != nullptr) {
            f.t = before->t;
        } else {
            const vec3 chord = p2 - p1;
            const float l = length(chord);
            f.t = l > 1e-5f ? chord * (1 / l) : vec3{1, 0, 0};
        }
        vec3 side = sides_[i] + (sides_[i + 1] - sides_[i]) * u;
        side = side - f.t * dot(side, f.t);
        float l = length(side);
        if (l < 1e-3f && before != nullptr) {
            side = before->s - f.t * dot(before->s, f.t);
            l = length(side);
        }
        f.s = l > 1e-3f ? side * (1 / l) : perpendicular(f.t);
        if (before != nullptr && dot(f.s, before->s) < 0) f.s = f.s * -1.0f;
        f.b = cross(f.t, f.s);
        if (f.speed > 1e-5f) {
            const vec3 second = c + d * (3 * u);  // half of d2C/dg2
            f.bend = 2 * dot(second, f.s) / (f.speed * f.speed);
        }
        return f;
    }

private:
    const std::vector<trace_residue>& trace_;
    std::size_t first_, count_;
    std::size_t offset_ = 0;
    std::vector<vec3> points_, sides_;
    std::vector<shape_key> keys_;
};

// One ring of the mesh.
struct station {
    float g;
    shape_sample shape;
    bool back_normals;  // a face across the curve (an arrowhead's base)
    bool connect;       // joined to the ring before
    std::uint32_t owner, other;
    float blend;
};

// A ring's cross-section: its points with unit normals and, where the
// shape changes along the curve, how they move per unit of g. Consecutive
// rings mostly share one.
struct ring_section {
    std::array<section_point, cartoon_profile_points> points;
    std::array<std::array<float, 2>, cartoon_profile_points> growth;
    bool grows = false;
    shape value, slope;
};

void make_section(ring_section& r, const shape_sample& s) {
    r.value = s.value;
    r.slope = s.slope;
    r.grows = !(s.slope == shape{});
    const shape ahead{s.value.w + s.slope.w, s.value.h + s.slope.h, s.value.flat + s.slope.flat};
    for (std::size_t j = 0; j < cartoon_profile_points; ++j) {
        section_point q = section(s.value, profile[j]);
        const float l = std::sqrt(q.nu * q.nu + q.nv * q.nv);
        if (l > 1e-12f) {
            q.nu /= l;
            q.nv /= l;
        } else {
            q.nu = profile[j].cos_t;
            q.nv = profile[j].sin_t;
        }
        r.points[j] = q;
        r.growth[j] = {0, 0};
        if (r.grows) {
            const section_point a = section(ahead, profile[j]);
            r.growth[j] = {a.u - q.u, a.v - q.v};
        }
    }
}

class mesh_writer {
public:
    explicit mesh_writer(triangle_mesh& mesh) : mesh_(mesh) {}

    std::uint32_t vertex(const vec3& at, const vec3& normal, const station& s) {
        mesh_.positions.push_back(at);
        mesh_.normals.push_back(normal);
        mesh_.atoms.push_back({s.owner, s.other});
        mesh_.blend.push_back(s.blend);
        return static_cast<std::uint32_t>(mesh_.positions.size() - 1);
    }

    // A ring's vertices; returns the first.
    std::uint32_t ring(const frame& f, const station& s) {
        if (!cached_ || !(s.shape.value == section_.value) || !(s.shape.slope == section_.slope)) {
            make_section(section_, s.shape);
            cached_ = true;
        }
        const std::uint32_t first = static_cast<std::uint32_t>(mesh_.positions.size());
        // Where the curve bends within the ribbon's plane, its inner half is
        // drawn in, short of the centre of the bend, without folding: points
        // beyond half the way there are pressed (and stay in their order).
        const float reach = std::fabs(f.bend) > 1e-6f ? 0.8f / std::fabs(f.bend) : 1e30f;
        const float soft = reach / 2;
        const vec3 back = f.t * -1.0f;
        // Where the section grows or shrinks along the curve the surface
        // leans: the normal tilts by the growth per length.
        const bool lean = section_.grows && !s.back_normals && f.speed > 1e-5f;
        for (std::size_t j = 0; j < cartoon_profile_points; ++j) {
            const section_point& q = section_.points[j];
            float u = q.u;
            if (u * f.bend > 0 && std::fabs(u) > soft) u = std::copysign(soft + soft * std::tanh((std::fabs(u) - soft) / soft), u);
            const vec3 at = f.at + f.s * u + f.b * q.v;
            if (s.back_normals) {
                vertex(at, back, s);
                continue;
            }
            vec3 normal = f.s * q.nu + f.b * q.nv;
            if (lean) {
                normal = normal - f.t * ((q.nu * section_.growth[j][0] + q.nv * section_.growth[j][1]) / f.speed);
                normal = normal * (1 / length(normal));
            }
            vertex(at, normal, s);
        }
        return first;
    }

    // Quads between two rings, outward when the second lies ahead.
    void band(std::uint32_t behind, std::uint32_t ahead) {
        auto& out = mesh_.indices;
        for (std::uint32_t j = 0; j < cartoon_profile_points; ++j) {
            const std::uint32_t k = j + 1 == cartoon_profile_points ? 0 : j + 1;
            out.push_back(behind + j);
            out.push_back(behind + k);
            out.push_back(ahead + j);
            out.push_back(behind + k);
            out.push_back(ahead + k);
            out.push_back(ahead + j);
        }
    }

    // A disc over the ring at `f`, facing back (start) or ahead (end).
    void cap(const frame& f, const station& s, bool start) {
        station flat = s;
        flat.back_normals = true;
        const std::uint32_t first = ring(f, flat);
        const vec3 normal = start ? f.t * -1.0f : f.t;
        for (std::uint32_t j = 0; j < cartoon_profile_points; ++j) mesh_.normals[first + j] = normal;
        const std::uint32_t centre = vertex(f.at, normal, s);
        for (std::uint32_t j = 0; j < cartoon_profile_points; ++j) {
            const std::uint32_t k = (j + 1) % cartoon_profile_points;
            mesh_.indices.insert(mesh_.indices.end(), {centre, first + (start ? k : j), first + (start ? j : k)});
        }
    }

private:
    triangle_mesh& mesh_;
    ring_section section_;
    bool cached_ = false;
};

// The drawn residues [from, to) of a run as one closed piece.
void write_piece(const run_curve& run, std::size_t from, std::size_t to, int samples, std::vector<station>& stations,
                 mesh_writer& out) {
    stations.clear();
    const int half = std::max(samples / 2, 1);
    const auto& keys = run.keys();
    for (std::size_t k = from; k < to; ++k) {
        const float g = run.residue_g(k), a = run.start_of(k), b = run.end_of(k);
        const std::uint32_t owner = run.atom_of(k);
        const std::uint32_t before = k > 0 ? run.atom_of(k - 1) : owner;
        const std::uint32_t after = k + 1 < run.count() ? run.atom_of(k + 1) : owner;
        auto add = [&](float at, bool from_right, bool back, bool connect) {
            const std::uint32_t other = at < g ? before : at > g ? after : owner;
            stations.push_back({at, shape_at(keys, at, from_right), back, connect, owner, other, std::fabs(at - g)});
        };
        const bool first = k == from;
        const shape_sample left = shape_at(keys, a, false), right = shape_at(keys, a, true);
        if (!(left.value == right.value)) {
            // An arrowhead's base: a face across the curve joins the two
            // sections (the cap does at a piece's start).
            if (!first) {
                add(a, false, true, false);
                add(a, true, true, true);
            }
            add(a, true, false, false);
        } else {
            add(a, false, false, false);
        }
        if (a < g)
            for (int j = 1; j <= half; ++j) add(a + (g - a) * static_cast<float>(j) / static_cast<float>(half), true, false, true);
        if (b > g)
            for (int j = 1; j <= half; ++j)
                add(g + (b - g) * static_cast<float>(j) / static_cast<float>(half), j < half, false, true);
    }

    frame current{};
    bool have_frame = false;
    float frame_g = 0;
    std::uint32_t previous_ring = 0;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const station& s = stations[i];
        if (!have_frame || s.g != frame_g) {
            current = run.frame_at(s.g, have_frame ? &current : nullptr);
            have_frame = true;
            frame_g = s.g;
        }
        if (i == 0) out.cap(current, s, true);
        const std::uint32_t ring = out.ring(current, s);
        if (s.connect && i > 0) out.band(previous_ring, ring);
        previous_ring = ring;
        if (i + 1 == stations.size()) out.cap(current, s, false);
    }
}

// A large mesh is written once, front to back: huge pages spare the
// system most of its page faults (where it offers them on request).
template <typename T>
void advise_huge_pages(std::vector<T>& v) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (begin + v.capacity() * sizeof(T)) & ~(huge - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)v;
#endif
}

}  // namespace

triangle_mesh build_cartoon(const std::map<std::uint32_t, atom>& atoms,
                            const std::vector<backbone_residue>& secondary_structure, const std::vector<bool>& drawn,
                            const cartoon_parameters& parameters) {
    triangle_mesh mesh;
    const std::vector<trace_residue> trace = trace_of(atoms, secondary_structure, drawn);
    const int samples = std::max(parameters.samples_per_residue, 2);
    std::size_t drawn_count = 0;
    for (const trace_residue& r : trace) drawn_count += r.drawn;
    // Rings per residue: the samples, a seam and now and then a base or a cap.
    const std::size_t rings = drawn_count * static_cast<std::size_t>(samples + 2);
    mesh.positions.reserve(rings * cartoon_profile_points);
    mesh.normals.reserve(rings * cartoon_profile_points);
    mesh.atoms.reserve(rings * cartoon_profile_points);
    mesh.blend.reserve(rings * cartoon_profile_points);
    mesh.indices.reserve(drawn_count * static_cast<std::size_t>(samples) * cartoon_profile_points * 6);
    advise_huge_pages(mesh.positions);
    advise_huge_pages(mesh.normals);
    advise_huge_pages(mesh.atoms);
    advise_huge_pages(mesh.blend);
    advise_huge_pages(mesh.indices);

    mesh_writer out(mesh);
    std::vector<station> stations;
    for (std::size_t first = 0; first < trace.size();) {
        std::size_t end = first + 1;
        while (end < trace.size() && joined(trace[end - 1], trace[end])) ++end;
        bool any = false;
        for (std::size_t k = first; k < end && !any; ++k) any = trace[k].drawn;
        if (any) {
            const run_curve run(trace, first, end - first, parameters);
            for (std::size_t k = 0; k < run.count();) {
                if (!trace[first + k].drawn) {
                    ++k;
                    continue;
                }
                std::size_t stop = k + 1;
                while (stop < run.count() && trace[first + stop].drawn) ++stop;
                write_piece(run, k, stop, samples, stations, out);
                k = stop;
            }
        }
        first = end;
    }
    return mesh;
}

}  // namespace kesp
