// The main window and sidebar forms, and the slots while no molecule is
// loaded. The window is never shown, so its view makes no GL context.

#include "app/main_window.hpp"  // epoxy before any Qt header

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QLineEdit>
#include <QScrollArea>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "tests/app/fresh_settings.hpp"

namespace kesp {
namespace {

// Checks the main window as it is built but never shown, so no GL context exists and only widgets,
// settings and plain text functions are exercised. The fixture clears the stored settings before
// each window is made and offers lookups of the sidebar's spin boxes, preset list and colour mode
// box by object name. Most tests compare the window against a table of rows: actions with their
// texts and keys, menus with their entries, and spin boxes with their ranges checked against the
// shared parameter table. The free-standing tests feed rows to the status and summary text
// builders, the image path suggestion and the start argument parsing, none of which needs a
// window.
class main_window_test : public ::testing::Test {
protected:
    // Declared before `window` because members are built in declaration order: the settings are
    // cleared first, so the window never reads a recent file list or kept-atlas choice left by an
    // earlier test or by the nested window below.
    testing::fresh_settings settings;
    main_window window{QStringList{"kesp"}};

    // Records a failure naming the box when it is missing but still returns the null pointer, so a
    // caller that goes on to use the box must assert first, as the control test does.
    QDoubleSpinBox* box(const char* name) {
        auto* b = window.findChild<QDoubleSpinBox*>(name);
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    QListWidget* presets_list() { return window.findChild<QListWidget*>("presets_list"); }
    QComboBox* color_mode() { return window.findChild<QComboBox*>("atom_color_mode_input"); }

    // Maps each double spin box's object name to its value so a whole form can be compared with
    // one expected map; two boxes sharing a name would collapse into a single entry.
    std::map<std::string, double> spin_values() {
        std::map<std::string, double> values;
        for (auto* b : window.findChildren<QDoubleSpinBox*>()) values[b->objectName().toStdString()] = b->value();
        return values;
    }
};

TEST_F(main_window_test, window_menus_and_status_bar) {
    EXPECT_EQ(window.objectName(), "main_window");
    EXPECT_EQ(window.windowTitle(), "Kesp");
    // The same start size that app_window_fit_test expects to be kept on a screen with room for
    // it.
    EXPECT_EQ(window.size(), QSize(1132, 770));

    struct action_row {
        const char* name;
        const char* text;
        const char* shortcut;
    };
    // Every action with its text, mnemonic and keys: the README's table of keys.
    const action_row actions[] = {
        {"action_open", "&Open", "Ctrl+O"},
        {"action_open_pdb", "Open from &PDB...", "Ctrl+Shift+O"},
        {"action_fetch_again", "&Fetch Again", ""},
        {"action_cancel_download", "Cancel &Download", "Esc"},
        {"action_save_image", "&Save Image...", "Ctrl+S"},
        {"action_export_movie", "&Export Movie...", "Ctrl+E"},
        {"action_quit", "&Quit", "Ctrl+Q"},
        {"action_reset_view", "&Reset View", "Home"},
        {"action_about", "&About Kesp", ""},
        {"action_copy", "&Copy", "Ctrl+C"},
        {"action_copy_view", "Copy &View", "Ctrl+Shift+C"},
        {"action_show_waters", "&Waters", "Ctrl+Shift+W"},
        {"action_show_hydrogens", "&Hydrogens", "Ctrl+Shift+H"},
        {"action_show_hetero", "Hetero &groups", "Ctrl+Shift+G"},
        {"action_show_all_chains", "Show &All", ""},
        {"action_assign_secondary_structure", "Assign &Secondary Structure", ""},
    };
    // Keyed by object name so that later checks can look actions up; the ASSERT inside the loop
    // ends the whole test at the first missing action, and the later lookups then never run.
    std::map<std::string, QAction*> found;
    for (const action_row& a : actions) {
        SCOPED_TRACE(a.name);
        auto* action = window.findChild<QAction*>(a.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->parent(), &window);
        EXPECT_EQ(action->text(), a.text);
        EXPECT_EQ(action->shortcut(), QKeySequence(a.shortcut));
        found[a.name] = action;
    }
    EXPECT_EQ(found["action_quit"]->toolTip(), "Quit");
    // No key is taken twice, and every menu item has a mnemonic of its own
    // within its menu.
    std::map<QKeySequence, std::string> keys;
    // emplace returns false when the key is already taken, and the message then names the earlier
    // owner; for example, a second action on Ctrl+S would fail here. Actions without keys are
    // skipped, since several share the empty sequence.
    for (const auto& [name, action] : found) {
        if (action->shortcut().isEmpty()) continue;
        EXPECT_TRUE(keys.emplace(action->shortcut(), name).second) << name << " takes " << keys[action->shortcut()] << "'s key";
    }
    // Nothing to save before a molecule is shown, nothing to copy before
    // atoms are picked, nothing to fetch again or cancel before a download.
    for (const char* idle : {"action_save_image", "action_export_movie", "action_copy", "action_fetch_again",
                             "action_cancel_download"})
        EXPECT_FALSE(found[idle]->isEnabled()) << idle;
    // Everything is shown at start.
    for (const char* shown : {"action_show_waters", "action_show_hydrogens", "action_show_hetero"})
        EXPECT_TRUE(found[shown]->isCheckable() && found[shown]->isChecked()) << shown;

    ASSERT_NE(window.menuBar(), nullptr);
    EXPECT_EQ(window.menuBar()->objectName(), "menubar");
    auto* file = window.findChild<QMenu*>("menuFile");
    auto* recent = window.findChild<QMenu*>("menuRecent");
    auto* edit = window.findChild<QMenu*>("menuEdit");
    auto* view_menu = window.findChild<QMenu*>("menuView");
    auto* chains = window.findChild<QMenu*>("menuChains");
    auto* help = window.findChild<QMenu*>("menuHelp");
    ASSERT_TRUE(file && recent && edit && view_menu && chains && help);
    EXPECT_EQ(file->title(), "&File");
    EXPECT_EQ(recent->title(), "Open &Recent");
    EXPECT_EQ(edit->title(), "&Edit");
    EXPECT_EQ(view_menu->title(), "&View");
    EXPECT_EQ(chains->title(), "&Chains");
    EXPECT_EQ(help->title(), "&Help");
    // Open Recent and Chains are submenus, so the bar holds only these four menus, and in this
    // order.
    EXPECT_EQ(window.menuBar()->actions(),
              QList<QAction*>({file->menuAction(), edit->menuAction(), view_menu->menuAction(), help->menuAction()}));
    // Describes a menu as a list: "-" for a separator, the submenu's object name for an entry that
    // opens one, and otherwise the action's object name, so order and nesting are compared in one
    // vector.
    const auto in_menu = [&](QMenu* menu) {
        std::vector<std::string> items;
        for (QAction* a : menu->actions())
            items.push_back(a->isSeparator() ? "-" : a->menu() ? a->menu()->objectName().toStdString()
                                                                : a->objectName().toStdString());
        return items;
    };
    using names = std::vector<std::string>;
    EXPECT_EQ(in_menu(file), (names{"action_open", "action_open_pdb", "menuRecent", "action_fetch_again",
                                    "action_cancel_download", "-", "action_save_image", "action_export_movie", "-",
                                    "action_quit"}));
    EXPECT_EQ(in_menu(edit), (names{"action_copy", "action_copy_view"}));
    EXPECT_EQ(in_menu(view_menu), (names{"action_show_waters", "action_show_hydrogens", "action_show_hetero",
                                         "menuChains", "action_assign_secondary_structure", "-",
                                         "action_reset_view", "-", "action_keep_atlases"}));
    EXPECT_EQ(in_menu(chains), (names{"action_show_all_chains", "-"}));
    EXPECT_EQ(in_menu(help), (names{"action_about"}));
    // Each menu is checked on its own, and submenu entries count through their menu action's text,
    // so "Open &Recent" claims r within File. The letter after the first '&' is lower-cased, which
    // makes "&Save" and "&save" a clash; the ASSERT stops the test at the first item with no '&'.
    for (QMenu* menu : {file, edit, view_menu, chains, help}) {
        std::map<QChar, QString> mnemonics;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            const qsizetype amp = a->text().indexOf('&');
            ASSERT_GE(amp, 0) << a->text().toStdString() << " has no mnemonic";
            const QChar key = a->text().at(amp + 1).toLower();
            EXPECT_TRUE(mnemonics.emplace(key, a->text()).second)
                << a->text().toStdString() << " and " << mnemonics[key].toStdString() << " share a mnemonic";
        }
    }
    // Kept atlases: on unless the user turned them off, and remembered.
    QAction* keep = window.findChild<QAction*>("action_keep_atlases");
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->text(), "&Keep Ambient Occlusion Between Sessions");
    EXPECT_TRUE(keep->isCheckable());
    EXPECT_TRUE(keep->isChecked());
    auto* shown = window.findChild<gl_widget*>();
    ASSERT_NE(shown, nullptr);
    // The action and the view agree at start, and unchecking the action reaches the view at once,
    // without a restart.
    EXPECT_TRUE(shown->keeps_atlases());
    keep->setChecked(false);
    EXPECT_FALSE(shown->keeps_atlases());
    {
        // A second window built from the same settings shows that the unchecked state was stored;
        // it is destroyed at the end of the block, before the first window is checked again.
        main_window again{QStringList{"kesp"}};
        EXPECT_FALSE(again.findChild<QAction*>("action_keep_atlases")->isChecked());
        EXPECT_FALSE(again.findChild<gl_widget*>()->keeps_atlases());
    }
    keep->setChecked(true);
    // Open Recent stays disabled until a file has been opened or named at start; the settings were
    // cleared, so the list is empty.
    EXPECT_FALSE(recent->isEnabled());  // no file opened yet

