#pragma once
// The two forms of the application shell, built in code: the main window's
// menus and status bar, and the sidebar of render parameters and presets.

#include <array>

#include "render/render_parameters.hpp"

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QListWidget;
class QSpinBox;
class QMainWindow;
class QMenu;
class QMenuBar;
class QStatusBar;
class QWidget;

namespace kesp {

struct main_window_form {
    QAction* action_open = nullptr;
    QAction* action_open_pdb = nullptr;
    QAction* action_fetch_again = nullptr;
    QAction* action_cancel_download = nullptr;
    QAction* action_save_image = nullptr;
    QAction* action_export_movie = nullptr;
    QAction* action_quit = nullptr;
    QAction* action_reset_view = nullptr;
    QAction* action_about = nullptr;
    QAction* action_copy = nullptr;
    QAction* action_copy_view = nullptr;
    QAction* action_assign_secondary_structure = nullptr;
    QAction* action_show_all_chains = nullptr;
    // Checked while shown.
    QAction* action_show_waters = nullptr;
    QAction* action_show_hydrogens = nullptr;
    QAction* action_show_hetero = nullptr;
    QWidget* centralwidget = nullptr;
    QMenuBar* menubar = nullptr;
    QMenu* menuFile = nullptr;
    QMenu* menuRecent = nullptr;  // filled by the window from its settings
    QMenu* menuEdit = nullptr;
    QMenu* menuView = nullptr;
    QMenu* menuChains = nullptr;  // a check box per chain, filled by the window
    QMenu* menuHelp = nullptr;
    QStatusBar* statusbar = nullptr;

    // Ends by connecting the window's on_<object>_<signal> slots by name.
    void setup(QMainWindow* window);
};

struct sidebar_form {
    QDoubleSpinBox* border_width_input = nullptr;
    QDoubleSpinBox* border_variance_input = nullptr;
    QDoubleSpinBox* ambient_occlusion_input = nullptr;
    QDoubleSpinBox* direct_lighting_input = nullptr;
    QDoubleSpinBox* shininess_input = nullptr;
    QDoubleSpinBox* glossiness_input = nullptr;
    QDoubleSpinBox* flatness_input = nullptr;
    QDoubleSpinBox* radius_scale_input = nullptr;
    QComboBox* atom_color_mode_input = nullptr;
    QComboBox* style_input = nullptr;
    QListWidget* presets_list = nullptr;
    // The model shown, by its number; enabled for files of several models.
    QSpinBox* model_input = nullptr;
    // The spin boxes above in the order of number_parameters.
    std::array<QDoubleSpinBox*, number_parameters.size()> parameter_inputs{};

    void setup(QWidget* form);
};

}  // namespace kesp
