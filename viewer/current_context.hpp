#pragma once
// Makes a view's context current unless it already is (inside initializeGL,
// for one), and gives it back afterwards.

#include <QOpenGLContext>

namespace kesp {

template <typename View>
class current_context {
public:
    explicit current_context(View& view) : view(view), needed(QOpenGLContext::currentContext() != view.context()) {
        if (needed) view.makeCurrent();
    }
    ~current_context() {
        if (needed) view.doneCurrent();
    }
    current_context(const current_context&) = delete;
    current_context& operator=(const current_context&) = delete;

private:
    View& view;
    bool needed;
};

}  // namespace kesp
