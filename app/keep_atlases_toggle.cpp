/*
 * Builds the checkable menu action that ties the view's keep-atlases switch to a stored user
 * setting. The saved value, or true when none is stored, goes to the view at once. Each later
 * toggle writes the setting and updates the view.
 */
#include "app/keep_atlases_toggle.hpp"

#include "viewer/gl_widget.hpp"  // epoxy before any Qt header

#include <QAction>
#include <QMenu>

#include "app/user_settings.hpp"

namespace kesp {

QAction* add_keep_atlases_toggle(QMenu* menu, gl_widget* view) {
    auto* toggle = new QAction(QStringLiteral("&Keep Ambient Occlusion Between Sessions"), menu);
    toggle->setObjectName("action_keep_atlases");
    toggle->setCheckable(true);
    toggle->setToolTip(QStringLiteral("Keep finished ambient occlusion in the cache folder, so a molecule opened "
                                      "again shows it at once"));
    const bool on = user_settings().value(settings_keys::keep_ambient_occlusion, true).toBool();
    toggle->setChecked(on);
    view->set_keep_atlases(on);
    // The view is the context object, so Qt drops this connection if the view is destroyed.
    QObject::connect(toggle, &QAction::toggled, view, [view](bool checked) {
        user_settings().setValue(settings_keys::keep_ambient_occlusion, checked);
        view->set_keep_atlases(checked);
    });
    menu->addSeparator();
    menu->addAction(toggle);
    return toggle;
}

}  // namespace kesp
