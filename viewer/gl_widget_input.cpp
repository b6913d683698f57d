// The view's input: mouse, wheel and key events become pointer_tools'
// intents, carried out on the camera, the session and the frame; and the
// questions the picture answers (which atom is where, what is selected).

#include "viewer/gl_widget.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <iostream>

#include "query/atom_label.hpp"
#include "render/molecule_renderer.hpp"
#include "viewer/current_context.hpp"
#include "viewer/view_frame.hpp"

namespace kesp {

namespace {

// Every Qt button lands on one of these four; back, forward and extra buttons all become other.
pointer_button button_of(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton: return pointer_button::left;
        case Qt::MiddleButton: return pointer_button::middle;
        case Qt::RightButton: return pointer_button::right;
        default: return pointer_button::other;
    }
}

// Any key not listed becomes view_key::other; if pointer.key gives no action for it, keyPressEvent
// hands the event on to QWidget.
view_key key_of(int key) {
    switch (key) {
        case Qt::Key_PageDown: return view_key::page_down;
        case Qt::Key_PageUp: return view_key::page_up;
        case Qt::Key_Left: return view_key::left;
        case Qt::Key_Right: return view_key::right;
        case Qt::Key_Up: return view_key::up;
        case Qt::Key_Down: return view_key::down;
        case Qt::Key_Plus: return view_key::plus;
        case Qt::Key_Equal: return view_key::equal;
        case Qt::Key_Minus: return view_key::minus;
        case Qt::Key_Escape: return view_key::escape;
        default: return view_key::other;
    }
}

}  // namespace

// Positions are in logical widget pixels, and any_modifier is set by any modifier, so Alt alone
// gives shift and control false but any_modifier true. The time stamp comes from the same clock
// that focus_on gives the camera.
pointer_event gl_widget::pointer_of(const QMouseEvent& event) const {
    pointer_event e;
    e.at = {event.position().x(), event.position().y()};
    e.button = button_of(event.button());
    e.shift = (event.modifiers() & Qt::ShiftModifier) != 0;
    e.control = (event.modifiers() & Qt::ControlModifier) != 0;
    e.any_modifier = event.modifiers() != Qt::NoModifier;
    e.ms = clock.elapsed();
    return e;
}

// A widget of zero width or height has no canvas to pick on, so presses, double-clicks and the
// wheel are only acted on when it has area and a molecule is shown.
bool gl_widget::pointer_active() const { return frame.shows_molecule() && width() > 0 && height() > 0; }

void gl_widget::mousePressEvent(QMouseEvent* event) {
    // A press cancels a pending hover lookup, so no name appears as a drag begins.
    hover_timer.stop();
    act(pointer.press(pointer_of(*event), pointer_active()));
}

void gl_widget::mouseReleaseEvent(QMouseEvent* event) { act(pointer.release(pointer_of(*event))); }

// Moves ask only whether a molecule is shown, not for a canvas with area.
void gl_widget::mouseMoveEvent(QMouseEvent* event) { act(pointer.move(pointer_of(*event), frame.shows_molecule())); }

void gl_widget::mouseDoubleClickEvent(QMouseEvent* event) {
    hover_timer.stop();
    act(pointer.double_click(pointer_of(*event), pointer_active()));
}

void gl_widget::wheelEvent(QWheelEvent* event) {
    // Only the position is filled in; button, modifiers and time keep their defaults for the
    // wheel.
    pointer_event e;
    e.at = {event->position().x(), event->position().y()};
    const pointer_intent intent = pointer.wheel(e, event->angleDelta().y(), pointer_active());
    if (intent.action == pointer_action::none) {
        // An ignored wheel event goes on to the parent widget.
        event->ignore();
        return;
    }
    act(intent);
    event->accept();
    // Taking focus lets the arrow and page keys that follow reach keyPressEvent.
    setFocus(Qt::MouseFocusReason);
}

void gl_widget::keyPressEvent(QKeyEvent* event) {
    const view_key key = key_of(event->key());
    const pointer_intent intent = pointer.key(key, session.is_open(), frame.shows_molecule());
    if (intent.action == pointer_action::none) {
        QWidget::keyPressEvent(event);
        return;
    }
    act(intent);
    event->accept();
}