    EXPECT_EQ(window.statusBar()->objectName(), "statusbar");
    EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
    // Both the status bar's transient message and the window's own status text are empty, since
    // nothing has been loaded.
    EXPECT_TRUE(window.status().isEmpty());  // the view has loaded nothing yet

    ASSERT_NE(window.centralWidget(), nullptr);
    EXPECT_EQ(window.centralWidget()->objectName(), "centralwidget");
    auto* command = window.findChild<QLineEdit*>("command_field");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->parentWidget(), window.centralWidget());
    auto* view = window.findChild<gl_widget*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget(), window.centralWidget());
    // No renderer exists because the view was never shown and so never initialised GL.
    EXPECT_EQ(view->get_renderer(), nullptr);
    // These are the values the view asks for, read back from its requested format; a driver may
    // still give a different context once the view is shown.
    const QSurfaceFormat format = view->format();
    EXPECT_EQ(format.majorVersion(), 3);
    EXPECT_EQ(format.minorVersion(), 3);
    EXPECT_EQ(format.profile(), QSurfaceFormat::CoreProfile);
    EXPECT_EQ(format.samples(), 4);
}

TEST_F(main_window_test, sidebar_dock_is_on_the_right_and_cannot_be_closed) {
    auto* dock = window.findChild<QDockWidget*>();
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->windowTitle(), "Sidebar");
    // The exact equality leaves out DockWidgetClosable, which is why the sidebar has no close
    // button and can only be moved or floated.
    EXPECT_EQ(dock->features(), QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    EXPECT_EQ(window.dockWidgetArea(dock), Qt::RightDockWidgetArea);
    // The form scrolls when the window is too small for it.
    auto* scroll = qobject_cast<QScrollArea*>(dock->widget());
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(scroll->widget(), nullptr);
    EXPECT_EQ(scroll->widget()->objectName(), "sidebar");
    EXPECT_EQ(scroll->widget()->windowTitle(), "Form");
    // The form keeps its designed size inside the scroll area, and the area scrolls when the dock
    // is smaller than 430 x 717.
    EXPECT_EQ(scroll->widget()->size(), QSize(430, 717));
}

