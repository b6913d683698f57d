#include "query/measurement.hpp"

#include <cmath>
#include <cstdio>

namespace kesp {

namespace {

struct dvec {
    double x, y, z;
};

dvec of(const vec3& v) { return {v.x, v.y, v.z}; }
dvec minus(const dvec& a, const dvec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const dvec& a, const dvec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
dvec cross(const dvec& a, const dvec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const dvec& a) { return std::sqrt(dot(a, a)); }

constexpr double degrees_per_radian = 57.29577951308232;
// Coordinates carry three decimals: below a thousandth of an angstrom two
// atoms are one point, and a sine below this the three lie on a line.
constexpr double least_length = 1e-4;
constexpr double least_sine = 1e-6;

std::optional<double> angle_at(const dvec& a, const dvec& b, const dvec& c) {
    const dvec u = minus(a, b), v = minus(c, b);
    const double lu = length(u), lv = length(v);
    if (lu < least_length || lv < least_length) return std::nullopt;
    // atan2 keeps its precision near 0 and 180 degrees, where acos loses it.
    return std::atan2(length(cross(u, v)), dot(u, v)) * degrees_per_radian;
}

std::optional<double> dihedral_of(const dvec& a, const dvec& b, const dvec& c, const dvec& d) {
    const dvec b1 = minus(b, a), b2 = minus(c, b), b3 = minus(d, c);
    const double l2 = length(b2);
    if (l2 < least_length) return std::nullopt;
    const dvec n1 = cross(b1, b2), n2 = cross(b2, b3);
    const double l1 = length(b1), l3 = length(b3);
    // Each plane needs its three atoms off one line.
    if (length(n1) <= least_sine * l1 * l2 || length(n2) <= least_sine * l2 * l3) return std::nullopt;
    // Positive when the far bond turns clockwise seen from b towards c.
    return std::atan2(l2 * dot(b1, n2), dot(n1, n2)) * degrees_per_radian;
}

std::string fixed(double value, int decimals) {
    char text[64];
    // -0.0 reads as 0.0.
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0;
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

const char* name_of(measurement_kind kind) {
    switch (kind) {
        case measurement_kind::distance: return "distance";
        case measurement_kind::angle: return "angle";
        case measurement_kind::dihedral: return "dihedral";
        case measurement_kind::none: break;
    }
    return "";
}

}  // namespace

measurement measure(const std::vector<vec3>& points) {
    std::vector<dvec> p;
    for (const vec3& v : points) p.push_back(of(v));
    switch (p.size()) {
        case 2: return {measurement_kind::distance, length(minus(p[1], p[0]))};
        case 3: return {measurement_kind::angle, angle_at(p[0], p[1], p[2])};
        case 4: return {measurement_kind::dihedral, dihedral_of(p[0], p[1], p[2], p[3])};
        default: return {};
    }
}

std::string measurement_value_text(const measurement& m) {
    if (m.kind == measurement_kind::none) return {};
    if (!m.value) return "undefined";
    if (m.kind == measurement_kind::distance) return fixed(*m.value, 2) + " \u00c5";
    return fixed(*m.value, 1) + "\u00b0";
}

std::string measurement_text(const measurement& m) {
    if (m.kind == measurement_kind::none) return {};
    std::string text = std::string(name_of(m.kind)) + " " + measurement_value_text(m);
    if (m.value) return text;
    if (m.kind == measurement_kind::angle) return text + ": its atoms coincide";
    return text + ": three of its atoms lie on a line";
}

}  // namespace kesp
