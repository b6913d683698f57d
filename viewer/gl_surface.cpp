/*
 * Gives the view its own native window and OpenGL context, which is created the first time the
 * context is made current and released through the view just before the platform destroys the
 * surface. Calls to request_frame collapse into one posted UpdateRequest, which render_now turns
 * into the view's paint_frame, a buffer swap and a frame_swapped signal. Input that reaches the
 * window is resent to the gl_widget, so the widget's handlers run as if the event had reached it
 * directly.
 */
#include "viewer/gl_surface.hpp"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QEnterEvent>
#include <QExposeEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlatformSurfaceEvent>
#include <QWheelEvent>

#include "viewer/gl_widget.hpp"

namespace kesp {

gl_surface::gl_surface(gl_widget& owner, const QSurfaceFormat& format) : view(owner), requested(format) {
    setSurfaceType(QWindow::OpenGLSurface);
    // The window's own buffer has one sample: the view draws into a
    // multisampled framebuffer of its own where it wants samples.
    QSurfaceFormat window = format;
    window.setSamples(0);
    setFormat(window);
    // Keys stay with the widget window, where shortcuts and the focus live.
    setFlag(Qt::WindowDoesNotAcceptFocus);
}

gl_surface::~gl_surface() { drop_context(); }

bool gl_surface::make_current() {
    if (!handle()) return false;
    const bool fresh = !gl_context;
    if (fresh) {
        gl_context = std::make_unique<QOpenGLContext>();
        gl_context->setFormat(format());
        // On failure the pointer is reset, so the next call tries to create a context again.
        if (!gl_context->create()) {
            gl_context.reset();
            return false;
        }
    }
    if (!gl_context->makeCurrent(this)) return false;
    // initializeGL runs only on the call that created the context, once it is current, so the view
    // builds its GL objects on the context they belong to.
    if (fresh) view.initializeGL();
    return true;
}

void gl_surface::done_current() {
    if (gl_context) gl_context->doneCurrent();
}

void gl_surface::drop_context() {
    if (!gl_context) return;
    // The view releases its objects while the context still exists.
    if (!view_gone) view.release_gl();
    gl_context.reset();
}

void gl_surface::request_frame() {
    // frame_pending stays set until render_now runs, so any number of requests before then post a
    // single event.
    if (frame_pending) return;
    frame_pending = true;
    // A posted request comes after the events already waiting, without the
    // delay QWindow::requestUpdate adds.
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
}

void gl_surface::render_now() {
    // Cleared before drawing, so a request made during paint_frame posts a new frame instead of
    // being swallowed.
    frame_pending = false;
    // Nothing is drawn when frames are stopped, the window is hidden, or no context can be made
    // current; the flag is already clear, so a later request posts again.
    if (frames_stopped || !isExposed() || !make_current()) return;
    view.paint_frame();
    gl_context->swapBuffers(this);
    emit frame_swapped();
}

void gl_surface::exposeEvent(QExposeEvent*) {
    // An expose draws at once instead of posting, so newly shown content does not wait behind the
    // event queue.
    if (isExposed()) render_now();
}

void gl_surface::resizeEvent(QResizeEvent*) {
    if (isExposed()) request_frame();
}

bool gl_surface::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::UpdateRequest:
            // Handled here and not passed on to QWindow::event.
            render_now();
            return true;
        case QEvent::PlatformSurface:
            // At this point the native surface still exists, so the view's release_gl can still
            // make the context current and free its objects.
            if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
                drop_context();
            break;
        default:
            if (hand_on(event)) return true;
            break;
    }
    return QWindow::event(event);
}

bool gl_surface::hand_on(QEvent* event) {
    // The window fills the view, so positions in it are positions in the view.
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // A buttonless move is dropped unless the widget tracks the mouse, as the widget
            // itself would not receive it.
            if (e->type() == QEvent::MouseMove && e->buttons() == Qt::NoButton && !view.hasMouseTracking())
                return true;
            // Gives the widget focus on a click as Qt would if it had been clicked directly, since
            // this window never takes focus.
            if (e->type() == QEvent::MouseButtonPress && (view.focusPolicy() & Qt::ClickFocus))
                view.setFocus(Qt::MouseFocusReason);
            QMouseEvent copy(e->type(), e->position(), e->scenePosition(), e->globalPosition(), e->button(),
                             e->buttons(), e->modifiers(), e->pointingDevice());
            QApplication::sendEvent(&view, &copy);
            // The copy's acceptance is passed back, so the window reports whatever the widget
            // decided.
            event->setAccepted(copy.isAccepted());
            return true;
        }
        case QEvent::Wheel: {
            auto* e = static_cast<QWheelEvent*>(event);
            QWheelEvent copy(e->position(), e->globalPosition(), e->pixelDelta(), e->angleDelta(), e->buttons(),
                             e->modifiers(), e->phase(), e->inverted(), e->source(), e->pointingDevice());
            QApplication::sendEvent(&view, &copy);
            event->setAccepted(copy.isAccepted());
            return true;
        }
        case QEvent::Enter: {
            auto* e = static_cast<QEnterEvent*>(event);
            QEnterEvent copy(e->position(), e->scenePosition(), e->globalPosition(), e->pointingDevice());
            QApplication::sendEvent(&view, &copy);
            return true;
        }
        case QEvent::Leave: {
            QEvent copy(QEvent::Leave);
            QApplication::sendEvent(&view, &copy);
            return true;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Key events carry no position, so the original is passed on as it is.
            QApplication::sendEvent(&view, event);
            return true;
        case QEvent::ContextMenu: {
            auto* e = static_cast<QContextMenuEvent*>(event);
            QContextMenuEvent copy(e->reason(), e->pos(), e->globalPos(), e->modifiers());
            QApplication::sendEvent(&view, &copy);
            event->setAccepted(copy.isAccepted());
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
            // The application passes these up to the widget that takes drops.
            QApplication::sendEvent(&view, event);
            return true;
        default:
            return false;
    }
}

}  // namespace kesp
