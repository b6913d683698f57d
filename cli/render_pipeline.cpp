/*
 * Runs kesp-render from its arguments to an exit status: 0 on success, 2 for a bad command line, a
 * bad --select or a failed script command, and 1 for any other failure. The listing options load
 * the structure and print text without OpenGL. Every other run first creates the output file, then
 * loads the scene, checks the OpenGL context, builds the shaders, carries out script commands, and
 * draws a still or a turntable movie. make_renderer is shared by both kinds of drawing; a callback
 * places the camera and returns every rotation the bake must cover. Ambient occlusion atlases are
 * looked up before the bake but stored only after the output is written.
 */
#include "cli/render_pipeline.hpp"

#include "glload/gl_entry_points.hpp"
#include "glload/headless_gl.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "fetch/download_text.hpp"
#include "fetch/pdb_id.hpp"
#include "mesh/mesh_measure.hpp"
#include "molecule/bonds.hpp"
#include "query/atom_label.hpp"
#include "query/selection_eval.hpp"
#include "molecule/default_molecule.hpp"
#include "molecule/pdb_fields.hpp"
#include "molecule/structure_file.hpp"
#include "render/cached_atlas.hpp"
#include "render/frame_pick.hpp"
#include "cartoon/cartoon.hpp"
#include "render/geometry.hpp"
#include "render/molecule_renderer.hpp"
#include "render/picture.hpp"
#include "render/sampled_texels.hpp"
#include "scene/command_runner.hpp"
#include "scene/drawn_meshes.hpp"
#include "scene/scene_looks.hpp"
#include "scene/view_line.hpp"

namespace kesp {

namespace {

using clock_type = std::chrono::steady_clock;

// Wall time in milliseconds on the steady clock, so a change of the system clock cannot make a
// timing negative; every render_timings field is filled this way.
double milliseconds_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// The name used in every message about the input: for example "foo.pdb" gives "'foo.pdb'", and a
// PDB ID gives whatever pdb_id_argument returns for it rather than the text as typed.
std::string describe_input(const std::string& input) {
    if (input.empty()) return "the built-in molecule";
    if (input == "-") return "standard input";
    if (const std::optional<std::string> id = pdb_id_argument(input)) return *id;
    return "'" + input + "'";
}

// A GL error as kesp-render words it: with advice for the one a command
// line can avoid.
[[noreturn]] void throw_with_advice(const gl_error& e) {
    // Only an out-of-memory error gets advice, because a smaller size or supersample factor can
    // avoid it; any other gl_error is passed on with its own text, as a plain runtime_error.
    if (e.code() != GL_OUT_OF_MEMORY) throw std::runtime_error(e.what());
    std::ostringstream message;
    message << "OpenGL error 0x" << std::hex << e.code() << " while " << e.stage()
            << " (out of memory: try a smaller --size or --supersample)";
    throw std::runtime_error(message.str());
}

// Turns the gl_error of check_gl_errors into the runtime_error of throw_with_advice, so callers
// only need to catch std::exception.
void check_gl_errors_with_advice(const char* stage) {
    try {
        check_gl_errors(stage);
    } catch (const gl_error& e) {
        throw_with_advice(e);
    }
}

// Must run before any drawing. Sizes are multiplied in 64 bits, so --size 1132x770 with
// --supersample 4 gives 4528x3080, checked against the smaller of the renderbuffer and viewport
// limits. Because each limit is a GLint, a product that passes also fits the 32-bit products that
// make_renderer computes.
void check_limits(const render_options& options) {
    GLint renderbuffer_limit = 0, texture_limit = 0;
    GLint viewport_limit[2] = {0, 0};
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer_limit);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport_limit);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture_limit);
    const std::uint64_t width = std::uint64_t(options.width) * options.supersample;
    const std::uint64_t height = std::uint64_t(options.height) * options.supersample;
    // Each axis is checked against its own viewport limit, but both axes share the one
    // renderbuffer limit.
    const std::uint64_t max_width = std::min(renderbuffer_limit, viewport_limit[0]);
    const std::uint64_t max_height = std::min(renderbuffer_limit, viewport_limit[1]);
    if (width > max_width || height > max_height) {
        std::ostringstream message;
        message << "the supersampled picture of " << width << "x" << height << " pixels (--size " << options.width
                << "x" << options.height << " times --supersample " << options.supersample
                << ") exceeds this OpenGL's limit of " << max_width << "x" << max_height
                << "; use a smaller --size or --supersample";
        throw std::runtime_error(message.str());
    }
    // The bake draws into the atlas through a framebuffer of its own.
    const std::uint64_t atlas_limit = std::min({texture_limit, renderbuffer_limit, viewport_limit[0], viewport_limit[1]});
    if (options.atlas_size > atlas_limit)
        throw std::runtime_error("--atlas-size " + std::to_string(options.atlas_size) +
                                 " exceeds this OpenGL's limit of " + std::to_string(atlas_limit));
}

