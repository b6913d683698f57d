// The view's gestures without a window: which presses, moves and releases
// are clicks, drags, pans and double-clicks, and what the wheel and keys
// ask for.

#include "viewer/pointer_tools.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kesp {
namespace {

// Both are passed to set_limits in each sequence. The rows show a left move of (6, 3) from the
// press still a click and one of (6, 5) a drag. A second press 200 ms after the first, moved by
// (2, 1), counts as a double-click.
constexpr double drag_distance = 10;
constexpr std::int64_t double_click_ms = 400;

// One kind for each pointer_tools call that run makes.
enum class kind { press, move, release, double_click };

// ms defaults to 0, the button to left and the modifiers to none, so a row names only what
// differs.
struct step {
    kind what;
    double x, y;
    std::int64_t ms = 0;
    pointer_button button = pointer_button::left;
    bool shift = false;
    bool control = false;
};

// The intents a sequence gives, by action, none left out.
std::vector<pointer_action> run(const std::vector<step>& steps, bool active = true) {
    // A fresh pointer_tools for each sequence keeps press and double-click state from carrying
    // over between rows.
    pointer_tools tools;
    tools.set_limits(drag_distance, double_click_ms);
    std::vector<pointer_action> out;
    for (const step& s : steps) {
        pointer_event e;
        e.at = {s.x, s.y};
        e.button = s.button;
        e.shift = s.shift;
        e.control = s.control;
        // The test derives any_modifier from Shift and Control alone.
        e.any_modifier = s.shift || s.control;
        e.ms = s.ms;
        pointer_intent i;
        switch (s.what) {
            case kind::press: i = tools.press(e, active); break;
            case kind::move: i = tools.move(e, active); break;
            // release is the only call made without the active flag.
            case kind::release: i = tools.release(e); break;
            case kind::double_click: i = tools.double_click(e, active); break;
        }
        // Actions of none are dropped, so expected lists name only what asks for something.
        if (i.action != pointer_action::none) out.push_back(i.action);
    }
    return out;
}

using A = pointer_action;
using P = pointer_button;

TEST(pointer_tools, presses_moves_and_releases_become_clicks_drags_pans_and_double_clicks) {
    struct row {
        std::string name;
        std::vector<step> steps;
        std::vector<pointer_action> intents;
    };
    // A left or right press reports turn_begin at once, while a click shows only at its release as
    // select or context_menu. A move within the drag distance still reports turn. A second press
    // that makes a double-click reports focus instead of turn_begin, and neither its release nor a
    // following double_click call adds another action.
    const std::vector<row> rows = {
        {"a click selects", {{kind::press, 10, 10}, {kind::release, 10, 10}}, {A::turn_begin, A::select}},
        {"a jiggle within the drag distance is still a click",
         {{kind::press, 10, 10}, {kind::move, 16, 13}, {kind::release, 16, 13}},
         {A::turn_begin, A::turn, A::select}},
        {"beyond it, a drag that turns",
         {{kind::press, 10, 10}, {kind::move, 16, 15}, {kind::move, 10, 10}, {kind::release, 10, 10}},
         {A::turn_begin, A::turn, A::turn}},
        {"the middle button pans and never selects",
         {{kind::press, 10, 10, 0, P::middle}, {kind::move, 11, 10}, {kind::release, 11, 10, 0, P::middle}},
         {A::pan_begin, A::pan}},
        {"so does Shift with the left button",
         {{kind::press, 10, 10, 0, P::left, true}, {kind::release, 10, 10}},
         {A::pan_begin}},
        {"a right click asks for the menu where it was pressed",
         {{kind::press, 10, 10, 0, P::right}, {kind::release, 10, 10, 0, P::right}},
         {A::turn_begin, A::context_menu}},
        {"so does a jiggle within the drag distance",
         {{kind::press, 10, 10, 0, P::right}, {kind::move, 14, 13}, {kind::release, 14, 13, 0, P::right}},
         {A::turn_begin, A::turn, A::context_menu}},
        {"a right drag turns and asks for no menu, even back where it began",
         {{kind::press, 10, 10, 0, P::right}, {kind::move, 30, 10}, {kind::move, 10, 10},
          {kind::release, 10, 10, 0, P::right}},
         {A::turn_begin, A::turn, A::turn}},
        {"a right click with Ctrl or Shift held is a menu too",
         {{kind::press, 10, 10, 0, P::right, true, true}, {kind::release, 10, 10, 0, P::right}},
         {A::turn_begin, A::context_menu}},
        {"a left press released by another button is no menu",
         {{kind::press, 10, 10, 0, P::left}, {kind::release, 10, 10, 0, P::right}},
         {A::turn_begin}},
        {"moves without a press name what is under the cursor", {{kind::move, 5, 5}}, {A::hover}},
        {"a second press soon and near is a double-click, and its release does nothing more",
         {{kind::press, 10, 10, 0}, {kind::release, 10, 10, 50}, {kind::press, 12, 11, 200},
          {kind::release, 12, 11, 250}},
         {A::turn_begin, A::select, A::focus}},
        {"the window system's double-click after that is the same one",
         {{kind::press, 10, 10, 0}, {kind::release, 10, 10, 50}, {kind::press, 10, 10, 200},
          {kind::double_click, 10, 10, 200}, {kind::release, 10, 10, 250}},
         {A::turn_begin, A::select, A::focus}},
        {"or stands in for the second press where that comes as none",
         {{kind::press, 10, 10, 0}, {kind::release, 10, 10, 50}, {kind::double_click, 10, 10, 200},
          {kind::release, 10, 10, 250}},
         {A::turn_begin, A::select, A::focus}},
        {"too late is two clicks",
         {{kind::press, 10, 10, 0}, {kind::release, 10, 10, 50}, {kind::press, 10, 10, 500},
          {kind::release, 10, 10, 550}},
         {A::turn_begin, A::select, A::turn_begin, A::select}},
        {"too far is two clicks",
         {{kind::press, 10, 10, 0}, {kind::release, 10, 10, 50}, {kind::press, 30, 10, 200},
          {kind::release, 30, 10, 250}},
         {A::turn_begin, A::select, A::turn_begin, A::select}},
        {"a press that turned into a drag starts no double-click",
         {{kind::press, 10, 10, 0}, {kind::move, 40, 10, 20}, {kind::release, 40, 10, 50},
          {kind::press, 10, 10, 200}, {kind::release, 10, 10, 250}},
         {A::turn_begin, A::turn, A::turn_begin, A::select}},
        {"Ctrl+click adds and is no first press of a double-click",
         {{kind::press, 10, 10, 0, P::left, false, true}, {kind::release, 10, 10, 50},
          {kind::press, 10, 10, 200}, {kind::release, 10, 10, 250}},
         {A::turn_begin, A::select, A::turn_begin, A::select}},
    };
    // The row's name is printed with a failure.
    for (const row& r : rows) EXPECT_EQ(run(r.steps), r.intents) << r.name;

    // With nothing shown only the bookkeeping of double-clicks happens.
    EXPECT_TRUE(run({{kind::press, 10, 10}, {kind::move, 30, 30}, {kind::release, 30, 30}}, false).empty());
}

// The menu comes at the press point (20, 30), though the release is at (23, 31).
TEST(pointer_tools, the_menu_is_asked_for_at_the_press_point) {
    pointer_tools tools;
    tools.set_limits(drag_distance, double_click_ms);
    pointer_event press;
    press.at = {20, 30};
    press.button = P::right;
    tools.press(press, true);
    pointer_event release = press;
    release.at = {23, 31};
    const pointer_intent i = tools.release(release);
    EXPECT_EQ(i.action, A::context_menu);
    EXPECT_EQ(i.at.x, 20);
    EXPECT_EQ(i.at.y, 30);
    // Nothing shown: no press is taken, so no menu either.
    pointer_tools idle;
    idle.press(press, false);
    EXPECT_EQ(idle.release(release).action, A::none);
}

// A Ctrl click reports select with adding set, at the press point (7, 8) rather than the release
// point (9, 9).
TEST(pointer_tools, a_ctrl_click_adds_at_the_press_point) {
    pointer_tools tools;
    tools.set_limits(drag_distance, double_click_ms);
    pointer_event press;
    press.at = {7, 8};
    press.control = press.any_modifier = true;
    tools.press(press, true);
    pointer_event release = press;
    release.at = {9, 9};
    const pointer_intent i = tools.release(release);
    EXPECT_EQ(i.action, A::select);
    EXPECT_TRUE(i.adding);
    EXPECT_EQ(i.at.x, 7);
    EXPECT_EQ(i.at.y, 8);
}

TEST(pointer_tools, the_wheel_zooms_by_notches_and_keys_turn_zoom_step_and_let_go) {
    // No set_limits call is made on this object; the wheel and key calls here are checked without
    // it.
    pointer_tools tools;
    pointer_event e;
    e.at = {3, 4};
    // 240 gives 2 notches and -60 gives -0.5, so a delta of 120 makes one notch.
    EXPECT_EQ(tools.wheel(e, 240, true).notches, 2);
    EXPECT_EQ(tools.wheel(e, -60, true).notches, -0.5f);
    // A zero delta, or nothing shown, asks for no zoom.
    EXPECT_EQ(tools.wheel(e, 0, true).action, A::none);
    EXPECT_EQ(tools.wheel(e, 120, false).action, A::none);

    struct row {
        view_key key;
        bool has_models, active;
        pointer_action action;
    };
    // Page Up and Page Down step models whenever there are models, even with nothing shown. The
    // other keys act only when something is shown.
    const row rows[] = {
        {view_key::page_down, true, false, A::next_model},  // models step with nothing shown
        {view_key::page_up, true, true, A::previous_model},
        {view_key::page_down, false, false, A::none},
        {view_key::left, true, true, A::turn_by},
        {view_key::plus, true, true, A::zoom_by},
        {view_key::equal, true, true, A::zoom_by},
        {view_key::minus, true, true, A::zoom_by},
        {view_key::escape, true, true, A::clear_selection},
        {view_key::left, true, false, A::none},
        {view_key::other, true, true, A::none},
    };
    for (const row& r : rows) EXPECT_EQ(tools.key(r.key, r.has_models, r.active).action, r.action);
    // The right arrow asks for a turn whose axis has -1 as its second component.
    EXPECT_EQ(tools.key(view_key::right, true, true).axis[1], -1);
    // Minus zooms out by one notch's factor.
    EXPECT_EQ(tools.key(view_key::minus, true, true).factor, 1 / zoom_per_notch);
}

}  // namespace
}  // namespace kesp
