#pragma once
// The native window the view draws into: a QWindow of its own with an
// OpenGL context of its own, placed in the widget layout by a window
// container. A frame goes straight to the window and is swapped; nothing
// composes it with the other widgets, which the window system shows beside
// it. Input that reaches the window is handed on to the view widget, so
// the widget's handlers see every mouse, wheel, key and drop event.

#include "glload/gl_entry_points.hpp"  // epoxy before any Qt OpenGL header

#include <QOpenGLContext>
#include <QPointer>
#include <QSurfaceFormat>
#include <QWindow>

#include <memory>

namespace kesp {

class gl_widget;

class gl_surface : public QWindow {
    Q_OBJECT

public:
    gl_surface(gl_widget& view, const QSurfaceFormat& format);
    ~gl_surface() override;

    // Null until the window first exists, and between a context that went
    // and the next one.
    QOpenGLContext* context() const { return gl_context.get(); }
    // Makes the context current on this window, creating the context (and
    // running the view's initializeGL) the first time. False while the
    // window has no native surface.
    bool make_current();
    void done_current();
    // A frame will be drawn soon; many asks before it give one frame.
    void request_frame();
    bool frame_requested() const { return frame_pending; }
    // Draws and swaps a frame now, if the window is on screen.
    void render_now();
    // Drops the context, the view releasing what it built on it first; the
    // next frame makes a new one.
    void drop_context();
    // The view is going: the context goes without telling it.
    void forget_view() { view_gone = true; }
    // The window is closing: no frame is drawn any more.
    void stop_frames() { frames_stopped = true; }

signals:
    void frame_swapped();

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Sends an input event on to the view widget; true when it was one.
    bool hand_on(QEvent* event);

    gl_widget& view;
    QSurfaceFormat requested;
    std::unique_ptr<QOpenGLContext> gl_context;
    bool frame_pending = false;
    bool view_gone = false;
    bool frames_stopped = false;
};

}  // namespace kesp