TEST_F(main_window_test, every_control_has_its_name_place_range_and_start_value) {
    struct row {
        const char* name;
        const char* group;  // object name of the parent
        const char* label;
        const char* label_text;
        double minimum, maximum, step, value;
        const char* option;  // its row in the parameter table
    };
    const row rows[] = {
        {"border_width_input", "groupBox", "label", "Width", 0, 20, 1, 0, "border-width"},
        {"border_variance_input", "groupBox", "label_2", "Variance", 0, 2, 0.1, 1, "border-variance"},
        {"ambient_occlusion_input", "groupBox_3", "label_5", "Ambient occlusion", 0, 1, 0.05, 1,
         "ambient-occlusion"},
        {"direct_lighting_input", "groupBox_3", "label_6", "Direct lighting", 0, 1, 0.05, 0, "direct-lighting"},
        {"shininess_input", "groupBox_3", "label_7", "Shininess", 0, 1, 0.05, 0, "shininess"},
        {"glossiness_input", "groupBox_3", "label_8", "Glossiness", 0, 5, 0.05, 0, "glossiness"},
        {"flatness_input", "groupBox_3", "label_9", "Flatness", 0, 1, 0.05, 0, "flatness"},
        {"radius_scale_input", "sidebar", "label_3", "Radius scale", 0.1, 99.99, 0.1, 1, "radius-scale"},
    };
    // Ties the table to the shared parameter list at compile time, so a new parameter without a
    // row here stops the build; the next line also fails if the window has a spin box that is not
    // in the table.
    static_assert(std::size(rows) == number_parameters.size());
    EXPECT_EQ(window.findChildren<QDoubleSpinBox*>().size(), std::size(rows));
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        QDoubleSpinBox* b = box(r.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->parent()->objectName(), r.group);
        EXPECT_EQ(b->decimals(), 2);
        EXPECT_DOUBLE_EQ(b->minimum(), r.minimum);
        EXPECT_DOUBLE_EQ(b->maximum(), r.maximum);
        EXPECT_DOUBLE_EQ(b->singleStep(), r.step);
        EXPECT_DOUBLE_EQ(b->value(), r.value);
        // kesp-render and the renderer read the same table.
        const parameter_description* p = find_parameter(r.option);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->decimals, b->decimals());
        EXPECT_DOUBLE_EQ(p->minimum, b->minimum());
        EXPECT_DOUBLE_EQ(p->maximum, b->maximum());
        EXPECT_DOUBLE_EQ(p->step, b->singleStep());
        EXPECT_DOUBLE_EQ(p->default_value, b->value());
        EXPECT_EQ(render_parameters{}.*p->field, p->default_value);
        auto* label = window.findChild<QLabel*>(r.label);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), r.label_text);
        EXPECT_EQ(label->parent(), b->parent());
    }
    for (const auto& [name, title] : {std::pair{"groupBox", "Border"}, std::pair{"groupBox_3", "Lighting"},
                                      std::pair{"groupBox_2", "Presets"}}) {
        auto* g = window.findChild<QGroupBox*>(name);
        ASSERT_NE(g, nullptr) << name;
        EXPECT_EQ(g->title(), title);
    }
    EXPECT_EQ(window.findChild<QLabel*>("label_4")->text(), "Atom color mode");
    // The model box rests until a file of several models is shown.
    auto* model = window.findChild<QSpinBox*>("model_input");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->parent()->objectName(), "sidebar");
    EXPECT_FALSE(model->isEnabled());
    EXPECT_EQ(window.findChild<QLabel*>("label_model")->text(), "Model");

    // Values outside a box's range are clamped, and two decimals are kept.
    box("border_width_input")->setValue(25);
    EXPECT_DOUBLE_EQ(box("border_width_input")->value(), 20);
    box("radius_scale_input")->setValue(0.01);
    EXPECT_DOUBLE_EQ(box("radius_scale_input")->value(), 0.1);
    box("radius_scale_input")->setValue(1.236);
    EXPECT_DOUBLE_EQ(box("radius_scale_input")->value(), 1.24);
}