// The first line says where the ambient occlusion came from: with no keeping it was baked without
// a cache, with found set it came from the cache, and otherwise it was baked. The texel counts
// come next, then every timing in the order of rows, each with two decimals.
void print_timings(std::ostream& err, const render_timings& t, const atlas_keeping* keeping) {
    err << "kesp-render: ambient occlusion: "
        << (keeping == nullptr ? "baked (no cache)" : keeping->found ? "from the cache" : "baked") << "\n";
    const std::pair<const char*, double> rows[] = {
        {"parse", t.parse},     {"meshes (cartoon, surface)", t.meshes}, {"context", t.context},     {"shaders", t.shaders}, {"framebuffer", t.framebuffer},
        {"setup (geometry + bake)", t.setup}, {"texels sampled", t.sampled}, {"atlas cache lookup", t.cache_lookup},
        {"atlas cache store", t.cache_store}, {"frame", t.frame}, {"read back", t.read_back},
        {"write", t.write},     {"total", t.total},
    };
    err << "kesp-render: atlas texels baked: " << t.texels_baked << " of " << t.texels_in_atlas
        << " (the pictures sample " << t.texels_sampled << ")\n";
    for (const auto& [name, ms] : rows)
        err << "kesp-render: time " << name << ": " << std::fixed << std::setprecision(2) << ms << " ms\n";
    err.flush();
}

// A download's progress on one line of the error stream, ended before
// whatever comes after it; nothing without a stream.
class download_line {
public:
    // The stream may be null; then settings() gives no progress callback and nothing is ever
    // printed.
    download_line(std::ostream* err, const std::string& input) : err_(err), input_(input) {}
    // A newline is written only if a progress report was shown, so the next message starts on a
    // fresh line instead of after the carriage-return line.
    ~download_line() {
        if (shown_) *err_ << std::endl;
    }
    // Copying is deleted because the callback from settings() captures this. The object must
    // therefore stay in place and outlive the fetch that uses it.
    download_line(const download_line&) = delete;
    download_line& operator=(const download_line&) = delete;

    // The refresh flag is always passed through. Progress reporting is added only when there is a
    // stream to write it to.
    fetch_settings settings(bool refresh) {
        fetch_settings settings;
        settings.refresh = refresh;
        if (err_ == nullptr) return settings;
        // Each report starts with a carriage return and overwrites the one before, so a whole
        // download takes up a single line.
        settings.progress = [this](std::uint64_t received, std::optional<std::uint64_t> total) {
            shown_ = true;
            *err_ << "\rkesp-render: downloading " << input_ << ": " << download_progress_text(received, total)
                  << "   " << std::flush;  // over the end of a longer line before
        };
        return settings;
    }

private:
    // Where progress goes; null means nowhere.
    std::ostream* err_;
    // The input as given, named in the progress line.
    std::string input_;
    // Set by the first progress report; the destructor uses it to decide whether to end the line.
    bool shown_ = false;
};

}  // namespace

// Writes one "first second" line per bond. The text is built in memory first (about 14 characters
// per bond are reserved) and written in a single call. A failed stream is reported only after the
// write.
void print_bonds(const std::vector<bond>& bonds, std::ostream& out) {
    std::string text;
    text.reserve(bonds.size() * 14);
    for (const bond& b : bonds) {
        text += std::to_string(b.first);
        text += ' ';
        text += std::to_string(b.second);
        text += '\n';
    }
    out << text << std::flush;
    if (!out) throw std::runtime_error("cannot write the bond list");
}

// One tab-separated line per residue: the chain with blanks trimmed, the number with any insertion
// code appended, the name, and the code as a character. For example, chain "A", residue 42 with
// code 'B', ALA and 'H' give "A\t42B\tALA\tH".
void print_secondary_structure(const std::vector<backbone_residue>& residues, std::ostream& out) {
    std::string text;
    text.reserve(residues.size() * 16);
    for (const backbone_residue& r : residues) {
        text += pdb_fields::trim_blanks(r.id.chain.view());
        text += '\t';
        text += std::to_string(r.id.number);
        // A blank or a NUL both mean there is no insertion code, so neither is printed.
        if (r.id.insertion_code != ' ' && r.id.insertion_code != '\0') text += r.id.insertion_code;
        text += '\t';
        text += r.name.view();
        text += '\t';
        text += static_cast<char>(r.code);
        text += '\n';
    }
    out << text << std::flush;
    if (!out) throw std::runtime_error("cannot write the secondary structure");
}

namespace {

// Only the kind and the probe radius are taken from the render parameters; every other surface
// setting keeps its default.
surface_parameters surface_parameters_of(const render_parameters& p) {
    surface_parameters out;
    out.kind = p.surface_type;
    out.probe_radius = p.probe_radius;
    return out;
}

}  // namespace

// The area of the surface built from the atoms that surface_atoms picks out of mol, printed with
// two decimals. If build_surface returns no mesh, value() throws std::bad_optional_access, which
// run reports with exit status 1.
void print_surface_area(const molecule& mol, const render_parameters& parameters, std::ostream& out) {
    const std::optional<triangle_mesh> mesh = build_surface(surface_atoms(mol), surface_parameters_of(parameters));
    out << std::fixed << std::setprecision(2) << mesh_area(mesh.value()) << std::endl;
    if (!out) throw std::runtime_error("cannot write the surface's area");
}

