/*
 * Recognises PDB entry IDs in typed text and decides whether a command-line argument is an ID or a
 * path. parse_pdb_id checks shape with has_four_character_form and lower-cases what it returns.
 * is_four_character_id reuses that shape check on an already parsed ID. pdb_id_argument parses
 * first and then asks the filesystem whether anything other than a folder goes by the argument's
 * name.
 */
#include "fetch/pdb_id.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kesp {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alphanumeric(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Maps only ASCII 'A' to 'Z', so other bytes pass through unchanged and the result never depends
// on the locale.
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_case(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool has_four_character_form(std::string_view text) {
    // The size test runs first, so text[0] is only read when four characters exist. For example,
    // "4HHB" passes and "abcd" fails on its first character.
    return text.size() == 4 && is_digit(text[0]) && std::all_of(text.begin(), text.end(), is_alphanumeric);
}

}  // namespace

std::optional<std::string> parse_pdb_id(std::string_view text) {
    if (has_four_character_form(text)) return lower_case(text);
    constexpr std::string_view extended_prefix = "pdb_";
    // Needs exactly twelve characters, and the prefix is compared in lower case, so "PDB_00001TII"
    // is accepted.
    if (text.size() != extended_prefix.size() + 8 || lower_case(text.substr(0, 4)) != extended_prefix) return std::nullopt;
    const std::string_view code = text.substr(extended_prefix.size());
    if (!std::all_of(code.begin(), code.end(), is_alphanumeric)) return std::nullopt;
    // The whole text is lower-cased here, prefix included, so "PDB_10001ABC" gives "pdb_10001abc".
    if (code.substr(0, 4) != "0000") return lower_case(text);
    // The four-character entries keep their classic ID, digit first.
    if (!has_four_character_form(code.substr(4))) return std::nullopt;
    // For "pdb_00001TII", code is "00001TII" and its last four characters give "1tii".
    return lower_case(code.substr(4));
}

bool is_four_character_id(std::string_view id) { return has_four_character_form(id); }

std::optional<std::string> pdb_id_argument(const std::string& argument) {
    std::optional<std::string> id = parse_pdb_id(argument);
    if (!id) return std::nullopt;
    // Anything of that name but a folder is a file to open, a broken link or
    // one we may not look at included: opening it then says why it fails.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(argument, error);
    // A missing name shows up as no_such_file_or_directory, and it is let through to the existence
    // test below.
    if (error && error != std::errc::no_such_file_or_directory) return std::nullopt;
    if (!std::filesystem::exists(status)) return id;
    // symlink_status does not follow links, so a link counts as an ID only when its target
    // resolves to a folder. A broken link gives an error here and so yields no ID.
    if (std::filesystem::is_symlink(status)) {
        const std::filesystem::file_status target = std::filesystem::status(argument, error);
        return !error && std::filesystem::is_directory(target) ? id : std::nullopt;
    }
    return std::filesystem::is_directory(status) ? id : std::nullopt;
}

}  // namespace kesp
