// What the user asks of the view in words: commands typed into the command
// field, the view as a line, and the context menu's actions on an atom.

#include "viewer/gl_widget.hpp"

#include <array>
#include <optional>

#include "query/atom_label.hpp"
#include "render/geometry.hpp"
#include "render/molecule_renderer.hpp"
#include "scene/view_line.hpp"
#include "viewer/view_frame.hpp"

namespace kesp {

// Parses the text once only to catch a fetch, which needs no molecule open. Every other command
// runs through commands.run on copies of the scene, and the hooks only set flags; the widget then
// applies what changed through its own setters.
command_result gl_widget::run_command(const std::string& text) {
    // An entry can be fetched with nothing open.
    try {
        // A syntax error is swallowed here because commands.run parses the same text again and
        // returns the error with its column.
        const command c = parse_command(text, commands.context());
        if (const auto* fetch = std::get_if<fetch_command>(&c)) {
            // A text that parse_pdb_id rejects comes back as an error result with column 7;
            // fetch_failed has already been emitted.
            if (!fetch_entry(fetch->id, false, frame.parameters())) return {"no such ID", true, 7};
            return {"fetching " + fetch->id, false, 0};
        }
    } catch (const syntax_error&) {
        // Told below, as every command's.
    }
    // These are copies. A command edits them through the scene, and they reach the view only
    // through set_parameters and set_filter below.
    render_parameters parameters = frame.parameters();
    atom_filter filter = session.filter();
    bool looks = false, parameters_set = false, filter_set = false;
    std::optional<camera_pose> pose;
    std::optional<std::size_t> model;
    std::optional<save_command> save;
    scene_state scene{session.content_to_change(), session.shown_model(), filter, parameters,
                      commands.selections(), camera.pose()};
    const scene_hooks hooks{
        [&] { looks = true; },
        [&] { parameters_set = true; },
        [&] { filter_set = true; },
        [&](const camera_pose& p, bool) { pose = p; },
        [&](std::size_t index) { model = index; },
        [&](const save_command& s) { save = s; },
        [](const std::string&) {},
    };
    // The hooks fill the flags and optionals above; the model content may already have been edited
    // in place through content_to_change.
    command_result result = commands.run(text, scene, hooks);

    // What the command changed, in the order a user would have done it.
    if (model) show_model(*model);
    // set_parameters takes the looks with the parameters, so the flag is cleared and apply_looks
    // does not run a second time.
    if (parameters_set) {
        set_parameters(parameters, looks);
        looks = false;
        emit parameters_changed(parameters);
    }
    if (filter_set) set_filter(filter);
    if (looks) apply_looks();
    // A pose from a command is clamped like any gesture before it is drawn.
    if (pose) {
        camera.set_pose(*pose);
        camera.keep_within_limits();
        request_frame();
    }
    if (save) {
        const std::array<std::uint32_t, 2> canvas = camera.pixels();
        // Without a size the picture takes the canvas in device pixels, and it is always opaque.
        const std::array<std::uint32_t, 2> size = save->size.value_or(canvas);
        if (!save_image(save->file, {size[0], size[1], false})) result = {"save: the picture was not written", true, 0};
    }
    return result;
}

completion gl_widget::complete_command(const std::string& text, std::size_t cursor) const {
    return commands.complete(text, cursor);
}

// Empty unless a molecule is drawn. The line relates the pose to the frame of the atoms drawn and
// to that of the whole shown model.
std::string gl_widget::view_line() const {
    if (!session.is_open() || !frame.shows_molecule()) return {};
    const molecule_renderer* shown = frame.renderer();
    if (!shown) return {};
    return kesp::view_line(camera.pose(), frame_of(shown->get_molecule()),
                           frame_of(molecule_of_model(session.content(), session.shown_model())));
}

void gl_widget::centre_on_atom(std::uint32_t serial) {
    // A serial that is not in the drawn order does nothing.
    if (const auto index = session.drawn_order().index(serial)) focus_on(*index);
}

void gl_widget::select_residue(std::uint32_t serial) {
    if (!frame.shows_molecule()) return;
    // The overlay and status are refreshed only when select_residue reports that the selection
    // changed.
    if (session.select_residue(serial, frame.renderer()->get_molecule())) selection_updated();
}

QString gl_widget::atom_label_of(std::uint32_t serial) const {
    if (!frame.shows_molecule()) return {};
    const molecule& drawn = frame.renderer()->get_molecule();
    const auto found = drawn.atoms.find(serial);
    if (found == drawn.atoms.end()) return {};
    // several_models tells atom_label whether the file holds more than one model.
    return QString::fromStdString(atom_label(found->second, serial, session.several_models()));
}

QString gl_widget::chain_of(std::uint32_t serial) const {
    if (!frame.shows_molecule()) return {};
    const molecule& drawn = frame.renderer()->get_molecule();
    const auto found = drawn.atoms.find(serial);
    if (found == drawn.atoms.end()) return {};
    const std::string_view chain = found->second.chain.view();
    // The length is passed explicitly, so the chain's view needs no terminator.
    return QString::fromLatin1(chain.data(), static_cast<qsizetype>(chain.size()));
}

}  // namespace kesp
