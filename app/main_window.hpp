#pragma once
// The single top-level window: the OpenGL view in the centre, File > Open
// and Quit, and the sidebar dock whose controls edit the current renderer.

#include "viewer/gl_widget.hpp"  // epoxy before any Qt header

#include <QCoreApplication>
#include <QMainWindow>
#include <QStringList>

#include <istream>
#include <string>

class QComboBox;
class QDoubleSpinBox;
class QListWidget;

namespace kesp {

class molecule_renderer;

class main_window : public QMainWindow {
    Q_OBJECT

public:
    // The first argument after the program's name is the file shown at start.
    explicit main_window(const QStringList& arguments = QCoreApplication::arguments());

    static std::string start_file_name(const QStringList& arguments);

    // File > Open once the file is open: loads it with the sidebar's values.
    void open_stream(std::istream& input);

private slots:
    void on_action_open_triggered();
    void on_action_quit_triggered();
    void border_width_changed(double p_new_border_width);
    void border_variance_changed(double p_new_border_variance);
    void radius_scale_changed(double p_new_radius_scale);
    void atom_color_mode_changed(int p_new_atom_color_mode_index);
    void ambient_occlusion_changed(double p_new_ambient_occlusion);
    void direct_lighting_changed(double p_new_direct_lighting);
    void shininess_changed(double p_new_shininess);
    void glossiness_changed(double p_new_glossiness);
    void flatness_changed(double p_new_flatness);
    void preset_selected();

private:
    // Runs change(renderer) with the view's context current and repaints;
    // does nothing while no molecule is loaded.
    template <class Change>
    void change_renderer(Change change);

    gl_widget* view = nullptr;
    QDoubleSpinBox* border_width_input = nullptr;
    QDoubleSpinBox* border_variance_input = nullptr;
    QDoubleSpinBox* radius_scale_input = nullptr;
    QDoubleSpinBox* ambient_occlusion_input = nullptr;
    QDoubleSpinBox* direct_lighting_input = nullptr;
    QDoubleSpinBox* shininess_input = nullptr;
    QDoubleSpinBox* glossiness_input = nullptr;
    QDoubleSpinBox* flatness_input = nullptr;
    QComboBox* atom_color_mode_input = nullptr;
    QListWidget* presets_list = nullptr;
};

}  // namespace kesp
