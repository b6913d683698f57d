/*
 * Turns PDB text into a structure in one pass over its lines. MODEL records pick or create a model
 * through a number-to-index map. ATOM and HETATM records store atoms by serial in the open model,
 * or in model 1 when none is open. ENDMDL closes the open model, and CONECT records append bonds.
 * Models left without atoms are removed at the end, and read_pdb keeps the first remaining model's
 * atoms and every bond.
 */
#pragma once
// The reading rules written the slow, literal way: getline, substr and
// formatted stream extraction, models looked up by number. The fast reader must agree with this on
// every input (tests and the fuzz target compare the two).

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

#include "molecule/molecule.hpp"

namespace kesp::reference {

// Reads one value from the start of the field, skipping leading blanks and ignoring what follows,
// so "12ab" gives 12; an all-blank field fails.
template <typename T>
bool extract(const std::string& field, T& value) {
    std::istringstream in(field);
    return static_cast<bool>(in >> value);
}

// Strips spaces only, not tabs; an all-space string ends empty because npos + 1 wraps to 0 for the
// second erase.
inline std::string trim_blanks(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Hybrid-36 the long way: base 36 through strtoul, after checking the case.
inline bool hybrid36(const std::string& field, std::size_t width, std::uint32_t& value) {
    if (field.size() != width) return false;
    // The first character must be a letter and fixes the case; all-digit fields are left to
    // decimal parsing, and every later character must be a digit or a letter of that same case.
    const bool upper = std::isupper(static_cast<unsigned char>(field[0])) != 0;
    const bool lower = std::islower(static_cast<unsigned char>(field[0])) != 0;
    if (!upper && !lower) return false;
    for (char c : field) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isdigit(u) && !(upper ? std::isupper(u) : std::islower(u))) return false;
    }
    // For width 5, "A0000" is 10 * 36^4 in base 36, so subtracting 10 * p36 and adding p10 gives
    // 100000; lowercase reads the same in base 36 and adds 26 * p36 more. For width 4, "A000"
    // gives 10000.
    const unsigned long v = std::stoul(field, nullptr, 36);
    const auto p36 = static_cast<unsigned long>(std::pow(36.0, static_cast<double>(width - 1)));
    const auto p10 = static_cast<unsigned long>(std::pow(10.0, static_cast<double>(width)));
    value = static_cast<std::uint32_t>(v - 10 * p36 + p10 + (lower ? 26 * p36 : 0));
    return true;
}

inline bool serial_of(const std::string& field, std::uint32_t& serial) {
    return extract(field, serial) || hybrid36(field, 5, serial);
}

