/*
 * Builds the main window's menus and the sidebar's controls in code, driven by tables of rows.
 * Each row names a member through a pointer-to-member, and one loop creates the widget, sets its
 * object name and stores it in that member. Both setups end with connectSlotsByName, so the object
 * names are what wire the on_<name>_<signal> slots. The sidebar's spin boxes take their decimals,
 * range, step and start value from number_parameters. Each is also stored in parameter_inputs at
 * its parameter's index, so callers can walk the inputs in parameter order.
 */
#include "app/forms.hpp"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QSpinBox>
#include <QStatusBar>

#include <array>
#include <string_view>

namespace kesp {

void main_window_form::setup(QMainWindow* window) {
    // A name the caller already gave the window is kept; only an unnamed window is named here.
    if (window->objectName().isEmpty()) window->setObjectName("main_window");
    window->resize(1132, 770);

    // One row per action: its object name, text, shortcut and tool tip.
    struct action_row {
        // The member that receives the action, so that one loop fills every field.
        QAction* main_window_form::*action;
        const char* name;
        const char* text;
        const char* shortcut;  // empty: none
        const char* tool_tip;  // null: the text
        bool checkable = false;  // starts checked
    };
    // Actions are created in this order, but their place in the menus is set separately below.
    const action_row actions[] = {
        {&main_window_form::action_open, "action_open", "&Open", "Ctrl+O", nullptr},
        {&main_window_form::action_open_pdb, "action_open_pdb", "Open from &PDB...", "Ctrl+Shift+O",
         "Open an entry of the Protein Data Bank by its ID"},
        {&main_window_form::action_fetch_again, "action_fetch_again", "&Fetch Again", "",
         "Download the entry shown again instead of taking it from the cache"},
        {&main_window_form::action_cancel_download, "action_cancel_download", "Cancel &Download", "Esc", nullptr},
        {&main_window_form::action_save_image, "action_save_image", "&Save Image...", "Ctrl+S", nullptr},
        {&main_window_form::action_export_movie, "action_export_movie", "&Export Movie...", "Ctrl+E", nullptr},
        {&main_window_form::action_quit, "action_quit", "&Quit", "Ctrl+Q", "Quit"},
        {&main_window_form::action_reset_view, "action_reset_view", "&Reset View", "Home", nullptr},
        {&main_window_form::action_about, "action_about", "&About Kesp", "", nullptr},
        {&main_window_form::action_copy, "action_copy", "&Copy", "Ctrl+C", nullptr},
        {&main_window_form::action_copy_view, "action_copy_view", "Copy &View", "Ctrl+Shift+C",
         "Copy the view as one line of numbers"},
        {&main_window_form::action_show_waters, "action_show_waters", "&Waters", "Ctrl+Shift+W", nullptr, true},
        {&main_window_form::action_show_hydrogens, "action_show_hydrogens", "&Hydrogens", "Ctrl+Shift+H", nullptr,
         true},
        {&main_window_form::action_show_hetero, "action_show_hetero", "Hetero &groups", "Ctrl+Shift+G", nullptr,
         true},
        {&main_window_form::action_show_all_chains, "action_show_all_chains", "Show &All", "", nullptr},
        {&main_window_form::action_assign_secondary_structure, "action_assign_secondary_structure",
         "Assign &Secondary Structure", "", "Cartoons and their colours from the backbone's hydrogen bonds, not the file's records"},
    };
    for (const action_row& a : actions) {
        // Parented to the window, which deletes the actions along with itself.
        this->*a.action = new QAction(window);
        (this->*a.action)->setObjectName(a.name);
        (this->*a.action)->setCheckable(a.checkable);
        (this->*a.action)->setChecked(a.checkable);
    }

    centralwidget = new QWidget(window);
    centralwidget->setObjectName("centralwidget");
    window->setCentralWidget(centralwidget);

    menubar = new QMenuBar(window);
    menubar->setObjectName("menubar");
    menubar->setGeometry(QRect(0, 0, 1132, 21));
    menuFile = new QMenu(menubar);
    menuFile->setObjectName("menuFile");
    // Submenus are parented to the menus that hold them and are added there through their
    // menuAction().
    menuRecent = new QMenu(menuFile);
    menuRecent->setObjectName("menuRecent");
    menuEdit = new QMenu(menubar);
    menuEdit->setObjectName("menuEdit");
    menuView = new QMenu(menubar);
    menuView->setObjectName("menuView");
    menuChains = new QMenu(menuView);
    menuChains->setObjectName("menuChains");
    menuHelp = new QMenu(menubar);
    menuHelp->setObjectName("menuHelp");
    window->setMenuBar(menubar);

    statusbar = new QStatusBar(window);
    statusbar->setObjectName("statusbar");
    window->setStatusBar(statusbar);

    // The order of these calls is the order of the menus on the bar and of the entries within each
    // menu.
    menubar->addAction(menuFile->menuAction());
    menubar->addAction(menuEdit->menuAction());
    menubar->addAction(menuView->menuAction());
    menubar->addAction(menuHelp->menuAction());
    menuFile->addAction(action_open);
    menuFile->addAction(action_open_pdb);
    menuFile->addAction(menuRecent->menuAction());
    menuFile->addAction(action_fetch_again);
    menuFile->addAction(action_cancel_download);
    menuFile->addSeparator();
    menuFile->addAction(action_save_image);
    menuFile->addAction(action_export_movie);
    menuFile->addSeparator();
    menuFile->addAction(action_quit);
    menuEdit->addAction(action_copy);
    menuEdit->addAction(action_copy_view);
    menuView->addAction(action_show_waters);
    menuView->addAction(action_show_hydrogens);
    menuView->addAction(action_show_hetero);
    menuView->addAction(menuChains->menuAction());
    menuView->addAction(action_assign_secondary_structure);
    // Show All stays at the top of the Chains menu, above the chains' boxes.
    menuChains->addAction(action_show_all_chains);
    // Entries added after this separator go below Show All.
    menuChains->addSeparator();
    menuView->addSeparator();
    menuView->addAction(action_reset_view);
    menuHelp->addAction(action_about);

    // Translation context "main_window"; texts are set in a second pass over the same action
    // table, once every object exists.
    const auto tr = [](const char* text) { return QCoreApplication::translate("main_window", text); };
    window->setWindowTitle(tr("Kesp"));
    for (const action_row& a : actions) {
        QAction* action = this->*a.action;
        action->setText(tr(a.text));
        // A null tool tip is skipped, which leaves Qt's default of showing the action's text.
        if (a.tool_tip) action->setToolTip(tr(a.tool_tip));
        // An empty shortcut string is detected by its first character and sets no shortcut; a
        // shortcut goes through translation like the other texts.
        if (*a.shortcut) action->setShortcut(QKeySequence(tr(a.shortcut)));
    }
    menuFile->setTitle(tr("&File"));
    menuRecent->setTitle(tr("Open &Recent"));
    menuEdit->setTitle(tr("&Edit"));
    menuView->setTitle(tr("&View"));
    menuChains->setTitle(tr("&Chains"));
    menuHelp->setTitle(tr("&Help"));

    // Runs after every object name is set, since the slots are matched to objects by those names.
    QMetaObject::connectSlotsByName(window);
}

namespace {

// Which grid a spin row goes into: the Border box, the Lighting box or the sidebar's top grid.
enum class group { border, lighting, form };

// Where each parameter's spin box sits; ranges, step and start value come
// from the parameter table.
struct spin_row {
    // The sidebar member that receives the spin box.
    QDoubleSpinBox* sidebar_form::*input;
    std::string_view option;  // the parameter's entry in number_parameters
    const char* name;
    const char* label;
    const char* label_name;
    group parent;
    int row;  // in its parent's grid
};

// Radius scale sits at row 2 of the top grid, below the two group boxes at rows 0 and 1 and above
// the combo boxes at rows 3 and 4.
constexpr std::array<spin_row, 8> spin_rows{{
    {&sidebar_form::border_width_input, "border-width", "border_width_input", "Width", "label", group::border, 0},
    {&sidebar_form::border_variance_input, "border-variance", "border_variance_input", "Variance", "label_2",
     group::border, 1},
    {&sidebar_form::ambient_occlusion_input, "ambient-occlusion", "ambient_occlusion_input", "Ambient occlusion",
     "label_5", group::lighting, 0},
    {&sidebar_form::direct_lighting_input, "direct-lighting", "direct_lighting_input", "Direct lighting", "label_6",
     group::lighting, 1},
    {&sidebar_form::shininess_input, "shininess", "shininess_input", "Shininess", "label_7", group::lighting, 2},
    {&sidebar_form::glossiness_input, "glossiness", "glossiness_input", "Glossiness", "label_8", group::lighting, 3},
    {&sidebar_form::flatness_input, "flatness", "flatness_input", "Flatness", "label_9", group::lighting, 4},
    {&sidebar_form::radius_scale_input, "radius-scale", "radius_scale_input", "Radius scale", "label_3", group::form,
     2},
}};
// A change in the count of number_parameters fails the build until this table has the same count.
static_assert(spin_rows.size() == number_parameters.size());

}  // namespace

void sidebar_form::setup(QWidget* form) {
    if (form->objectName().isEmpty()) form->setObjectName("sidebar");
    form->resize(430, 717);
    const auto tr = [](const char* text) { return QCoreApplication::translate("sidebar", text); };
    form->setWindowTitle(tr("Form"));

    // The top grid holds both group boxes and every control that sits outside them.
    auto* top = new QGridLayout(form);
    top->setObjectName("gridLayout_3");

    auto* border = new QGroupBox(form);
    border->setObjectName("groupBox");
    border->setTitle(tr("Border"));
    auto* border_grid = new QGridLayout(border);
    border_grid->setObjectName("gridLayout");

    auto* lighting = new QGroupBox(form);
    lighting->setObjectName("groupBox_3");
    lighting->setTitle(tr("Lighting"));
    auto* lighting_grid = new QGridLayout(lighting);
    lighting_grid->setObjectName("gridLayout_2");

    for (const spin_row& r : spin_rows) {
        // Rows of group::form go straight on the form, in the top grid.
        QWidget* parent = r.parent == group::border ? border : r.parent == group::lighting ? lighting : form;
        QGridLayout* grid = r.parent == group::border ? border_grid : r.parent == group::lighting ? lighting_grid : top;
        auto* label = new QLabel(parent);
        label->setObjectName(r.label_name);
        label->setText(tr(r.label));
        // Looked up by the row's option name; decimals, range, step and start value below all come
        // from this entry.
        const parameter_description* p = find_parameter(r.option);
        auto* input = new QDoubleSpinBox(parent);
        input->setObjectName(r.name);
        input->setDecimals(p->decimals);
        input->setMinimum(p->minimum);
        input->setMaximum(p->maximum);
        input->setSingleStep(p->step);
        // Set after the range, so the start value is not clamped to the spin box's default range.
        input->setValue(p->default_value);
        grid->addWidget(label, r.row, 0);
        grid->addWidget(input, r.row, 1);
        // Stored both in its named member and in the array ordered by parameter.
        this->*r.input = input;
        // The index is the entry's offset in number_parameters, so parameter_inputs follows that
        // table's order and not this one's; a parameter third in number_parameters lands at index
        // 2 wherever its row sits here.
        parameter_inputs[static_cast<std::size_t>(p - number_parameters.data())] = input;
    }

    // The combo boxes below the radius scale; their entries come from the
    // main window.
    struct combo_row {
        QComboBox* sidebar_form::*input;
        const char* name;
        const char* label;
        const char* label_name;
        int row;
    };
    // Rows 3 and 4 of the top grid, between radius scale and the presets; these boxes start empty.
    const combo_row combo_rows[] = {
        {&sidebar_form::atom_color_mode_input, "atom_color_mode_input", "Atom color mode", "label_4", 3},
        {&sidebar_form::style_input, "style_input", "Style", "label_10", 4},
    };
    for (const combo_row& r : combo_rows) {
        auto* label = new QLabel(form);
        label->setObjectName(r.label_name);
        label->setText(tr(r.label));
        auto* input = new QComboBox(form);
        input->setObjectName(r.name);
        top->addWidget(label, r.row, 0);
        top->addWidget(input, r.row, 1);
        this->*r.input = input;
    }

    auto* presets_group = new QGroupBox(form);
    presets_group->setObjectName("groupBox_2");
    presets_group->setTitle(tr("Presets"));
    auto* presets_layout = new QHBoxLayout(presets_group);
    presets_layout->setObjectName("horizontalLayout");
    presets_list = new QListWidget(presets_group);
    presets_list->setObjectName("presets_list");
    // Presets cannot be edited in place, and exactly one row can be selected at a time.
    presets_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Set as a property by name, so the list never shows a drop indicator.
    presets_list->setProperty("showDropIndicator", QVariant(false));
    presets_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    presets_list->setSelectionMode(QAbstractItemView::SingleSelection);
    presets_layout->addWidget(presets_list);

    auto* model_label = new QLabel(form);
    model_label->setObjectName("label_model");
    model_label->setText(tr("Model"));
    model_input = new QSpinBox(form);
    model_input->setObjectName("model_input");
    // Starts fixed at 1 and disabled, before any structure's models are known.
    model_input->setRange(1, 1);
    model_input->setEnabled(false);
    // A typed number goes to the view once complete, not digit by digit.
    model_input->setKeyboardTracking(false);
    model_label->setToolTip(tr("Page Up and Page Down in the view step through the models"));
    // The spin box repeats its label's tool tip, so hovering either one gives the hint.
    model_input->setToolTip(model_label->toolTip());

    // The group boxes span both columns at rows 0 and 1 and the presets at row 5, around the rows
    // the tables filled; the model controls take row 6.
    top->addWidget(border, 0, 0, 1, 2);
    top->addWidget(lighting, 1, 0, 1, 2);
    top->addWidget(presets_group, 5, 0, 1, 2);
    top->addWidget(model_label, 6, 0);
    top->addWidget(model_input, 6, 1);

    // Runs after all the names are set, so that slots on the form match them.
    QMetaObject::connectSlotsByName(form);
}

}  // namespace kesp
