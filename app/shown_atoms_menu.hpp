#pragma once
// The View menu's choices of what is shown: Waters, Hydrogens and Hetero
// groups, and the Chains menu with Show All and a check box per chain of
// the file. Every change becomes one filter for the view.

#include <QObject>
#include <QList>
#include <QStringList>

#include "query/atom_filter.hpp"

class QAction;
class QMenu;

namespace kesp {

class shown_atoms_menu : public QObject {
    Q_OBJECT

public:
    // The three toggles (checked while shown), the Chains menu and its Show All.
    shown_atoms_menu(QAction* waters, QAction* hydrogens, QAction* hetero, QMenu* chains, QAction* show_all);

    // A check box per chain of the file read, all checked.
    void set_chains(const QStringList& chains);
    // Unchecks the chain's box: it is hidden.
    void hide_chain(const QString& chain);
    atom_filter filter() const;

signals:
    // The filter changed once: filter() holds it.
    void filter_changed();

private:
    void show_all();

    QAction* waters;
    QAction* hydrogens;
    QAction* hetero;
    QMenu* chains_menu;
    QList<QAction*> chain_boxes;
};

}  // namespace kesp
