#pragma once
// A deterministic PDB text shaped like a real entry: header and REMARK
// lines, chains of amino-acid residues as ATOM records with TER after each
// chain, HETATM ligands and waters, CONECT records for the ligands, END.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kesp::bench {

inline std::string generate_pdb(std::uint32_t atom_count) {
    std::string out;
    out.reserve(static_cast<std::size_t>(atom_count) * 82 + 4096);
    std::uint64_t seed = 0x9e3779b97f4a7c15ull;
    auto next = [&seed] {  // xorshift: fixed sequence on every platform
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    auto coordinate = [&](double centre) { return centre + static_cast<double>(next() % 20000) / 1000.0 - 10.0; };
    char line[128];

    out += "HEADER    GENERATED STRUCTURE                     01-JAN-24   0XXX              \n";
    out += "TITLE     A SYNTHETIC MOLECULE FOR READER BENCHMARKS                            \n";
    for (int i = 0; i < 60; ++i) {
        std::snprintf(line, sizeof line, "REMARK 500 %-69s\n", "GEOMETRY AND CLOSE CONTACTS LISTED IN THIS SECTION");
        out += line;
    }

    struct residue {
        const char* name;
        std::array<const char*, 8> atoms;
        int count;
    };
    static constexpr residue residues[] = {
        {"ALA", {" N  ", " CA ", " C  ", " O  ", " CB "}, 5},
        {"GLY", {" N  ", " CA ", " C  ", " O  "}, 4},
        {"SER", {" N  ", " CA ", " C  ", " O  ", " CB ", " OG "}, 6},
        {"LEU", {" N  ", " CA ", " C  ", " O  ", " CB ", " CG ", " CD1", " CD2"}, 8},
        {"LYS", {" N  ", " CA ", " C  ", " O  ", " CB ", " CG ", " CD ", " NZ "}, 8},
        {"MET", {" N  ", " CA ", " C  ", " O  ", " CB ", " CG ", " SD ", " CE "}, 8},
    };
    static_assert(sizeof(residues) / sizeof(residues[0]) == 6);

    const std::uint32_t protein_atoms = atom_count - atom_count / 10;  // the rest: ligands and water
    std::uint32_t serial = 0;
    int chain = 0;
    int residue_number = 0;
    double cx = 0, cy = 0, cz = 0;
    while (serial < protein_atoms) {
        const residue& r = residues[next() % 6];
        ++residue_number;
        // A chain folded into a box about 200 wide, so every coordinate
        // keeps to its eight columns.
        cx = static_cast<double>(residue_number % 120) * 1.5 - 90.0;
        cy = static_cast<double>(next() % 18000) / 100.0 - 90.0;
        cz = static_cast<double>(next() % 18000) / 100.0 - 90.0;
        for (int a = 0; a < r.count && serial < protein_atoms; ++a) {
            ++serial;
            std::snprintf(line, sizeof line, "ATOM  %5u %-4s %3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2c  \n",
                          serial, r.atoms[static_cast<std::size_t>(a)], r.name, 'A' + chain, residue_number % 10000,
                          coordinate(cx), coordinate(cy), coordinate(cz), 1.0, static_cast<double>(next() % 9000) / 100.0,
                          r.atoms[static_cast<std::size_t>(a)][1]);
            out += line;
        }
        if (residue_number % 400 == 0 || serial == protein_atoms) {
            // Real files give TER the next serial; here serials stay within
            // five columns for the full atom count, so TER repeats the last.
            std::snprintf(line, sizeof line, "TER   %5u      %3s %c%4d%54s\n", serial, r.name, 'A' + chain,
                          residue_number % 10000, "");
            out += line;
            chain = (chain + 1) % 26;
        }
    }

    // Six-atom ligands with CONECT records, then waters.
    std::uint32_t ligand = 0;
    while (serial < atom_count) {
        const bool water = ligand >= 400;
        const std::uint32_t first = serial + 1;
        const int atoms = water ? 1 : 6;
        ++residue_number;
        for (int a = 0; a < atoms && serial < atom_count; ++a) {
            ++serial;
            std::snprintf(line, sizeof line, "HETATM%5u %-4s %3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s  \n",
                          serial, water ? " O  " : (a == 0 ? "FE  " : " N  "), water ? "HOH" : "HEM", 'A' + chain,
                          residue_number % 10000, coordinate(cx), coordinate(cy), coordinate(cz), 1.0, 20.0,
                          water ? " O" : (a == 0 ? "FE" : " N"));
            out += line;
        }
        if (!water) {
            for (std::uint32_t s = first + 1; s <= serial; ++s) {
                std::snprintf(line, sizeof line, "CONECT%5u%5u%64s\n", s, first, "");
                out += line;
            }
            std::snprintf(line, sizeof line, "CONECT%5u%5u%5u%5u%5u%5u%44s\n", first, first + 1, first + 2,
                          first + 3, first + 4, first + 5, "");
            out += line;
        }
        ++ligand;
    }
    out += "END                                                                             \n";
    return out;
}

}  // namespace kesp::bench
