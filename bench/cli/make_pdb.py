#!/usr/bin/env python3
"""Writes a deterministic, protein-like PDB file with exactly N atoms.

Helical chains of residues (backbone N, CA, C, O plus side chains of the
usual element names) stand side by side on a grid, one chain identifier per
helix; waters and a few zinc ions fill up to the count. Columns are those of
real PDB files, so the reader and the renderer see ordinary input.

    make_pdb.py ATOMS OUTPUT.pdb [--residues-per-chain N] [--spacing A]

With the default spacing of 14 angstrom the helices stand apart and the
structure is porous; at 9 their side chains interlock, and about as many
atoms hide behind others as in a globular protein.
"""
import argparse
import math

SIDE_CHAINS = {
    "GLY": [],
    "ALA": [("CB", "C")],
    "SER": [("CB", "C"), ("OG", "O")],
    "CYS": [("CB", "C"), ("SG", "S")],
    "LEU": [("CB", "C"), ("CG", "C"), ("CD1", "C"), ("CD2", "C")],
    "LYS": [("CB", "C"), ("CG", "C"), ("CD", "C"), ("CE", "C"), ("NZ", "N")],
    "GLU": [("CB", "C"), ("CG", "C"), ("CD", "C"), ("OE1", "O"), ("OE2", "O")],
    "MET": [("CB", "C"), ("CG", "C"), ("SD", "S"), ("CE", "C")],
}
SEQUENCE = ["MET", "LYS", "LEU", "SER", "GLU", "ALA", "CYS", "GLY", "LEU", "LYS", "GLU", "ALA"]
CHAIN_IDS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"


def atom_name(name, element):
    # One-letter elements start in column 14, as in PDB files.
    return (" " + name).ljust(4) if len(element) == 1 and len(name) < 4 else name.ljust(4)


def record(kind, serial, name, element, res_name, chain, res_seq, xyz, b=20.0):
    x, y, z = xyz
    return "%-6s%5d %s %3s %1s%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n" % (
        kind, serial % 100000, atom_name(name, element), res_name, chain, res_seq % 10000, x, y, z, 1.0, b,
        element.rjust(2))


def helix_point(axis, t, radius, dz=0.0):
    # An alpha helix: 100 degrees and 1.5 angstrom per residue.
    angle = math.radians(100.0 * t)
    return (axis[0] + radius * math.cos(angle), axis[1] + radius * math.sin(angle), axis[2] + 1.5 * t + dz)


def residue_atoms(axis, i, res_name):
    atoms = [
        ("N", "N", helix_point(axis, i - 0.32, 1.55)),
        ("CA", "C", helix_point(axis, i, 2.3)),
        ("C", "C", helix_point(axis, i + 0.33, 1.65)),
        ("O", "O", helix_point(axis, i + 0.36, 1.75, 1.2)),
    ]
    for depth, (name, element) in enumerate(SIDE_CHAINS[res_name]):
        # Side chains point away from the axis, one bond length per atom.
        wobble = 12.0 * ((depth % 2) * 2 - 1) if depth else 0.0
        angle = math.radians(100.0 * i + 8.0 + wobble)
        radius = 3.5 + 1.3 * depth
        atoms.append((name, element, (axis[0] + radius * math.cos(angle), axis[1] + radius * math.sin(angle),
                                      axis[2] + 1.5 * i - 0.5 - 0.3 * depth)))
    return atoms


def generate(total, residues_per_chain, spacing=14.0):
    lines = ["REMARK   1 GENERATED PROTEIN-LIKE TEST STRUCTURE, %d ATOMS\n" % total]
    serial = 1
    chain_index = 0
    ion_serials = []
    grid = max(1, int(math.ceil(math.sqrt(total / (residues_per_chain * 7.0)))))
    # Leave room for the waters and ions that finish the file.
    protein_atoms = total - max(1, total // 20)
    while serial <= protein_atoms:
        axis = (spacing * (chain_index % grid), spacing * ((chain_index // grid) % grid),
                (residues_per_chain * 1.5 + 8.0) * (chain_index // (grid * grid)))
        chain = CHAIN_IDS[chain_index % len(CHAIN_IDS)]
        for i in range(residues_per_chain):
            res_name = SEQUENCE[(i + chain_index) % len(SEQUENCE)]
            for name, element, xyz in residue_atoms(axis, i, res_name):
                if serial > protein_atoms:
                    break
                lines.append(record("ATOM", serial, name, element, res_name, chain, i + 1, xyz))
                serial += 1
        lines.append("TER\n")
        chain_index += 1
    het_index = 0
    while serial <= total:
        t = het_index * 0.61803398875
        xyz = (spacing * grid * (t % 1.0) - spacing / 2, spacing * grid * ((t * 7.0) % 1.0) - spacing / 2, -6.0 - 3.1 * (het_index % 5))
        if het_index % 40 == 0:
            lines.append(record("HETATM", serial, "ZN", "ZN", " ZN", "Z", 900 + het_index, xyz))
            ion_serials.append(serial)
        else:
            lines.append(record("HETATM", serial, "O", "O", "HOH", "W", 1000 + het_index, xyz, 35.0))
        serial += 1
        het_index += 1
    for ion in ion_serials[:50]:
        partner = max(1, ion - 3)
        lines.append("CONECT%5d%5d\n" % (ion % 100000, partner % 100000))
    lines.append("END\n")
    return "".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("atoms", type=int)
    parser.add_argument("output")
    parser.add_argument("--residues-per-chain", type=int, default=20)
    parser.add_argument("--spacing", type=float, default=14.0, help="angstrom between neighbouring helix axes")
    args = parser.parse_args()
    if not 1 <= args.atoms <= 99999:
        parser.error("atoms must be between 1 and 99999")
    with open(args.output, "w") as f:
        f.write(generate(args.atoms, args.residues_per_chain, args.spacing))


if __name__ == "__main__":
    main()
