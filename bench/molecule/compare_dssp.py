#!/usr/bin/env python3
"""Kesp's secondary structure against the reference DSSP program, mkdssp.

For each protein: kesp-render --list-secondary-structure --dssp against
mkdssp's DSSP file, residue by residue (those both list), letter for letter
and by class (helix H G I, strand E B, other); then, where the file has
HELIX or SHEET records, the assignment against those records by class.
Prints two Markdown tables.

    bench/molecule/compare_dssp.py KESP_RENDER [PDB ...]

Without files it takes the real proteins installed with PyMOL and FreeSASA.
mkdssp 4 reads a PDB file only with a HEADER and a CRYST1 record and no
blank chain, so it is handed the file's atom records with those added and
blank chains named by a free letter; the letter is mapped back.
"""

import os
import subprocess
import sys
import tempfile

DEFAULT_FILES = [
    "/usr/share/pymol/data/demo/1tii.pdb",
    "/usr/share/pymol/data/tut/1hpv.pdb",
    "/usr/share/pymol/test/dat/3al1.pdb",
    "/usr/share/pymol/test/dat/il2.pdb",
    "/usr/share/pymol/test/dat/pept.pdb",
    "/usr/share/freesasa/test-data/1ubq.pdb",
    "/usr/share/freesasa/test-data/1a0q.pdb",
    "/usr/share/freesasa/test-data/1d3z.pdb",
    "/usr/share/freesasa/test-data/2jo4.pdb",
]

HEADER = "HEADER    PROTEIN                                 01-JAN-00   XXXX              \n"
CRYST1 = "CRYST1    1.000    1.000    1.000  90.00  90.00  90.00 P 1           1          \n"


def kind(code):
    return "helix" if code in "HGI" else "strand" if code in "EB" else "other"


def mkdssp_input(path):
    """The atom records of the first model, ready for mkdssp, and the letter
    that stands for a blank chain."""
    lines = open(path, encoding="latin-1").read().splitlines()
    used = {l[21] for l in lines if l.startswith(("ATOM  ", "HETATM")) and len(l) > 21}
    free = next(c for c in "ZYXWVUTSRQPONMLKJIHGFEDCBA" if c not in used)
    out = [HEADER, CRYST1]
    for l in lines:
        if l.startswith("ENDMDL"):
            break
        if l.startswith(("ATOM  ", "HETATM", "TER")):
            if len(l) > 21 and l[21] == " ":
                l = l[:21] + free + l[22:]
            out.append(l + "\n")
    out.append("END\n")
    return "".join(out), free


def mkdssp_codes(path):
    text, free = mkdssp_input(path)
    with tempfile.TemporaryDirectory() as folder:
        given = os.path.join(folder, "in.pdb")
        written = os.path.join(folder, "out.dssp")
        open(given, "w").write(text)
        subprocess.run(["mkdssp", "--output-format", "dssp", given, written], check=True, capture_output=True)
        lines = open(written).read().splitlines()
    start = next(i for i, l in enumerate(lines) if l.startswith("  #  RESIDUE"))
    codes = {}
    for l in lines[start + 1:]:
        if l[13] == "!":  # a chain break
            continue
        chain = l[11]
        chain = "" if chain == free else chain
        number = l[5:11].strip()
        code = l[16] if l[16] != " " else "-"
        codes[(chain, number)] = "-" if code == "P" else code  # polyproline is no code of ours
    return codes


def kesp_codes(kesp_render, path, assign):
    args = [kesp_render, path, "--list-secondary-structure"] + (["--dssp"] if assign else [])
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    codes = {}
    for line in out.splitlines():
        chain, number, _name, code = line.split("\t")
        codes[(chain, number)] = code
    return codes


def has_records(path):
    return any(l.startswith(("HELIX ", "SHEET ")) for l in open(path, encoding="latin-1"))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    kesp_render = sys.argv[1]
    files = sys.argv[2:] or DEFAULT_FILES
    print("| protein | residues | same letter | same class (helix / strand / other) |")
    print("|---|---:|---:|---:|")
    total = same_letter = same_class = 0
    records = []
    for path in files:
        name = os.path.basename(path)
        reference = mkdssp_codes(path)
        ours = kesp_codes(kesp_render, path, True)
        both = [k for k in ours if k in reference]
        letter = sum(ours[k] == reference[k] for k in both)
        classes = sum(kind(ours[k]) == kind(reference[k]) for k in both)
        total += len(both)
        same_letter += letter
        same_class += classes
        missing = len(ours) - len(both) + len(reference) - len(both)
        note = f" ({missing} listed by one only)" if missing else ""
        print(f"| {name} | {len(both)}{note} | {100 * letter / len(both):.1f}% | {100 * classes / len(both):.1f}% |")
        if has_records(path):
            stated = kesp_codes(kesp_render, path, False)
            agree = sum(kind(stated[k]) == kind(ours[k]) for k in ours)
            records.append((name, len(ours), agree,
                            sum(kind(stated[k]) == "helix" for k in ours), sum(kind(stated[k]) == "strand" for k in ours),
                            sum(kind(ours[k]) == "helix" for k in ours), sum(kind(ours[k]) == "strand" for k in ours)))
    print(f"| all | {total} | {100 * same_letter / total:.1f}% | {100 * same_class / total:.1f}% |")
    print()
    print("| protein | residues | same class as HELIX/SHEET | helix in records / assigned | strand in records / assigned |")
    print("|---|---:|---:|---:|---:|")
    for name, n, agree, rh, rs, ah, ast in records:
        print(f"| {name} | {n} | {100 * agree / n:.1f}% | {rh} / {ah} | {rs} / {ast} |")
    n = sum(r[1] for r in records)
    agree = sum(r[2] for r in records)
    print(f"| all | {n} | {100 * agree / n:.1f}% | | |")


if __name__ == "__main__":
    main()
