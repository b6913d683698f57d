// What the user asks of the view in words: commands typed into the command
// field, the view as a line, and the context menu's actions on an atom.

#include "viewer/gl_widget.hpp"

#include "query/atom_label.hpp"
#include "render/molecule_renderer.hpp"
#include "viewer/view_frame.hpp"

namespace kesp {

command_result gl_widget::run_command(const std::string& text) {
    command c;
    try {
        c = parse_command(text, commands.context());
    } catch (const syntax_error& e) {
        return {e.what(), true, e.column()};
    }
    if (const auto* fetch = std::get_if<fetch_command>(&c)) {
        if (!fetch_entry(fetch->id, false, frame.parameters())) return {"no such ID", true, 7};
        return {"fetching " + fetch->id, false, 0};
    }
    return commands.run(c, text, session);
}

completion gl_widget::complete_command(const std::string& text, std::size_t cursor) const {
    return commands.complete(text, cursor);
}

std::string gl_widget::view_line() const { return {}; }

void gl_widget::centre_on_atom(std::uint32_t serial) {
    if (const auto index = session.drawn_order().index(serial)) focus_on(*index);
}

void gl_widget::select_residue(std::uint32_t serial) {
    if (!frame.shows_molecule()) return;
    if (session.select_residue(serial, frame.renderer()->get_molecule())) selection_updated();
}

QString gl_widget::atom_label_of(std::uint32_t serial) const {
    if (!frame.shows_molecule()) return {};
    const molecule& drawn = frame.renderer()->get_molecule();
    const auto found = drawn.atoms.find(serial);
    if (found == drawn.atoms.end()) return {};
    return QString::fromStdString(atom_label(found->second, serial, session.several_models()));
}

QString gl_widget::chain_of(std::uint32_t serial) const {
    if (!frame.shows_molecule()) return {};
    const molecule& drawn = frame.renderer()->get_molecule();
    const auto found = drawn.atoms.find(serial);
    if (found == drawn.atoms.end()) return {};
    const std::string_view chain = found->second.chain.view();
    return QString::fromLatin1(chain.data(), static_cast<qsizetype>(chain.size()));
}

}  // namespace kesp