// The source is chosen by the form of the input: empty means the built-in PDB text, "-" means the
// given stream, a PDB ID is fetched (from the cache or by download), and anything else is read as
// a file path. Errors become runtime_errors that name the input. The returned model index is 0
// when no model is asked for, and is otherwise the position find_model gives for the model number.
loaded_structure load_structure(const std::string& input, std::istream& standard_input, std::ostream* warnings,
                                std::optional<std::int32_t> model, const fetch_settings& fetch) {
    const std::string name = describe_input(input);
    structure_file file;
    // A cached entry that does not read may be mended by downloading it again.
    std::string cached_advice;
    try {
        if (input.empty()) {
            file = read_structure(default_molecule_pdb);
        } else if (input == "-") {
            file = read_structure(standard_input);
        } else if (pdb_id_argument(input)) {
            const fetched_entry entry = fetch_pdb_entry(input, fetch);
            // Set only for an entry taken from the cache. Every read error below ends with it,
            // pointing to --refresh, since downloading the entry again may cure a damaged cached
            // file.
            if (!entry.downloaded) cached_advice = " (the cached '" + entry.path.string() + "'; --refresh downloads it again)";
            file = read_structure_file(entry.path);
        } else {
            file = read_structure_file(input);
        }
    } catch (const structure_file_error& e) {
        using stage = structure_file_error::stage;
        // Each stage gets its own wording: "cannot open X: ...", "cannot read X: ...", "X ..." for
        // no atoms, and "X: ..." for content errors, which leave the switch to reach the throw
        // after it.
        switch (e.where()) {
        case stage::open:
            throw std::runtime_error("cannot open " + name + ": " + e.what() + cached_advice);
        case stage::read:
            throw std::runtime_error("cannot read " + name + ": " + e.what() + cached_advice);
        case stage::no_atoms:
            throw std::runtime_error(name + " " + e.what() + cached_advice);
        case stage::content:
            break;
        }
        throw std::runtime_error(name + ": " + e.what() + cached_advice);
    }
    std::size_t index = 0;
    if (model) {
        // A model number the file lacks gives an error that lists the models the file has, with
        // singular or plural wording by their count.
        const std::optional<std::size_t> found = find_model(file.content, *model);
        if (!found)
            throw std::runtime_error(name + " has no model " + std::to_string(*model) + "; " +
                                     (file.content.models.size() == 1 ? "its model is " : "its models are ") +
                                     model_numbers_text(file.content));
        index = *found;
    }
    // The file's warnings are printed only when a warning stream is given and the report has
    // something in it; they never stop the load.
    if (warnings != nullptr && !file.report.empty())
        *warnings << "kesp-render: " << name << ": warning: " << report_text(file.report) << std::endl;
    return {std::move(file.content), index};
}

molecule load_input(const std::string& input, std::istream& standard_input, std::ostream* warnings,
                    std::optional<std::int32_t> model, const fetch_settings& fetch,
                    std::vector<ss_range>* secondary_structure) {
    loaded_structure loaded = load_structure(input, standard_input, warnings, model, fetch);
    // The secondary structure the file states is copied out before the content is moved into the
    // molecule of the chosen model.
    if (secondary_structure != nullptr) *secondary_structure = loaded.content.secondary_structure;
    return molecule_of_model(std::move(loaded.content), loaded.model);
}

