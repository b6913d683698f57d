/*
 * Builds the texts that name an atom or a residue to the user from the atom's fixed-width fields.
 * Each field is trimmed of blanks, blank fields are left out, and the rest are joined by single
 * spaces, with an optional model suffix after a comma.
 */
#include "query/atom_label.hpp"

#include <string_view>

#include "molecule/tables.hpp"

namespace kesp {

namespace {

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// ASCII-only case mapping, unaffected by the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string element_symbol(const atom& a) {
    const std::string_view key = trimmed(element_key(a));
    std::string symbol;
    // The first letter is made upper case and the rest lower case: a key "FE" gives "Fe", and a
    // blank key gives "".
    for (std::size_t i = 0; i < key.size(); ++i) symbol += i == 0 ? upper(key[i]) : lower(key[i]);
    return symbol;
}

namespace {

// Appends a part after a blank; empty parts are left out.
void add_part(std::string& text, std::string_view part) {
    if (part.empty()) return;
    if (!text.empty()) text += ' ';
    text += part;
}

std::string residue_part(const atom& a) {
    std::string text;
    add_part(text, trimmed(a.chain));
    add_part(text, trimmed(a.residue));
    std::string number = std::to_string(a.residue_number);
    // A blank or NUL insertion code means none; any other code is appended directly: 42 and 'A'
    // give "42A".
    if (a.insertion_code != ' ' && a.insertion_code != '\0') number += a.insertion_code;
    add_part(text, number);
    return text;
}

}  // namespace

std::string residue_label(const atom& a, bool with_model) {
    std::string text = residue_part(a);
    // The model goes after a comma and not through add_part, so no blank comes before it.
    if (with_model) text += ", model " + std::to_string(a.model);
    return text;
}

std::string atom_label(const atom& a, std::uint32_t serial, bool with_model) {
    std::string text = residue_part(a);
    const auto add = [&text](std::string_view part) { add_part(text, part); };
    add(trimmed(a.name));
    // The serial is passed in by the caller and is not read from the atom.
    add("#" + std::to_string(serial));
    const std::string symbol = element_symbol(a);
    if (!symbol.empty()) add("(" + symbol + ")");
    if (with_model) text += ", model " + std::to_string(a.model);
    return text;
}

}  // namespace kesp