TEST_F(main_window_test, colour_modes_and_presets_are_listed_in_order) {
    QComboBox* combo = color_mode();
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 5);
    EXPECT_EQ(combo->itemText(0), "by element");
    EXPECT_EQ(combo->itemData(0, Qt::UserRole).toInt(), 0);
    EXPECT_EQ(combo->itemText(1), "by chain");
    EXPECT_EQ(combo->itemData(1, Qt::UserRole).toInt(), 1);
    EXPECT_EQ(combo->itemText(2), "by B-factor");
    // Item data is not the row index: "by B-factor" sits third with data 3, and "by atom name"
    // sits fourth with data 2, so code that reads the mode must take the data, not currentIndex.
    EXPECT_EQ(combo->itemData(2, Qt::UserRole).toInt(), 3);
    EXPECT_EQ(combo->itemText(3), "by atom name");
    EXPECT_EQ(combo->itemData(3, Qt::UserRole).toInt(), 2);
    EXPECT_EQ(combo->itemText(4), "by secondary structure");
    EXPECT_EQ(combo->itemData(4, Qt::UserRole).toInt(), 4);
    EXPECT_EQ(combo->currentIndex(), 0);

    QComboBox* look = window.findChild<QComboBox*>("style_input");
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(window.findChild<QLabel*>("label_10")->text(), "Style");
    const char* styles[] = {"space-filling", "balls and sticks", "sticks", "cartoon and ligands"};
    ASSERT_EQ(look->count(), 4);
    // For styles the data matches the row, from 0 (space-filling) to 3.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(look->itemText(i), styles[i]);
        EXPECT_EQ(look->itemData(i, Qt::UserRole).toInt(), i);
    }
    EXPECT_EQ(look->currentIndex(), 0);

    QListWidget* list = presets_list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->parent()->objectName(), "groupBox_2");
    const char* names[] = {"Mixed", "Ambient occlusion only", "Direct lighting only", "Poster"};
    ASSERT_EQ(list->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list->item(i)->text(), names[i]);
        EXPECT_EQ(list->item(i)->data(Qt::UserRole).toInt(), i);
    }
    // No preset is selected at start, so the values shown are the parameter defaults and not those
    // of any preset.
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(list->showDropIndicator());
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
}