namespace {

// As the viewer's load; the geometry is built and the atlas baked within,
// or taken from the cache when it is kept there. A picture bakes only the
// texels its views sample (unless told to bake the whole atlas), taking
// those a kept partial atlas holds.
std::unique_ptr<molecule_renderer> make_renderer(molecule mol, const render_options& options,
                                                 const shader_library& shaders, render_timings& t,
                                                 atlas_keeping* keeping, std::vector<triangle_mesh> meshes,
                                                 const std::function<std::vector<quaternion>(molecule_renderer&)>&
                                                     place_views) {
    // The limits are checked before the renderer allocates anything, so a picture that is too
    // large fails with advice instead of an OpenGL error.
    check_limits(options);
    check_gl_errors_with_advice("starting");
    const std::uint32_t width = options.width * options.supersample;
    const std::uint32_t height = options.height * options.supersample;
    auto start = clock_type::now();
    // Tiles no finer than the picture shows, unless a size is forced.
    const float zoom = options.pose ? options.pose->zoom : 1.0f;
    // A forced --atlas-size gives an empty atlas_view, so the tiles are as fine as that atlas
    // allows; otherwise their fineness follows the picture's size and zoom.
    const atlas_view view = options.atlas_size_forced ? atlas_view{} : view_of(options.width, options.height, zoom);
    auto renderer = std::make_unique<molecule_renderer>(&shaders, std::move(mol), width, height, options.atlas_size,
                                                        options.parameters, bake_timing::in_steps, view);
    if (!meshes.empty()) renderer->set_meshes(std::move(meshes));
    // A kept atlas holds the atoms' light alone, and a set of its texels
    // says nothing of the meshes' vertices: with meshes, the whole bake.
    const bool atoms_alone = renderer->atlas_keepable();
    // With meshes, nothing is looked up in or stored to the cache, because a null keeping skips
    // both steps below.
    if (!atoms_alone) keeping = nullptr;
    // The camera placed, and the views the pictures take.
    const std::vector<quaternion> views = place_views(*renderer);
    // glFinish makes the setup time include the GPU work, not just the commands queued for it.
    glFinish();
    t.setup = milliseconds_since(start);
    // Computed in 64 bits: a 2048 atlas holds 4,194,304 texels. Both counts start at the whole
    // atlas and shrink below if less is baked.
    const std::uint64_t atlas_texels_count = std::uint64_t{renderer->get_atlas_size()} * renderer->get_atlas_size();
    t.texels_baked = atlas_texels_count;
    t.texels_in_atlas = atlas_texels_count;
    bool found = false;
    std::optional<atlas_key> key;
    if (keeping) {
        start = clock_type::now();
        // Cleared first, so an atlas_keeping used for an earlier render carries no stale result
        // into this one.
        keeping->found = false;
        keeping->to_keep.reset();
        // The whole-atlas key is computed only when keeping is set; the store at the end
        // dereferences it under the same condition.
        key = cache_key_of(*renderer, keeping->sources);
        const std::optional<kept_atlas> kept = find_cached_atlas(*renderer, keeping->cache, *key);
        t.cache_lookup = milliseconds_since(start);
        if (kept) {
            start = clock_type::now();
            // A whole atlas from the cache replaces the bake, so no texel is baked; found skips
            // both the partial path and the store.
            renderer->install_atlas_texels(kept->texels());
            glFinish();
            t.setup += milliseconds_since(start);
            keeping->found = found = true;
            t.texels_baked = 0;
        }
    }
    // The texels finished once the bake has run, when not all of them.
    std::shared_ptr<texel_mask> finished;
    std::optional<atlas_key> partial_key;
    // The partial path runs only when the cache gave no whole atlas, sampled-texel baking is on,
    // and there are no meshes.
    if (!found && options.bake_sampled_texels && atoms_alone) {
        start = clock_type::now();
        // The union of what every view samples: a still has one view, and a turntable of N frames
        // adds N masks together.
        auto wanted = std::make_shared<texel_mask>(
            sampled_texels(*renderer, views.front(), options.width, options.height, options.supersample));
        for (std::size_t k = 1; k < views.size(); ++k)
            wanted->add(sampled_texels(*renderer, views[k], options.width, options.height, options.supersample));
        t.sampled = milliseconds_since(start);
        t.texels_sampled = wanted->count();
        std::shared_ptr<const texel_mask> to_bake = wanted;
        bool keep_atlas = false;
        if (keeping) {
            start = clock_type::now();
            partial_key = partial_cache_key_of(*renderer, keeping->sources);
            // A kept partial atlas is installed under the atlas before any baking, so that its
            // finished texels are reused.
            std::optional<partial_texels> partial = find_partial_atlas(*renderer, keeping->cache, *partial_key);
            t.cache_lookup += milliseconds_since(start);
            if (partial) {
                start = clock_type::now();
                renderer->install_atlas_texels(partial->texels, false);
                t.setup += milliseconds_since(start);
                // The kept texels cover everything wanted: nothing is baked, and this counts as
                // found, so nothing is stored again either.
                if (partial->finished.holds(*wanted)) {
                    keeping->found = found = true;
                    to_bake = nullptr;
                } else {
                    // Only what the kept texels lack, onto them.
                    auto missing = std::make_shared<texel_mask>(*wanted);
                    missing->remove(partial->finished);
                    to_bake = missing;
                    keep_atlas = true;
                    wanted->add(partial->finished);
                }
            }
        }
        t.texels_baked = to_bake ? to_bake->count() : 0;
        // finished is left null when a cached atlas covered everything, which is what keeps the
        // store below from running.
        if (!found) finished = wanted;
        if (to_bake) {
            start = clock_type::now();
            restrict_bake(*renderer, to_bake, false, keep_atlas);
            t.setup += milliseconds_since(start);
        }
    }
    // Whether the bake is whole or restricted to a mask, it is run to the end here, before the
    // check for GL errors.
    if (renderer->is_baking()) {
        start = clock_type::now();
        renderer->finish_bake();
        glFinish();
        t.setup += milliseconds_since(start);
    }
    check_gl_errors_with_advice("building the geometry and baking the ambient occlusion");
    // Reached only when the cache gave nothing complete. An atlas that is complete after the bake
    // is kept under the whole key, and a partial one with its mask under the partial key; the
    // actual write waits for atlas_keeping::keep.
    if (keeping && !found) {
        start = clock_type::now();
        // A partial atlas never under the whole one's key.
        if (renderer->atlas_complete())
            keeping->to_keep.emplace(*key, finished_atlas(*renderer));
        else if (finished && partial_key)
            keeping->to_keep.emplace(*partial_key, partial_atlas(*renderer, *finished));
        t.cache_store = milliseconds_since(start);
        // Reading the atlas back for the cache is a GL step of its own, so its errors are reported
        // under their own stage.
        check_gl_errors_with_advice("reading the ambient occlusion back");
    }
    return renderer;
}

// The camera the options give, handed to the renderer: its rotation.
quaternion place_camera(molecule_renderer& renderer, const render_options& options) {
    // Without a pose, only the rotation is used, and the renderer keeps its own zoom and pan.
    if (!options.pose) return options.rotation;
    // The pose's pan is converted using the renderer's scale factor, which depends on the molecule
    // loaded.
    const std::array<float, 2> pan = renderer_pan(*options.pose, renderer.get_scale_factor());
    renderer.set_zoom_and_pan(options.pose->zoom, pan[0], pan[1]);
    return options.pose->rotation;
}

}  // namespace

// Starts from the --hide filter. With --chains, the list is parsed against the model's chains,
// each named chain must exist (otherwise the error lists the real ones), and every chain not named
// is added to the hidden chains. For example, chains A, B and C with --chains A hide B and C.
atom_filter picture_filter(const molecule& mol, const render_options& options, const std::string& input) {
    atom_filter filter = options.filter;
    if (options.chains) {
        const std::vector<std::string> chains = chains_of(mol);
        std::vector<std::string> wanted;
        try {
            wanted = chain_list(*options.chains, chains);
        } catch (const std::invalid_argument& e) {
            // A list that does not parse is reported as a --chains error instead of an
            // invalid_argument.
            throw std::runtime_error(std::string("--chains: ") + e.what());
        }
        for (const std::string& id : wanted) {
            if (std::find(chains.begin(), chains.end(), id) != chains.end()) continue;
            throw std::runtime_error("--chains: " + no_chain_text(describe_input(input), id, chains));
        }
        for (const std::string& c : chains)
            if (std::find(wanted.begin(), wanted.end(), c) == wanted.end()) filter.hidden_chains.insert(c);
    }
    return filter;
}

