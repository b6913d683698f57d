#include "viewer/gl_widget.hpp"

#include <QMouseEvent>
#include <QOpenGLContext>

#include <cmath>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "molecule/default_molecule.hpp"
#include "molecule/pdb_reader.hpp"
#include "render/molecule_renderer.hpp"
#include "shaders/shader_library.hpp"
#include "math/camera.hpp"
#include "viewer/trackball.hpp"

namespace kesp {

namespace {

// Makes the widget's context current unless it already is (inside
// initializeGL, for one), and gives it back afterwards.
class current_context {
public:
    explicit current_context(gl_widget& widget)
        : widget(widget), needed(QOpenGLContext::currentContext() != widget.context()) {
        if (needed) widget.makeCurrent();
    }
    ~current_context() {
        if (needed) widget.doneCurrent();
    }
    current_context(const current_context&) = delete;
    current_context& operator=(const current_context&) = delete;

private:
    gl_widget& widget;
    bool needed;
};

}  // namespace

QSurfaceFormat view_format() {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setSamples(4);
    return format;
}

std::string gl_version_shortfall(int loader_result, int version) {
    if (loader_result == 0 && version >= 33) return {};
    return "OpenGL 3.3 core is needed; this context offers " + std::to_string(version / 10) + "." +
           std::to_string(version % 10);
}

gl_widget::gl_widget(QWidget* parent, const QSurfaceFormat& format, const std::string& file_name)
    : QOpenGLWidget(parent), rotation(initial_rotation()), file_name(file_name) {
    setFormat(format);
}

gl_widget::~gl_widget() {
    // The base class destroys the context after this body; by then nothing
    // of ours may answer its signal.
    disconnect(context_watch);
    if (renderer || shaders) {
        makeCurrent();
        renderer.reset();
        shaders.reset();
        doneCurrent();
    }
}

void gl_widget::load_molecule(view_settings settings) {
    try {
        molecule mol = read_pdb(settings.input);
        if (mol.atoms.empty()) return;
        if (!shaders) {
            // No GL context yet (or between two): build when one arrives.
            kept = kept_view{std::move(mol), settings.parameters};
            start_file_read = true;
            return;
        }
        current_context current(*this);
        install(std::move(mol), settings.parameters);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
}

void gl_widget::set_parameters(const render_parameters& parameters) {
    if (!renderer) return;
    try {
        current_context current(*this);
        renderer->set_parameters(parameters);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    update();
}

void gl_widget::open_molecule(view_settings settings) {
    load_molecule(settings);
    update();
}

void gl_widget::install(molecule mol, const render_parameters& p) {
    auto fresh = std::make_unique<molecule_renderer>(shaders.get(), std::move(mol), pixel_width, pixel_height,
                                                     atlas_size, p);
    // Only a complete renderer replaces the one on screen.
    renderer = std::move(fresh);
}

void gl_widget::release_gl() {
    if (!renderer && !shaders) return;
    makeCurrent();
    if (renderer) {
        kept = kept_view{renderer->get_molecule(), renderer->parameters()};
    }
    renderer.reset();
    shaders.reset();
    doneCurrent();
}

void gl_widget::update_pixel_size() {
    const qreal ratio = devicePixelRatioF();
    const long w = std::lround(width() * ratio);
    const long h = std::lround(height() * ratio);
    if (w > 0 && h > 0) {
        pixel_width = static_cast<std::uint32_t>(w);
        pixel_height = static_cast<std::uint32_t>(h);
    }
}

void gl_widget::initializeGL() {
    const std::string shortfall = gl_version_shortfall(init_gl_entry_points(), epoxy_gl_version());
    if (!shortfall.empty()) std::cerr << shortfall << std::endl;

    update_pixel_size();
    glViewport(0, 0, static_cast<GLsizei>(pixel_width), static_cast<GLsizei>(pixel_height));

    disconnect(context_watch);
    context_watch = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &gl_widget::release_gl,
                            Qt::DirectConnection);

    shaders = std::make_unique<shader_library>([](const std::string& message) { std::cerr << message << "\n"; });

    if (kept) {
        kept_view view = std::move(*kept);
        kept.reset();
        try {
            install(std::move(view.mol), view.parameters);
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
        }
        return;
    }
    if (start_file_read) return;
    start_file_read = true;

    // The start values, which the sidebar shows at start as well.
    const auto load_start = [&](std::istream& input) { load_molecule({input, render_parameters{}}); };
    if (file_name.empty()) {
        std::istringstream input{std::string(default_molecule_pdb)};
        load_start(input);
    } else {
        std::ifstream input(file_name);
        if (input.good()) load_start(input);
    }
}

void gl_widget::resizeGL(int, int) {
    // Qt hands over logical pixels; the framebuffer has device pixels. An
    // empty widget keeps the last projection.
    if (width() <= 0 || height() <= 0) return;
    update_pixel_size();
    glViewport(0, 0, static_cast<GLsizei>(pixel_width), static_cast<GLsizei>(pixel_height));
    if (renderer) renderer->resize(0, 0, pixel_width, pixel_height);
}

void gl_widget::paintGL() {
    glClearColor(background_color[0], background_color[1], background_color[2], background_color[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (renderer) renderer->draw(rotation);
    ++frames_drawn;
}

std::optional<vec3> gl_widget::eye_point(const QMouseEvent& event) const {
    const QPointF at = event.position();
    return cursor_to_eye(at.x(), at.y(), width(), height(), renderer->get_projection());
}

void gl_widget::mousePressEvent(QMouseEvent* event) {
    if (!renderer || dragging) return;
    const std::optional<vec3> point = eye_point(*event);
    if (!point) return;
    start_rotation = rotation;
    drag_rotation = quaternion{};
    drag_start = *point;
    dragging = true;
}

void gl_widget::mouseReleaseEvent(QMouseEvent*) {
    if (renderer && dragging) dragging = false;
}

void gl_widget::mouseMoveEvent(QMouseEvent* event) {
    if (!renderer || !dragging) return;
    const std::optional<vec3> point = eye_point(*event);
    if (!point) return;
    drag_current = *point;
    drag_rotation = drag_turn(drag_start, drag_current);
    rotation = drag_rotation * start_rotation;
    normalize(rotation);
    update();
}

}  // namespace kesp