// The boxes and combos are changed first so that the expected map shows what Poster leaves alone:
// border variance stays 1.5, radius scale stays 2, and both combos keep their choice, while the
// other six boxes take Poster's values.
TEST_F(main_window_test, poster_sets_exactly_its_six_boxes) {
    box("border_variance_input")->setValue(1.5);
    box("radius_scale_input")->setValue(2);
    color_mode()->setCurrentIndex(1);
    window.findChild<QComboBox*>("style_input")->setCurrentIndex(2);
    presets_list()->item(3)->setSelected(true);

    const std::map<std::string, double> expected{
        {"ambient_occlusion_input", 0}, {"direct_lighting_input", 1}, {"shininess_input", 0},
        {"glossiness_input", 0},        {"flatness_input", 1},        {"border_width_input", 3},
        {"border_variance_input", 1.5}, {"radius_scale_input", 2},
    };
    EXPECT_EQ(spin_values(), expected);
    EXPECT_EQ(color_mode()->currentIndex(), 1);
    EXPECT_EQ(window.findChild<QComboBox*>("style_input")->currentIndex(), 2);
}

TEST_F(main_window_test, a_preset_changes_only_the_boxes_whose_value_differs) {
    // One spy per box on valueChanged counts how many times each value was actually changed by the
    // preset.
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies;
    for (auto* b : window.findChildren<QDoubleSpinBox*>())
        spies[b->objectName().toStdString()] = std::make_unique<QSignalSpy>(b, &QDoubleSpinBox::valueChanged);

    // Selecting Mixed right after start signals only the four boxes whose start values differ from
    // the preset; flatness, border width, border variance and radius scale already hold Mixed's
    // values, so they stay silent.
    presets_list()->item(0)->setSelected(true);  // "Mixed" right after start
    std::map<std::string, int> counts;
    for (const auto& [name, spy] : spies) counts[name] = static_cast<int>(spy->count());
    const std::map<std::string, int> expected{
        {"ambient_occlusion_input", 1}, {"direct_lighting_input", 1}, {"shininess_input", 1},
        {"glossiness_input", 1},        {"flatness_input", 0},        {"border_width_input", 0},
        {"border_variance_input", 0},   {"radius_scale_input", 0},
    };
    EXPECT_EQ(counts, expected);
    EXPECT_DOUBLE_EQ(box("ambient_occlusion_input")->value(), 0.8);

    // Clearing the selection applies nothing.
    presets_list()->clearSelection();
    for (const auto& [name, spy] : spies) EXPECT_EQ(spy->count(), expected.at(name)) << name;
}

