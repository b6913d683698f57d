#pragma once
// The reading rules written the slow, literal way: getline, substr and
// formatted stream extraction. The fast reader must agree with this on
// every input (tests and the fuzz target compare the two).

#include <cstdint>
#include <istream>
#include <sstream>
#include <string>

#include "molecule/molecule.hpp"

namespace kesp::reference {

template <typename T>
bool extract(const std::string& field, T& value) {
    std::istringstream in(field);
    return static_cast<bool>(in >> value);
}

inline std::string trim_blanks(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// substr throws std::out_of_range when a field starts beyond the line.
inline molecule read_pdb(std::istream& input) {
    molecule m;
    std::string line;
    while (std::getline(input, line)) {
        if (line.size() < 6) continue;
        const std::string record = line.substr(0, 6);
        if (record == "ATOM  " || record == "HETATM") {
            std::uint32_t serial = 0;
            float x = 0, y = 0, z = 0;
            if (!extract(line.substr(6, 5), serial)) continue;
            if (!extract(line.substr(30, 8), x)) continue;
            if (!extract(line.substr(38, 8), y)) continue;
            if (!extract(line.substr(46, 8), z)) continue;
            const char chain = line[21];
            m.atoms[serial] = atom{line.substr(12, 4), chain != '\0' ? std::string(1, chain) : std::string(), x, y, z,
                                   trim_blanks(line.substr(17, 3)),
                                   line.size() > 76 ? trim_blanks(line.substr(76, 2)) : std::string()};
        } else if (record == "CONECT") {
            std::uint32_t own = 0;
            if (!extract(line.substr(6, 5), own)) continue;
            for (std::size_t start = 11; start < 31; start += 5) {
                if (line.size() < start + 2) break;
                std::uint32_t partner = 0;
                if (extract(line.substr(start, 5), partner)) m.bonds.push_back({own, partner});
            }
        }
    }
    return m;
}

}  // namespace kesp::reference
