// The fast field parsers against formatted stream extraction, the
// definition of a field's value: same success or failure, same bits.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "molecule/pdb_fields.hpp"
#include "molecule_matchers.hpp"
#include "reference_reader.hpp"

namespace kesp {
namespace {

using testing::bits;

::testing::AssertionResult agrees_unsigned(const std::string& field) {
    std::uint32_t expected = 0, actual = 0;
    const bool expected_ok = reference::extract(field, expected);
    const bool actual_ok = pdb_fields::parse_unsigned(field, actual);
    if (expected_ok != actual_ok || (expected_ok && expected != actual)) {
        return ::testing::AssertionFailure() << "field [" << field << "]: stream " << expected_ok << "/" << expected
                                             << ", fast " << actual_ok << "/" << actual;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult agrees_float(const std::string& field) {
    float expected = 0, actual = 0;
    const bool expected_ok = reference::extract(field, expected);
    const bool actual_ok = pdb_fields::parse_float(field, actual);
    if (expected_ok != actual_ok || (expected_ok && bits(expected) != bits(actual))) {
        return ::testing::AssertionFailure() << "field [" << field << "]: stream " << expected_ok << "/" << std::hexfloat
                                             << expected << ", fast " << actual_ok << "/" << actual;
    }
    return ::testing::AssertionSuccess();
}

TEST(pdb_fields, unsigned_values_follow_the_stream) {
    struct case_t {
        std::string field;
        bool ok;
        std::uint32_t value;
    };
    const case_t cases[] = {
        {"    1", true, 1},
        {"99999", true, 99999},
        {"12ab", true, 12},          // stops at the first non-digit
        {"+5", true, 5},
        {"-0", true, 0},
        {"  -1", true, 4294967295u},  // a minus sign wraps for an unsigned target
        {"-4294967295", true, 1},
        {"4294967295", true, 4294967295u},
        {"4294967296", false, 0},  // overflow fails
        {"-4294967296", false, 0},
        {"0x1A", true, 0},  // decimal only: stops at the x
        {"007", true, 7},
        {"\t\v\f\r7", true, 7},  // all of the classic locale's white space
        {"", false, 0},
        {"     ", false, 0},
        {"A1", false, 0},
        {"+", false, 0},
        {"- 5", false, 0},
        {"--1", false, 0},
        {std::string("\0" "12", 3), false, 0},
        {"\xa0" "7", false, 0},  // no-break space is not white space in the classic locale
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("field [" + c.field + "]");
        std::uint32_t v = 0;
        EXPECT_EQ(pdb_fields::parse_unsigned(c.field, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
        EXPECT_TRUE(agrees_unsigned(c.field));
    }
}

TEST(pdb_fields, float_values_follow_the_stream) {
    struct case_t {
        std::string field;
        bool ok;
        float value;
    };
    const case_t cases[] = {
        {"  -2.000", true, -2.0f},
        {"   1.5e1", true, 15.0f},
        {"12abcdef", true, 12.0f},
        {".5", true, 0.5f},
        {"5.", true, 5.0f},
        {"+.5", true, 0.5f},
        {"1.e5", true, 1e5f},
        {"1E5", true, 1e5f},
        {"1e5.5", true, 1e5f},  // no decimal point inside the exponent
        {"1e-5x", true, 1e-5f},
        {"-0", true, -0.0f},
        {"0x1p3", true, 0.0f},  // no hexadecimal floats: stops at the x
        {"16777217", true, 16777216.0f},  // 2^24 + 1 rounds to even
        {"99999999", true, 1e8f},
        {"0.1", true, 0.1f},
        {"1e-40", true, 1e-40f},  // denormal, kept
        {"1e-45", true, 1e-45f},
        {"1e-50", true, 0.0f},  // underflow to zero still succeeds
        {"-1e-50", true, -0.0f},
        {"0e999999", true, 0.0f},
        {"3.4028235e38", true, 3.4028235e38f},
        {"3.4028236e38", false, 0},  // rounds to infinity: fails
        {"1e39", false, 0},
        {"-1e39", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"1e+-5", false, 0},
        {".", false, 0},
        {"-.", false, 0},
        {".e5", false, 0},
        {"nan", false, 0},
        {"inf", false, 0},
        {"-inf", false, 0},
        {"", false, 0},
        {"        ", false, 0},
        {"abc", false, 0},
        // Longer than any PDB field: many digits and many fraction digits.
        {"123456789012345678901234567890", true, 1.2345679e29f},
        {"0." + std::string(44, '0') + "1", true, 1e-45f},
        {"0." + std::string(60, '0') + "1e60", true, 1e-1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("field [" + c.field + "]");
        float v = 0;
        EXPECT_EQ(pdb_fields::parse_float(c.field, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(bits(v), bits(c.value));
        }
        EXPECT_TRUE(agrees_float(c.field));
    }
}

std::string random_field(std::mt19937& rng, std::string_view alphabet, std::size_t max_length) {
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, max_length)(rng);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string s;
    for (std::size_t i = 0; i < length; ++i) s += alphabet[pick(rng)];
    return s;
}

// Serial fields are 5 characters, coordinates 8; both alphabets are
// weighted towards what numbers are made of, plus the characters that end
// or break a number.
TEST(pdb_fields, hybrid36_both_ways) {
    struct case_t {
        std::string field;
        unsigned width;
        std::uint32_t value;
    };
    // Decimal up to the field's last decimal number, then upper-case base 36,
    // then lower-case base 36.
    const case_t cases[] = {
        {"    0", 5, 0},           {"    1", 5, 1},
        {"99999", 5, 99999},       {"A0000", 5, 100000},
        {"A0001", 5, 100001},      {"A0009", 5, 100009},
        {"A000A", 5, 100010},      {"A000Z", 5, 100035},
        {"A0010", 5, 100036},      {"B0000", 5, 100000 + 36 * 36 * 36 * 36},
        {"ZZZZZ", 5, 43770015},    {"a0000", 5, 43770016},
        {"zzzzz", 5, 87440031},    {"9999", 4, 9999},
        {"A000", 4, 10000},        {"ZZZZ", 4, 1223055},
        {"a000", 4, 1223056},      {"zzzz", 4, 2436111},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(pdb_fields::hybrid36(c.value, c.width), c.field);
        std::uint32_t v = 0;
        if (c.value < (c.width == 5 ? 100000u : 10000u)) {
            EXPECT_FALSE(pdb_fields::parse_hybrid36(c.field, c.width, v));  // decimal is the parsers' part
        } else {
            ASSERT_TRUE(pdb_fields::parse_hybrid36(c.field, c.width, v));
            EXPECT_EQ(v, c.value);
            std::uint32_t slow = 0;
            ASSERT_TRUE(reference::hybrid36(c.field, c.width, slow));
            EXPECT_EQ(slow, c.value);
        }
    }
    EXPECT_EQ(pdb_fields::hybrid36(87440032, 5), "");  // beyond zzzzz
    EXPECT_EQ(pdb_fields::hybrid36(2436112, 4), "");

    // Fields that are no hybrid-36 number of their width.
    for (const std::string bad : {"A00!0", "Aa000", "aA000", "A 000", " A000", "A000", "A00000", "*****", "-A000",
                                  "", "A000\0"}) {
        SCOPED_TRACE(bad);
        std::uint32_t v = 7;
        EXPECT_FALSE(pdb_fields::parse_hybrid36(bad, 5, v));
        EXPECT_FALSE(reference::hybrid36(bad, 5, v));
        EXPECT_EQ(v, 7u);
    }

    // Every value of a width encodes to a field that decodes to it (sampled).
    std::mt19937 rng(36);
    std::uniform_int_distribution<std::uint32_t> any(100000, 87440031);
    for (int i = 0; i < 100000; ++i) {
        const std::uint32_t value = any(rng);
        std::uint32_t back = 0;
        ASSERT_TRUE(pdb_fields::parse_hybrid36(pdb_fields::hybrid36(value, 5), 5, back)) << value;
        ASSERT_EQ(back, value);
    }
}

TEST(pdb_fields, signed_values_follow_the_stream) {
    const std::string fields[] = {"   1", "-999", "+12", "12A", "  -0", "-2147483648", "2147483647", "2147483648",
                                  "-2147483649", "", "    ", "A000", "- 1", "\t-7"};
    for (const std::string& field : fields) {
        SCOPED_TRACE(field);
        std::int32_t expected = 0, actual = 0;
        const bool expected_ok = reference::extract(field, expected);
        EXPECT_EQ(pdb_fields::parse_signed(field, actual), expected_ok);
        if (expected_ok) {
            EXPECT_EQ(actual, expected);
        }
    }
}

TEST(pdb_fields, random_serial_fields_match_the_stream) {
    using namespace std::string_view_literals;
    const auto alphabet = "0123456789000999    +-\t\r\v\fxa.e\0\x80"sv;
    std::mt19937 rng(12345);
    for (int i = 0; i < 200000; ++i) {
        const std::string field = random_field(rng, alphabet, 5);
        ASSERT_TRUE(agrees_unsigned(field));
    }
}

TEST(pdb_fields, random_coordinate_fields_match_the_stream) {
    using namespace std::string_view_literals;
    const auto general = "0123456789012345678900000    ..++--eeEe\t\r\v\fxpnaif\0\xff"sv;
    const auto numeric = "0123456789.-eE+ "sv;
    std::mt19937 rng(54321);
    for (int i = 0; i < 200000; ++i) {
        const std::string field = random_field(rng, i % 2 ? general : numeric, 8);
        ASSERT_TRUE(agrees_float(field));
    }
    // The plain form PDB writers use, and its neighbours that take the long way.
    for (const char* field : {"  11.104", " -6.504 ", "  0.55", "100.00", "-0.000", "1234567.", "12345678.", ".5", "-.5",
                              "-", ".", "5.", "  1.00 x", "1.5e1", "1.25(3)", "0.1234567", "9999999.9", "+1.5",
                              "\t1.5", " 1.5\t"})
        EXPECT_TRUE(agrees_float(field));
    // Longer than a field, past the digit count the fast path accumulates.
    const auto long_numeric = "01234567890123456789.e-"sv;
    for (int i = 0; i < 50000; ++i) ASSERT_TRUE(agrees_float(random_field(rng, long_numeric, 30)));
}

// Numbers near the edges of the fast path (2^24 and 10^10) and of the float
// range, where a shortcut would round differently from strtof.
TEST(pdb_fields, random_numbers_near_rounding_edges_match_the_stream) {
    std::mt19937 rng(777);
    std::uniform_int_distribution<std::uint32_t> mantissa(16777000u, 16777400u);
    std::uniform_int_distribution<std::uint32_t> any(0, 999999999u);
    std::uniform_int_distribution<int> exponent(-50, 40);
    std::uniform_int_distribution<int> point(0, 9);
    for (int i = 0; i < 100000; ++i) {
        std::string digits = std::to_string(i % 2 ? mantissa(rng) : any(rng));
        const auto at = static_cast<std::size_t>(point(rng));
        if (at < digits.size()) digits.insert(at, ".");
        const std::string field = digits + (i % 3 ? "e" + std::to_string(exponent(rng)) : "");
        ASSERT_TRUE(agrees_float(field));
        ASSERT_TRUE(agrees_float("-" + field));
    }
}

}  // namespace
}  // namespace kesp
