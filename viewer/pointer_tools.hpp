#pragma once
// The view's gestures: presses, drags, clicks, double-clicks, the wheel and
// keys, each turned into what the user means (turn, pan, zoom, hover,
// select, focus, a context menu, step models). The view carries the
// intents out. Plain C++, no Qt.

#include <cstdint>

#include "viewer/view_camera.hpp"

namespace kesp {

enum class pointer_button { left, middle, right, other };

struct pointer_event {
    canvas_point at;
    pointer_button button = pointer_button::left;
    bool shift = false;
    bool control = false;
    // Any modifier at all (Shift, Ctrl, Alt, Meta...).
    bool any_modifier = false;
    // A monotonic clock, in milliseconds.
    std::int64_t ms = 0;
};

enum class pointer_action {
    none,
    hover,            // the cursor passes over the picture at `at`
    turn_begin,       // a trackball drag starts at `at`
    turn,             // and goes on to `at`
    pan_begin,        // a drag that moves the molecule starts at `at`
    pan,              // and goes on to `at`
    select,           // a click at `at`; `adding` with Ctrl
    focus,            // a double-click at `at`
    zoom,             // `notches` about `at`
    zoom_by,          // `factor` about the centre
    turn_by,          // `axis` by arrow_turn_degrees
    next_model,
    previous_model,
    clear_selection,
    context_menu,     // a right click that did not turn: the menu for what is at `at`
};

struct pointer_intent {
    pointer_action action = pointer_action::none;
    canvas_point at;
    bool adding = false;
    float notches = 0;
    float factor = 1;
    std::array<float, 2> axis{0, 0};
};

// The keys the view acts on.
enum class view_key { page_down, page_up, left, right, up, down, plus, equal, minus, escape, other };

class pointer_tools {
public:
    // A press moved farther than `drag_distance` pixels (along x plus
    // along y) is a drag, not a click; a second press within
    // `double_click_ms` and that distance of the first is a double-click.
    void set_limits(double drag_distance, std::int64_t double_click_ms);

    // `active`: a molecule is shown on a canvas that has pixels; without
    // one nothing but a double-click's bookkeeping happens.
    pointer_intent press(const pointer_event& e, bool active);
    pointer_intent move(const pointer_event& e, bool active);
    pointer_intent release(const pointer_event& e);
    // The window system's own double-click, which stands in for the second
    // press.
    pointer_intent double_click(const pointer_event& e, bool active);
    pointer_intent wheel(const pointer_event& e, int angle_delta, bool active);
    // `has_models`: a file is open (its models may be stepped through even
    // with nothing shown).
    pointer_intent key(view_key key, bool has_models, bool active) const;

    bool is_dragging() const { return dragging; }
    bool is_panning() const { return panning; }
    // A drag or pan ends without its release (a new molecule).
    void stop() { dragging = panning = false; }

private:
    // The one place a press becomes the second of a double-click.
    pointer_intent second_press(const pointer_event& e, bool active);
    bool within_drag_distance(canvas_point a, canvas_point b) const;

    double drag_distance = 10;
    std::int64_t double_click_ms = 400;
    bool dragging = false;
    bool panning = false;
    // A press that has not moved is a click.
    canvas_point press_point;
    bool press_is_click = false;
    bool press_adds = false;
    // A right press that has not moved asks for the context menu.
    bool press_is_right_click = false;
    bool after_double_click = false;
    // The last left press without modifiers, for the next one to compare.
    bool last_press_valid = false;
    std::int64_t last_press_ms = 0;
    canvas_point last_press_point;
};

}  // namespace kesp
