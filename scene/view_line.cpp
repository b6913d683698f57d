/*
 * Carries a camera pose, kept relative to the frame of the drawn atoms, to and from ten numbers
 * based on the model's whole frame and file coordinates. view_of moves the pose into the whole
 * frame and shifts its centre by that frame's centre; pose_of checks the numbers and undoes both
 * steps. view_line writes the numbers and parse_view_line reads them back, so parse_view_line
 * followed by pose_of inverts view_line.
 */
#include "scene/view_line.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kesp {

namespace {

bool same_frame(const molecule_frame& a, const molecule_frame& b) {
    return a.centre.x == b.centre.x && a.centre.y == b.centre.y && a.centre.z == b.centre.z &&
           a.scale_factor == b.scale_factor;
}

// The same picture seen from another frame: exactly the pose where the
// frames are one.
camera_pose moved(const camera_pose& pose, const molecule_frame& from, const molecule_frame& to) {
    // Identical frames return the pose untouched, so same_picture rounds nothing.
    if (same_frame(from, to)) return pose;
    return same_picture(pose, from.centre, from.scale_factor, to.centre, to.scale_factor);
}

}  // namespace

view_numbers view_of(const camera_pose& pose, const molecule_frame& drawn, const molecule_frame& whole) {
    const camera_pose p = moved(pose, drawn, whole);
    // Example: pose centre (1, 0, 0) with whole centre (10, 20, 30) gives (11, 20, 30).
    const vec3 t{p.centre.x + whole.centre.x, p.centre.y + whole.centre.y, p.centre.z + whole.centre.z};
    return {p.rotation.w, p.rotation.x, p.rotation.y, p.rotation.z, p.zoom, p.pan[0], p.pan[1], t.x, t.y, t.z};
}

std::string view_line(const camera_pose& pose, const molecule_frame& drawn, const molecule_frame& whole) {
    std::string line;
    for (const double v : view_of(pose, drawn, whole)) {
        char number[32];
        // Nine significant digits read back as the same float.
        std::snprintf(number, sizeof number, "%.9g", v);
        if (!line.empty()) line += ' ';
        line += number;
    }
    return line;
}

camera_pose pose_of(const view_numbers& n, const molecule_frame& drawn, const molecule_frame& whole) {
    for (const double v : n)
        if (!std::isfinite(v) || std::abs(v) > 3.0e38) throw std::invalid_argument("a view's numbers must be finite");
    camera_pose p;
    p.rotation = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]),
                  static_cast<float>(n[3])};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] + n[3] * n[3]);
    if (!(length > 1e-6)) throw std::invalid_argument("a view's rotation must not be zero");
    // A line written by a view is a unit quaternion to the last bit; one
    // typed by hand is scaled to unit length.
    if (std::abs(length - 1) > 1e-6) normalize(p.rotation);
    p.zoom = static_cast<float>(n[4]);
    if (!(p.zoom >= minimum_zoom && p.zoom <= maximum_zoom))
        throw std::invalid_argument("a view's zoom must lie between " + std::to_string(minimum_zoom) + " and " +
                                    std::to_string(maximum_zoom));
    p.pan = {static_cast<float>(n[5]), static_cast<float>(n[6])};
    // Undoes the shift made in view_of; moved then takes the pose from the whole frame to the
    // drawn one.
    p.centre = {static_cast<float>(n[7]) - whole.centre.x, static_cast<float>(n[8]) - whole.centre.y,
                static_cast<float>(n[9]) - whole.centre.z};
    return moved(p, whole, drawn);
}

view_numbers parse_view_line(std::string_view text) {
    view_numbers n{};
    std::size_t count = 0;
    std::string s(text);
    // Commas become blanks, so "1,0,0" reads as "1 0 0".
    for (char& c : s)
        if (c == ',') c = ' ';
    const char* at = s.c_str();
    while (true) {
        while (*at == ' ' || *at == '\t') ++at;
        if (*at == '\0') break;
        char* end = nullptr;
        const double v = std::strtod(at, &end);
        // A number must end at a blank or at the end: "1.5x" is an error, not 1.5.
        if (end == at || (*end != '\0' && *end != ' ' && *end != '\t'))
            throw std::invalid_argument("a view is ten numbers: w x y z zoom pan-x pan-y x y z");
        // Thrown on reading an eleventh number.
        if (count == n.size()) throw std::invalid_argument("a view is ten numbers, not more");
        n[count++] = v;
        at = end;
    }
    if (count != n.size())
        throw std::invalid_argument("a view is ten numbers (" + std::to_string(count) +
                                    " given): w x y z zoom pan-x pan-y x y z");
    return n;
}

}  // namespace kesp
