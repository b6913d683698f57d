/*
 * These tests check how parse_options turns a command line, given without the program name, into
 * render_options and its render_parameters. They cover the start values, each option in its
 * separate-value and "=" spellings, how presets combine with explicit values, and the listing and
 * surface-area modes that need no output file. They also check the single-line usage_error raised
 * for each refused line. One test calls run end to end on a data file and checks the printed
 * surface area.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "cli/render_pipeline.hpp"

namespace kesp {
namespace {

using args = std::vector<std::string>;

// Only -o is given, so every other field must hold its start value.
TEST(options, defaults_are_the_viewers_start_values) {
    render_options o = parse_options({"-o", "out.png"});
    EXPECT_EQ(o.input, "");
    EXPECT_EQ(o.output, "out.png");
    EXPECT_EQ(o.width, 1132u);
    EXPECT_EQ(o.height, 770u);
    EXPECT_EQ(o.supersample, 2u);
    EXPECT_EQ(o.atlas_size, 2048u);
    EXPECT_FALSE(o.timings);
    EXPECT_TRUE(o.cache);
    const render_parameters& p = o.parameters;
    EXPECT_EQ(p.border_width, 0);
    EXPECT_EQ(p.border_variance, 1);
    EXPECT_EQ(p.radius_scale, 1);
    EXPECT_EQ(p.ambient_occlusion, 1);
    EXPECT_EQ(p.direct_lighting, 0);
    EXPECT_EQ(p.shininess, 0);
    EXPECT_EQ(p.glossiness, 0);
    EXPECT_EQ(p.flatness, 0);
    EXPECT_EQ(p.color_mode, color_mode::element);
    EXPECT_EQ(p.style, style::space_filling);
    EXPECT_FALSE(o.list_bonds);
    // -45 degrees about (0.818272, -0.505726, 0.273262).
    EXPECT_NEAR(o.rotation.w, 0.9238795f, 1e-7);
    // This is the half-angle form: w = cos 22.5° = 0.9238795, and each of x, y, z is -sin 22.5° =
    // -0.3826834 times the axis. For example, x = -0.3826834 × 0.818272 = -0.3131391, and y comes
    // out positive because the axis's y is negative.
    EXPECT_NEAR(o.rotation.x, -0.3131391f, 1e-7);
    EXPECT_NEAR(o.rotation.y, 0.1935330f, 1e-7);
    EXPECT_NEAR(o.rotation.z, -0.1045728f, 1e-7);
}

// The separate-value and "=" spellings are mixed on one line, and the bare first argument becomes
// the input.
TEST(options, every_option_in_both_spellings) {
    // "1e-1" shows that exponent notation is accepted for floats. "2,0,0,0" is a quaternion of
    // length 2.
    render_options o = parse_options({"in.pdb", "--output=a.png", "--size", "640x480", "--supersample=1",
                                      "--atlas-size", "256", "--timings", "--border-width", "20",
                                      "--border-variance=0", "--radius-scale", "0.1", "--ambient-occlusion", "0.25",
                                      "--direct-lighting", "1", "--shininess", "0.5", "--glossiness", "5",
                                      "--flatness", "1e-1", "--color-mode", "chain", "--rotation", "2,0,0,0",
                                      "--style=balls-and-sticks", "--no-cache"});
    EXPECT_EQ(o.input, "in.pdb");
    EXPECT_EQ(o.output, "a.png");
    EXPECT_EQ(o.width, 640u);
    EXPECT_EQ(o.height, 480u);
    EXPECT_EQ(o.supersample, 1u);
    EXPECT_EQ(o.atlas_size, 256u);
    EXPECT_TRUE(o.timings);
    EXPECT_FALSE(o.cache);
    const render_parameters& p = o.parameters;
    EXPECT_EQ(p.border_width, 20);
    EXPECT_EQ(p.border_variance, 0);
    EXPECT_EQ(p.radius_scale, 0.1f);
    EXPECT_EQ(p.ambient_occlusion, 0.25f);
    EXPECT_EQ(p.direct_lighting, 1);
    EXPECT_EQ(p.shininess, 0.5f);
    EXPECT_EQ(p.glossiness, 5);
    EXPECT_EQ(p.flatness, 0.1f);
    EXPECT_EQ(p.color_mode, color_mode::chain);
    EXPECT_EQ(p.style, style::balls_and_sticks);
    // Scaled back to unit length.
    EXPECT_EQ(o.rotation.w, 1);
    EXPECT_EQ(o.rotation.x, 0);
}

// "symbol" is still accepted and means element. The help text lists only the four current values
// and mentions the old name separately.
TEST(options, colour_modes_by_their_values_and_the_old_name_of_element) {
    const std::pair<const char*, color_mode> cases[] = {
        {"element", color_mode::element}, {"chain", color_mode::chain}, {"bfactor", color_mode::bfactor},
        {"name", color_mode::name},       {"symbol", color_mode::element},
    };
    // Each value is parsed with -o present, because a line with no output file is refused.
    for (const auto& [value, mode] : cases)
        EXPECT_EQ(parse_options({"-o", "x.png", "--color-mode", value}).parameters.color_mode, mode) << value;
    EXPECT_NE(help_text().find("--color-mode element|chain|bfactor|name"), std::string::npos) << help_text();
    EXPECT_NE(help_text().find("symbol means element"), std::string::npos);
}

// --pick may repeat, and its points keep the order given, with 0,0 a valid point. --hide takes a
// comma list. --size comes after two picks here and 9,9 must fit the final 10x10. The
// refused-lines table shows picks are checked against the size given anywhere on the line.
TEST(options, picks_filters_and_transparency) {
    const render_options o = parse_options({"-o", "x.png", "--pick", "3,4", "--hide=water,hydrogens", "--pick=0,0",
                                            "--chains", "AB", "--transparent", "--size", "10x10", "--pick", "9,9"});
    EXPECT_EQ(o.picks, (std::vector<std::array<std::uint32_t, 2>>{{3, 4}, {0, 0}, {9, 9}}));
    EXPECT_TRUE(o.filter.hide_waters && o.filter.hide_hydrogens && !o.filter.hide_hetero);
    EXPECT_EQ(o.chains, "AB");
    EXPECT_TRUE(o.transparent);
    const render_options plain = parse_options({"-o", "x.png"});
    // chains is tested with !, so without --chains it holds nothing at all, which differs from an
    // empty name.
    EXPECT_TRUE(plain.picks.empty() && plain.filter.hides_nothing() && !plain.chains && !plain.transparent);
}

// A lone "-" is the input, meaning standard input. After "--", a name that starts with '-' is
// taken as an input rather than an option.
TEST(options, standard_input_and_names_after_double_dash) {
    EXPECT_EQ(parse_options({"-", "-o", "x.png"}).input, "-");
    EXPECT_EQ(parse_options({"-o", "x.png", "--", "-odd.pdb"}).input, "-odd.pdb");
}

// Poster sets ambient occlusion 0, direct lighting 1 and flatness 1 (and a border width of 3, as
// checked below). --border-width 5 wins whether it comes before or after --preset.
TEST(options, explicit_values_override_the_preset_in_any_order) {
    for (const args& line : {args{"--preset", "Poster", "--border-width", "5", "-o", "x.png"},
                             args{"--border-width", "5", "--preset", "Poster", "-o", "x.png"}}) {
        render_parameters p = parse_options(line).parameters;
        EXPECT_EQ(p.border_width, 5);
        EXPECT_EQ(p.ambient_occlusion, 0);
        EXPECT_EQ(p.direct_lighting, 1);
        EXPECT_EQ(p.flatness, 1);
    }
}

// For every entry in presets, each value it lists must land in the parameters. Options the preset
// does not list keep what the line gave them.
TEST(options, presets_set_six_values_and_leave_the_rest) {
    for (const preset& pr : presets) {
        render_parameters p =
            parse_options({"--preset", std::string(pr.name), "--border-variance", "0.5", "--radius-scale", "2",
                           "--color-mode", "chain", "--style", "sticks", "-o", "x.png"})
                .parameters;
        SCOPED_TRACE(std::string(pr.name));
        // p.*v.field reads the render_parameters member that the preset_value points to, so the
        // check follows the preset table itself.
        for (const preset_value& v : pr.values) EXPECT_EQ(p.*v.field, v.value);
        EXPECT_EQ(p.border_variance, 0.5f);
        EXPECT_EQ(p.radius_scale, 2);
        EXPECT_EQ(p.color_mode, color_mode::chain);
        EXPECT_EQ(p.style, style::sticks);
    }
    // Names match exactly, case included, so "poster" finds nothing. apply_preset on default
    // parameters shows Poster's own border width of 3, which the line above overrode with 5.
    const preset* poster = find_preset("Poster");
    ASSERT_NE(poster, nullptr);
    const render_parameters p = apply_preset(*poster, {});
    EXPECT_EQ(p.border_width, 3);
    EXPECT_EQ(p.flatness, 1);
    EXPECT_EQ(find_preset("poster"), nullptr);
}

// Both listings print text instead of drawing, so the line is accepted without -o and output stays
// empty. --dssp sets assign_secondary_structure alongside the listing.
TEST(options, listing_bonds_needs_no_output) {
    const render_options o = parse_options({"in.pdb", "--list-bonds"});
    EXPECT_TRUE(o.list_bonds);
    EXPECT_EQ(o.input, "in.pdb");
    EXPECT_TRUE(o.output.empty());
    const render_options s = parse_options({"in.pdb", "--list-secondary-structure", "--dssp"});
    EXPECT_TRUE(s.list_secondary_structure);
    EXPECT_TRUE(s.assign_secondary_structure);
    EXPECT_FALSE(s.list_bonds);
}

TEST(options, surface_area_needs_no_output) {
    render_options o = parse_options({"in.pdb", "--surface-area"});
    EXPECT_TRUE(o.surface_area);
    EXPECT_FALSE(o.surface.has_value());
    o = parse_options({"in.pdb", "--surface", "sas", "--surface-area", "--chains", "A"});
    EXPECT_EQ(o.surface, surface_kind::accessible);
    EXPECT_EQ(parse_options({"--surface=ses", "--surface-area"}).surface, surface_kind::excluded);
    // A picture draws it, the parameters saying which.
    o = parse_options({"in.pdb", "-o", "x.png", "--surface", "sas"});
    EXPECT_EQ(o.parameters.surface_type, surface_kind::accessible);
}

// Spheres 8 Å apart do not overlap even when grown by the 1.4 Å probe (2.92 + 2.95 < 8), so the
// area is just the sum of two sphere areas. For example, the accessible area is 4π(8.5264 +
// 8.7025) ≈ 216.5. Hiding water leaves only the nitrogen's sphere, so the oxygen counts as a
// water.
TEST(options, surface_area_of_the_atoms_shown) {
    // An oxygen and a nitrogen 8 A apart: two spheres, grown by the probe
    // for the accessible surface.
    const double pi = 3.14159265358979;
    const std::string file = std::string(KESP_CLI_TEST_DATA) + "/two_atoms.pdb";
    struct row {
        std::vector<std::string> extra;
        double area;
    };
    const row rows[] = {
        {{"--surface", "sas"}, 4 * pi * (2.92 * 2.92 + 2.95 * 2.95)},
        {{}, 4 * pi * (1.52 * 1.52 + 1.55 * 1.55)},
        {{"--surface", "sas", "--hide", "water"}, 4 * pi * 2.95 * 2.95},
    };
    for (const row& r : rows) {
        std::vector<std::string> args{file, "--surface-area"};
        args.insert(args.end(), r.extra.begin(), r.extra.end());
        std::istringstream in;
        std::ostringstream out, err;
        ASSERT_EQ(run(args, in, out, err), 0) << err.str();
        EXPECT_EQ(err.str(), "");
        const std::string text = out.str();
        ASSERT_FALSE(text.empty());
        // The output is a single line: its only newline is its last character.
        EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
        // Flat triangles on spheres this small lose up to 4% of the area at 0.5 A.
        EXPECT_NEAR(std::stod(text), r.area, 0.04 * r.area) << text;
    }
    std::istringstream in;
    std::ostringstream out, err;
    // Asking for a chain the file lacks ends with status 1, and the error names that chain.
    EXPECT_EQ(run({file, "--surface-area", "--chains", "Z"}, in, out, err), 1);
    EXPECT_NE(err.str().find("has no chain 'Z'"), std::string::npos) << err.str();
}

// Help is set with or without -o, and alongside an input.
TEST(options, help_needs_no_output) {
    EXPECT_TRUE(parse_options({"--help"}).help);
    EXPECT_TRUE(parse_options({"in.pdb", "-h"}).help);
    EXPECT_NE(help_text().find("--supersample"), std::string::npos);
}

// One refused command line and the text its error must contain, matched as a substring.
struct bad_line {
    args line;
    const char* message;  // part of the one-line error
};

// Each line must make parse_options throw usage_error, and the message must contain the case's
// text and no newline. Values that overflow, such as 99999999999 or 1e400, are refused rather than
// wrapped. A leading space or sign fails the whole-number check. x = 1132 lies outside the default
// 1132-wide picture, whose columns are 0 to 1131.
TEST(options, bad_command_lines_are_refused_with_a_reason) {
    const bad_line cases[] = {
        {{}, "no output file"},
        {{"in.pdb"}, "no output file"},
        {{"-o"}, "--output: needs a value"},
        {{"--output="}, "needs a file name"},
        {{"-o", "x.png", "--bogus"}, "unknown option '--bogus'"},
        {{"-o", "x.png", "-x"}, "unknown option '-x'"},
        {{"-o", "x.png", "--timings=yes"}, "takes no value"},
        {{"-o", "x.png", "a.pdb", "b.pdb"}, "more than one input"},
        {{"-o", "x.png", ""}, "empty input file name"},
        {{"-o", "x.png", "--size", "640"}, "expected WIDTHxHEIGHT"},
        {{"-o", "x.png", "--size", "0x10"}, "outside 1..65536"},
        {{"-o", "x.png", "--size", "10x99999999999"}, "outside 1..65536"},
        {{"-o", "x.png", "--size", "10x10x"}, "not a whole number"},
        {{"-o", "x.png", "--size", " 10x10"}, "not a whole number"},
        {{"-o", "x.png", "--size", "-10x10"}, "not a whole number"},
        {{"-o", "x.png", "--supersample", "0"}, "outside 1..16"},
        {{"-o", "x.png", "--supersample", "1.5"}, "not a whole number"},
        {{"-o", "x.png", "--atlas-size", "0"}, "outside"},
        {{"-o", "x.png", "--border-width", "21"}, "--border-width: '21' is outside 0..20"},
        {{"-o", "x.png", "--border-width", "-0.5"}, "outside 0..20"},
        {{"-o", "x.png", "--border-variance", "2.01"}, "outside 0..2"},
        {{"-o", "x.png", "--radius-scale", "0.09"}, "outside 0.1..99.99"},
        {{"-o", "x.png", "--radius-scale", "100"}, "outside 0.1..99.99"},
        {{"-o", "x.png", "--ambient-occlusion", "1.5"}, "outside 0..1"},
        {{"-o", "x.png", "--glossiness", "5.5"}, "outside 0..5"},
        {{"-o", "x.png", "--shininess", "nan"}, "not a number"},
        {{"-o", "x.png", "--shininess", "inf"}, "not a number"},
        {{"-o", "x.png", "--flatness", "0.5abc"}, "not a number"},
        {{"-o", "x.png", "--flatness", " 0.5"}, "not a number"},
        {{"-o", "x.png", "--flatness", ""}, "not a number"},
        {{"-o", "x.png", "--flatness", "1e400"}, "not a number"},
        {{"-o", "x.png", "--direct-lighting", "0,5"}, "not a number"},
        {{"-o", "x.png", "--preset", "poster"}, "unknown preset 'poster'"},
        {{"-o", "x.png", "--color-mode", "residue"}, "expected 'element', 'chain', 'bfactor', 'name' or 'ss'"},
        {{"-o", "x.png", "--model", "two"}, "--model: 'two' is not a model number"},
        {{"-o", "x.png", "--model", "1.5"}, "not a model number"},
        {{"-o", "x.png", "--model", "99999999999"}, "not a model number"},
        {{"-o", "x.png", "--model="}, "not a model number"},
        {{"-o", "x.png", "--style", "cartoon"}, "--style: expected 'space-filling', 'balls-and-sticks', 'sticks' or 'cartoon-and-ligands'"},
        {{"-o", "x.png", "--list-bonds"}, "--list-bonds draws no picture"},
        {{"--list-bonds", "--pick", "1,1"}, "--list-bonds draws no picture; leave out --pick"},
        {{"--list-bonds=yes"}, "takes no value"},
        {{"-o", "x.png", "--list-secondary-structure"}, "--list-secondary-structure draws no picture; leave out -o"},
        {{"--list-secondary-structure", "--transparent"}, "--list-secondary-structure draws no picture; leave out --transparent"},
        {{"--list-secondary-structure", "--turntable", "3"}, "leave out --turntable"},
        {{"--list-secondary-structure", "--list-bonds"}, "give one of them"},
        {{"--list-secondary-structure", "--dssp=yes"}, "--dssp: takes no value"},
        {{"-o", "x.png", "--surface-area"}, "--surface-area draws no picture; leave out -o"},
        {{"--surface-area", "--transparent"}, "--surface-area draws no picture; leave out --transparent"},
        {{"--surface-area", "--list-bonds"}, "give one of them"},
        {{"--surface-area", "--surface", "vdw"}, "--surface: expected 'ses' or 'sas', got 'vdw'"},
        {{"-o", "x.png", "--rotation", "1,0,0"}, "four numbers"},
        {{"-o", "x.png", "--rotation", "1,0,0,0,0"}, "four numbers"},
        {{"-o", "x.png", "--rotation", "1,,0,0"}, "not a number"},
        {{"-o", "x.png", "--rotation", "0,0,0,0"}, "must not be zero"},
        {{"-o", "x.png", "--rotation", "1,nan,0,0"}, "not a number"},
        {{"-o", "x.png", "--pick", "3"}, "expected X,Y"},
        {{"-o", "x.png", "--pick", "3,-1"}, "not a whole number"},
        {{"-o", "x.png", "--pick", "1132,0"}, "--pick: 1132,0 lies outside the 1132x770 picture"},
        {{"-o", "x.png", "--pick", "5,20", "--size", "10x20"}, "5,20 lies outside the 10x20 picture"},
        {{"-o", "x.png", "--hide", "waters"}, "--hide: 'waters' is none of water, hydrogens, hetero"},
        {{"-o", "x.png", "--hide", ""}, "'' is none of"},
        {{"-o", "x.png", "--chains", ""}, "--chains: needs at least one chain"},
        {{"-o", "x.png", "--chains", "A,"}, "--chains: an empty chain name in 'A,'"},
        {{"-o", "x.png", "--select", "name CA and"}, "--select: name CA and: a selection expected at column 12"},
        {{"-o", "x.png", "--list-atoms"}, "--list-atoms draws no picture; leave out -o"},
        {{"--list-atoms", "--transparent"}, "--list-atoms draws no picture; leave out --transparent"},
        {{"--list-atoms", "--turntable", "3"}, "--list-atoms draws no picture; leave out --turntable"},
        {{"-o", "x.png", "--transparent=yes"}, "takes no value"},
        {{"-o", "t.webp", "--turntable", "3", "--pick", "1,1"}, "--pick: is for a still picture, not a movie"},
        {{"-o", "t.webp", "--transparent", "--turntable", "3"}, "--transparent: is for a still picture"},
    };
    for (const bad_line& c : cases) {
        std::string joined;
        // Each argument is bracketed, so an empty one shows as [].
        for (const std::string& a : c.line) joined += " [" + a + "]";
        SCOPED_TRACE(joined);
        try {
            parse_options(c.line);
            // ADD_FAILURE records the failure but lets the loop go on to the next case.
            ADD_FAILURE() << "accepted";
        } catch (const usage_error& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }
}

}  // namespace
}  // namespace kesp
