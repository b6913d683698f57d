#include "viewer/pointer_tools.hpp"

#include <cmath>

namespace kesp {

void pointer_tools::set_limits(double distance, std::int64_t interval_ms) {
    drag_distance = distance;
    double_click_ms = interval_ms;
}

bool pointer_tools::within_drag_distance(canvas_point a, canvas_point b) const {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y) <= drag_distance;
}

pointer_intent pointer_tools::second_press(const pointer_event& e, bool active) {
    last_press_valid = false;
    after_double_click = true;
    // The press and release before it have selected the atom.
    if (!active) return {};
    pointer_intent intent;
    intent.action = pointer_action::focus;
    intent.at = e.at;
    return intent;
}

pointer_intent pointer_tools::press(const pointer_event& e, bool active) {
    after_double_click = false;
    // The native window the view draws into gets presses but, on some
    // window systems, no double-click: a second left press soon after the
    // first, where it was, is one.
    if (e.button == pointer_button::left && !e.any_modifier) {
        const bool again = last_press_valid && e.ms - last_press_ms < double_click_ms &&
                           within_drag_distance(e.at, last_press_point);
        if (again && active) return second_press(e, active);
        last_press_valid = true;
        last_press_ms = e.ms;
        last_press_point = e.at;
    } else {
        last_press_valid = false;
    }
    if (!active || dragging || panning) return {};
    const bool pans = e.button == pointer_button::middle || (e.button == pointer_button::left && e.shift);
    // A left press that ends where it began selects; Ctrl adds.
    press_is_click = e.button == pointer_button::left && !pans;
    // A right press turns when dragged, and asks for the menu when not.
    press_is_right_click = e.button == pointer_button::right;
    press_adds = e.control;
    press_point = e.at;
    pointer_intent intent;
    intent.at = e.at;
    if (pans) {
        panning = true;
        intent.action = pointer_action::pan_begin;
    } else {
        dragging = true;
        intent.action = pointer_action::turn_begin;
    }
    return intent;
}

pointer_intent pointer_tools::move(const pointer_event& e, bool active) {
    if (!active) return {};
    pointer_intent intent;
    intent.at = e.at;
    if (!dragging && !panning) {
        // The cursor passes over the picture: named once it rests.
        intent.action = pointer_action::hover;
        return intent;
    }
    // A press that moved is a drag, not a click, nor the first press of a
    // double-click.
    if (!within_drag_distance(e.at, press_point)) {
        press_is_click = false;
        press_is_right_click = false;
        last_press_valid = false;
    }
    intent.action = panning ? pointer_action::pan : pointer_action::turn;
    return intent;
}

pointer_intent pointer_tools::release(const pointer_event& e) {
    const bool was_dragging = dragging;
    dragging = false;
    panning = false;
    if (after_double_click) {
        after_double_click = false;
        return {};
    }
    const bool click = was_dragging && press_is_click && e.button == pointer_button::left;
    const bool menu = was_dragging && press_is_right_click && e.button == pointer_button::right;
    press_is_click = false;
    press_is_right_click = false;
    if (!click && !menu) return {};
    pointer_intent intent;
    intent.action = menu ? pointer_action::context_menu : pointer_action::select;
    intent.at = press_point;
    intent.adding = press_adds;
    return intent;
}

pointer_intent pointer_tools::double_click(const pointer_event& e, bool active) {
    if (e.button != pointer_button::left || e.shift) return press(e, active);
    // Told already by the second press.
    if (after_double_click) return {};
    return second_press(e, active);
}

pointer_intent pointer_tools::wheel(const pointer_event& e, int angle_delta, bool active) {
    if (!active || angle_delta == 0) return {};
    pointer_intent intent;
    intent.action = pointer_action::zoom;
    intent.at = e.at;
    intent.notches = static_cast<float>(angle_delta) / 120.0f;
    return intent;
}

pointer_intent pointer_tools::key(view_key key, bool has_models, bool active) const {
    pointer_intent intent;
    // Page Down to the next model, Page Up to the one before.
    if (key == view_key::page_down || key == view_key::page_up) {
        if (has_models)
            intent.action = key == view_key::page_down ? pointer_action::next_model : pointer_action::previous_model;
        return intent;
    }
    if (!active) return intent;
    switch (key) {
        case view_key::left: intent.action = pointer_action::turn_by; intent.axis = {0, 1}; break;
        case view_key::right: intent.action = pointer_action::turn_by; intent.axis = {0, -1}; break;
        case view_key::up: intent.action = pointer_action::turn_by; intent.axis = {1, 0}; break;
        case view_key::down: intent.action = pointer_action::turn_by; intent.axis = {-1, 0}; break;
        case view_key::plus:
        case view_key::equal: intent.action = pointer_action::zoom_by; intent.factor = zoom_per_notch; break;
        case view_key::minus: intent.action = pointer_action::zoom_by; intent.factor = 1 / zoom_per_notch; break;
        case view_key::escape: intent.action = pointer_action::clear_selection; break;
        default: break;
    }
    return intent;
}

}  // namespace kesp
