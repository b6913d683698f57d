#pragma once
// kesp-render's pipeline: the viewer's loading and frame, drawn into a
// framebuffer of its own and reduced to the output size.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cache/atlas_cache.hpp"
#include "image/image.hpp"
#include "cli/options.hpp"
#include "fetch/pdb_fetch.hpp"
#include "mesh/triangle_mesh.hpp"
#include "molecule/molecule.hpp"
#include "molecule/secondary_structure.hpp"
#include "movie/turntable.hpp"
#include "shaders/shader_library.hpp"

namespace kesp {

// Milliseconds of each step; the renderer builds the geometry and bakes the
// atlas inside its constructor, so the two are measured together as setup.
// For a movie, frame and read back add up all frames, and write is the
// encoding and writing left once the last frame is drawn.
struct render_timings {
    double parse = 0;
    double meshes = 0;  // building the cartoon and surface the atoms show
    double context = 0;
    double shaders = 0;
    double framebuffer = 0;
    double setup = 0;         // geometry, and the bake or the kept atlas put in place
    double cache_lookup = 0;  // the atlas's key and the look for it
    double cache_store = 0;   // reading the baked atlas back and keeping it
    double sampled = 0;       // finding the texels the pictures sample
    // Texels of the atlas baked, of all of them, and the pictures' share.
    std::uint64_t texels_baked = 0;
    std::uint64_t texels_in_atlas = 0;
    std::uint64_t texels_sampled = 0;
    double frame = 0;
    double read_back = 0;
    double write = 0;
    double total = 0;
};

// Finished atlases kept between runs: a renderer looks its atlas up before
// baking, and an atlas it baked is kept once the picture is out.
struct atlas_keeping {
    atlas_cache cache;
    // The stages the renderer's shader library was built from.
    shader_sources sources = shader_sources::built_in();
    // Set by the renderer's making: whether the atlas came from the cache,
    // and else the one baked, waiting to be kept.
    bool found = false;
    std::optional<std::pair<atlas_key, atlas_texels>> to_keep;

    // Keeps the waiting atlas. A failure (a full disk, an unwritable folder)
    // is one warning line on `warnings`, never an error: the picture is out.
    void keep(std::ostream& warnings, render_timings* timings = nullptr);
};

// Reads the structure named by the input option: a file, "-" for standard
// input, empty for the built-in molecule, or a PDB ID that no file's name
// matches, fetched with `fetch` (from the cache when it is there); PDB or
// mmCIF, plain or gzip-compressed, told by the content; and gives the
// molecule of the model numbered `model`, or of the first model. Throws
// std::runtime_error with a one-line message naming the input, also for a
// molecule without atoms, for a model the file does not hold ("'x.pdb' has
// no model 4; its models are 1 to 3") and for an entry that could not be
// fetched (fetch_error: "1xyz: no such entry (404)"). What the reader
// noticed goes to `warnings` as one line "kesp-render: 'file': warning: ...".
// The secondary structure the file states goes to `secondary_structure`
// when given.
// The structure read from `input`, and the index of the model asked for
// (its first without a number). Throws as load_input does.
struct loaded_structure {
    structure content;
    std::size_t model = 0;
};
loaded_structure load_structure(const std::string& input, std::istream& standard_input,
                                std::ostream* warnings = nullptr, std::optional<std::int32_t> model = std::nullopt,
                                const fetch_settings& fetch = {});

molecule load_input(const std::string& input, std::istream& standard_input, std::ostream* warnings = nullptr,
                    std::optional<std::int32_t> model = std::nullopt, const fetch_settings& fetch = {},
                    std::vector<ss_range>* secondary_structure = nullptr);

// One bond a line, its two serial numbers with a blank between. Throws
// std::runtime_error when the stream fails.
void print_bonds(const std::vector<bond>& bonds, std::ostream& out);

// One residue a line, tab-separated: chain (empty for a blank one), number
// with insertion code ("52A"), residue name, code ("H"). Throws
// std::runtime_error when the stream fails.
void print_secondary_structure(const std::vector<backbone_residue>& residues, std::ostream& out);

// The area in square angstrom of the surface's mesh of every atom of `mol`
// (of the parameters' surface type and probe), as one line ("25652.91").
// Throws std::runtime_error when the stream fails and what build_surface
// throws.
void print_surface_area(const molecule& mol, const render_parameters& parameters, std::ostream& out);

// What --hide and --chains hide of `mol` (read from `input`). Throws
// std::runtime_error for a chain the molecule lacks.
atom_filter picture_filter(const molecule& mol, const render_options& options, const std::string& input);

// The atoms the options show (--hide, --chains, --select) of the molecule
// read from `input` (named as load_input names it), possibly none. The
// selection is evaluated over every atom of the model. Throws
// std::runtime_error for a chain the molecule lacks, syntax_error for a
// selection naming no saved selection.
molecule chosen_atoms(molecule mol, const render_options& options, const std::string& input);
// The same, and std::runtime_error when nothing is left to show.
molecule shown_molecule(molecule mol, const render_options& options, const std::string& input);

// One serial number a line, ascending. Throws std::runtime_error when the
// stream fails.
void print_atoms(const molecule& mol, std::ostream& out);


// Needs a current OpenGL 3.3 core context in which `shaders` was built.
// Throws std::runtime_error (size beyond the GL limits, a GL error) or
// whatever the renderer throws for a molecule it refuses. With
// `pick_lines`, one line per pick of the options: "X,Y<TAB>background" or
// "X,Y<TAB>A ALA 42 CA #1234 (C)". `meshes` are drawn and baked with the
// atoms (see molecule_renderer::set_meshes); no atlas is kept with them.
rgb_image render_molecule(molecule mol, const render_options& options, const shader_library& shaders,
                          render_timings* timings = nullptr, std::vector<std::string>* pick_lines = nullptr,
                          atlas_keeping* keeping = nullptr, std::vector<triangle_mesh> meshes = {});

// Draws every frame of `recording` with one renderer (one bake) and the
// options of the still picture (`meshes` as render_molecule takes them),
// then waits for the movie to be in place.
// `progress`, when given, gets "\rkesp-render: frame k of N" as frames are
// drawn. Throws as render_molecule does, and what the encoder throws.
void render_turntable(molecule mol, const render_options& options, const shader_library& shaders,
                      turntable_recording& recording, render_timings* timings = nullptr,
                      std::ostream* progress = nullptr, atlas_keeping* keeping = nullptr,
                      std::vector<triangle_mesh> meshes = {});

// Where run() gets its OpenGL context and its stage texts. Tests hand in
// broken stages and draw in the context they already have current (EGL
// displays are shared within a process, so a second context of our own
// would take theirs down when it goes).
struct run_setup {
    shader_sources sources = shader_sources::built_in();
    bool own_context = true;
    // Progress of a movie or a download on the error stream (when it is a
    // terminal).
    bool progress = false;
};

// The whole program: returns the exit status. Errors are one line on `err`
// prefixed "kesp-render: ", after the driver's messages for shader stages
// that did not build.
int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
        const run_setup& setup = {});

}  // namespace kesp
