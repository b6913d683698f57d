#pragma once
// View > Keep Ambient Occlusion Between Sessions: a check box, saved in the
// user's settings, that lets the view keep finished atlases in the user's
// cache and take them when a molecule is opened again.

class QAction;
class QMenu;

namespace kesp {

class gl_widget;

// Adds the check box at the end of `menu`, gives the view the setting
// saved (on when never set) and follows every change. Before the view
// shows its first molecule.
QAction* add_keep_atlases_toggle(QMenu* menu, gl_widget* view);

}  // namespace kesp