TEST(main_window_texts, counts_are_grouped_by_thousands_and_named_in_the_right_number) {
    struct row {
        const char* name;
        molecule_summary summary;
        shown_counts shown;
        const char* text;
    };
    // Each row gives the loaded summary (atoms, chains, read problems and, in some rows, model
    // number, its position and the model count) and the shown counts (atoms, chains, bonds).
    // Counts are grouped with commas and a count of 1 takes the singular; empty shown counts give
    // "nothing shown"; the model part reads "model 1 of 3" when number and position agree, "model
    // 7 (2 of 3)" when they differ, and is left out when there is a single model.
    const row rows[] = {
        {"1tii.pdb", {5684, 8, ""}, {5684, 8, 5575}, "1tii.pdb: 5,684 atoms, 8 chains, 5,575 bonds"},
        {"", {1, 1, ""}, {1, 1, 1}, "1 atom, 1 chain, 1 bond"},
        {"", {7, 1, ""}, {7, 1, 0}, "7 atoms, 1 chain, 0 bonds"},
        {"big.cif.gz", {99999, 26, ""}, {99999, 26, 1234567}, "big.cif.gz: 99,999 atoms, 26 chains, 1,234,567 bonds"},
        // What is shown is counted: atoms, chains and bonds alike.
        {"1tii.pdb", {5684, 8, ""}, {5120, 6, 5011}, "1tii.pdb: 5,120 of 5,684 atoms shown, 6 chains, 5,011 bonds"},
        {"1tii.pdb", {5684, 8, ""}, {}, "1tii.pdb: nothing shown: 5,684 atoms hidden"},
        {"odd.pdb", {1000, 100, "2 records could not be read (first: line 4)"}, {1000, 100, 999},
         "odd.pdb: 1,000 atoms, 100 chains, 999 bonds; 2 records could not be read (first: line 4)"},
        {"1lcd.pdb", {1123, 1, "", 1, 1, 3}, {1123, 1, 0}, "1lcd.pdb: model 1 of 3, 1,123 atoms, 1 chain, 0 bonds"},
        {"nmr.cif", {800, 2, "", 20, 20, 20}, {800, 2, 0}, "nmr.cif: model 20 of 20, 800 atoms, 2 chains, 0 bonds"},
        {"picked.pdb", {50, 1, "", 7, 2, 3}, {50, 1, 0}, "picked.pdb: model 7 (2 of 3), 50 atoms, 1 chain, 0 bonds"},
        {"zero.pdb", {50, 1, "", 0, 1, 1200}, {50, 1, 0}, "zero.pdb: model 0 (1 of 1,200), 50 atoms, 1 chain, 0 bonds"},
        {"one.pdb", {50, 1, "", 4, 1, 1}, {50, 1, 0}, "one.pdb: 50 atoms, 1 chain, 0 bonds"},
    };
    for (const row& r : rows) EXPECT_EQ(summary_text(r.name, r.summary, r.shown), r.text);

    // Downloads and the files named after the first at start.
    EXPECT_EQ(status_texts::fetching("1tii", 0, -1, false), "Downloading 1tii: 0 KiB");
    // Worked: 500000 bytes is 488.3 KiB, shown as 489; 2000000 bytes is 1.907 MiB, shown as 1.9;
    // 500000 of 2000000 is 25%. The final flag switches the text to Reading.
    EXPECT_EQ(status_texts::fetching("1tii", 500000, 2000000, false), "Downloading 1tii: 489 KiB of 1.9 MiB (25%)");
    EXPECT_EQ(status_texts::fetching("1tii", 2000000, 2000000, true), "Reading 1tii");
    // Folders are dropped from file names, PDB ids are given as they are, and the verb follows the
    // count: one name takes "is", two take "are".
    EXPECT_EQ(status_texts::also_named({"/data/b.pdb"}), "Kesp shows one molecule at a time; b.pdb is in File > Open Recent");
    EXPECT_EQ(status_texts::also_named({"b.pdb", "4hhb"}),
              "Kesp shows one molecule at a time; b.pdb, 4hhb are in File > Open Recent");
}