void gl_widget::act(const pointer_intent& intent) {
    // The canvas's logical size, as the events see it now.
    camera.set_canvas(width(), height(), 0, 0);
    // Cases that return finish their own work; only the continuous camera moves break out and
    // reach user_frame.
    switch (intent.action) {
        case pointer_action::none: return;
        case pointer_action::hover:
            // The cursor passes over the picture: named once it rests.
            hover_point = QPointF(intent.at.x, intent.at.y);
            // Restarting the timer on every move means the name appears only once the cursor has
            // stayed still for the timer's interval.
            hover_timer.start();
            return;
        case pointer_action::turn_begin:
            // A running focus flight is stopped so it does not fight the drag, and the hover label
            // is cleared.
            camera.stop_focus();
            set_hover({});
            camera.begin_turn(intent.at);
            return;
        case pointer_action::pan_begin:
            camera.stop_focus();
            set_hover({});
            camera.begin_pan(intent.at);
            return;
        case pointer_action::turn: camera.turn_to(intent.at); break;
        case pointer_action::pan: camera.pan_to(intent.at); break;
        case pointer_action::zoom: camera.zoom_at(intent.at, intent.notches); break;
        case pointer_action::zoom_by: camera.zoom_by(intent.factor); break;
        // Each key press turns the view by the fixed arrow_turn_degrees about the axis the intent
        // gives.
        case pointer_action::turn_by: camera.turn_about(intent.axis[0], intent.axis[1], arrow_turn_degrees); break;
        case pointer_action::select:
            // A background click gives no serial, which session.click treats as clearing unless
            // `adding`; the view updates only when the selection changed.
            if (session.click(atom_at(QPointF(intent.at.x, intent.at.y)), intent.adding)) selection_updated();
            return;
        case pointer_action::focus: focus_at(QPointF(intent.at.x, intent.at.y)); return;
        case pointer_action::next_model:
            // With 3 models and model 2 shown, 3 < 3 fails and nothing happens; previous_model
            // stops the same way at 0.
            if (session.shown_model() + 1 < session.content().models.size()) show_model(session.shown_model() + 1);
            return;
        case pointer_action::previous_model:
            if (session.shown_model() > 0) show_model(session.shown_model() - 1);
            return;
        case pointer_action::clear_selection: clear_selection(); return;
        case pointer_action::context_menu: {
            const QPointF at(intent.at.x, intent.at.y);
            const std::optional<std::uint32_t> serial = atom_at(at);
            // The menu gets screen coordinates and the atom's serial, or -1 when no atom is under
            // the cursor.
            emit context_menu_requested(mapToGlobal(at.toPoint()), serial ? static_cast<qint64>(*serial) : -1);
            return;
        }
    }
    user_frame();
}

void gl_widget::enterEvent(QEnterEvent* event) {
    cursor_inside = true;
    QWidget::enterEvent(event);
}

void gl_widget::leaveEvent(QEvent* event) {
    cursor_inside = false;
    // The timer stops and the label clears, so no name appears after the cursor has gone.
    hover_timer.stop();
    set_hover({});
    QWidget::leaveEvent(event);
}

// ---- asking the picture ----

std::optional<std::uint32_t> gl_widget::pick_index(QPointF point) {
    // Returns none when nothing is shown or the canvas has no area.
    if (!frame.shows_molecule() || width() <= 0 || height() <= 0) return std::nullopt;
    // The pixel's centre, in device pixels.
    const qreal ratio = devicePixelRatioF();
    // Point (10, 20) at ratio 2 picks device pixel (21, 41).
    return frame.pick(camera, (point.x() + 0.5) * ratio, (point.y() + 0.5) * ratio);
}

std::optional<std::uint32_t> gl_widget::atom_at(QPointF point) {
    const auto index = pick_index(point);
    // The pick gives a place in the drawn order; a place beyond it means no atom, and a place
    // within it is turned into the atom's serial.
    if (!index || *index >= session.drawn_order().size()) return std::nullopt;
    return session.drawn_order().serial(*index);
}

void gl_widget::hover_pick() {
    // Nothing is named while the view is being turned or panned.
    if (!frame.shows_molecule() || pointer.is_dragging() || pointer.is_panning()) {
        set_hover({});
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const auto hit = frame.pick_fragment_at(camera, (hover_point.x() + 0.5) * ratio, (hover_point.y() + 0.5) * ratio);
    // A hit outside the drawn order names nothing.
    if (!hit || hit->index >= session.drawn_order().size()) {
        set_hover({});
        return;
    }
    const std::uint32_t serial = session.drawn_order().serial(hit->index);
    // atoms.at throws when the serial is missing from the renderer's molecule.
    const atom& a = frame.renderer()->get_molecule().atoms.at(serial);
    // The cartoon (the first mesh when there is one) names its residue.
    const bool on_cartoon = hit->mesh == 0 && cartoon_built;
    set_hover(QString::fromStdString(on_cartoon ? residue_label(a, session.several_models())
                                                : atom_label(a, serial, session.several_models())));
}

void gl_widget::set_hover(const QString& text) {
    // Only a change is emitted, so repeated clears send one signal.
    if (text == hover_text) return;
    hover_text = text;
    emit hover_changed(text);
}

void gl_widget::focus_at(QPointF point) {
    // A double-click on the background does nothing.
    if (const auto index = pick_index(point)) focus_on(*index);
}

void gl_widget::focus_on(std::uint32_t index) {
    if (!frame.shows_molecule()) return;
    const view_frame::focus_target target = frame.residue_around(index);
    // The camera flies to the residue's centre, zoomed to fit its reach at the renderer's scale,
    // timed from the widget clock before focus_timer starts.
    camera.start_focus(target.centre, view_camera::focus_zoom(target.reach, frame.renderer()->get_scale_factor()),
                       clock.elapsed());
    focus_timer.start();
    user_frame();
}

void gl_widget::clear_selection() {
    if (session.clear_selection()) selection_updated();
}

QString gl_widget::selection_copy_text() const {
    // Nothing shown gives empty text.
    if (!frame.shows_molecule()) return {};
    return QString::fromStdString(session.selection_copy_text(frame.renderer()->get_molecule()));
}

void gl_widget::selection_updated() {
    // The selection changed, so the overlay is marked for rebuilding before a frame is requested;
    // the status text is empty when no molecule is shown.
    overlay_stale = true;
    const QString text = frame.shows_molecule()
                             ? QString::fromStdString(session.selection_status(frame.renderer()->get_molecule()))
                             : QString();
    emit selection_changed(text);
    request_frame();
}

QStringList gl_widget::chains() const {
    QStringList out;
    for (const std::string& c : session.chains())
        out << QString::fromLatin1(c.data(), static_cast<qsizetype>(c.size()));
    return out;
}

}  // namespace kesp
