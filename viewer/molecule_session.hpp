#pragma once
// The file on screen and what the user has made of it: its models and the
// one shown, the filter that hides atoms, the atoms shown in the order the
// renderer draws them, the selection, and what the status bar tells of it.
// Plain C++, no Qt, no GL.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "molecule/molecule.hpp"
#include "query/atom_filter.hpp"
#include "query/selection.hpp"
#include "render/render_parameters.hpp"
#include "viewer/molecule_file.hpp"

namespace kesp {

// What the status bar counts of the atoms shown: the atoms, their chains and
// the bonds the stick styles draw between them, whatever the style.
struct shown_counts {
    std::size_t atoms = 0;
    std::size_t chains = 0;
    std::size_t bonds = 0;
    friend bool operator==(const shown_counts&, const shown_counts&) = default;
};

class molecule_session {
public:
    // The molecule a renderer draws of model `index` of `s`: its atoms that
    // `filter` shows. Every renderer's molecule is made here.
    // Atoms whose looks show nothing under `drawn_style` are left out.
    static molecule drawn_molecule(const structure& s, std::size_t index, const atom_filter& filter,
                                   style drawn_style);
    // Of the file open, with the filter and style set.
    molecule drawn_molecule(std::size_t index) const;
    // Secondary structure assigned from the backbone for cartoons and their
    // colours, whatever the file states; until another file opens.
    void assign_secondary_structure() { assigning = true; }
    bool assigns_secondary_structure() const { return assigning; }

    // The filter a newly read file is shown with: every chain, the waters,
    // hydrogens and hetero groups as the user set them.
    atom_filter filter_for_new_file() const;
    // The file read becomes the one open, on its first model, shown through
    // `filter`; the selection goes. `entry`: the PDB ID it was fetched as
    // (empty for a file the user named).
    void open(molecule_read read, std::string source, const atom_filter& filter, std::string entry = {});
    bool is_open() const { return !file.models.empty(); }
    // No file is open any more (it could not be drawn).
    void close();

    const structure& content() const { return file; }
    const std::string& source() const { return source_name; }
    const std::string& entry() const { return entry_id; }
    const std::string& notes() const { return reader_notes; }
    std::size_t shown_model() const { return model_index; }
    void set_shown_model(std::size_t index);
    bool several_models() const { return file.models.size() > 1; }
    // Atoms of the model shown as read.
    std::size_t atoms_read() const;
    // The chains of the model shown, sorted, each once.
    std::vector<std::string> chains() const;
    // What the status bar tells of the model shown.
    molecule_summary summary() const;

    const atom_filter& filter() const { return filter_; }
    void set_filter(const atom_filter& filter) { filter_ = filter; }
    // The style the atoms that follow it are drawn in.
    void set_style(style s) { drawn_style = s; }
    // What commands change: the atoms' looks and the palette.
    structure& content_to_change() { return file; }

    // What is drawn now: the renderer's molecule, or none, and the number
    // of bonds find_bonds gives for it.
    void set_drawn(const molecule* drawn, std::size_t bonds = 0);
    std::size_t atoms_shown() const { return order.size(); }
    const shown_counts& shown() const { return counts; }
    const atom_order& drawn_order() const { return order; }

    // The selection. A click on an atom (by serial) or on the background
    // (none): true when the selection changed.
    bool click(std::optional<std::uint32_t> serial, bool adding);
    // True when anything was selected.
    bool clear_selection();
    // After the atoms drawn changed: the selected atoms not drawn go; true
    // when any went.
    bool keep_drawn_selection(const molecule* drawn);
    const atom_selection& selection() const { return picked; }
    // Selects every drawn atom of the residue of the atom `serial`; true
    // when the selection changed.
    bool select_residue(std::uint32_t serial, const molecule& drawn);
    // The status bar's line and Edit > Copy's text, from the drawn
    // molecule's atoms.
    std::string selection_status(const molecule& drawn) const;
    std::string selection_copy_text(const molecule& drawn) const;

private:
    structure file;
    std::string source_name;
    std::string entry_id;
    std::string reader_notes;
    std::size_t model_index = 0;
    atom_filter filter_;
    style drawn_style = style::space_filling;
    bool assigning = false;
    atom_order order;
    shown_counts counts;
    atom_selection picked;
};

}  // namespace kesp