molecule chosen_atoms(molecule mol, const render_options& options, const std::string& input) {
    const atom_filter filter = picture_filter(mol, options, input);
    // Without --select, the filter is applied only if it hides something; otherwise mol is
    // returned unchanged.
    if (!options.selection) return filter.hides_nothing() ? mol : shown_atoms(mol, filter);
    // The selection is evaluated over the whole model, as the viewer
    // evaluates it, then meets what --hide and --chains leave.
    const selection_atoms atoms(mol);
    // The mask follows the atom map's order, and i advances for every atom, shown or not, so
    // chosen[i] always refers to the atom being visited.
    const atom_mask chosen = evaluate(*options.selection, atoms);
    molecule shown;
    // The bonds are copied whole, not narrowed to the atoms kept.
    shown.bonds = mol.bonds;
    std::size_t i = 0;
    for (const auto& [serial, a] : mol.atoms)
        if (chosen[i++] && filter.shows(a)) shown.atoms.emplace_hint(shown.atoms.end(), serial, a);
    return shown;
}

molecule shown_molecule(molecule mol, const render_options& options, const std::string& input) {
    // The atom count is taken before the move, so the error can say how many atoms were loaded.
    const std::size_t all = mol.atoms.size();
    molecule shown = chosen_atoms(std::move(mol), options, input);
    // An empty result is an error for drawing and for most listings; chosen_atoms alone allows it.
    if (shown.atoms.empty()) throw std::runtime_error(describe_input(input) + ": " + nothing_shown_text(all));
    return shown;
}

// One serial per line, in map order; an empty molecule prints nothing and is not an error.
void print_atoms(const molecule& mol, std::ostream& out) {
    std::string text;
    text.reserve(mol.atoms.size() * 7);
    for (const auto& entry : mol.atoms) {
        text += std::to_string(entry.first);
        text += '\n';
    }
    out << text << std::flush;
    if (!out) throw std::runtime_error("cannot write the atom list");
}

// Does nothing unless make_renderer left an atlas to keep. A failed store is only a warning, since
// the output is already written. to_keep is cleared either way, so a second call does nothing.
void atlas_keeping::keep(std::ostream& warnings, render_timings* timings) {
    if (!to_keep) return;
    const auto start = clock_type::now();
    try {
        cache.store(to_keep->first, to_keep->second);
    } catch (const std::exception& e) {
        warnings << "kesp-render: warning: the ambient occlusion is not kept for the next run: " << e.what()
                 << std::endl;
    }
    to_keep.reset();
    if (timings) timings->cache_store += milliseconds_since(start);
}

rgb_image render_molecule(molecule mol, const render_options& options, const shader_library& shaders,
                          render_timings* timings, std::vector<std::string>* pick_lines, atlas_keeping* keeping,
                          std::vector<triangle_mesh> meshes) {
    render_timings local;
    // Without a caller's timings, the timings go to a local that is then discarded.
    render_timings& t = timings ? *timings : local;
    quaternion rotation;
    const std::unique_ptr<molecule_renderer> renderer =
        make_renderer(std::move(mol), options, shaders, t, keeping, std::move(meshes), [&](molecule_renderer& r) {
            rotation = place_camera(r, options);
            return std::vector<quaternion>{rotation};
        });
    picture_timings steps;
    rgb_image image;
    try {
        image = draw_picture(*renderer, rotation, options.width, options.height, options.supersample, &steps,
                             options.transparent ? alpha_mode::keep : alpha_mode::drop);
    } catch (const gl_error& e) {
        throw_with_advice(e);
    }
    if (pick_lines != nullptr && !options.picks.empty()) {
        // Atoms by their place in the renderer's order, which is the map's.
        std::vector<std::pair<std::uint32_t, const atom*>> order;
        order.reserve(renderer->get_molecule().atoms.size());
        for (const auto& [serial, a] : renderer->get_molecule().atoms) order.emplace_back(serial, &a);
        frame_picker picker;
        for (const auto& [x, y] : options.picks) {
            // The pixel's centre, in the picture's own pixels.
            const auto hit = picker.pick(*renderer, rotation, x + 0.5, y + 0.5, options.width, options.height);
            std::string line = std::to_string(x) + "," + std::to_string(y) + "\t";
            line += hit ? atom_label(*order[hit->index].second, order[hit->index].first) : "background";
            pick_lines->push_back(line);
        }
    }
    // Only these three timings come from the drawing; the others were filled in by make_renderer.
    t.framebuffer = steps.framebuffer;
    t.frame = steps.frame;
    t.read_back = steps.read_back;
    return image;
}

