// Element and chain lookups: exact whole-string keys, white and 1.0 when missing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "molecule/tables.hpp"

namespace kesp {
namespace {

// Compares each channel by exact equality with the 0–255 value divided by 255.0f, so a table entry
// passes only if it reproduces that float division bit for bit; for example, 102 must come back as
// exactly 102/255.0f.
void expect_color(color c, int r, int g, int b) {
    EXPECT_EQ(c.r, static_cast<float>(r) / 255.0f);
    EXPECT_EQ(c.g, static_cast<float>(g) / 255.0f);
    EXPECT_EQ(c.b, static_cast<float>(b) / 255.0f);
}

// Each key is looked up in the colour table and in the radius table separately; a miss gives white
// in one and 1.0 in the other, so " K  " has a colour but radius 1.0.
TEST(tables, element_colors_and_radii) {
    struct case_t {
        std::string name;
        int r, g, b;
        float radius;
    };
    // Real keys are four characters with the symbol in the first two columns. The later cases
    // differ from a real key only in column, case, length, trailing blanks or an embedded NUL, and
    // each of them must miss both tables.
    const case_t cases[] = {
        {" H  ", 255, 255, 255, 1.1f},
        {"FE  ", 224, 102, 51, 1.948f},
        {" N  ", 48, 80, 248, 1.4f},
        {" C  ", 144, 144, 144, 1.548f},
        {" O  ", 255, 13, 13, 1.348f},
        {" K  ", 143, 64, 212, 1.0f},   // colour but no radius row
        {" B  ", 255, 181, 181, 1.0f},
        {"NA  ", 171, 92, 242, 1.0f},
        {"CA  ", 61, 255, 0, 1.948f},   // calcium
        {"MT  ", 235, 0, 38, 1.0f},     // last row
        {" CA ", 255, 255, 255, 1.0f},  // alpha carbon: neither carbon nor calcium
        {"fe  ", 255, 255, 255, 1.0f},  // no case folding
        {"FE", 255, 255, 255, 1.0f},    // no padding
        {" H", 255, 255, 255, 1.0f},
        {" H   ", 255, 255, 255, 1.0f},  // no trimming
        {" H1 ", 255, 255, 255, 1.0f},
        {"", 255, 255, 255, 1.0f},
        {std::string(" H \0", 4), 255, 255, 255, 1.0f},
    };
    for (const auto& c : cases) {
        // The brackets make leading and trailing blanks visible in a failure message.
        SCOPED_TRACE("[" + c.name + "]");
        expect_color(element_color(c.name), c.r, c.g, c.b);
        // Exact float equality: the radius must come back as stored, with no arithmetic on the
        // way.
        EXPECT_EQ(element_radius(c.name), c.radius);
    }
}

// A row passes only if the lookup by its own key returns its own values. If an earlier row with
// the same key but other values would shadow it, or the lookup stopped short of the table's end,
// the row fails.
TEST(tables, every_row_is_found_under_its_key) {
    for (const auto& row : element_colors) expect_color(element_color(row.key), row.r, row.g, row.b);
    for (const auto& row : chain_colors) expect_color(chain_color(row.key), row.r, row.g, row.b);
    for (const auto& row : element_radii) EXPECT_EQ(element_radius(row.key), row.radius);
    // Fixed indices catch a reordered or shortened table, which the round trips above would still
    // accept.
    EXPECT_EQ(element_colors.front().key, " H  ");
    EXPECT_EQ(element_colors[25].key, "FE  ");  // row 26
    EXPECT_EQ(chain_colors[26].key, "a");
    EXPECT_EQ(chain_colors[52].key, "0");
}

// A letter and its lower case share a colour ("A" and "a"), and some digits share one with letters
// ("0" with "P", "9" with "Y"). A blank, an empty name, punctuation or a byte above 127 gives
// white.
TEST(tables, chain_colors) {
    struct case_t {
        std::string chain;
        int r, g, b;
    };
    const case_t cases[] = {
        {"A", 192, 208, 255}, {"a", 192, 208, 255}, {"Z", 178, 34, 34},   {"z", 178, 34, 34},
        {"0", 0, 255, 127},   {"P", 0, 255, 127},   {"9", 184, 134, 11},  {"Y", 184, 134, 11},
        {" ", 255, 255, 255}, {"", 255, 255, 255},  {"#", 255, 255, 255}, {"\xc1", 255, 255, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.chain + "]");
        expect_color(chain_color(c.chain), c.r, c.g, c.b);
    }
}

// Names of several characters (mmCIF's auth_asym_id) each take a colour of
// their own, the same every time, none of them white, grey or the
// background's blue.
TEST(tables, longer_chain_names_take_hashed_colours) {
    std::vector<std::string> names;
    for (char a = 'A'; a <= 'Z'; ++a)
        for (const char b : std::string("AB019z")) names.push_back(std::string{a, b});
    for (const char* n : {"AAA", "A-2", "1234", "ab", "aA"}) names.emplace_back(n);

    constexpr color background{0.4f, 0.5f, 0.6f};
    std::vector<std::tuple<int, int, int>> seen;
    int hue_sectors[6] = {};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const color c = chain_color(name);
        // A separate string object is hashed again, so the colour must depend on the characters
        // alone and give the same channels both times.
        const color again = chain_color(std::string(name));
        EXPECT_TRUE(c.r == again.r && c.g == again.g && c.b == again.b);
        const float high = std::max({c.r, c.g, c.b}), low = std::min({c.r, c.g, c.b});
        // A spread of at least 0.35 between the highest and lowest channel rules out white and
        // every grey.
        EXPECT_GE(high - low, 0.35f) << "too grey: " << c.r << " " << c.g << " " << c.b;
        EXPECT_GE(high, 0.8f);
        // Straight-line RGB distance; it must be at least 0.25 from (0.4, 0.5, 0.6).
        const float d = std::hypot(c.r - background.r, c.g - background.g, c.b - background.b);
        EXPECT_GE(d, 0.25f) << "too close to the background";
        // Truncation to 0–255 means that two colours less than 1/255 apart count as the same in
        // the uniqueness check.
        seen.emplace_back(static_cast<int>(c.r * 255), static_cast<int>(c.g * 255), static_cast<int>(c.b * 255));
        // The highest channel, and which of the other two is larger, picks one of six sectors. For
        // example, (1.0, 0.2, 0.6) has red highest and blue above green, so it lands in sector 5.
        // On a tie for highest, red is tested first, then green.
        const int sector = high == c.r ? (c.g >= c.b ? 0 : 5) : high == c.g ? (c.b >= c.r ? 2 : 1) : (c.r >= c.g ? 4 : 3);
        ++hue_sectors[sector];
    }
    std::sort(seen.begin(), seen.end());
    // After sorting, std::unique returns end() only when no two triples are equal.
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "two names share a colour";
    // Sector 3 (cyan to blue) holds the background's hue and is mostly left out.
    for (int sector : {0, 1, 2, 4, 5}) EXPECT_GE(hue_sectors[sector], static_cast<int>(names.size()) / 12) << sector;
    // A one-character name keeps the table's colour, whatever its hash.
    expect_color(chain_color("A"), 192, 208, 255);
}

// The expected key is either a padded four-character element key or empty. The residue decides
// some cases: "CA  " gives calcium in residue "CA" or " CA" but carbon in "ALA", and "HG  " gives
// mercury in "HG" but "HG21" gives hydrogen in "THR".
TEST(tables, element_key_derivation) {
    struct case_t {
        const char* what;
        std::string name, residue, element;
        std::string_view key;
    };
    const case_t cases[] = {
        // The element columns decide when they hold a symbol, in any case.
        {"element columns", " CA ", "ALA", "C", " C  "},
        {"two-letter element", "FE  ", "HEM", "FE", "FE  "},
        {"lower-case element", "FE  ", "HEM", "Fe", "FE  "},
        {"all lower case", " ca ", "ala", "c", " C  "},
        {"element beats the name", " CA ", "CA", "CA", "CA  "},
        {"unknown symbol", " X  ", "UNL", "X", ""},
        {"deuterium is hydrogen", " D  ", "ALA", "D", " H  "},
        {"element with a charge is no symbol", "FE  ", "HEM", "2+", "FE  "},
        // Without element columns: the PDB convention on the name field.
        {"alpha carbon", " CA ", "ALA", "", " C  "},
        {"backbone nitrogen", " N  ", "GLY", "", " N  "},
        {"digit-first hydrogen", "1HB ", "ALA", "", " H  "},
        {"digit-first in a ligand", "2H5 ", "LIG", "", " H  "},
        {"blank-first hydrogen", " HG1", "THR", "", " H  "},
        {"blank-first deuterium", " D  ", "HOH", "", " H  "},
        {"water oxygen", " O  ", "HOH", "", " O  "},
        {"calcium ion", "CA  ", "CA", "", "CA  "},
        {"calcium ion, blank-padded residue", "CA  ", " CA", "", "CA  "},
        {"sodium ion", "NA  ", "NA", "", "NA  "},
        {"chloride", "CL  ", "CL", "", "CL  "},
        {"zinc", "ZN  ", "ZN", "", "ZN  "},
        {"potassium, left-justified", "K   ", "K", "", " K  "},
        {"iron in heme", "FE  ", "HEM", "", "FE  "},
        {"heme nitrogen", " NA ", "HEM", "", " N  "},
        {"selenium in selenomethionine", "SE  ", "MSE", "", "SE  "},
        {"left-justified carbon in alanine", "CA  ", "ALA", "", " C  "},
        {"left-justified hydrogen, not mercury", "HG21", "THR", "", " H  "},
        {"left-justified in a nucleotide", "P   ", "DA", "", " P  "},
        {"left-justified sulfur", "SD  ", "MET", "", " S  "},
        {"left-justified water hydrogen", "H1  ", "HOH", "", " H  "},
        {"no element in the first two letters", "C1A ", "LIG", "", " C  "},
        {"two-letter element in a ligand", "CL1 ", "LIG", "", "CL  "},
        {"mercury in a ligand", "HG  ", "HG", "", "HG  "},
        {"blank name", "    ", "ALA", "", ""},
        {"digit only", " 1  ", "LIG", "", ""},
        {"punctuation first", "*C1 ", "LIG", "", ""},
        {"short name", "C", "", "", " C  "},
        {"empty name", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(element_key(c.name, c.residue, c.element), c.key);
        // The same expectation is checked through the overload that takes an atom. The other
        // fields are fixed values that the key must not depend on.
        atom a{c.name, "A", 0, 0, 0, c.residue, c.element};
        EXPECT_EQ(element_key(a), c.key);
    }
}

// Blanks are stripped from each key to give the bare symbol, for example " H  " to "H" and "FE  "
// to "FE", and symbol_key must pad it back to the same key.
TEST(tables, every_element_symbol_finds_its_key) {
    for (const auto& row : element_colors) {
        std::string symbol(row.key);
        symbol.erase(std::remove(symbol.begin(), symbol.end(), ' '), symbol.end());
        SCOPED_TRACE(symbol);
        EXPECT_EQ(symbol_key(symbol), row.key);
    }
    // A non-symbol gives an empty key. This covers the empty and blank strings, a digit, three
    // letters, letters with no row, and a lone byte above 127.
    for (const char* not_symbol : {"", " ", "C1", "1", "ABC", "Q", "X", "\xc3"}) EXPECT_EQ(symbol_key(not_symbol), "");
}

// The expected ramp is blue at lowest, white at the midpoint and red at highest, linear in each
// half and clamped outside. For example, 15 in 10..30 is halfway from blue to white, (0.5, 0.5,
// 1).
TEST(tables, bfactor_ramp) {
    struct row {
        float b, lowest, highest;
        color expected;
    };
    // In the last row, highest minus lowest overflows float to infinity, yet 0 must still give
    // exact white, so that span must not make the result NaN.
    const row rows[] = {
        {10, 10, 30, {0, 0, 1}},        {30, 10, 30, {1, 0, 0}},       {20, 10, 30, {1, 1, 1}},
        {15, 10, 30, {0.5f, 0.5f, 1}},  {25, 10, 30, {1, 0.5f, 0.5f}}, {5, 10, 30, {0, 0, 1}},  // below: clamped
        {99, 10, 30, {1, 0, 0}},        {7, 7, 7, {1, 1, 1}},          // all equal: white
        {0, -3e38f, 3e38f, {1, 1, 1}},  // a span beyond the float range
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.b) + " in " + std::to_string(r.lowest) + ".." + std::to_string(r.highest));
        const color c = bfactor_color(r.b, r.lowest, r.highest);
        // EXPECT_FLOAT_EQ allows a few units of rounding from the interpolation, unlike the exact
        // checks on table lookups.
        EXPECT_FLOAT_EQ(c.r, r.expected.r);
        EXPECT_FLOAT_EQ(c.g, r.expected.g);
        EXPECT_FLOAT_EQ(c.b, r.expected.b);
    }
}

}  // namespace
}  // namespace kesp
