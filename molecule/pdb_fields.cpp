/*
 * Holds the exact float conversion that parse_float falls back to and the hybrid-36 encoder, the
 * inverse of parse_hybrid36. The conversion copies the given characters into a NUL-terminated
 * buffer so strtof_l can read them in the C locale.
 */
#include "molecule/pdb_fields.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace kesp::pdb_fields {

namespace {

// The application may switch the C library's numeric locale (a decimal
// comma would break strtof), so convert in an explicit "C" locale, as the
// standard library's own number parsing does.
locale_t c_locale() {
    // Created once on first call and shared by every later conversion.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

bool convert_float_slow(const char* first, const char* last, float& value) {
    char small[64];
    std::string large;
    const auto length = static_cast<std::size_t>(last - first);
    const char* text = small;
    // Up to 63 characters fit on the stack with their NUL; longer text allocates.
    if (length < sizeof(small)) {
        std::copy(first, last, small);
        small[length] = '\0';
    } else {
        large.assign(first, last);
        text = large.c_str();
    }
    char* stop = nullptr;
    const float v = strtof_l(text, &stop, c_locale());
    // Fails unless strtof consumed every character, or when the value overflowed to infinity.
    if (stop != text + length || std::isinf(v)) return false;
    value = v;
    return true;
}

std::string hybrid36(std::uint32_t value, unsigned width) {
    if (width == 0 || width > 6) return {};
    std::uint64_t power36 = 1, power10 = 1;
    for (unsigned i = 0; i + 1 < width; ++i) power36 *= 36;
    for (unsigned i = 0; i < width; ++i) power10 *= 10;
    std::uint64_t v = value;
    if (v < power10) {
        std::string digits = std::to_string(v);
        return std::string(width - digits.size(), ' ') + digits;
    }
    v -= power10;
    const char* letters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (v >= 26 * power36) {
        v -= 26 * power36;
        letters = "0123456789abcdefghijklmnopqrstuvwxyz";
        if (v >= 26 * power36) return {};
    }
    // Example with width 5 and value 100000: v becomes 0, then 10 * 36^4, whose five base-36
    // digits are A0000.
    v += 10 * power36;
    std::string field(width, '0');
    for (unsigned i = width; i-- > 0; v /= 36) field[i] = letters[v % 36];
    return field;
}

}  // namespace kesp::pdb_fields
