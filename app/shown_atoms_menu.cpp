/*
 * Turns the View menu's shown-atom toggles and per-chain boxes into `set` command text, and
 * mirrors a filter back onto them. The group toggles match filter_group_settings by index.
 * set_chains rebuilds the chain boxes, and each box's toggle works out the hidden set again from
 * every box. show_filter blocks signals, so mirroring a filter never emits a command.
 */
#include "app/shown_atoms_menu.hpp"

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>

namespace kesp {

namespace {

// The name is read as Latin-1 and the value as UTF-8.
QString set_command_text(std::string_view name, const std::string& value) {
    return QStringLiteral("set ") + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())) +
           QStringLiteral(", ") + QString::fromStdString(value);
}

}  // namespace

shown_atoms_menu::shown_atoms_menu(QAction* waters, QAction* hydrogens, QAction* hetero, QMenu* chains_menu_,
                                   QAction* show_all_chains)
    : QObject(chains_menu_), groups{waters, hydrogens, hetero}, chains_menu(chains_menu_) {
    // The toggles in the order of the filter's settings.
    static_assert(filter_group_settings[0].hidden == &atom_filter::hide_waters &&
                  filter_group_settings[1].hidden == &atom_filter::hide_hydrogens &&
                  filter_group_settings[2].hidden == &atom_filter::hide_hetero);
    for (std::size_t i = 0; i < groups.size(); ++i)
        connect(groups[i], &QAction::toggled, this, [this, i](bool shown) {
            emit setting_chosen(set_command_text(filter_group_settings[i].name, shown ? "shown" : "hidden"));
        });
    // Show All passes an empty filter, which hides no chain.
    connect(show_all_chains, &QAction::triggered, this, [this] { chains_chosen({}); });
    // Starts with no chain boxes, which leaves the Chains menu disabled.
    set_chains({});
}

void shown_atoms_menu::set_chains(const QStringList& names) {
    for (QAction* box : chain_boxes) {
        chains_menu->removeAction(box);
        // deleteLater frees the box once control returns to the event loop, not at once.
        box->deleteLater();
    }
    chain_boxes.clear();
    chains.clear();
    for (const QString& chain : names) {
        // A blank identifier is a chain too; it needs a visible name.
        QAction* box = chains_menu->addAction(chain.trimmed().isEmpty() ? QStringLiteral("(blank)")
                                                                         : QStringLiteral("Chain ") + chain);
        box->setCheckable(true);
        box->setChecked(true);
        box->setData(chain);
        connect(box, &QAction::toggled, this, [this] { chains_chosen(checked_chains()); });
        chain_boxes << box;
        // Keeps the file's chain names in box order; chains_chosen passes them to
        // chains_setting_value.
        chains.push_back(chain.toStdString());
    }
    chains_menu->setEnabled(!names.isEmpty());
}

void shown_atoms_menu::hide_chain(const QString& chain) {
    // Starts from the boxes as they are now, so chains already hidden stay hidden along with this
    // one.
    atom_filter wanted = checked_chains();
    wanted.hidden_chains.insert(chain.toStdString());
    chains_chosen(wanted);
}

void shown_atoms_menu::show_filter(const atom_filter& filter) {
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const QSignalBlocker quiet(groups[i]);
        groups[i]->setChecked(!(filter.*filter_group_settings[i].hidden));
    }
    for (QAction* box : chain_boxes) {
        const QSignalBlocker quiet(box);
        // A box is checked unless the chain in its data is in the filter's hidden set.
        box->setChecked(filter.hidden_chains.count(box->data().toString().toStdString()) == 0);
    }
}

void shown_atoms_menu::chains_chosen(const atom_filter& wanted) {
    emit setting_chosen(set_command_text(chains_setting, chains_setting_value(wanted, chains)));
}

atom_filter shown_atoms_menu::checked_chains() const {
    atom_filter f;
    for (const QAction* box : chain_boxes)
        if (!box->isChecked()) f.hidden_chains.insert(box->data().toString().toStdString());
    return f;
}

}  // namespace kesp
