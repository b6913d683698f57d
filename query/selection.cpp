/*
 * Keeps the serials of the picked atoms in pick order and turns them into text. describe looks
 * each serial up in a molecule to build labels and the points that measure() turns into a
 * distance, angle or dihedral, and status_text and copy_text format that report. atom_order maps
 * serials to draw positions by binary search over its serial list.
 */
#include "query/selection.hpp"

#include <algorithm>

#include "query/atom_label.hpp"

namespace kesp {

void atom_selection::select_only(std::uint32_t serial) { picked.assign(1, serial); }

void atom_selection::toggle(std::uint32_t serial) {
    // A linear search. select_only and toggle keep each serial at most once, so the first match is
    // the only one.
    const auto at = std::find(picked.begin(), picked.end(), serial);
    if (at != picked.end()) {
        picked.erase(at);
    } else {
        picked.push_back(serial);
    }
}

bool atom_selection::keep_present(const molecule& mol) {
    const std::size_t before = picked.size();
    std::erase_if(picked, [&](std::uint32_t serial) { return mol.atoms.count(serial) == 0; });
    return picked.size() != before;
}

atom_order::atom_order(const molecule& mol) {
    serials.reserve(mol.atoms.size());
    for (const auto& entry : mol.atoms) serials.push_back(entry.first);
}

std::optional<std::uint32_t> atom_order::index(std::uint32_t serial) const {
    // A binary search. A serial absent from the molecule gives nullopt, and so does any serial
    // when the order is default-constructed and empty.
    const auto at = std::lower_bound(serials.begin(), serials.end(), serial);
    if (at == serials.end() || *at != serial) return std::nullopt;
    return static_cast<std::uint32_t>(at - serials.begin());
}

bool same_residue(const atom& a, const atom& b) {
    return a.chain == b.chain && a.residue == b.residue && a.residue_number == b.residue_number &&
           a.insertion_code == b.insertion_code && a.model == b.model;
}

selection_report describe(const atom_selection& selection, const molecule& mol, bool with_models) {
    selection_report report;
    std::vector<vec3> points;
    for (const std::uint32_t serial : selection.serials()) {
        const auto found = mol.atoms.find(serial);
        // Serials the molecule lacks are skipped, so the labels and the measured points may be
        // fewer than the picks, while staying in pick order.
        if (found == mol.atoms.end()) continue;
        const atom& a = found->second;
        report.labels.push_back(atom_label(a, serial, with_models));
        points.push_back({a.x, a.y, a.z});
    }
    report.value = measure(points);
    return report;
}

std::string status_text(const selection_report& report) {
    if (report.labels.empty()) return {};
    if (report.labels.size() == 1) return report.labels.front();
    // Without a measurement kind, the labels give way to their count.
    if (report.value.kind == measurement_kind::none) return std::to_string(report.labels.size()) + " atoms selected";
    std::string text = measurement_text(report.value) + ": ";
    for (std::size_t i = 0; i < report.labels.size(); ++i) text += (i > 0 ? " \u2013 " : "") + report.labels[i];
    return text;
}

std::string copy_text(const selection_report& report) {
    std::string text;
    for (const std::string& label : report.labels) text += label + "\n";
    const std::string value = measurement_text(report.value);
    // measurement_text is empty for none, so without a measurement only the labels are copied.
    if (!value.empty()) text += value + "\n";
    return text;
}

}  // namespace kesp
