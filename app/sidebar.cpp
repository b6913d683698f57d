/*
 * Wires the sidebar form to the viewer. Its combo boxes are filled from the color_modes and styles
 * tables, and each control's change reaches its own slot, which emits parameters_changed.
 * parameters() reads every control back into a render_parameters. show_parameters, show_models and
 * show_model set values under QSignalBlocker, so values set from code are never reported. A preset
 * is applied by setting the spin boxes, which then report through their usual slots.
 */
#include "app/sidebar.hpp"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QListWidgetItem>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

#include "app/forms.hpp"

namespace kesp {

namespace {

// Passes the view's size, so the text needs no terminating zero.
QString text_of(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

sidebar::sidebar(QWidget* contents) : QObject(contents) {
    sidebar_form form;
    form.setup(contents);

    for (const color_mode_description& m : color_modes)
        form.atom_color_mode_input->addItem(text_of(m.label), static_cast<int>(m.mode));
    for (const style_description& d : styles) form.style_input->addItem(text_of(d.label), static_cast<int>(d.value));

    // Connected after the form has set its values, so construction runs no slot.
    connect(form.border_width_input, &QDoubleSpinBox::valueChanged, this, &sidebar::border_width_changed);
    connect(form.border_variance_input, &QDoubleSpinBox::valueChanged, this, &sidebar::border_variance_changed);
    connect(form.radius_scale_input, &QDoubleSpinBox::valueChanged, this, &sidebar::radius_scale_changed);
    // activated: only the user's choice, not an index set from code.
    connect(form.atom_color_mode_input, &QComboBox::activated, this, &sidebar::atom_color_mode_changed);
    connect(form.style_input, &QComboBox::activated, this, &sidebar::style_changed);
    connect(form.ambient_occlusion_input, &QDoubleSpinBox::valueChanged, this, &sidebar::ambient_occlusion_changed);
    connect(form.direct_lighting_input, &QDoubleSpinBox::valueChanged, this, &sidebar::direct_lighting_changed);
    connect(form.shininess_input, &QDoubleSpinBox::valueChanged, this, &sidebar::shininess_changed);
    connect(form.glossiness_input, &QDoubleSpinBox::valueChanged, this, &sidebar::glossiness_changed);
    connect(form.flatness_input, &QDoubleSpinBox::valueChanged, this, &sidebar::flatness_changed);
    connect(form.presets_list, &QListWidget::itemSelectionChanged, this, &sidebar::preset_selected);
    // A click applies the preset even when it is already selected.
    connect(form.presets_list, &QListWidget::itemClicked, this, &sidebar::preset_clicked);
    connect(form.model_input, &QSpinBox::valueChanged, this, &sidebar::model_changed);

    // The form is a local object, so its widget pointers are copied into members for later use.
    parameter_inputs = form.parameter_inputs;
    atom_color_mode_input = form.atom_color_mode_input;
    style_input = form.style_input;
    presets_list = form.presets_list;
    model_input = form.model_input;

    for (std::size_t i = 0; i < presets.size(); ++i) {
        auto* item = new QListWidgetItem(text_of(presets[i].name), presets_list);
        // The item's data is its index into presets, and apply_preset checks that index before
        // using it.
        item->setData(Qt::UserRole, static_cast<int>(i));
    }
}

render_parameters sidebar::parameters(const render_parameters& base) const {
    render_parameters p = base;
    // Each spin box writes to the field named by the matching number_parameters entry, through a
    // member pointer; fields not in the table keep the values from base.
    for (std::size_t i = 0; i < number_parameters.size(); ++i)
        p.*number_parameters[i].field = static_cast<float>(parameter_inputs[i]->value());
    p.color_mode = static_cast<color_mode>(atom_color_mode_input->currentData(Qt::UserRole).toInt());
    p.style = static_cast<kesp::style>(style_input->currentData(Qt::UserRole).toInt());
    return p;
}

void sidebar::show_parameters(const render_parameters& p) {
    for (std::size_t i = 0; i < number_parameters.size(); ++i) {
        const QSignalBlocker quiet(parameter_inputs[i]);
        parameter_inputs[i]->setValue(p.*number_parameters[i].field);
    }
    const QSignalBlocker quiet_colours(atom_color_mode_input);
    // findData gives -1 for a value not listed, which leaves the combo box with no current item.
    atom_color_mode_input->setCurrentIndex(atom_color_mode_input->findData(static_cast<int>(p.color_mode)));
    const QSignalBlocker quiet_style(style_input);
    style_input->setCurrentIndex(style_input->findData(static_cast<int>(p.style)));
}

void sidebar::show_models(const std::vector<std::int32_t>& numbers, std::int32_t shown) {
    // The file's model numbers set the box's range; the box reports only
    // what the user does.
    const QSignalBlocker quiet(model_input);
    // Starting from shown keeps it inside the range even when numbers lacks it; for example,
    // numbers {1, 5, 3} with shown 3 give a range of 1 to 5, and an empty list gives just shown.
    std::int32_t lowest = shown, highest = shown;
    for (const std::int32_t n : numbers) {
        lowest = std::min(lowest, n);
        highest = std::max(highest, n);
    }
    model_input->setRange(lowest, highest);
    model_input->setValue(shown);
    // A single model leaves nothing to choose, so the box is disabled.
    model_input->setEnabled(numbers.size() > 1);
}

void sidebar::show_model(std::int32_t number) {
    const QSignalBlocker quiet(model_input);
    model_input->setValue(number);
}

// Every control reports to its own slot; each hands over the whole sidebar,
// and the view works out what changed.
void sidebar::border_width_changed(double) { emit parameters_changed(); }
void sidebar::border_variance_changed(double) { emit parameters_changed(); }
void sidebar::radius_scale_changed(double) { emit parameters_changed(); }
void sidebar::atom_color_mode_changed(int) { emit parameters_changed(); }
void sidebar::style_changed(int) { emit parameters_changed(); }
void sidebar::ambient_occlusion_changed(double) { emit parameters_changed(); }
void sidebar::direct_lighting_changed(double) { emit parameters_changed(); }
void sidebar::shininess_changed(double) { emit parameters_changed(); }
void sidebar::glossiness_changed(double) { emit parameters_changed(); }
void sidebar::flatness_changed(double) { emit parameters_changed(); }
void sidebar::model_changed(int p_new_model_number) { emit model_chosen(p_new_model_number); }

void sidebar::preset_selected() {
    const QList<QListWidgetItem*> selected = presets_list->selectedItems();
    // The selection can be empty, for example after it is cleared, and then nothing is applied.
    if (selected.isEmpty()) return;
    apply_preset(selected.first()->data(Qt::UserRole).toInt());
}

void sidebar::preset_clicked(QListWidgetItem* item) {
    // A click on a new item also changes the selection, so the preset may be applied twice; the
    // second time, every box is already at its value.
    if (item) apply_preset(item->data(Qt::UserRole).toInt());
}

void sidebar::apply_preset(int index) {
    // An index outside presets applies nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= presets.size()) return;
    // Each box reports its own change, so these reach the view one by one;
    // a box already at its value stays quiet.
    for (const preset_value& v : presets[static_cast<std::size_t>(index)].values) {
        // Finds the spin box for a preset value by comparing member pointers with
        // number_parameters; a value whose field has no box is skipped.
        for (std::size_t i = 0; i < number_parameters.size(); ++i)
            if (number_parameters[i].field == v.field) parameter_inputs[i]->setValue(v.value);
    }
}

}  // namespace kesp
