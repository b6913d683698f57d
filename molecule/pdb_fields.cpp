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
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

bool convert_float_slow(const char* first, const char* last, float& value) {
    char small[64];
    std::string large;
    const auto length = static_cast<std::size_t>(last - first);
    const char* text = small;
    if (length < sizeof(small)) {
        std::copy(first, last, small);
        small[length] = '\0';
    } else {
        large.assign(first, last);
        text = large.c_str();
    }
    char* stop = nullptr;
    const float v = strtof_l(text, &stop, c_locale());
    if (stop != text + length || std::isinf(v)) return false;
    value = v;
    return true;
}

}  // namespace kesp::pdb_fields
