#include "app/shown_atoms_menu.hpp"

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>

namespace kesp {

shown_atoms_menu::shown_atoms_menu(QAction* waters_box, QAction* hydrogens_box, QAction* hetero_box, QMenu* chains,
                                   QAction* show_all_chains)
    : QObject(chains), waters(waters_box), hydrogens(hydrogens_box), hetero(hetero_box), chains_menu(chains) {
    for (QAction* toggle : {waters, hydrogens, hetero})
        connect(toggle, &QAction::toggled, this, &shown_atoms_menu::filter_changed);
    connect(show_all_chains, &QAction::triggered, this, &shown_atoms_menu::show_all);
    set_chains({});
}

void shown_atoms_menu::set_chains(const QStringList& chains) {
    for (QAction* box : chain_boxes) {
        chains_menu->removeAction(box);
        box->deleteLater();
    }
    chain_boxes.clear();
    for (const QString& chain : chains) {
        // A blank identifier is a chain too; it needs a visible name.
        QAction* box = chains_menu->addAction(chain.trimmed().isEmpty() ? QStringLiteral("(blank)")
                                                                         : QStringLiteral("Chain ") + chain);
        box->setCheckable(true);
        box->setChecked(true);
        box->setData(chain);
        connect(box, &QAction::toggled, this, &shown_atoms_menu::filter_changed);
        chain_boxes << box;
    }
    chains_menu->setEnabled(!chains.isEmpty());
}

void shown_atoms_menu::hide_chain(const QString& chain) {
    for (QAction* box : chain_boxes)
        if (box->data().toString() == chain) box->setChecked(false);
}

void shown_atoms_menu::show_all() {
    bool changed = false;
    for (QAction* box : chain_boxes) {
        const QSignalBlocker quiet(box);
        changed = changed || !box->isChecked();
        box->setChecked(true);
    }
    // One change of what is shown, not one per chain.
    if (changed) emit filter_changed();
}

atom_filter shown_atoms_menu::filter() const {
    atom_filter f;
    f.hide_waters = !waters->isChecked();
    f.hide_hydrogens = !hydrogens->isChecked();
    f.hide_hetero = !hetero->isChecked();
    for (const QAction* box : chain_boxes)
        if (!box->isChecked()) f.hidden_chains.insert(box->data().toString().toStdString());
    return f;
}

}  // namespace kesp