TEST(main_window_texts, save_image_suggests_the_last_folder_else_the_files_own) {
    // The whole ".cif.gz" suffix is replaced by ".png"; with no last folder the file's own folder
    // is used, and an empty file name gives no suggestion even when a last folder is known.
    EXPECT_EQ(suggested_image_path("/data/1tii.cif.gz"), "/data/1tii.png");
    EXPECT_EQ(suggested_image_path("/data/1tii.cif.gz", "/pictures"), "/pictures/1tii.png");
    // A fetched entry lives in the cache: the last folder is used, not that one.
    EXPECT_EQ(suggested_image_path("/home/me/.cache/kesp/pdb/1tii.cif.gz", "/pictures"), "/pictures/1tii.png");
    EXPECT_EQ(suggested_image_path("", "/pictures"), "");
}

TEST(main_window_start, files_named_after_the_first_go_to_open_recent_and_are_told) {
    testing::fresh_settings settings;
    main_window window({"kesp", "/data/a.pdb", "/data/b.pdb", "4hhb"});
    // The first is opened (once shown) and goes first then; the others wait below it.
    EXPECT_EQ(window.recent_files(), (QStringList{"/data/b.pdb", "4hhb"}));
    EXPECT_EQ(window.status(), "Kesp shows one molecule at a time; b.pdb, 4hhb are in File > Open Recent");
    auto* recent = window.findChild<QMenu*>("menuRecent");
    ASSERT_EQ(recent->actions().size(), 2);
    EXPECT_EQ(recent->actions()[0]->text(), "&1 b.pdb");
    // Entries are numbered with a mnemonic digit, and the bare id is marked as a PDB entry.
    EXPECT_EQ(recent->actions()[1]->text(), "&2 4hhb (PDB)");
}

TEST(main_window_start, only_the_first_argument_names_the_start_file) {
    EXPECT_EQ(main_window::start_file_name({"kesp"}), "");
    EXPECT_EQ(main_window::start_file_name({"kesp", "a.pdb"}), "a.pdb");
    EXPECT_EQ(main_window::start_file_name({"kesp", "a.pdb", "b.pdb"}), "a.pdb");
    // An empty argument list, with no program name, gives an empty start file rather than failing.
    EXPECT_EQ(main_window::start_file_name({}), "");
}

}  // namespace
}  // namespace kesp
