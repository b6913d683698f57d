// Element and chain lookups: exact whole-string keys, white and 1.0 when missing.

#include <gtest/gtest.h>

#include <string>

#include "molecule/tables.hpp"

namespace kesp {
namespace {

void expect_color(color c, int r, int g, int b) {
    EXPECT_EQ(c.r, static_cast<float>(r) / 255.0f);
    EXPECT_EQ(c.g, static_cast<float>(g) / 255.0f);
    EXPECT_EQ(c.b, static_cast<float>(b) / 255.0f);
}

TEST(tables, element_colors_and_radii) {
    struct case_t {
        std::string name;
        int r, g, b;
        float radius;
    };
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
        SCOPED_TRACE("[" + c.name + "]");
        expect_color(element_color(c.name), c.r, c.g, c.b);
        EXPECT_EQ(element_radius(c.name), c.radius);
    }
}

TEST(tables, every_row_is_found_under_its_key) {
    for (const auto& row : element_colors) expect_color(element_color(row.key), row.r, row.g, row.b);
    for (const auto& row : chain_colors) expect_color(chain_color(row.key), row.r, row.g, row.b);
    for (const auto& row : element_radii) EXPECT_EQ(element_radius(row.key), row.radius);
    EXPECT_EQ(element_colors.front().key, " H  ");
    EXPECT_EQ(element_colors[25].key, "FE  ");  // row 26
    EXPECT_EQ(chain_colors[26].key, "a");
    EXPECT_EQ(chain_colors[52].key, "0");
}

TEST(tables, chain_colors) {
    struct case_t {
        std::string chain;
        int r, g, b;
    };
    const case_t cases[] = {
        {"A", 192, 208, 255}, {"a", 192, 208, 255}, {"Z", 178, 34, 34},   {"z", 178, 34, 34},
        {"0", 0, 255, 127},   {"P", 0, 255, 127},   {"9", 184, 134, 11},  {"Y", 184, 134, 11},
        {" ", 255, 255, 255}, {"", 255, 255, 255},  {"AB", 255, 255, 255}, {"#", 255, 255, 255},
        {"\xc1", 255, 255, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.chain + "]");
        expect_color(chain_color(c.chain), c.r, c.g, c.b);
    }
}

}  // namespace
}  // namespace kesp