void render_turntable(molecule mol, const render_options& options, const shader_library& shaders,
                      turntable_recording& recording, render_timings* timings, std::ostream* progress,
                      atlas_keeping* keeping, std::vector<triangle_mesh> meshes) {
    render_timings local;
    render_timings& t = timings ? *timings : local;
    const std::unique_ptr<molecule_renderer> renderer =
        make_renderer(std::move(mol), options, shaders, t, keeping, std::move(meshes), [&](molecule_renderer& r) {
            const quaternion start = place_camera(r, options);
            recording.set_start(start);
            // A movie bakes what any of its frames samples.
            const turntable turn{recording.settings().frames, options.axis, start};
            std::vector<quaternion> views;
            for (std::uint32_t k = 0; k < turn.frames; ++k) views.push_back(turntable_rotation(turn, k));
            return views;
        });
    const std::uint32_t frames = recording.settings().frames;
    // A progress line ends before whatever comes after it, an error included.
    struct progress_end {
        std::ostream* out;
        ~progress_end() {
            if (out) *out << std::endl;
        }
    } end{progress};
    try {
        auto start = clock_type::now();
        // One picture target is made for all frames; its creation is timed as the framebuffer
        // step.
        const picture_target target(options.width, options.height, options.supersample);
        glFinish();
        t.framebuffer = milliseconds_since(start);
        picture_timings steps;
        // The recording decides how many frames to draw; the counter overwrites itself on one
        // line.
        while (!recording.all_drawn()) {
            recording.draw_next(*renderer, target, &steps);
            if (progress)
                *progress << "\rkesp-render: frame " << recording.frames_drawn() << " of " << frames << std::flush;
        }
        t.frame = steps.frame;
        t.read_back = steps.read_back;
    } catch (const gl_error& e) {
        throw_with_advice(e);
    }
    const auto start = clock_type::now();
    // The write time covers closing the recording and waiting for it to finish.
    recording.close();
    recording.wait();
    t.write = milliseconds_since(start);
}

namespace {

// A command of a script that cannot be carried out: exit status 2, as a
// command that cannot be read.
class script_failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string place_of(const script_command& c) {
    return c.line > 0 ? "line " + std::to_string(c.line) : "command " + std::to_string(c.number);
}

// The file read for a picture and what the options and commands make of
// it: the atoms' looks, the model, the camera.
class picture_scene {
public:
    // Must run before run_commands and drawn. It keeps the whole structure and changes the atoms'
    // looks instead of removing atoms: unselected atoms hide everything, then --surface adds a
    // surface to the atoms still drawn, then --view turns the view line into a pose. This order
    // makes the surface and the view follow the selection.
    void load(render_options& options, std::istream& in, std::ostream& err, const fetch_settings& fetch) {
        input = options.input;
        loaded_structure read = load_structure(options.input, in, &err, options.model, fetch);
        content = std::move(read.content);
        model = read.model;
        const molecule whole = molecule_of_model(content, model);
        // The size of the whole model, for the message when nothing is drawn.
        all_atoms = whole.atoms.size();
        filter = picture_filter(whole, options, options.input);
        if (options.selection) {
            // Only the selection is drawn: the other atoms show nothing.
            const selection_atoms atoms(whole);
            const atom_mask mask = evaluate(*options.selection, atoms);
            std::vector<std::uint32_t> others;
            for (std::size_t i = 0; i < atoms.size(); ++i)
                if (!mask[i]) others.push_back(atoms.serial(i));
            change_representations(content, others, representation::everything, look_change::hide,
                                   options.parameters.style);
        }
        if (options.surface) {
            // --surface: one surface of every atom shown.
            std::vector<std::uint32_t> shown;
            for (const auto& entry : drawn(options).atoms) shown.push_back(entry.first);
            change_representations(content, shown, representation::surface, look_change::show,
                                   options.parameters.style);
        }
        if (options.view) {
            const molecule shown = drawn(options);
            // The view is placed relative to both the drawn atoms and the whole model.
            options.pose = pose_of(*options.view, frame_of(shown), frame_of(whole));
        }
    }

