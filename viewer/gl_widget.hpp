#pragma once
// The OpenGL view: owns the shader library and the renderer of the molecule
// on screen, loads molecules from text streams and turns mouse drags into
// the camera rotation.

#include "glload/gl_entry_points.hpp"  // epoxy before any Qt OpenGL header

#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "molecule/molecule.hpp"
#include "render/render_parameters.hpp"
#include "math/math.hpp"

namespace kesp {

class molecule_renderer;
class shader_library;

// What a molecule is loaded with: its PDB text and the render parameters.
struct view_settings {
    std::istream& input;
    render_parameters parameters;
};

// OpenGL 3.3 core profile with 4 samples.
QSurfaceFormat view_format();

// Empty when the context will do; otherwise the line to print. loader_result
// is what init_gl_entry_points returned, version is epoxy_gl_version()
// (major * 10 + minor).
std::string gl_version_shortfall(int loader_result, int version);

class gl_widget : public QOpenGLWidget {
    Q_OBJECT

public:
    gl_widget(QWidget* parent, const QSurfaceFormat& format, const std::string& file_name);
    ~gl_widget() override;

    // Null until a molecule has loaded. For tools and tests: GL calls on it
    // need the context current.
    molecule_renderer* get_renderer() const { return renderer.get(); }

    // Parses and installs a molecule; on any failure the previous one stays.
    void load_molecule(view_settings settings);
    // load_molecule, then a repaint.
    void open_molecule(view_settings settings);
    // New parameters for the molecule on screen, doing only the work they
    // need, then a repaint. Without a molecule nothing happens: the next
    // load brings its own.
    void set_parameters(const render_parameters& parameters);

    const quaternion& get_rotation() const { return rotation; }
    bool is_dragging() const { return dragging; }
    // Frames painted so far.
    unsigned get_frames_drawn() const { return frames_drawn; }
    // Edge of the ambient-occlusion atlas for the loads that follow.
    void set_atlas_size(std::uint32_t texels) { atlas_size = texels; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    // A molecule waiting for a GL context: kept across a context change, or
    // loaded before the first one existed.
    struct kept_view {
        molecule mol;
        render_parameters parameters;
    };

    void install(molecule mol, const render_parameters& parameters);
    void release_gl();
    std::optional<vec3> eye_point(const QMouseEvent& event) const;
    // Size in device pixels; the last non-empty one while the widget is empty.
    void update_pixel_size();

    // The library is declared first so that the renderer, which borrows it,
    // goes first.
    std::unique_ptr<shader_library> shaders;
    std::unique_ptr<molecule_renderer> renderer;
    bool dragging = false;
    quaternion rotation;
    quaternion drag_rotation;
    quaternion start_rotation;
    vec3 drag_start;
    vec3 drag_current;
    std::string file_name;

    bool start_file_read = false;
    std::optional<kept_view> kept;
    QMetaObject::Connection context_watch;
    std::uint32_t pixel_width = 1;
    std::uint32_t pixel_height = 1;
    std::uint32_t atlas_size = 2048;
    unsigned frames_drawn = 0;
};

}  // namespace kesp
