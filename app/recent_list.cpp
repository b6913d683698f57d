/*
 * Keeps the Open Recent menu in step with a list stored under one settings key. remember moves an
 * item to the front and trims the list to most_kept, then fill rebuilds every action from the
 * stored list. Each action keeps its item and whether that item is a PDB ID, and emits open_entry
 * or open_file to match.
 */
#include "app/recent_list.hpp"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include "app/status_texts.hpp"
#include "app/user_settings.hpp"
#include "fetch/pdb_id.hpp"

namespace kesp {

recent_list::recent_list(QMenu* shown_in) : QObject(shown_in), menu(shown_in) { fill(); }

bool recent_list::names_entry(const QString& item) {
    return pdb_id_argument(item.toLocal8Bit().toStdString()).has_value();
}

QStringList recent_list::items() const { return user_settings().value(settings_keys::recent_files).toStringList(); }

void recent_list::remember(const QString& item) {
    // Files are stored by absolute path, so one file reached through two relative paths is listed
    // once; an ID is stored unchanged.
    const QString kept = names_entry(item) ? item : QFileInfo(item).absoluteFilePath();
    QStringList list = items();
    // Removing before prepending moves an item already listed to the front; for example,
    // remembering a in [b, a, c] gives [a, b, c].
    list.removeAll(kept);
    list.prepend(kept);
    while (list.size() > most_kept) list.removeLast();
    user_settings().setValue(settings_keys::recent_files, list);
    fill();
}

void recent_list::fill() {
    menu->clear();
    const QStringList list = items();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString item = list[i];
        const bool entry = names_entry(item);
        QAction* action = menu->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(entry ? item + QStringLiteral(" (PDB)") : display_name(item)));
        action->setToolTip(entry ? QStringLiteral("PDB entry ") + item : item);
        action->setStatusTip(action->toolTip());
        connect(action, &QAction::triggered, this, [this, item, entry] {
            if (entry)
                emit open_entry(item);
            else
                emit open_file(item);
        });
    }
    // An empty list greys out the whole submenu.
    menu->setEnabled(!list.isEmpty());
}

}  // namespace kesp