    // Carries out --run's and --script's commands in order; `save` draws
    // with `shaders`.
    void run_commands(render_options& options, const shader_library& shaders, std::ostream* progress,
                      std::ostream& out) {
        // Without commands, the options stay as they are. Otherwise a pose made from the rotation
        // is created first, because the commands change the camera through it.
        if (options.commands.empty()) return;
        if (!options.pose) {
            options.pose.emplace();
            options.pose->rotation = options.rotation;
        }
        named_selections selections;
        command_runner runner;
        // The frame of the atoms drawn, which the pose is relative to.
        const auto drawn_frame = [&]() -> std::optional<molecule_frame> {
            // Nullopt when nothing is drawn, so that keep_place leaves the pose alone.
            const molecule shown = drawn_molecule(content, model, filter, options.parameters.style);
            if (shown.atoms.empty()) return std::nullopt;
            return frame_of(shown);
        };
        std::optional<molecule_frame> framed = drawn_frame();
        for (std::size_t i = 0; i < options.commands.size(); ++i) {
            // Rebuilt for each command, because the hooks replace the content, the model and the
            // pose between commands.
            scene_state state{content, model, filter, options.parameters, selections, *options.pose};
            // Other atoms drawn: those that stay keep their place in the
            // picture, as in the viewer.
            const auto keep_place = [&] {
                const std::optional<molecule_frame> next = drawn_frame();
                // The pose is moved from the old frame of the drawn atoms to the new one, so the
                // atoms that stay keep their place in the picture.
                if (framed && next)
                    options.pose = same_picture(*options.pose, framed->centre, framed->scale_factor, next->centre,
                                                next->scale_factor);
            };
            const scene_hooks hooks{
                keep_place, [] {}, keep_place, [&](const camera_pose& pose, bool) { options.pose = pose; },
                [&](std::size_t index) { model = index; },
                [&](const save_command& save) {
                    // save draws a copy of the options at this point in the script, with its own
                    // output, optional size and no picks. It uses no timings, picks or cache, and
                    // it commits its file at once.
                    render_options picture = options;
                    picture.output = save.file;
                    picture.picks.clear();
                    if (save.size) picture.width = (*save.size)[0], picture.height = (*save.size)[1];
                    output_file file(save.file);
                    molecule mol = drawn(options);
                    std::vector<triangle_mesh> meshes = meshes_of(mol, options);
                    file.write(render_molecule(std::move(mol), picture, shaders, nullptr, nullptr, nullptr,
                                               std::move(meshes)));
                    file.commit();
                },
                [&](const std::string& id) {
                    // The load uses default fetch settings and the file's first model. Named
                    // selections and the runner's memory are cleared, and the filter is carried
                    // over through filter_for_new_file.
                    fetch_settings settings;
                    input = id;
                    loaded_structure read = load_structure(id, std::cin, progress, std::nullopt, settings);
                    content = std::move(read.content);
                    model = read.model;
                    filter = filter_for_new_file(filter);
                    selections.clear();
                    runner.forget();
                }};
            try {
                // Any text a command returns goes to standard output on a line of its own.
                const std::string said = runner.run(options.commands[i], state, hooks);
                if (!said.empty()) out << said << '\n';
                // Another model or file keeps the pose as it is, as in the viewer.
                framed = drawn_frame();
            } catch (const std::exception& e) {
                // options.script[i] must pair with options.commands[i]: the message names the
                // command's place and text, and the script_failure gives exit status 2.
                throw script_failure(place_of(options.script[i]) + ": " + options.script[i].text + ": " + e.what());
            }
        }
        out.flush();
    }

    // The atoms drawn: those the filter shows that show a representation.
    molecule drawn(const render_options& options) const {
        // Unlike chosen_atoms, this follows the representations that load and the commands set,
        // not --select directly.
        molecule shown = drawn_molecule(content, model, filter, options.parameters.style);
        // --dssp: colours by secondary structure follow the assignment, as
        // the cartoon does.
        if (options.assign_secondary_structure) shown.secondary_structure.clear();
        // Nothing drawn is an error here, so both surface meshes and drawing always get at least
        // one atom.
        if (shown.atoms.empty()) throw std::runtime_error(describe_input(input) + ": " + nothing_shown_text(all_atoms));
        return shown;
    }

    // The cartoons and surfaces the atoms of `mol` (drawn(options)) show.
    std::vector<triangle_mesh> meshes_of(const molecule& mol, const render_options& options) const {
        // The cartoon follows --dssp the same way the colours do in drawn.
        return meshes_for(mol, options.parameters, options.assign_secondary_structure);
    }

private:
    // The current input's name for messages; a load command in a script replaces it.
    std::string input;
    // The whole structure of every model, with the looks that the options and commands give its
    // atoms.
    structure content;
    // The position of the drawn model in the structure's list of models.
    std::size_t model = 0;
    // Counted on the model first loaded; a script that loads another file leaves it unchanged.
    std::size_t all_atoms = 0;
    // What --hide and --chains hide, carried across a loaded file by filter_for_new_file.
    atom_filter filter;
};

}  // namespace

