#pragma once
// Numeric PDB fields, read with exactly the outcome of formatted stream
// extraction in the classic locale (`std::istringstream(field) >> value`):
// the same value bit for bit and the same success or failure, without
// building a stream per field.

#include <cstdint>
#include <string>
#include <string_view>

namespace kesp::pdb_fields {

// White space as the classic locale's ctype classifies it; the stream's
// sentry skips these before a number.
constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A field without the blanks around it (residue names, element symbols).
constexpr std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

constexpr unsigned digit_value(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; }

// Unsigned 32-bit: optional sign, decimal digits. The stream accepts a minus
// sign for an unsigned target and wraps the magnitude ("-1" gives 4294967295);
// a magnitude above 4294967295 fails.
inline bool parse_unsigned(std::string_view field, std::uint32_t& value) {
    const char* p = field.data();
    const char* const end = p + field.size();
    while (p != end && is_space(*p)) ++p;
    if (p == end) return false;
    const bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    const char* const digits = p;
    std::uint64_t v = 0;
    bool overflow = false;
    for (; p != end && digit_value(*p) < 10; ++p) {
        v = v * 10 + digit_value(*p);
        if (v > 0xffffffffu) {
            overflow = true;
            v = 0xffffffffu;  // keep the accumulator small; the result fails anyway
        }
    }
    if (p == digits || overflow) return false;
    const auto magnitude = static_cast<std::uint32_t>(v);
    value = negative ? 0u - magnitude : magnitude;
    return true;
}

// Signed 32-bit: optional sign, decimal digits; a magnitude beyond the
// type's range fails, as the stream's extraction into an int does.
inline bool parse_signed(std::string_view field, std::int32_t& value) {
    const char* p = field.data();
    const char* const end = p + field.size();
    while (p != end && is_space(*p)) ++p;
    if (p == end) return false;
    const bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    const char* const digits = p;
    std::int64_t v = 0;
    constexpr std::int64_t limit = std::int64_t{1} << 31;  // |INT32_MIN|
    bool overflow = false;
    for (; p != end && digit_value(*p) < 10; ++p) {
        v = v * 10 + digit_value(*p);
        if (v > limit) {
            overflow = true;
            v = limit;
        }
    }
    if (p == digits || overflow || (!negative && v == limit)) return false;
    value = static_cast<std::int32_t>(negative ? -v : v);
    return true;
}

// Hybrid-36, the numbering that takes over where a PDB field's decimal
// digits end: a field of `width` characters counts 0 to 10^width - 1 in
// decimal, then A000..0 onwards in base 36 with capital letters, then
// a000..0 onwards with small letters (width 5: 99999, A0000 = 100000,
// ZZZZZ = 43770015, a0000 = 43770016, zzzzz = 87440031).
//
// Decodes a field that starts with a letter: exactly `width` characters,
// all digits or letters of the first letter's case. Decimal fields are read
// by the parsers above, so a field with blanks, a sign or mixed case fails.
inline bool parse_hybrid36(std::string_view field, unsigned width, std::uint32_t& value) {
    if (field.size() != width || width == 0 || width > 6) return false;
    const char first = field[0];
    const bool upper = first >= 'A' && first <= 'Z';
    const bool lower = first >= 'a' && first <= 'z';
    if (!upper && !lower) return false;
    const char letter_base = upper ? 'A' : 'a';
    std::uint64_t v = 0;
    for (char c : field) {
        unsigned d;
        if (digit_value(c) < 10) {
            d = digit_value(c);
        } else if (c >= letter_base && c <= letter_base + 25) {
            d = 10 + static_cast<unsigned>(c - letter_base);
        } else {
            return false;
        }
        v = v * 36 + d;
    }
    std::uint64_t power36 = 1, power10 = 1;  // 36^(width-1), 10^width
    for (unsigned i = 0; i + 1 < width; ++i) power36 *= 36;
    for (unsigned i = 0; i < width; ++i) power10 *= 10;
    // v >= 10 * 36^(width-1), since the first character is a letter.
    v = v - 10 * power36 + power10;
    if (lower) v += 26 * power36;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// The field of `width` characters that writes `value` in hybrid-36 (right
// justified, blanks before it); empty when the value does not fit.
std::string hybrid36(std::uint32_t value, unsigned width);

// The rare cases of parse_float: converts the accepted characters exactly
// as the stream does (strtof in the C locale, failing on overflow to
// infinity, keeping an underflowed result).
bool convert_float_slow(const char* first, const char* last, float& value);

// Every form of number parse_float reads, the long way.
inline bool parse_float_general(std::string_view field, float& value) {
    const char* p = field.data();
    const char* const end = p + field.size();
    while (p != end && is_space(*p)) ++p;
    if (p == end) return false;
    const char* const first = p;
    const bool negative = *p == '-';
    if (negative || *p == '+') ++p;

    // Digits before and after the point, leading zeros included; from the
    // 19th digit on the exact conversion takes over.
    std::uint64_t mantissa = 0;
    int digits = 0;
    int fraction_digits = 0;
    for (unsigned d; p != end && (d = digit_value(*p)) < 10; ++p) {
        mantissa = mantissa * 10 + d;
        ++digits;
        if (digits == 19) break;
    }
    if (p != end && *p == '.' && digits < 19) {
        ++p;
        for (unsigned d; p != end && (d = digit_value(*p)) < 10; ++p) {
            mantissa = mantissa * 10 + d;
            ++digits;
            ++fraction_digits;
            if (digits == 19) break;
        }
    }
    bool fast = true;
    if (digits == 19) {
        // Too long to accumulate (p is still on the 19th digit): find where
        // the scanner stops and let the exact conversion take the text.
        fast = false;
        bool point = fraction_digits > 0;
        for (; p != end; ++p) {
            if (digit_value(*p) < 10) continue;
            if (*p == '.' && !point) {
                point = true;
                continue;
            }
            break;
        }
    } else if (digits == 0) {
        return false;  // no digit, so no number and no exponent: "", ".", "+", "-."
    }

    int exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool exponent_negative = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+')) ++p;
        const char* const exponent_digits = p;
        for (; p != end && digit_value(*p) < 10; ++p) {
            if (exponent < 100000) exponent = exponent * 10 + static_cast<int>(digit_value(*p));
        }
        // "1e" or "1e+": the scanner took the 'e', the conversion cannot.
        if (p == exponent_digits) return false;
        if (exponent_negative) exponent = -exponent;
    }

    // Clinger's fast path: an integer below 2^24 and a power of ten up to
    // 10^10 are both exact floats, so one correctly rounded multiplication
    // or division gives the correctly rounded result, as strtof does.
    constexpr float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    static_assert(sizeof(powers) / sizeof(powers[0]) == 11);
    const int scale = exponent - fraction_digits;
    if (fast && mantissa <= (1u << 24) && scale >= -10 && scale <= 10) {
        float v = static_cast<float>(mantissa);
        v = scale >= 0 ? v * powers[scale] : v / powers[-scale];
        value = negative ? -v : v;
        return true;
    }
    return convert_float_slow(first, p, value);
}

// The form PDB writers use ("%8.3f": blanks, an optional minus, at most
// seven digits with a point among them, then blanks or the end), converted
// as the exact path of parse_float_general converts it; false for any
// other text, which that then reads.
inline bool parse_plain_decimal(std::string_view field, float& value) {
    const char* p = field.data();
    const char* const end = p + field.size();
    while (p != end && *p == ' ') ++p;
    if (p == end) return false;
    const bool negative = *p == '-';
    if (negative) ++p;
    std::uint64_t mantissa = 0;
    int digits = 0;
    for (; p != end && digit_value(*p) < 10; ++p, ++digits) mantissa = mantissa * 10 + digit_value(*p);
    if (p == end || *p != '.') return false;
    ++p;
    int fraction = 0;
    for (; p != end && digit_value(*p) < 10; ++p, ++fraction) mantissa = mantissa * 10 + digit_value(*p);
    if (p != end && *p != ' ') return false;
    // Below 2^24 and a power of ten up to 10^7: both exact floats, so one
    // correctly rounded division, as in parse_float_general.
    if (digits + fraction == 0 || digits + fraction > 7) return false;
    constexpr float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
    const float v = fraction == 0 ? static_cast<float>(mantissa) : static_cast<float>(mantissa) / powers[fraction];
    value = negative ? -v : v;
    return true;
}

// 32-bit float: the characters the stream's number scanner accepts
// (sign, digits, one decimal point, then after at least one digit an
// 'e' or 'E' with an optional sign and digits), converted as a whole.
// No "nan", "inf" or hexadecimal forms: the scanner stops before them.
inline bool parse_float(std::string_view field, float& value) {
    return parse_plain_decimal(field, value) || parse_float_general(field, value);
}

}  // namespace kesp::pdb_fields
