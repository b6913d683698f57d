// The kesp-render pipeline end to end: golden pictures and what the looks
// promise (background, presets, chain colours).
//
// Regenerating the golden pictures after an intended change to the picture:
//   KESP_UPDATE_GOLDEN=1 ctest --test-dir BUILD -R cli_render_gl_test
// then look at every tests/cli/golden/*.png before committing them.

#include "tests/support/gl_test_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include "image/image.hpp"
#include "cli/render_pipeline.hpp"
#include "scene/drawn_meshes.hpp"
#include "molecule/pdb_reader.hpp"
#include "molecule/tables.hpp"
#include "shaders/shader_library.hpp"

namespace kesp {
namespace {

namespace fs = std::filesystem;

const fs::path data_dir = KESP_CLI_TEST_DATA;
const fs::path golden_dir = KESP_CLI_GOLDEN_DIR;
const fs::path molecule_data_dir = KESP_MOLECULE_TEST_DATA;

class cli_render : public testing::gl_test {
protected:
    static void SetUpTestSuite() {
        gl_test::SetUpTestSuite();
        if (!context()) return;
        context()->make_current();
        shader_messages().clear();
        shaders() = std::make_unique<shader_library>([](const std::string& m) { shader_messages() += m + "\n"; });
    }
    static void TearDownTestSuite() {
        if (context()) context()->make_current();
        shaders().reset();
    }
    void SetUp() override {
        gl_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(shader_messages(), "");
    }

    static std::unique_ptr<shader_library>& shaders() {
        static std::unique_ptr<shader_library> instance;
        return instance;
    }
    static std::string& shader_messages() {
        static std::string text;
        return text;
    }

    // Small pictures and a small atlas keep llvmpipe quick.
    static render_options small(std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"-o", "unused.png", "--size", "128x96", "--atlas-size", "256"});
        return parse_options(extra);
    }

    // `looks`: the representations every atom shows, as a command sets
    // them; 0 leaves them to the style.
    static rgb_image render(const std::string& input, const render_options& options, std::uint8_t looks = 0) {
        std::istringstream no_stdin;
        std::vector<ss_range> stated;
        molecule mol = load_input(input.empty() ? input : (data_dir / input).string(), no_stdin, nullptr,
                                  std::nullopt, {}, &stated);
        if (looks != 0)
            for (auto& entry : mol.atoms) entry.second.look.representations = atom_look::chosen | looks;
        std::vector<triangle_mesh> meshes =
            meshes_for(mol, options.parameters, options.assign_secondary_structure);
        return render_molecule(std::move(mol), options, *shaders(), nullptr, nullptr, nullptr, std::move(meshes));
    }
    static rgb_image render_text(const std::string& pdb, const render_options& options) {
        std::istringstream in(pdb);
        return render_molecule(read_pdb(in), options, *shaders());
    }
};

// Golden comparison. The pictures come from llvmpipe, which rounds the same
// way run after run on one machine; another Mesa or LLVM, or another CPU's
// vector width, may move a shading value by a step or two and tip an edge
// sample to the other side. Hence:
// - max: an edge pixel at supersample 2 averages 4 samples, so one sample
//   flipping between sphere and background moves it by a quarter of that
//   contrast, up to about 64 on these pictures;
// - mean: a real change (a wrong colour, missing occlusion, a shifted
//   molecule, a different outline) moves the mean by several units, while
//   rounding noise and a few edge pixels stay far below 0.5.
constexpr int max_channel_difference = 64;
constexpr double max_mean_difference = 0.5;

