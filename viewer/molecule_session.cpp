/*
 * Holds the open structure and what the user has chosen for it: the model shown, the filter, the
 * style and the selection of atom serials. open resets these, but the drawn order and counts
 * change only when set_drawn is handed the renderer's molecule. After the drawn atoms change,
 * keep_drawn_selection drops selected atoms that are no longer drawn. The selection calls return
 * whether anything changed, so the caller knows when to refresh.
 */
#include "viewer/molecule_session.hpp"

#include <set>
#include <string_view>
#include <utility>

#include "scene/scene_looks.hpp"

namespace kesp {

molecule molecule_session::drawn_molecule(const structure& s, std::size_t index, const atom_filter& filter,
                                          style drawn_style) {
    // The qualified name reaches the free function; an unqualified call here would find this
    // class's own drawn_molecule overloads instead.
    return kesp::drawn_molecule(s, index, filter, drawn_style);
}

molecule molecule_session::drawn_molecule(std::size_t index) const {
    molecule drawn = drawn_molecule(file, index, filter_, drawn_style);
    // Nothing stated: the geometry's colours assign it, as the cartoon does.
    if (assigning) drawn.secondary_structure.clear();
    return drawn;
}

atom_filter molecule_session::filter_for_new_file() const { return kesp::filter_for_new_file(filter_); }

// The drawn order and counts still describe the previous molecule until set_drawn is called with
// the new one.
void molecule_session::open(molecule_read read, std::string source, const atom_filter& filter, std::string entry) {
    file = std::move(read.content);
    reader_notes = std::move(read.notes);
    source_name = std::move(source);
    entry_id = std::move(entry);
    model_index = 0;
    filter_ = filter;
    assigning = false;
    picked.clear();
}

void molecule_session::close() {
    file = {};
    entry_id.clear();
    model_index = 0;
    order = {};
    picked.clear();
}

void molecule_session::set_shown_model(std::size_t index) {
    // `index` must lie within content().models, because atoms_read and chains index the models
    // without checking.
    model_index = index;
    // The selected serials were the other model's atoms.
    picked.clear();
}

std::size_t molecule_session::atoms_read() const {
    return file.models.empty() ? 0 : file.models[model_index].atoms.size();
}

std::vector<std::string> molecule_session::chains() const {
    std::vector<std::string> out;
    if (file.models.empty()) return out;
    std::set<std::string_view> chains;
    for (const auto& entry : file.models[model_index].atoms) chains.insert(entry.second.chain.view());
    for (const std::string_view c : chains) out.emplace_back(c);
    return out;
}

molecule_summary molecule_session::summary() const { return summarize(file, model_index, reader_notes); }

void molecule_session::set_drawn(const molecule* drawn, std::size_t bonds) {
    // With no molecule the order is empty and every count stays zero.
    order = drawn ? atom_order(*drawn) : atom_order();
    counts = {};
    if (!drawn) return;
    std::set<std::string_view> chains;
    for (const auto& entry : drawn->atoms) chains.insert(entry.second.chain.view());
    counts = {drawn->atoms.size(), chains.size(), bonds};
}

bool molecule_session::click(std::optional<std::uint32_t> serial, bool adding) {
    // A click on an atom reports a change even when it was already the only one selected.
    if (serial) {
        if (adding)
            picked.toggle(*serial);
        else
            picked.select_only(*serial);
        return true;
    }
    // A click on the background lets go of everything; Ctrl+click there
    // keeps what is selected.
    if (adding) return false;
    return clear_selection();
}

bool molecule_session::select_residue(std::uint32_t serial, const molecule& drawn) {
    const auto found = drawn.atoms.find(serial);
    if (found == drawn.atoms.end()) return false;
    // Comparing with the old serials makes re-selecting the same residue report no change.
    const std::vector<std::uint32_t> before = picked.serials();
    picked.clear();
    for (const auto& [other, a] : drawn.atoms)
        if (same_residue(a, found->second)) picked.toggle(other);
    return picked.serials() != before;
}

bool molecule_session::clear_selection() {
    if (picked.empty()) return false;
    picked.clear();
    return true;
}

bool molecule_session::keep_drawn_selection(const molecule* drawn) {
    // With nothing drawn, every selected atom goes.
    if (drawn) return picked.keep_present(*drawn);
    return clear_selection();
}

std::string molecule_session::selection_status(const molecule& drawn) const {
    return status_text(describe(picked, drawn, several_models()));
}

std::string molecule_session::selection_copy_text(const molecule& drawn) const {
    return copy_text(describe(picked, drawn, several_models()));
}

}  // namespace kesp
