#include "app/main_window.hpp"

#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QListWidgetItem>

#include <fstream>

#include "app/forms.hpp"
#include "app/presets.hpp"
#include "render/molecule_renderer.hpp"

namespace kesp {

main_window::main_window(const QStringList& arguments) : QMainWindow(nullptr) {
    const QSurfaceFormat format = view_format();

    main_window_form window_form;
    window_form.setup(this);

    view = new gl_widget(window_form.centralwidget, format, start_file_name(arguments));
    auto* central_layout = new QHBoxLayout();
    central_layout->addWidget(view);
    window_form.centralwidget->setLayout(central_layout);

    auto* dock = new QDockWidget(QStringLiteral("Sidebar"), this);
    auto* dock_contents = new QWidget(dock);
    dock->setWidget(dock_contents);
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);

    sidebar_form sidebar;
    sidebar.setup(dock_contents);

    sidebar.atom_color_mode_input->addItem(QStringLiteral("by element"), 0);
    sidebar.atom_color_mode_input->addItem(QStringLiteral("by chain"), 1);

    // Connected after the form has set its values, so construction runs no slot.
    connect(sidebar.border_width_input, &QDoubleSpinBox::valueChanged, this, &main_window::border_width_changed);
    connect(sidebar.border_variance_input, &QDoubleSpinBox::valueChanged, this,
            &main_window::border_variance_changed);
    connect(sidebar.radius_scale_input, &QDoubleSpinBox::valueChanged, this, &main_window::radius_scale_changed);
    // activated: only the user's choice, not an index set from code.
    connect(sidebar.atom_color_mode_input, &QComboBox::activated, this, &main_window::atom_color_mode_changed);
    connect(sidebar.ambient_occlusion_input, &QDoubleSpinBox::valueChanged, this,
            &main_window::ambient_occlusion_changed);
    connect(sidebar.direct_lighting_input, &QDoubleSpinBox::valueChanged, this,
            &main_window::direct_lighting_changed);
    connect(sidebar.shininess_input, &QDoubleSpinBox::valueChanged, this, &main_window::shininess_changed);
    connect(sidebar.glossiness_input, &QDoubleSpinBox::valueChanged, this, &main_window::glossiness_changed);
    connect(sidebar.flatness_input, &QDoubleSpinBox::valueChanged, this, &main_window::flatness_changed);
    connect(sidebar.presets_list, &QListWidget::itemSelectionChanged, this, &main_window::preset_selected);

    border_width_input = sidebar.border_width_input;
    border_variance_input = sidebar.border_variance_input;
    radius_scale_input = sidebar.radius_scale_input;
    ambient_occlusion_input = sidebar.ambient_occlusion_input;
    direct_lighting_input = sidebar.direct_lighting_input;
    shininess_input = sidebar.shininess_input;
    glossiness_input = sidebar.glossiness_input;
    flatness_input = sidebar.flatness_input;
    atom_color_mode_input = sidebar.atom_color_mode_input;
    presets_list = sidebar.presets_list;

    addDockWidget(Qt::RightDockWidgetArea, dock);

    for (std::size_t i = 0; i < presets.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromUtf8(presets[i].name.data(), static_cast<qsizetype>(presets[i].name.size())), presets_list);
        item->setData(Qt::UserRole, static_cast<int>(i));
    }
}

std::string main_window::start_file_name(const QStringList& arguments) {
    if (arguments.size() > 1) return arguments.at(1).toLocal8Bit().toStdString();
    return {};
}

void main_window::on_action_open_triggered() {
    const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Open molecule data"), QString(),
                                                      QStringLiteral("Protein Data Bank (*.pdb);;All files (*)"));
    if (name.isNull()) return;
    std::ifstream input(name.toLocal8Bit().toStdString());
    if (!input.good()) return;
    open_stream(input);
}

void main_window::open_stream(std::istream& input) {
    const int color_mode = atom_color_mode_input->currentData(Qt::UserRole).toInt();
    const auto value = [](const QDoubleSpinBox* box) { return static_cast<float>(box->value()); };
    view->open_molecule({input, value(border_width_input), value(border_variance_input), value(radius_scale_input),
                         value(ambient_occlusion_input), value(direct_lighting_input), value(shininess_input),
                         value(glossiness_input), value(flatness_input), color_mode});
}

void main_window::on_action_quit_triggered() { close(); }

template <class Change>
void main_window::change_renderer(Change change) {
    molecule_renderer* renderer = view->get_renderer();
    if (!renderer) return;
    view->makeCurrent();
    change(*renderer);
    view->doneCurrent();
    view->update();
}

void main_window::border_width_changed(double p_new_border_width) {
    change_renderer([&](molecule_renderer& r) { r.set_border_width(static_cast<float>(p_new_border_width)); });
}

void main_window::border_variance_changed(double p_new_border_variance) {
    change_renderer([&](molecule_renderer& r) { r.set_border_variance(static_cast<float>(p_new_border_variance)); });
}

void main_window::radius_scale_changed(double p_new_radius_scale) {
    change_renderer([&](molecule_renderer& r) { r.set_radius_scale(static_cast<float>(p_new_radius_scale)); });
}

void main_window::atom_color_mode_changed(int p_new_atom_color_mode_index) {
    change_renderer([&](molecule_renderer& r) {
        r.set_color_mode(atom_color_mode_input->itemData(p_new_atom_color_mode_index, Qt::UserRole).toInt());
    });
}

void main_window::ambient_occlusion_changed(double p_new_ambient_occlusion) {
    change_renderer(
        [&](molecule_renderer& r) { r.set_ambient_occlusion(static_cast<float>(p_new_ambient_occlusion)); });
}

void main_window::direct_lighting_changed(double p_new_direct_lighting) {
    change_renderer([&](molecule_renderer& r) { r.set_direct_lighting(static_cast<float>(p_new_direct_lighting)); });
}

void main_window::shininess_changed(double p_new_shininess) {
    change_renderer([&](molecule_renderer& r) { r.set_shininess(static_cast<float>(p_new_shininess)); });
}

void main_window::glossiness_changed(double p_new_glossiness) {
    change_renderer([&](molecule_renderer& r) { r.set_glossiness(static_cast<float>(p_new_glossiness)); });
}

void main_window::flatness_changed(double p_new_flatness) {
    change_renderer([&](molecule_renderer& r) { r.set_flatness(static_cast<float>(p_new_flatness)); });
}

void main_window::preset_selected() {
    const QList<QListWidgetItem*> selected = presets_list->selectedItems();
    if (selected.isEmpty()) return;
    const int index = selected.first()->data(Qt::UserRole).toInt();
    if (index < 0 || static_cast<std::size_t>(index) >= presets.size()) return;
    const preset& p = presets[static_cast<std::size_t>(index)];
    // Each box reports its own change, so these reach the renderer one by one.
    ambient_occlusion_input->setValue(p.ambient_occlusion);
    direct_lighting_input->setValue(p.direct_lighting);
    shininess_input->setValue(p.shininess);
    glossiness_input->setValue(p.glossiness);
    flatness_input->setValue(p.flatness);
    border_width_input->setValue(p.border_width);
}

}  // namespace kesp
