#pragma once
// The sidebar's wiring: its form (render parameters, colour mode, style,
// presets, model) filled from the parameter tables, each control reporting
// to a slot of its own, and the values it shows as one parameter set.

#include <QObject>

#include <array>
#include <cstdint>
#include <vector>

#include "render/render_parameters.hpp"

class QComboBox;
class QDoubleSpinBox;
class QListWidget;
class QListWidgetItem;
class QSpinBox;
class QWidget;

namespace kesp {

class sidebar : public QObject {
    Q_OBJECT

public:
    // Builds the form on `contents` (the dock's widget).
    explicit sidebar(QWidget* contents);

    // The values the sidebar shows, over `base` for what it does not show.
    render_parameters parameters(const render_parameters& base = {}) const;
    // Shows values set elsewhere (a command) without reporting them.
    void show_parameters(const render_parameters& p);
    // The model box: the file's model numbers (in file order) with the one
    // shown; enabled for several. Reports only what the user does.
    void show_models(const std::vector<std::int32_t>& numbers, std::int32_t shown);
    void show_model(std::int32_t number);

signals:
    // A control changed: parameters() holds the new values.
    void parameters_changed();
    // The user asked for the model numbered `number`.
    void model_chosen(int number);

private slots:
    void border_width_changed(double p_new_border_width);
    void border_variance_changed(double p_new_border_variance);
    void radius_scale_changed(double p_new_radius_scale);
    void atom_color_mode_changed(int p_new_atom_color_mode_index);
    void style_changed(int p_new_style_index);
    void ambient_occlusion_changed(double p_new_ambient_occlusion);
    void direct_lighting_changed(double p_new_direct_lighting);
    void shininess_changed(double p_new_shininess);
    void glossiness_changed(double p_new_glossiness);
    void flatness_changed(double p_new_flatness);
    void preset_selected();
    void preset_clicked(QListWidgetItem* item);
    void model_changed(int p_new_model_number);

private:
    void apply_preset(int index);

    // The spin boxes in the order of number_parameters.
    std::array<QDoubleSpinBox*, number_parameters.size()> parameter_inputs{};
    QComboBox* atom_color_mode_input = nullptr;
    QComboBox* style_input = nullptr;
    QListWidget* presets_list = nullptr;
    QSpinBox* model_input = nullptr;
};

}  // namespace kesp
