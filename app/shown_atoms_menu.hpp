#pragma once
// The View menu's choices of what is shown: Waters, Hydrogens and Hetero
// groups, and the Chains menu with Show All and a check box per chain of
// the file. A choice becomes a `set` command (`set waters, hidden`, `set
// chains, A+C`), the same as typed; the boxes show the view's filter,
// whatever set it.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <string>
#include <vector>

#include "query/atom_filter.hpp"

class QAction;
class QMenu;

namespace kesp {

class shown_atoms_menu : public QObject {
    Q_OBJECT

public:
    // The three toggles (checked while shown), the Chains menu and its Show All.
    shown_atoms_menu(QAction* waters, QAction* hydrogens, QAction* hetero, QMenu* chains, QAction* show_all);

    // A check box per chain of the file read.
    void set_chains(const QStringList& chains);
    // Asks for the chain to be hidden.
    void hide_chain(const QString& chain);
    // The boxes checked as the filter shows.
    void show_filter(const atom_filter& filter);

signals:
    // The command a choice makes: `set NAME, VALUE`.
    void setting_chosen(const QString& command);

private:
    void chains_chosen(const atom_filter& wanted);
    // The filter of the chain boxes as they are checked.
    atom_filter checked_chains() const;

    std::array<QAction*, filter_group_settings.size()> groups;
    QMenu* chains_menu;
    QList<QAction*> chain_boxes;
    std::vector<std::string> chains;
};

}  // namespace kesp