// Checks run in order: parsing, help, --refresh, the listing modes, then output names, each before
// any slow work. Drawing errors end with status 1 unless they come from --select or a script
// command.
int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
        const run_setup& setup) {
    const auto run_start = clock_type::now();
    render_options options;
    try {
        options = parse_options(args);
    } catch (const usage_error& e) {
        err << "kesp-render: " << e.what() << std::endl;
        return 2;
    }
    if (options.help) {
        out << help_text() << std::flush;
        return 0;
    }
    // --refresh makes sense only for a PDB ID, so any other input is a usage error.
    if (options.refresh && !pdb_id_argument(options.input)) {
        err << "kesp-render: --refresh downloads a PDB entry again, but " << describe_input(options.input)
            << " is not a PDB ID" << std::endl;
        return 2;
    }
    // These modes print and never draw. --atoms goes first, then bonds, the surface area and the
    // secondary structure, one per run; the output name is never checked or created.
    if (options.list_bonds || options.list_secondary_structure || options.list_atoms ||
        options.surface_area) {
        try {
            // Of what --hide, --chains and --select leave, as the picture would
            // show it. An empty list of atoms is an answer; the other listings
            // refuse a model with nothing shown, as before --select.
            download_line download(setup.progress ? &err : nullptr, options.input);
            std::vector<ss_range> stated;
            molecule mol =
                load_input(options.input, in, &err, options.model, download.settings(options.refresh), &stated);
            if (options.list_atoms) {
                print_atoms(chosen_atoms(std::move(mol), options, options.input), out);
            } else {
                const molecule shown = shown_molecule(std::move(mol), options, options.input);
                if (options.list_bonds) {
                    print_bonds(find_bonds(shown), out);
                } else if (options.surface_area) {
                    print_surface_area(shown, options.parameters, out);
                } else {
                    print_secondary_structure(
                        secondary_structure_of(shown.atoms, stated, options.assign_secondary_structure), out);
                }
            }
            return 0;
        } catch (const syntax_error& e) {
            err << "kesp-render: --select: " << e.what() << std::endl;
            return 2;
        } catch (const std::exception& e) {
            err << "kesp-render: " << e.what() << std::endl;
            return 1;
        }
    }
    movie_target movie;
    try {
        if (options.turntable == 0) {
            // A still whose output name is a movie's is refused before any file is created.
            if (ends_with_ignoring_case(options.output, ".webp") || ends_with_ignoring_case(options.output, ".mp4"))
                throw std::runtime_error("the output name '" + options.output +
                                         "' is a movie's; add --turntable N for a movie, or write a .png");
            check_png_name(options.output);
        } else {
            movie = movie_target_of(options.output, options.turntable);
            check_movie_size(movie.format, options.width, options.height);
        }
        // Standard input is compared through /dev/stdin, so writing over the file that is piped in
        // is caught too.
        if (!options.input.empty() && same_file(options.output, options.input == "-" ? "/dev/stdin" : options.input))
            throw std::runtime_error("the output '" + options.output + "' is the input file");
        // --pick lines go to standard output, so a picture also written there would be mixed with
        // them.
        if (!options.picks.empty() && same_file(options.output, "/dev/stdout"))
            throw std::runtime_error("--pick prints to standard output, where the picture '" + options.output +
                                     "' goes as well");
    } catch (const std::runtime_error& e) {
        err << "kesp-render: " << e.what() << std::endl;
        return 2;
    }

    try {
        render_timings t;
        // Created first: an unwritable path or an encoder that refuses fails
        // before any slow work, and the temporary goes away with every
        // failure below.
        std::optional<output_file> output;
        std::optional<turntable_recording> recording;
        // The output is created before the slow work, as the comment above says; the recording
        // starts from options.rotation, and render_turntable later sets the start it actually
        // uses.
        if (options.turntable == 0)
            output.emplace(options.output);
        else
            recording.emplace(turntable{options.turntable, options.axis, options.rotation}, movie,
                              movie_settings{options.width, options.height, options.turntable, options.fps});

        auto start = clock_type::now();
        picture_scene scene;
        {
            download_line download(setup.progress ? &err : nullptr, options.input);
            scene.load(options, in, err, download.settings(options.refresh));
        }
        t.parse = milliseconds_since(start);

        start = clock_type::now();
        std::unique_ptr<headless_gl_context> context;
        if (setup.own_context) {
            try {
                context = std::make_unique<headless_gl_context>();
            } catch (const std::exception& e) {
                throw std::runtime_error(std::string("no OpenGL 3.3 core context: ") + e.what());
            }
        }
        // The version is compared as major*10+minor, so 3.3 gives 33 and 4.1 gives 41.
        if (init_gl_entry_points() != 0 || gl_major_version * 10 + gl_minor_version < 33)
            throw std::runtime_error("no OpenGL 3.3 core context: the driver offers " +
                                     std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))));
        t.context = milliseconds_since(start);

        start = clock_type::now();
        bool shaders_failed = false;
        // As in the viewer: the driver's message, then a plain newline.
        shader_library shaders(
            [&](const std::string& message) {
                err << message << "\n";
                shaders_failed = true;
            },
            setup.sources);
        glFinish();
        t.shaders = milliseconds_since(start);
        if (shaders_failed) throw std::runtime_error("the shader programs did not build; no picture written");

        std::optional<atlas_keeping> keeping;
        if (options.cache) {
            // Caching is left off without complaint when no user cache directory is available.
            if (std::optional<atlas_cache> cache = atlas_cache::in_user_cache())
                keeping.emplace(atlas_keeping{std::move(*cache), setup.sources, false, std::nullopt});
        }
        atlas_keeping* kept = keeping ? &*keeping : nullptr;
        // The commands run before drawn and meshes_of, because they may change the atoms, the
        // model and the camera that the picture uses.
        scene.run_commands(options, shaders, setup.progress ? &err : nullptr, out);
        molecule mol = scene.drawn(options);
        start = clock_type::now();
        std::vector<triangle_mesh> meshes = scene.meshes_of(mol, options);
        t.meshes = milliseconds_since(start);
        if (recording) {
            render_turntable(std::move(mol), options, shaders, *recording, &t, setup.progress ? &err : nullptr, kept,
                             std::move(meshes));
            // The movie is already written when the atlas is stored, so a failed store cannot cost
            // it.
            if (kept) kept->keep(err, &t);
            t.total = milliseconds_since(run_start);
            if (options.timings) print_timings(err, t, kept);
            return 0;
        }
        std::vector<std::string> pick_lines;
        rgb_image image = render_molecule(std::move(mol), options, shaders, &t, &pick_lines, kept, std::move(meshes));

        start = clock_type::now();
        output->write(image);
        output->commit();
        t.write = milliseconds_since(start);
        // The pick lines are printed only after the picture is committed, so a failed write prints
        // none of them.
        for (const std::string& line : pick_lines) out << line << '\n';
        out.flush();
        // Once the picture is out: a failure here costs it nothing.
        if (kept) kept->keep(err, &t);
        t.total = milliseconds_since(run_start);
        if (options.timings) print_timings(err, t, kept);
        return 0;
    } catch (const syntax_error& e) {
        err << "kesp-render: --select: " << e.what() << std::endl;
        return 2;
    } catch (const script_failure& e) {
        err << "kesp-render: " << e.what() << std::endl;
        return 2;
    } catch (const std::exception& e) {
        err << "kesp-render: " << e.what() << std::endl;
        return 1;
    }
}

}  // namespace kesp