void expect_matches_golden(const rgb_image& image, const std::string& name) {
    const fs::path golden = golden_dir / (name + ".png");
    const char* update = std::getenv("KESP_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        output_file out(golden.string());
        out.write(image);
        out.commit();
        std::cout << "updated " << golden << std::endl;
        return;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden << " is missing; create it with KESP_UPDATE_GOLDEN=1";
    rgb_image expected = read_png(golden.string());
    ASSERT_EQ(image.width, expected.width) << name;
    ASSERT_EQ(image.height, expected.height) << name;

    int worst = 0;
    double sum = 0;
    rgb_image difference{image.width, image.height, std::vector<std::uint8_t>(image.pixels.size())};
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        int d = std::abs(int(image.pixels[i]) - int(expected.pixels[i]));
        worst = std::max(worst, d);
        sum += d;
        difference.pixels[i] = static_cast<std::uint8_t>(std::min(255, d * 4));  // amplified to be seen
    }
    const double mean = sum / double(image.pixels.size());
    if (worst > max_channel_difference || mean > max_mean_difference) {
        const fs::path actual_path = fs::current_path() / (name + "-actual.png");
        const fs::path diff_path = fs::current_path() / (name + "-difference.png");
        for (const auto& [path, picture] : {std::pair{actual_path, &image}, std::pair{diff_path, static_cast<const rgb_image*>(&difference)}}) {
            output_file out(path.string());
            out.write(*picture);
            out.commit();
        }
        ADD_FAILURE() << name << " differs from " << golden << ": max " << worst << " (limit " << max_channel_difference
                      << "), mean " << mean << " (limit " << max_mean_difference << ")\n  picture: " << actual_path
                      << "\n  difference x4: " << diff_path;
    }
}

struct golden_case {
    const char* name;
    const char* input;  // under tests/cli/data; empty: the built-in molecule
    std::vector<std::string> options;
    std::uint8_t looks = 0;  // see render
};

// The pipeline bakes what the picture samples; the PNG is the one of the
// whole atlas, byte for byte (the render tests hold it over a larger table).
TEST_F(cli_render, the_sampled_bake_gives_the_whole_bakes_picture) {
    const golden_case cases[] = {
        {"fragment, Mixed, outline", "fragment.pdb", {"--preset", "Mixed", "--border-width", "2"}},
        {"ligand in sticks, turned, supersampled 3", "ligand.pdb",
         {"--style", "sticks", "--rotation", "0.8,0.2,-0.5,0.3", "--supersample", "3"}},
    };
    for (const golden_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> extra = c.options;
        extra.insert(extra.end(), {"-o", "unused.png", "--size", "96x64", "--atlas-size", "512"});
        render_options sampled = parse_options(extra);
        render_options whole = sampled;
        whole.bake_sampled_texels = false;
        EXPECT_TRUE(render(c.input, sampled).pixels == render(c.input, whole).pixels);
    }
}

TEST_F(cli_render, pictures_match_the_golden_images) {
    const golden_case cases[] = {
        {"builtin", "", {}},
        {"two_atoms", "two_atoms.pdb", {}},
        {"two_atoms_poster", "two_atoms.pdb", {"--preset", "Poster"}},
        {"fragment", "fragment.pdb", {}},
        {"fragment_mixed_chain", "fragment.pdb", {"--preset", "Mixed", "--color-mode", "chain"}},
        {"fragment_direct_outline", "fragment.pdb",
         {"--preset", "Direct lighting only", "--border-width", "2", "--rotation", "1,0,0,0"}},
        // A small ligand in each style, its elements told by their columns.
        {"ligand_space_filling", "ligand.pdb", {}},
        {"ligand_balls_and_sticks", "ligand.pdb", {"--style", "balls-and-sticks"}},
        {"ligand_sticks", "ligand.pdb", {"--style", "sticks"}},
        {"ligand_balls_and_sticks_mixed_outline", "ligand.pdb",
         {"--style", "balls-and-sticks", "--preset", "Mixed", "--border-width", "2"}},
        // The cartoon as a mesh beside sticks: lit and baked with them, cut
        // by them, outlined.
        {"fragment_cartoon_sticks", "fragment.pdb", {"--preset", "Mixed"}, atom_look::sticks | atom_look::cartoon},
        {"fragment_cartoon_poster", "fragment.pdb", {"--preset", "Poster"}, atom_look::sticks | atom_look::cartoon},
        // The chains as cartoon, the zinc as a ball, the water hidden.
        {"fragment_cartoon_and_ligands", "fragment.pdb", {"--style", "cartoon-and-ligands", "--preset", "Mixed"}},
        // One excluded surface of both chains, the zinc and the water.
        {"fragment_surface", "fragment.pdb", {"--preset", "Mixed"}, atom_look::surface},
    };
    for (const golden_case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_matches_golden(render(c.input, small(c.options), c.looks), c.name);
    }
}

