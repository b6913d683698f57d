#pragma once
// Where the viewer's camera stands and how gestures move it: the rotation,
// the zoom and its limits, the pan and its limits, the point the molecule
// turns about, the trackball and the glide towards a double-clicked atom.
// Plain C++, no Qt, no GL.

#include <array>
#include <cstdint>
#include <optional>

#include "math/camera.hpp"
#include "math/math.hpp"

namespace kesp {

// ---- the trackball ----

inline constexpr vec3 trackball_centre{0.0f, 0.0f, 1.5f};

// Eye-space point on the near plane under the cursor at (px, py) of a widget
// width x height in logical pixels. An empty widget maps nothing.
std::optional<vec3> cursor_to_eye(double px, double py, int width, int height, const mat4& projection);

// Turn from the press point to the current point. The axis keeps the length
// sin(theta), so small drags start slowly; equal points give the identity.
quaternion drag_turn(const vec3& drag_start, const vec3& drag_current);

// ---- the camera ----

// One notch of the wheel, and one press of + or -.
inline constexpr float zoom_per_notch = 1.2f;
// One press of an arrow key turns the molecule this far.
inline constexpr float arrow_turn_degrees = 5;
// A double-click moves the turning point to the atom in this long.
inline constexpr int focus_move_ms = 300;

// A point of the canvas in logical pixels from its top-left corner.
struct canvas_point {
    double x = 0;
    double y = 0;
};

class view_camera {
public:
    view_camera();

    // The canvas: its size in logical pixels (what events report) and in
    // device pixels (what frames are drawn at). An empty canvas keeps the
    // last non-empty device size.
    void set_canvas(double logical_width, double logical_height, std::uint32_t pixel_width,
                    std::uint32_t pixel_height);
    bool has_canvas() const { return logical_width > 0 && logical_height > 0; }
    std::array<std::uint32_t, 2> pixels() const { return {pixel_width, pixel_height}; }
    // The scale factor of the molecule shown (1 without one): the pan's
    // limits and the turning point's image depend on it.
    void set_scale_factor(float scale_factor) { scale = scale_factor; }

    const camera_pose& pose() const { return current; }
    // Takes the pose, then keeps zoom and pan within their limits.
    void set_pose(const camera_pose& pose);
    // The start view: the start rotation, zoom 1 and no pan.
    void to_start();
    // Zoom and pan back within their limits (after the canvas or the
    // molecule changed).
    void keep_within_limits();

    // What the renderer draws with: the zoom, and the pan with the turning
    // point's offset.
    std::array<float, 2> drawn_pan() const { return renderer_pan(current, scale); }
    // The projection frames are drawn with, without the molecule's own
    // placement (see screen_projection).
    screen_projection projection() const;

    // A drag with the trackball: begun at a point, then followed. False
    // when the canvas is empty.
    bool begin_turn(canvas_point at);
    void turn_to(canvas_point at);
    // A drag that moves the molecule with the cursor.
    void begin_pan(canvas_point at);
    void pan_to(canvas_point at);
    // The wheel: `notches` of zoom (120ths of a turn over 120) about the
    // point under the cursor, which stays where it is.
    void zoom_at(canvas_point at, float notches);
    // Zoom about the canvas's centre.
    void zoom_by(float factor);
    // A turn about the view's axis (x, y), as a drag that way would give.
    void turn_about(float x, float y, float degrees);

    // The glide to a turning point `target` and `to_zoom`, over
    // focus_move_ms from `now_ms`; tick() moves it on, true while it runs.
    void start_focus(const vec3& target, float to_zoom, std::int64_t now_ms);
    bool focus_tick(std::int64_t now_ms);
    void stop_focus() { focusing = false; }
    bool is_focusing() const { return focusing; }
    // The zoom at which a residue reaching `reach` file units about the
    // atom spans about two fifths of the canvas's shorter side, never less
    // than the start zoom.
    static float focus_zoom(double reach, float scale_factor);

private:
    // The trackball's point under the cursor, as at zoom 1 without pan, so
    // a drag turns the same whatever the magnification.
    std::optional<vec3> eye_point(canvas_point at) const;

    camera_pose current;
    double logical_width = 0;
    double logical_height = 0;
    std::uint32_t pixel_width = 1;
    std::uint32_t pixel_height = 1;
    float scale = 1;
    // The drag under way.
    quaternion start_rotation;
    vec3 drag_start;
    canvas_point pan_start_cursor;
    std::array<float, 2> pan_start{0, 0};
    // The glide under way.
    bool focusing = false;
    std::int64_t focus_began = 0;
    camera_pose focus_from;
    vec3 focus_target{};
    float focus_to_zoom = 1;
};

}  // namespace kesp
