// The command language: each command read into its struct, errors with
// their columns, scripts split and refused by line, and Tab completion.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/command_syntax.hpp"

namespace kesp {
namespace {

// Every test here parses against this one context. Its first list is the parameters that set
// accepts, as the error for "set glow" lists them. Its second list holds names that completion
// offers beside the selection keywords, so "zoom si" yields site and "byres po" yields pocket.
const command_context context{{"border-width", "radius-scale", "style"}, {"site", "pocket"}};

template <typename Command>
Command read(const std::string& text) {
    // A parse error is not caught here, so it escapes and fails the calling test.
    const command c = parse_command(text, context);
    EXPECT_TRUE(std::holds_alternative<Command>(c)) << text;
    // On a wrong alternative, the EXPECT above records the text and a default Command is returned,
    // so the caller's checks go on instead of std::get throwing bad_variant_access.
    return std::holds_alternative<Command>(c) ? std::get<Command>(c) : Command{};
}

TEST(commands, each_reads_into_its_struct) {
    // The selection is everything after the first comma, with the spaces around it trimmed.
    const show_command show = read<show_command>("show sticks, resn HOH within 3 of organic");
    EXPECT_EQ(show.shown, representation::sticks);
    EXPECT_EQ(show.selection.text, "resn HOH within 3 of organic");
    // Command and representation words are read in any case, and a missing selection becomes
    // "all".
    EXPECT_EQ(read<show_command>("SHOW Spheres").selection.text, "all");

    const hide_command hide = read<hide_command>("hide");
    EXPECT_EQ(hide.hidden, representation::everything);
    EXPECT_EQ(hide.selection.text, "all");
    // No space is needed after the comma.
    EXPECT_EQ(read<hide_command>("hide surface,chain B").selection.text, "chain B");
    EXPECT_EQ(read<as_command>("as cartoon, polymer").shown, representation::cartoon);

    const color_command salmon = read<color_command>("color salmon, chain B");
    EXPECT_EQ(salmon.colour.kind, colour_choice::scheme::single);
    EXPECT_FLOAT_EQ(salmon.colour.g, 0.6f);
    const color_command hex = read<color_command>("color #FF8000");
    EXPECT_FLOAT_EQ(hex.colour.r, 1.0f);
    // Each pair of hex digits is one channel over 255, so 80 gives 128/255, about 0.502.
    EXPECT_FLOAT_EQ(hex.colour.g, 128 / 255.0f);
    EXPECT_FLOAT_EQ(hex.colour.b, 0.0f);
    EXPECT_EQ(read<color_command>("color by_chain, protein").colour.kind, colour_choice::scheme::by_chain);
    EXPECT_EQ(read<color_command>("color By_BFactor").colour.kind, colour_choice::scheme::by_bfactor);

    const select_command named = read<select_command>("select pocket2, byres organic around 5");
    EXPECT_EQ(named.name, "pocket2");
    EXPECT_EQ(named.selection.text, "byres organic around 5");
    // Without a name, the selection is stored as "sele".
    EXPECT_EQ(read<select_command>("select resn HOH").name, "sele");

    EXPECT_EQ(read<count_command>("count").selection.text, "all");
    EXPECT_EQ(read<count_command>("count name CA").selection.text, "name CA");
    EXPECT_EQ(read<center_command>("center resi 10").selection.text, "resi 10");
    EXPECT_EQ(read<zoom_command>("zoom site").selection.text, "site");
    EXPECT_EQ(read<orient_command>("orient").selection.text, "all");

    const turn_command turn = read<turn_command>("turn Y, -22.5");
    // The axis letter is lowered, and the angle may be negative and fractional.
    EXPECT_EQ(turn.axis, 'y');
    EXPECT_FLOAT_EQ(turn.degrees, -22.5f);
    (void)read<reset_command>("reset");
    EXPECT_EQ(read<model_command>("model 3").number, 3);

    const set_command set = read<set_command>("set Border-Width, 2.5");
    EXPECT_EQ(set.parameter, "border-width");  // the caller's spelling
    EXPECT_EQ(set.value, "2.5");
    // The value column is 1-based in the whole command: "Border-Width" fills columns 5 to 16, the
    // comma is 17, the space 18, and "2.5" starts at 19.
    EXPECT_EQ(set.value_column, 19u);
    EXPECT_EQ(read<set_command>("set style, balls-and-sticks").value, "balls-and-sticks");

    EXPECT_FALSE(read<view_command>("view").numbers);
    // Numbers may be separated by spaces or commas, and are kept in the order w x y z zoom px py
    // cx cy cz.
    const view_command view = read<view_command>("view 0.5 0.5 -0.5 0.5 1.25 -3 4.5 10, 20, 30");
    ASSERT_TRUE(view.numbers);
    EXPECT_EQ(*view.numbers, (std::array<double, 10>{0.5, 0.5, -0.5, 0.5, 1.25, -3, 4.5, 10, 20, 30}));

    const save_command save = read<save_command>("save figure.PNG, 1200x800");
    EXPECT_EQ(save.file, "figure.PNG");
    ASSERT_TRUE(save.size);
    // "1200x800" is split at the x into width then height, and the ".PNG" suffix is accepted in
    // upper case.
    EXPECT_EQ(*save.size, (std::array<std::uint32_t, 2>{1200, 800}));
    // Double quotes allow a space in the file name and are not kept.
    EXPECT_EQ(read<save_command>("save \"my figure.png\"").file, "my figure.png");
    EXPECT_FALSE(read<save_command>("save a.png").size);
    // The PDB id is stored lower-cased.
    EXPECT_EQ(read<fetch_command>("fetch 1UBQ").id, "1ubq");
}

TEST(commands, errors_name_the_column_and_what_was_expected) {
    // A message is the whole text, a colon, what was wanted and a 1-based column. A missing piece
    // says "expected" and points one past the end (column 5 for "show"). A wrong word omits it and
    // points at that word (column 6 for "spherez"). For "resi 10-" the selection starts at column
    // 14 and its own error is at column 9, giving 14 + 9 - 1 = 22.
    const std::pair<std::string, std::string> cases[] = {
        {"", "a command expected at column 1"},
        {"colr red", "colr red: 'colr' is no command at column 1"},
        {"show", "show: a representation (spheres, sticks, balls, cartoon, surface or everything) expected at column 5"},
        {"show spherez", "show spherez: a representation (spheres, sticks, balls, cartoon, surface or everything) at column 6"},
        {"show sticks, resi 10-", "show sticks, resi 10-: a number expected at column 22"},
        {"show sticks,", "show sticks,: a selection expected at column 13"},
        {"show sticks, all, all", "show sticks, all, all: no more arguments expected at column 19"},
        {"color redd, all", "color redd, all: a colour (a name, #rrggbb, by_element, by_chain or by_bfactor) at column 7"},
        {"color #12345g", "color #12345g: a colour (a name, #rrggbb, by_element, by_chain or by_bfactor) at column 7"},
        {"select all, name CA", "select all, name CA: 'all' is a selection keyword; another name at column 8"},
        {"select my site, name CA", "select my site, name CA: a name of letters, digits, '_' and '.' at column 8"},
        {"select x,", "select x,: a selection expected at column 10"},
        {"turn w, 90", "turn w, 90: an axis (x, y or z) at column 6"},
        {"turn x", "turn x: a number expected at column 7"},
        {"turn x, ninety", "turn x, ninety: a number at column 9"},
        {"reset now", "reset now: no arguments expected at column 7"},
        {"model 1.5", "model 1.5: a whole number at column 7"},
        {"set glow, 1", "set glow, 1: a parameter (border-width, radius-scale or style) at column 5"},
        {"set border-width", "set border-width: a value expected at column 17"},
        {"view 1 0 0 0 1", "view 1 0 0 0 1: ten numbers (w x y z zoom px py cx cy cz) expected; 5 given at column 6"},
        {"view 0 0 0 0 1 0 0 0 0 0", "view 0 0 0 0 1 0 0 0 0 0: a rotation that is not zero at column 6"},
        {"view 1 0 0 0 1 0 0 0 0 nan", "view 1 0 0 0 1 0 0 0 0 nan: a number at column 24"},
        {"save figure.jpg", "save figure.jpg: a file name ending in .png at column 6"},
        {"save f.png, 800", "save f.png, 800: a size WxH at column 13"},
        {"save f.png, 0x800", "save f.png, 0x800: a size from 1 to 65536 at column 13"},
        {"fetch ubq", "fetch ubq: a PDB id (4 characters, a digit first) at column 7"},
    };
    for (const auto& [text, message] : cases) {
        try {
            (void)parse_command(text, context);
            // A parse that succeeds is a failure, and an exception other than syntax_error escapes
            // and fails the test.
            ADD_FAILURE() << "no error for [" << text << "]";
        } catch (const syntax_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(commands, scripts_are_split_and_refused_by_line) {
    // Pieces are split at ';', trimmed, and empty ones dropped. number counts only the kept
    // commands, so "zoom organic", the fourth piece, is command 3.
    const std::vector<script_command> run = split_commands("hide water ; show sticks, organic;;zoom organic; ");
    ASSERT_EQ(run.size(), 3u);
    EXPECT_EQ(run[0].text, "hide water");
    EXPECT_EQ(run[2].text, "zoom organic");
    EXPECT_EQ(run[2].number, 3u);
    // A ';' inside double quotes does not split.
    EXPECT_EQ(split_commands("save \"a;b.png\"; reset").front().text, "save \"a;b.png\"");

    const std::string script =
        "# a figure\n"
        "hide everything\r\n"
        "\n"
        "   # indented comment\n"
        "show spheres, polymer; color by_chain, polymer\n"
        "as sticks, organic";
    // Lines are counted from 1, including the comment and blank lines that are dropped. A "#" line
    // is a comment even when indented, and the '\r' of "\r\n" is trimmed.
    const std::vector<script_command> lines = split_script(script);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].line, 2u);
    EXPECT_EQ(lines[0].text, "hide everything");
    EXPECT_EQ(lines[1].line, 5u);
    EXPECT_EQ(lines[2].line, 5u);
    EXPECT_EQ(lines[2].text, "color by_chain, polymer");
    EXPECT_EQ(lines[3].line, 6u);
    EXPECT_EQ(parse_script(lines, context).size(), 4u);

    try {
        (void)parse_script(split_script("show spheres\n\ncolor redd, all\nzoom\n"), context);
        ADD_FAILURE() << "no error";
    } catch (const script_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "line 3: color redd, all: a colour (a name, #rrggbb, by_element, by_chain or by_bfactor) at column 7");
    }
    try {
        (void)parse_script(split_commands("show spheres; turn q, 90"), context);
        ADD_FAILURE() << "no error";
    } catch (const script_error& e) {
        // Commands from split_commands are named by their number instead of a line.
        EXPECT_EQ(std::string(e.what()), "command 2: turn q, 90: an axis (x, y or z) at column 6");
    }
}

TEST(commands, tab_completes_names_in_their_places) {
    struct row {
        std::string text;
        std::size_t start;
        std::vector<std::string> candidates;
    };
    // start is the offset of the word being completed, and candidates are sorted and matched by
    // prefix in any case. After ';' command names are offered again, as in "hide water; co".
    // Inside a selection, keywords and the context's names are merged. Where a value is due (after
    // "name", after "b >", a file name) or the command is unknown, nothing is offered.
    const row rows[] = {
        {"", 0, {"as", "center", "color", "count", "fetch", "hide", "model", "orient", "reset", "save", "select", "set",
                 "show", "turn", "view", "zoom"}},
        {"s", 0, {"save", "select", "set", "show"}},
        {"SH", 0, {"show"}},
        {"hide water; co", 12, {"color", "count"}},
        {"show st", 5, {"sticks"}},
        {"show ", 5, {"balls", "cartoon", "everything", "spheres", "sticks", "surface"}},
        {"color sa", 6, {"salmon"}},
        {"color by", 6, {"by_bfactor", "by_chain", "by_element"}},
        {"color red, ch", 11, {"chain"}},
        {"show sticks, resn HOH and pol", 26, {"polymer"}},
        {"show sticks, (byres po", 20, {"pocket", "polymer"}},
        {"zoom si", 5, {"sidechain", "site"}},
        {"select pocket, org", 15, {"organic"}},
        {"select org", 7, {"organic"}},
        {"set b", 4, {"border-width"}},
        {"turn ", 5, {"x", "y", "z"}},
        {"show sticks, name c", 18, {}},  // a value: atom names are not keywords
        {"show sticks, b > ", 17, {}},
        {"save a", 5, {}},
        {"colr r", 5, {}},
    };
    for (const row& r : rows) {
        // Here the cursor is at the end of each text.
        const completion c = complete_command(r.text, r.text.size(), context);
        EXPECT_EQ(c.start, r.start) << r.text;
        EXPECT_EQ(c.candidates, r.candidates) << r.text;
    }
    // The cursor inside the text: the word that ends there.
    const completion middle = complete_command("show st, all", 7, context);
    EXPECT_EQ(middle.start, 5u);
    EXPECT_EQ(middle.candidates, std::vector<std::string>{"sticks"});
}

TEST(commands, help_names_every_command_and_keyword) {
    const std::string help = command_help();
    // The two leading spaces make the name count only where it starts an entry.
    for (const command_description& c : command_descriptions) EXPECT_NE(help.find("  " + std::string(c.name)), std::string::npos) << c.name;
    for (const selection_keyword& k : selection_keywords) EXPECT_NE(help.find(std::string(k.name)), std::string::npos) << k.name;
    for (const char* usage : {"show REP [, SEL]", "hide [REP] [, SEL]", "select [NAME,] SEL", "turn x|y|z, DEGREES",
                              "view [w x y z zoom px py cx cy cz]", "save FILE.png [, WxH]"})
        EXPECT_NE(help.find(usage), std::string::npos) << usage << "\n" << help;
    // The help spells out the within form with its operands.
    EXPECT_NE(help.find("S within D of T"), std::string::npos) << help;
}

}  // namespace
}  // namespace kesp