// Where a picture has its background: the viewer's clear colour.
bool is_background(const std::uint8_t* p) {
    // 0.4, 0.5, 0.6 of 255; 127.5 may round either way.
    return p[0] == 102 && std::abs(p[1] - 128) <= 1 && p[2] == 153;
}

TEST_F(cli_render, background_is_the_viewers) {
    rgb_image image = render("", small());
    ASSERT_EQ(image.width, 128u);
    ASSERT_EQ(image.height, 96u);
    for (auto [x, y] : {std::pair{0u, 0u}, {127u, 0u}, {0u, 95u}, {127u, 95u}})
        EXPECT_TRUE(is_background(image.at(x, y))) << x << "," << y;
    // And the molecule covers the middle.
    EXPECT_FALSE(is_background(image.at(64, 48)));
}

// Two atoms on the x axis, seen without rotation on a wide picture: the
// bounding box of the centres spans -1..1 eye units, and the picture's
// height is 2 eye units, so the centres land half a height left and right
// of the middle.
int spread(const rgb_image& image, int row, int from, int to, int channel) {
    int lo = 255, hi = 0;
    for (int x = from; x <= to; ++x) {
        int v = image.at(x, row)[channel];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return hi - lo;
}

TEST_F(cli_render, poster_is_flat_colour_with_black_outlines) {
    // 192 pixels high: 96 pixels per eye unit. The outline reaches
    // sqrt(1 + w / r) radii, about 0.015 eye units or 1.4 pixels beyond the
    // disc; supersample 1 keeps it fully black at some pixel.
    constexpr int row = 96, left = 160, right = 352;
    constexpr int radius_o = 32, radius_n = 34;  // 1.348 and 1.4 of a half-extent of 4
    auto wide = [](const char* preset) {
        return parse_options({"-o", "x.png", "--size", "512x192", "--supersample", "1", "--atlas-size", "256",
                              "--rotation", "1,0,0,0", "--preset", preset});
    };
    rgb_image poster = render("two_atoms.pdb", wide("Poster"));
    rgb_image shaded = render("two_atoms.pdb", wide("Direct lighting only"));
    // The oxygen on the left is red, the nitrogen on the right blue.
    const std::uint8_t* o = poster.at(left, row);
    const std::uint8_t* n = poster.at(right, row);
    EXPECT_GT(o[0], 2 * o[2]);
    EXPECT_GT(n[2], 2 * n[0]);
    // Flat inside the inner part of each disc; the same span with flatness 0
    // shades with the cosine of the light.
    const int inner = 20;
    for (int centre : {left, right}) {
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_LE(spread(poster, row, centre - inner, centre + inner, channel), 2) << centre << " " << channel;
        EXPECT_GE(spread(shaded, row, centre - inner, centre + inner, centre == left ? 0 : 2), 20) << centre;
    }
    // A black ring just outside each disc, on both sides, and background beyond.
    auto darkest = [&](const rgb_image& image, int from, int to) {
        int best = 255;
        for (int x = from; x <= to; ++x) {
            const std::uint8_t* p = image.at(x, row);
            best = std::min(best, int(std::max({p[0], p[1], p[2]})));
        }
        return best;
    };
    for (auto [centre, r] : {std::pair{left, radius_o}, {right, radius_n}}) {
        EXPECT_EQ(darkest(poster, centre - r - 4, centre - r + 1), 0) << centre;
        EXPECT_EQ(darkest(poster, centre + r - 1, centre + r + 4), 0) << centre;
        EXPECT_TRUE(is_background(poster.at(centre - r - 6, row)));
        EXPECT_TRUE(is_background(poster.at(centre + r + 6, row)));
        // Without a border width the disc is narrower by the ring on each side.
        auto covered = [&](const rgb_image& image) {
            int first = -1, last = -1;
            for (int x = centre - r - 8; x <= centre + r + 8; ++x) {
                if (is_background(image.at(x, row))) continue;
                if (first < 0) first = x;
                last = x;
            }
            return last - first + 1;
        };
        EXPECT_GE(covered(poster), covered(shaded) + 2) << centre;
    }
}

TEST_F(cli_render, ambient_occlusion_darkens_where_atoms_meet) {
    // Two carbons 2.4 apart with radius 1.548 overlap. On a 96-pixel height
    // their centres land at x = 80 and 176 and the crease at 128. A point 40 pixels towards the
    // crease faces the other atom; the mirror point 40 pixels outwards has the
    // same slope but open sky.
    const std::string pair =
        "ATOM      1  C   ALA A   1      -1.200   0.000   0.000\n"
        "ATOM      2  C   ALA A   1       1.200   0.000   0.000\n";
    rgb_image image = render_text(pair, parse_options({"-o", "x.png", "--size", "256x96", "--atlas-size", "256",
                                                       "--rotation", "1,0,0,0", "--preset",
                                                       "Ambient occlusion only"}));
    constexpr int middle_row = 48, left_centre = 80, right_centre = 176;
    auto brightness = [&](int x) { return int(image.at(x, middle_row)[1]); };
    for (auto [outer, inner] : {std::pair{left_centre - 40, left_centre + 40}, {right_centre + 40, right_centre - 40}}) {
        EXPECT_LT(brightness(inner), brightness(outer) * 85 / 100) << "outer " << outer << " inner " << inner;
    }
    // Grey carbons stay grey: occlusion scales the colour and tints nothing.
    const std::uint8_t* p = image.at(left_centre, middle_row);
    EXPECT_LE(std::abs(p[0] - p[2]), 2);
}

TEST_F(cli_render, chain_mode_colours_by_chain) {
    // Chain A is light blue (192, 208, 255), chain B light green (176, 255, 176);
    // by element the fragment has no green atom at all.
    auto count = [](const rgb_image& image, bool green) {
        int n = 0;
        for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
            int r = image.pixels[i], g = image.pixels[i + 1], b = image.pixels[i + 2];
            if (green ? (g > r + 30 && g > b + 30) : (b > r + 30 && b > g + 20 && r > 60)) ++n;
        }
        return n;
    };
    rgb_image by_chain = render("fragment.pdb", small({"--color-mode", "chain"}));
    rgb_image by_element = render("fragment.pdb", small({"--color-mode", "element"}));
    EXPECT_GT(count(by_chain, true), 200);
    EXPECT_GT(count(by_chain, false), 200);
    EXPECT_EQ(count(by_element, true), 0);
}

