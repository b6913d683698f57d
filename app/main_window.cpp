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

    for (const color_mode_description& m : color_modes)
        sidebar.atom_color_mode_input->addItem(QString::fromUtf8(m.label.data(), static_cast<qsizetype>(m.label.size())),
                                               static_cast<int>(m.mode));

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

    parameter_inputs = sidebar.parameter_inputs;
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

render_parameters main_window::sidebar_parameters() const {
    render_parameters p;
    for (std::size_t i = 0; i < number_parameters.size(); ++i)
        p.*number_parameters[i].field = static_cast<float>(parameter_inputs[i]->value());
    p.color_mode = static_cast<color_mode>(atom_color_mode_input->currentData(Qt::UserRole).toInt());
    return p;
}

void main_window::apply_sidebar() { view->set_parameters(sidebar_parameters()); }

void main_window::open_stream(std::istream& input) { view->open_molecule({input, sidebar_parameters()}); }

void main_window::on_action_quit_triggered() { close(); }

// Every control reports to its own slot; each hands over the whole sidebar,
// and the view works out what changed.
void main_window::border_width_changed(double) { apply_sidebar(); }
void main_window::border_variance_changed(double) { apply_sidebar(); }
void main_window::radius_scale_changed(double) { apply_sidebar(); }
void main_window::atom_color_mode_changed(int) { apply_sidebar(); }
void main_window::ambient_occlusion_changed(double) { apply_sidebar(); }
void main_window::direct_lighting_changed(double) { apply_sidebar(); }
void main_window::shininess_changed(double) { apply_sidebar(); }
void main_window::glossiness_changed(double) { apply_sidebar(); }
void main_window::flatness_changed(double) { apply_sidebar(); }

void main_window::preset_selected() {
    const QList<QListWidgetItem*> selected = presets_list->selectedItems();
    if (selected.isEmpty()) return;
    const int index = selected.first()->data(Qt::UserRole).toInt();
    if (index < 0 || static_cast<std::size_t>(index) >= presets.size()) return;
    // Each box reports its own change, so these reach the view one by one.
    for (const preset_value& v : presets[static_cast<std::size_t>(index)].values) {
        for (std::size_t i = 0; i < number_parameters.size(); ++i)
            if (number_parameters[i].field == v.field) parameter_inputs[i]->setValue(v.value);
    }
}

}  // namespace kesp