// substr throws std::out_of_range when a field starts beyond the line; a
// record whose serial is not decimal is dropped instead.
inline structure read_pdb_models(std::istream& input) {
    structure s;
    std::vector<bool> opened;                     // per model: a MODEL record gave it
    std::map<std::int32_t, std::ptrdiff_t> index;  // model number to index
    std::int32_t lowest_free = INT32_MIN;          // all numbers below it are taken
    const auto index_of = [&](std::int32_t number) -> std::ptrdiff_t {
        const auto it = index.find(number);
        return it == index.end() ? -1 : it->second;
    };
    // Only called with numbers absent from index, so each call makes a fresh entry that is not yet
    // marked opened.
    const auto add_model = [&](std::int32_t number) {
        s.models.push_back({number, {}});
        opened.push_back(false);
        index[number] = static_cast<std::ptrdiff_t>(s.models.size() - 1);
        return static_cast<std::ptrdiff_t>(s.models.size() - 1);
    };
    // After the largest; once that is INT32_MAX, the lowest number free.
    const auto unused_number = [&]() -> std::int32_t {
        if (index.empty()) return 1;
        if (index.rbegin()->first < INT32_MAX) return index.rbegin()->first + 1;
        while (index.count(lowest_free) != 0) ++lowest_free;
        return lowest_free;
    };
    std::ptrdiff_t open = -1;
    bool have_previous = false;
    std::uint32_t previous = 0;
    std::string line;
    while (std::getline(input, line)) {
        if (line.rfind("MODEL", 0) == 0 && (line.size() == 5 || line[5] == ' ')) {
            std::int32_t number = 0;
            const bool numbered = line.size() > 5 && extract(line.substr(5, 15), number);
            // An unnumbered MODEL, or a number a MODEL record already opened, gets an unused
            // number; a model 1 made for atoms seen before any MODEL is claimed by a later MODEL 1
            // instead of being duplicated.
            if (!numbered || (index_of(number) >= 0 && opened[static_cast<std::size_t>(index_of(number))])) {
                open = add_model(unused_number());
            } else {
                open = index_of(number) >= 0 ? index_of(number) : add_model(number);
            }
            opened[static_cast<std::size_t>(open)] = true;
            continue;
        }
        if (line.size() < 6) continue;
        const std::string record = line.substr(0, 6);
        if (record == "ENDMDL") {
            open = -1;
        } else if (record == "ATOM  " || record == "HETATM") {
            std::uint32_t serial = 0;
            float x = 0, y = 0, z = 0;
            const bool decimal = extract(line.substr(6, 5), serial);
            if (!decimal && !hybrid36(line.substr(6, 5), 5, serial)) {
                // An unreadable serial becomes the previous serial plus one; without a previous
                // serial, or at UINT32_MAX, the record is dropped.
                if (!have_previous || previous == UINT32_MAX) continue;
                serial = previous + 1;
            }
            have_previous = true;
            previous = serial;
            // A decimal-serial line shorter than 46 characters throws at substr(46, 8); a
            // non-decimal one is skipped here instead.
            if (!decimal && line.size() < 46) continue;
            if (!extract(line.substr(30, 8), x)) continue;
            if (!extract(line.substr(38, 8), y)) continue;
            if (!extract(line.substr(46, 8), z)) continue;
            const char chain = line[21];
            atom a{line.substr(12, 4), chain != '\0' ? std::string(1, chain) : std::string(), x, y, z,
                   trim_blanks(line.substr(17, 3)), line.size() > 76 ? trim_blanks(line.substr(76, 2)) : std::string()};
            std::uint32_t residue_number = 0;
            // Decimal first, else four-character hybrid-36 for the residue number.
            if (!extract(line.substr(22, 4), a.residue_number) && hybrid36(line.substr(22, 4), 4, residue_number))
                a.residue_number = static_cast<std::int32_t>(residue_number);
            a.insertion_code = line[26];
            a.alt_loc = line[16];
            a.hetero = record == "HETATM";
            // Defaults apply only when the line reaches the column but its text does not parse;
            // shorter lines keep the atom's initial values.
            if (line.size() > 54 && !extract(line.substr(54, 6), a.occupancy)) a.occupancy = 1;
            if (line.size() > 60 && !extract(line.substr(60, 6), a.b_factor)) a.b_factor = 0;
            if (open < 0 && index_of(1) < 0) add_model(1);
            model& m = s.models[static_cast<std::size_t>(open >= 0 ? open : index_of(1))];
            a.model = m.number;
            // A repeated serial in one model replaces the earlier atom.
            m.atoms[serial] = a;
        } else if (record == "CONECT") {
            std::uint32_t own = 0;
            if (!serial_of(line.substr(6, 5), own)) continue;
            // Up to four partners in five-character fields from column 12; a field is tried once
            // the line holds two of its characters, and an unreadable partner is skipped without
            // ending the record.
            for (std::size_t start = 11; start < 31; start += 5) {
                if (line.size() < start + 2) break;
                std::uint32_t partner = 0;
                if (serial_of(line.substr(start, 5), partner)) s.bonds.push_back({own, partner});
            }
        }
    }
    // A MODEL and ENDMDL pair with no atoms between them leaves no model.
    std::erase_if(s.models, [](const model& m) { return m.atoms.empty(); });
    return s;
}

inline molecule read_pdb(std::istream& input) {
    structure s = read_pdb_models(input);
    if (s.models.empty()) return {{}, std::move(s.bonds)};
    return {std::move(s.models.front().atoms), std::move(s.bonds)};
}

}  // namespace kesp::reference