TEST_F(cli_render, element_mode_draws_what_bare_element_names_draw_by_name) {
    // The fragment's protein names (" CA ", " CB ", ...) find no table key;
    // by element each atom takes its element's colour and radius, as if its
    // name were the bare key and looked up by atom name. The same spheres
    // give the same bake, so the two pictures are equal pixel for pixel.
    std::istringstream no_stdin;
    const molecule mol = load_input((data_dir / "fragment.pdb").string(), no_stdin);
    molecule renamed = mol;
    int differing = 0;
    for (auto& [serial, a] : renamed.atoms) {
        const std::string key(element_key(a));
        ASSERT_FALSE(key.empty()) << serial;
        differing += a.name != key ? 1 : 0;
        a.name = key;
    }
    EXPECT_GT(differing, 10);  // the case is not trivial
    const rgb_image by_element = render_molecule(mol, small({"--color-mode", "element"}), *shaders());
    EXPECT_EQ(render_molecule(renamed, small({"--color-mode", "name"}), *shaders()).pixels, by_element.pixels);
    // The old name of the mode draws the same.
    EXPECT_EQ(render_molecule(mol, small({"--color-mode", "symbol"}), *shaders()).pixels, by_element.pixels);
    // And the raw names do not: most of them fall back to white and 1.0.
    EXPECT_NE(render_molecule(mol, small({"--color-mode", "name"}), *shaders()).pixels, by_element.pixels);
}

