#pragma once
// The single top-level window: the OpenGL view in the centre, File > Open
// and Quit, and the sidebar dock whose controls edit the current renderer.

#include "viewer/gl_widget.hpp"  // epoxy before any Qt header

#include <QCoreApplication>
#include <QMainWindow>
#include <QStringList>

#include <array>
#include <istream>
#include <string>

#include "render/render_parameters.hpp"

class QComboBox;
class QDoubleSpinBox;
class QListWidget;

namespace kesp {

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
    // The values the sidebar shows.
    render_parameters sidebar_parameters() const;
    // Hands the sidebar's values to the view, which repaints.
    void apply_sidebar();

    gl_widget* view = nullptr;
    // The sidebar's spin boxes in the order of number_parameters.
    std::array<QDoubleSpinBox*, number_parameters.size()> parameter_inputs{};
    QComboBox* atom_color_mode_input = nullptr;
    QListWidget* presets_list = nullptr;
};

}  // namespace kesp
