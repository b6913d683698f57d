// What the view shows: files read and installed, other models, the atoms
// the filter shows and new parameters, each change following one rule for
// what it does to kept atlases, the movie and a waiting picture.

#include "viewer/gl_widget.hpp"

#include <algorithm>

#include <exception>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "fetch/pdb_id.hpp"
#include "render/molecule_renderer.hpp"
#include "scene/drawn_meshes.hpp"
#include "scene/scene_looks.hpp"
#include "viewer/current_context.hpp"
#include "viewer/view_frame.hpp"

namespace kesp {

// ---- loading ----

bool gl_widget::load(const std::function<molecule_read()>& read, const std::string& source,
                     const render_parameters& parameters, const std::string& entry) {
    // Filled only by a successful read. It is used for the report now, or kept until a context
    // exists.
    molecule_summary summary;
    try {
        // An unusable context fails the load just like a bad file, so the molecule already shown
        // stays.
        if (!gl_problem.empty()) throw std::runtime_error(gl_problem);
        // The read may throw; nothing has been changed yet at this point.
        molecule_read got = read();
        summary = summarize(got);
        // A new file shows every chain; waters, hydrogens and hetero groups
        // stay as the user set them.
        const atom_filter filter = session.filter_for_new_file();
        // Without a built frame, the session and parameters are stored and the renderer is made
        // when a context arrives.
        if (!frame.built()) {
            // No GL context yet (or between two): build when one arrives.
            session.open(std::move(got), source, filter, entry);
            session.set_style(parameters.style);
            commands.forget();
            frame.set_shown_parameters(parameters);
            // fresh marks a load not yet reported. The check further below then skips the
            // announcement, which waits for the context.
            kept = kept_view{parameters, true, source, summary};
            start_file_read = true;
        } else {
            current_context current(*this);
            // The drawn atoms are built from the read content before the session is opened. If
            // make_renderer throws, the old session and renderer stay untouched.
            molecule shown = molecule_session::drawn_molecule(got.content, 0, filter, parameters.style);
            std::unique_ptr<molecule_renderer> next;
            // A model whose filtered atoms are all hidden gives a null renderer: the load
            // succeeds, but nothing is drawn.
            if (!shown.atoms.empty()) next = frame.make_renderer(std::move(shown), parameters, camera);
            // Only a complete renderer replaces the one on screen.
            frame.set_shown_parameters(parameters);
            session.open(std::move(got), source, filter, entry);
            session.set_style(parameters.style);
            commands.forget();
            show_renderer(std::move(next));
        }
    } catch (const std::exception& e) {
        report_failure(source, e.what());
        return false;
    }
    // Runs for both branches, so progress and the selection line reflect the new session even when
    // drawing is deferred.
    scheduler.report_progress();
    selection_updated();
    // While a view is kept, the announcement and apply_change are left for when the view is built.
    if (kept) return true;
    announce(source, summary);
    current_context current(*this);
    // Applied after the announcement, with the context current again, because receivers of
    // molecule_loaded may have changed it.
    apply_change(view_change::molecule);
    return true;
}

bool gl_widget::load_molecule(view_settings settings) {
    // The empty source makes the reports name no file.
    return load([&] { return read_molecule_stream(settings.input); }, {}, settings.parameters);
}

bool gl_widget::open_molecule(view_settings settings) {
    const bool loaded = load_molecule(settings);
    request_frame();
    return loaded;
}

bool gl_widget::open_file(const std::string& path, const render_parameters& parameters) {
    const bool loaded = load([&] { return read_molecule_file(path); }, path, parameters);
    request_frame();
    return loaded;
}

// ---- PDB entries by their ID ----

bool gl_widget::fetch_entry(const std::string& text, bool refresh, const render_parameters& parameters) {
    // The raw text, not an ID, names the failure, since no ID could be parsed from it.
    const std::optional<std::string> id = parse_pdb_id(text);
    if (!id) {
        const std::string line = "'" + text + "' is no PDB ID (four characters, a digit first, such as 1tii)";
        std::cerr << line << std::endl;
        emit fetch_failed(QString::fromStdString(text), QString::fromStdString(line), false);
        return false;
    }
    fetch_settings settings;
    settings.refresh = refresh;
    // Saved for fetch_step, which loads the entry with these parameters once it has been read.
    fetch_parameters = parameters;
    // Cleared so that the first real progress of this fetch differs from it and is emitted.
    fetch_told = {};
    download.start(*id, std::move(settings));
    // The first report has zero bytes and an unknown size (-1).
    emit fetch_progress(QString::fromStdString(*id), 0, -1, false);
    constexpr int look_ms = 100;
    // fetch_timer polls the download at this interval until an outcome arrives.
    fetch_timer.start(look_ms);
    return true;
}

void gl_widget::cancel_fetch() {
    // The thread ends within a fraction of a second; the timer tells how.
    if (download.running()) download.cancel();
}

void gl_widget::fetch_step() {
    std::optional<entry_download::outcome> out = download.take_outcome();
    if (!out) {
        const entry_download::progress now = download.now();
        // Only a change in bytes received or in the reading state is reported. A total that
        // appears alone waits for the next change.
        if (now.received == fetch_told.received && now.reading == fetch_told.reading) return;
        fetch_told = now;
        emit fetch_progress(QString::fromStdString(download.id()), static_cast<qint64>(now.received),
                            now.total ? static_cast<qint64>(*now.total) : -1, now.reading);
        return;
    }
    fetch_timer.stop();
    const QString id = QString::fromStdString(out->id);
    // No molecule means a failure or a cancel; out->cancelled tells which one.
    if (!out->read) {
        std::cerr << out->error << std::endl;
        emit fetch_failed(id, QString::fromStdString(out->error), out->cancelled);
        return;
    }
    molecule_read read = std::move(*out->read);
    // The lambda hands over the molecule already read. The path names the source and the ID marks
    // it as an entry for shown_entry().
    const bool loaded = load([&] { return std::move(read); }, out->path, fetch_parameters, out->id);
    // A failed load has already been reported by load, and the old picture stays.
    if (loaded) request_frame();
}

void gl_widget::report_failure(const std::string& source, const std::string& reason) {
    std::cerr << (source.empty() ? reason : source + ": " + reason) << std::endl;
    // Decoded with fromLocal8Bit, the same decoding used for the molecule_loaded source.
    emit load_failed(QString::fromLocal8Bit(source), QString::fromLocal8Bit(reason));
}

void gl_widget::announce(const std::string& source, const molecule_summary& summary) {
    // A new molecule is first seen as at start.
    camera.to_start();
    pointer.stop();
    frame.sync(camera);
    emit molecule_loaded(QString::fromLocal8Bit(source), summary);
}

void gl_widget::show_renderer(std::unique_ptr<molecule_renderer> next, std::optional<std::size_t> keep_as) {
    // Pending bake steps are dropped before the swap, so no step runs against a renderer that is
    // going away.
    scheduler.drop_steps();
    if (keep_as)
        frame.show_keeping(*keep_as, std::move(next));
    else
        frame.show(std::move(next));
    molecule_renderer* shown = frame.renderer();
    // The bonds are counted in every style; the stick styles draw the same list.
    session.set_drawn(shown ? &shown->get_molecule() : nullptr, shown ? shown->get_bonds().size() : 0);
    if (shown) camera.set_scale_factor(shown->get_scale_factor());
    overlay_stale = true;
    // The bake restarts its progress for the renderer just shown.
    scheduler.bake_started();
    meshes_asked_of.reset();
    looks_under_stand_ins.reset();
    update_meshes();
}

void gl_widget::assign_secondary_structure() {
    // Nothing is done when no file is open or the assignment is already in use.
    if (!session.is_open() || session.assigns_secondary_structure()) return;
    session.assign_secondary_structure();
    // Without a frame, the session keeps the assignment and the next build draws it.
    if (!frame.built()) return;
    try {
        current_context current(*this);
        apply_change(view_change::looks);
        // The renderer is rebuilt through the filter so that the cartoon and colours follow the
        // new assignment.
        show_filtered();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    scheduler.report_progress();
    request_frame();
}

void gl_widget::update_meshes() {
    molecule_renderer* shown = frame.renderer();
    if (!shown) {
        meshes_asked_of.reset();
        surfaces.cancel();
        surface_timer.stop();
        looks_under_stand_ins.reset();
        return;
    }
    const molecule& drawn = shown->get_molecule();
    mesh_request request = meshes_asked(drawn, frame.parameters(), session.assigns_secondary_structure());
    // Same request as before: no cartoon or surface is rebuilt.
    if (meshes_asked_of == request) {
        // New looks for the same meshes: the stand-ins draw until they come.
        stand_in_while_building();
        return;
    }
    // The generation count lets surface_step ignore the result of a job started for an earlier
    // request.
    ++mesh_generation;
    surfaces.cancel();
    surface_timer.stop();
    try {
        // A cartoon that cannot be built is printed and left out; the rest is still drawn.
        cartoon_built = cartoon_mesh(drawn, request);
    } catch (const std::exception& e) {
        cartoon_built.reset();
        std::cerr << "cartoon: " << e.what() << std::endl;
    }
    // The surface comes later; what else is drawn shows meanwhile.
    std::vector<triangle_mesh> meshes;
    if (cartoon_built) meshes.push_back(*cartoon_built);
    if (request.wants_surface()) {
        surfaces.start(drawn, request, mesh_generation);
        surface_timer.start();
        emit surface_progress(0);
    }
    meshes_asked_of = std::move(request);
    // set_meshes is skipped when there are no meshes to set and none to clear. A true return means
    // the bake must run again.
    if (!meshes.empty() || !shown->get_meshes().empty())
        if (frame.set_meshes(std::move(meshes))) scheduler.bake_started();
    stand_in_while_building();
}

void gl_widget::stand_in_while_building() {
    molecule_renderer* shown = frame.renderer();
    if (!shown || !surfaces.running()) return;
    std::optional<molecule> standing = with_surface_stand_ins(shown->get_molecule(), frame.parameters().style);
    if (!standing) return;
    // The surface is built from the same atoms: stand-ins change no request.
    looks_under_stand_ins = shown->get_molecule();
    if (frame.set_looks(*standing, camera)) scheduler.bake_started();
    session.set_drawn(&shown->get_molecule(), shown->get_bonds().size());
    overlay_stale = true;
}

void gl_widget::surface_step() {
    std::optional<surface_job::result> got = surfaces.take();
    if (!got) {
        // progress() is scaled to percent and truncated, so 0.425 is reported as 42.
        if (surfaces.running()) emit surface_progress(static_cast<int>(surfaces.progress() * 100));
        return;
    }
    surface_timer.stop();
    molecule_renderer* shown = frame.renderer();
    // A result for an older request, or one that arrives with nothing shown, is dropped without a
    // report.
    if (got->generation != mesh_generation || !shown) return;
    if (!got->mesh) {
        // The stand-ins stay: better than atoms drawn as nothing.
        looks_under_stand_ins.reset();
        // An empty error from the job is reported as no atoms to wrap.
        const std::string why = got->error.empty() ? "no atoms to wrap" : got->error;
        std::cerr << "surface: " << why << std::endl;
        emit surface_done(QString::fromStdString(why));
        return;
    }
    try {
        current_context current(*this);
        if (looks_under_stand_ins) {
            frame.set_looks(*looks_under_stand_ins, camera);
            looks_under_stand_ins.reset();
            session.set_drawn(&shown->get_molecule(), shown->get_bonds().size());
            overlay_stale = true;
        }
        std::vector<triangle_mesh> meshes;
        if (cartoon_built) meshes.push_back(*cartoon_built);
        meshes.push_back(std::move(*got->mesh));
        if (frame.set_meshes(std::move(meshes))) scheduler.bake_started();
    } catch (const std::exception& e) {
        std::cerr << "surface: " << e.what() << std::endl;
        emit surface_done(QString::fromStdString(e.what()));
        return;
    }
    scheduler.report_progress();
    emit surface_done({});
    request_frame();
}

void gl_widget::apply_change(view_change change) {
    // rule_for gives each kind of change its effect on kept atlases, a running movie and a waiting
    // picture, and the reason told for ending them.
    const change_rule& rule = rule_for(change);
    if (rule.drops_kept_atlases) frame.drop_kept();
    if (rule.ends_movie && writer.is_making_movie()) {
        movie_timer.stop();
        writer.end_movie(std::string(rule.why));
    }
    if (rule.drops_waiting_save) writer.drop_waiting_save(std::string(rule.why));
}

void gl_widget::set_parameters(const render_parameters& parameters, bool looks_changed) {
    const render_parameters before = frame.parameters();
    session.set_style(parameters.style);
    // A style or colour mode chosen for the whole molecule: every atom
    // follows it again, whatever commands chose for it.
    bool looks = looks_changed;
    // follow_style and follow_colour_mode return whether any atom's own choice was overridden.
    if (parameters.style != before.style) looks |= follow_style(session.content_to_change());
    if (parameters.color_mode != before.color_mode) looks |= follow_colour_mode(session.content_to_change());
    // With no molecule drawn, the parameters are only stored, though changed looks are still
    // applied to the session.
    if (!frame.shows_molecule()) {
        frame.set_shown_parameters(parameters);
        if (looks) apply_looks();
        return;
    }
    try {
        current_context current(*this);
        // The kept atlases would have to be baked again.
        if (cost_of_change(frame.renderer()->parameters(), parameters) == change_cost::geometry_and_bake)
            apply_change(view_change::atom_sizes);
        if (frame.set_parameters(parameters, camera)) scheduler.bake_started();
        // When looks changed, apply_looks below reaches update_meshes itself, either directly or
        // through show_renderer, so it is not called twice.
        if (!looks) update_meshes();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    if (looks) apply_looks();
    scheduler.report_progress();
    request_frame();
}

void gl_widget::apply_looks() {
    if (!session.is_open() || !frame.built()) return;
    bool selection_went = false;
    try {
        current_context current(*this);
        apply_change(view_change::looks);
        molecule drawn = session.drawn_molecule(session.shown_model());
        molecule_renderer* shown = frame.renderer();
        // Same atoms means the same serials in the same order; any difference rebuilds the
        // renderer through the filter.
        const auto same_atoms = [](const molecule& a, const molecule& b) {
            return a.atoms.size() == b.atoms.size() &&
                   std::equal(a.atoms.begin(), a.atoms.end(), b.atoms.begin(),
                              [](const auto& x, const auto& y) { return x.first == y.first; });
        };
        if (shown && same_atoms(shown->get_molecule(), drawn)) {
            // Only how the same atoms are drawn changed: colours alone
            // keep the bake. Atoms that go from spheres to a surface yet to
            // be built stay as they were until it comes.
            const mesh_request request =
                meshes_asked(drawn, frame.parameters(), session.assigns_secondary_structure());
            std::optional<molecule> standing;
            if (request.wants_surface() && (request != meshes_asked_of || surfaces.running()))
                standing = with_surface_stand_ins(drawn, frame.parameters().style);
            if (standing)
                looks_under_stand_ins = drawn;
            else
                looks_under_stand_ins.reset();
            if (frame.set_looks(standing ? *standing : drawn, camera)) scheduler.bake_started();
            session.set_drawn(&shown->get_molecule(), shown->get_bonds().size());
            overlay_stale = true;
            update_meshes();
        } else {
            // Different atoms need a new renderer, and selected atoms that are no longer drawn are
            // dropped.
            selection_went = show_filtered();
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    scheduler.report_progress();
    if (selection_went) selection_updated();
    emit shown_changed(static_cast<qint64>(atoms_shown()), static_cast<qint64>(atoms_read()));
    request_frame();
}

// ---- finer tiles as the user zooms in ----

void gl_widget::follow_zoom() {
    // Finer tiles are swapped in only once their view's texels are baked; until then the coarser
    // renderer stays.
    if (frame.finer_ready()) {
        // The same atoms with finer tiles, their view's texels done.
        show_renderer(frame.take_finer());
        return;
    }
    // A true return means a finer bake has started.
    if (frame.ask_finer_tiles(camera)) scheduler.bake_started();
}

// ---- models ----

bool gl_widget::show_model(std::size_t index) {
    if (!frame.built() || index >= session.content().models.size()) return false;
    // Showing the model already shown is a success that changes nothing.
    if (index == session.shown_model()) return true;
    {
        current_context current(*this);
        try {
            // A kept renderer with a finished atlas is reused; otherwise a new one is built from
            // the model's filtered atoms.
            std::unique_ptr<molecule_renderer> next = frame.take_kept(index, camera);
            if (!next) {
                molecule shown = session.drawn_molecule(index);
                if (!shown.atoms.empty()) next = frame.make_renderer(std::move(shown), frame.parameters(), camera);
            }
            // Nothing has changed until here: the new renderer is complete.
            // The one shown before joins the kept ones.
            show_renderer(std::move(next), session.shown_model());
            session.set_shown_model(index);
            camera.keep_within_limits();
            frame.sync(camera);
        } catch (const std::exception& e) {
            // The report names the model by its number in the file, not by its index.
            report_failure(session.source(),
                           "model " + std::to_string(session.content().models[index].number) + ": " + e.what());
            return false;
        }
    }
    scheduler.report_progress();
    selection_updated();
    // The atom under the cursor may be a different one now.
    set_hover({});
    emit model_shown(session.summary());
    {
        current_context current(*this);
        // The context is made current again because receivers of model_shown may have made another
        // one current.
        apply_change(view_change::model);
    }
    user_frame();
    return true;
}

// ---- which atoms are shown ----

void gl_widget::set_filter(const atom_filter& next) {
    if (next == session.filter()) return;
    // Kept so that the old filter can be restored if the renderer cannot be built.
    const atom_filter previous = session.filter();
    session.set_filter(next);
    bool selection_went = false;
    try {
        // GL work only in here: what receives the signals below may make
        // another context current.
        current_context current(*this);
        apply_change(view_change::shown_atoms);
        selection_went = show_filtered();
    } catch (const std::exception& e) {
        // The session goes back to the old filter, and the renderer is still the one shown before.
        session.set_filter(previous);
        std::cerr << e.what() << std::endl;
    }
    scheduler.report_progress();
    if (selection_went) selection_updated();
    set_hover({});
    emit filter_changed();
    emit shown_changed(static_cast<qint64>(atoms_shown()), static_cast<qint64>(atoms_read()));
    request_frame();
}

bool gl_widget::show_filtered() {
    if (!session.is_open()) return false;
    molecule shown = session.drawn_molecule(session.shown_model());
    // With no atom passing the filter, nothing is drawn.
    if (shown.atoms.empty()) {
        show_renderer(nullptr);
    } else if (frame.built()) {
        const molecule_renderer* before = frame.renderer();
        const bool had = before != nullptr;
        // The old centre and scale are read before the renderer is replaced, because same_picture
        // needs both the old and new frames.
        const vec3 old_centre = had ? before->get_centre() : vec3{};
        const float old_scale = had ? before->get_scale_factor() : 1.0f;
        show_renderer(frame.make_renderer(std::move(shown), frame.parameters(), camera));
        // The atoms that stay keep their place on the canvas, though the
        // molecule's frame follows what is shown.
        const molecule_renderer& after = *frame.renderer();
        if (had)
            camera.set_pose(same_picture(camera.pose(), old_centre, old_scale, after.get_centre(),
                                         after.get_scale_factor()));
        else
            camera.keep_within_limits();
        frame.sync(camera);
    }
    // Selected atoms that are no longer drawn leave the selection; a true return tells the caller
    // to refresh it.
    return session.keep_drawn_selection(frame.shows_molecule() ? &frame.renderer()->get_molecule() : nullptr);
}

}  // namespace kesp