// One entry of three models, as a PDB file and as its mmCIF twin: each
// model draws the same picture from both, pixel for pixel, and the models
// differ. A model the file does not hold is refused by name.
TEST_F(cli_render, each_model_draws_alike_from_pdb_and_mmcif) {
    const fs::path pdb = molecule_data_dir / "three_models.pdb";
    const fs::path cif = molecule_data_dir / "three_models.cif";
    std::vector<std::vector<std::uint8_t>> pictures;
    for (const char* model : {"1", "2", "3"}) {
        SCOPED_TRACE(model);
        std::istringstream no_stdin;
        const render_options options = small({"--model", model});
        const rgb_image from_pdb =
            render_molecule(load_input(pdb.string(), no_stdin, nullptr, options.model), options, *shaders());
        const rgb_image from_cif =
            render_molecule(load_input(cif.string(), no_stdin, nullptr, options.model), options, *shaders());
        EXPECT_EQ(from_pdb.pixels, from_cif.pixels);
        for (const auto& other : pictures) EXPECT_NE(other, from_pdb.pixels);
        pictures.push_back(from_pdb.pixels);
    }
    // Without --model: the first model.
    std::istringstream no_stdin;
    EXPECT_EQ(render_molecule(load_input(cif.string(), no_stdin), small(), *shaders()).pixels, pictures[0]);

    const auto refusal = [&](const fs::path& input, std::int32_t model) -> std::string {
        try {
            (void)load_input(input.string(), no_stdin, nullptr, model);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "accepted";
    };
    EXPECT_EQ(refusal(pdb, 4), "'" + pdb.string() + "' has no model 4; its models are 1 to 3");
    EXPECT_EQ(refusal(cif, 0), "'" + cif.string() + "' has no model 0; its models are 1 to 3");
    // A file without MODEL records is model 1.
    const fs::path plain = data_dir / "fragment.pdb";
    EXPECT_EQ(refusal(plain, 2), "'" + plain.string() + "' has no model 2; its model is 1");
    EXPECT_EQ(render_molecule(load_input(plain.string(), no_stdin, nullptr, 1), small(), *shaders()).pixels,
              render("fragment.pdb", small()).pixels);
}

TEST_F(cli_render, sizes_beyond_the_gl_limits_are_refused_before_drawing) {
    GLint limit = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
    render_options o = small();
    o.width = static_cast<std::uint32_t>(limit) / 2 + 1;
    try {
        render("", o);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("exceeds this OpenGL's limit"), std::string::npos) << e.what();
    }
    o = small();
    o.atlas_size = static_cast<std::uint32_t>(limit) * 2;
    EXPECT_THROW(render("", o), std::runtime_error);
}

TEST_F(cli_render, a_stage_that_does_not_compile_fails_the_run) {
    const fs::path folder = fs::temp_directory_path() / ("kesp-cli-shader-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path output = folder / "out.png";
    run_setup broken;
    broken.sources.sphere_draw_to_screen_fs = "#version 150\nthis is not GLSL\n";
    broken.own_context = false;
    std::istringstream in;
    std::ostringstream out, err;
    int status = run({"-o", output.string(), "--size", "32x24", "--atlas-size", "64"}, in, out, err, broken);
    EXPECT_NE(status, 0);
    const std::string text = err.str();
    EXPECT_EQ(text.rfind("could not compile \"sphere_draw_to_screen_fs\":", 0), 0u) << text;
    EXPECT_NE(text.find("\nkesp-render: the shader programs did not build; no picture written\n"), std::string::npos)
        << text;
    EXPECT_TRUE(fs::is_empty(folder)) << "something was left at the output path";
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kesp
