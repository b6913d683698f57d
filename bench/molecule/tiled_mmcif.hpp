#pragma once
// A large mmCIF made by tiling a protein's atoms on a grid: copy after copy
// of the whole protein, each shifted by its bounding box plus a gap, with
// fresh ids, until the atom count is reached (the last copy is cut).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

namespace kesp::bench {

struct tile_site {
    bool hetatm;
    std::string name, residue, chain, element;
    int sequence;
    double x, y, z;
};

inline std::string trimmed(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// ATOM and HETATM records of the first model, by their columns.
inline std::vector<tile_site> read_sites(std::istream& in) {
    std::vector<tile_site> sites;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("ENDMDL", 0) == 0) break;
        const bool atom = line.rfind("ATOM  ", 0) == 0, hetatm = line.rfind("HETATM", 0) == 0;
        if ((!atom && !hetatm) || line.size() < 54) continue;
        line.resize(std::max<std::size_t>(line.size(), 80), ' ');
        tile_site s{hetatm, trimmed(line.substr(12, 4)), trimmed(line.substr(17, 3)), trimmed(line.substr(21, 1)),
                    trimmed(line.substr(76, 2)), 0, 0, 0, 0};
        try {
            s.sequence = std::stoi(line.substr(22, 4));
            s.x = std::stod(line.substr(30, 8));
            s.y = std::stod(line.substr(38, 8));
            s.z = std::stod(line.substr(46, 8));
        } catch (const std::exception&) {
            continue;
        }
        if (s.chain.empty()) s.chain = "A";
        if (s.element.empty()) s.element = s.name.substr(0, 1);
        sites.push_back(s);
    }
    return sites;
}

// A value as CIF writes it: quoted when it holds a quote, '.' when empty.
inline std::string cif_value(const std::string& v) {
    if (v.empty()) return ".";
    if (v.find('\'') != std::string::npos) return "\"" + v + "\"";
    return v;
}

// The mmCIF text of `atoms` atoms tiled from `protein` (not empty).
inline std::string tile_mmcif(const std::vector<tile_site>& protein, long atoms) {
    double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
    for (const tile_site& s : protein) {
        const double p[3] = {s.x, s.y, s.z};
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], p[k]);
            high[k] = std::max(high[k], p[k]);
        }
    }
    const long copies = (atoms + static_cast<long>(protein.size()) - 1) / static_cast<long>(protein.size());
    const long side = static_cast<long>(std::ceil(std::cbrt(static_cast<double>(copies))));
    constexpr double gap = 4.0;

    std::string out = "data_tiled\n#\n_entry.id tiled\n#\nloop_\n";
    out.reserve(static_cast<std::size_t>(atoms) * 100 + 4096);
    for (const char* item : {"group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
                             "label_asym_id", "label_entity_id", "label_seq_id", "pdbx_PDB_ins_code", "Cartn_x",
                             "Cartn_y", "Cartn_z", "occupancy", "B_iso_or_equiv", "pdbx_formal_charge", "auth_seq_id",
                             "auth_comp_id", "auth_asym_id", "auth_atom_id", "pdbx_PDB_model_num"})
        out += std::string("_atom_site.") + item + "\n";
    char line[512];
    long id = 0;
    for (long copy = 0; copy < copies && id < atoms; ++copy) {
        const double shift[3] = {static_cast<double>(copy % side) * (high[0] - low[0] + gap),
                                 static_cast<double>(copy / side % side) * (high[1] - low[1] + gap),
                                 static_cast<double>(copy / side / side) * (high[2] - low[2] + gap)};
        for (const tile_site& s : protein) {
            if (id == atoms) break;
            ++id;
            // Chains of a copy keep their letter first: "A", then "A2", "A3"...
            const std::string chain = copy == 0 ? s.chain : s.chain + std::to_string(copy + 1);
            const std::string name = cif_value(s.name), residue = cif_value(s.residue);
            std::snprintf(line, sizeof line, "%s %ld %s %s . %s %s 1 %d ? %.3f %.3f %.3f 1 20 ? %d %s %s %s 1\n",
                          s.hetatm ? "HETATM" : "ATOM", id, cif_value(s.element).c_str(), name.c_str(), residue.c_str(),
                          chain.c_str(), s.sequence, s.x + shift[0], s.y + shift[1], s.z + shift[2], s.sequence,
                          residue.c_str(), chain.c_str(), name.c_str());
            out += line;
        }
    }
    out += "#\n";
    return out;
}

// A benchmark's protein, tiled: --protein=FILE (default 1tii, as PyMOL
// installs it) and --atoms=N (default 100,000) from the arguments left
// after Google Benchmark's.
struct tiling {
    std::string protein = "/usr/share/pymol/data/demo/1tii.pdb";
    long atoms = 100000;
};

// Throws std::invalid_argument for another argument.
inline tiling tiling_of(int argc, char** argv) {
    tiling t;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--protein=", 0) == 0) {
            t.protein = arg.substr(10);
        } else if (arg.rfind("--atoms=", 0) == 0) {
            t.atoms = std::stol(arg.substr(8));
        } else {
            throw std::invalid_argument("unknown argument " + arg);
        }
    }
    return t;
}

// The mmCIF text of the tiling; throws std::runtime_error for a protein
// without atoms.
inline std::string tiled_text(const tiling& t) {
    std::ifstream in(t.protein);
    const std::vector<tile_site> sites = read_sites(in);
    if (sites.empty()) throw std::runtime_error("no atoms in " + t.protein);
    return tile_mmcif(sites, t.atoms);
}

}  // namespace kesp::bench
