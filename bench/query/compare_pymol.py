#!/usr/bin/python3
"""kesp-render's selections beside PyMOL's, atom for atom.

For every file and every selection of the table below, runs
    kesp-render FILE --select SEL --list-atoms
and asks PyMOL 2.5 (one process per file: cmd.load, then cmd.iterate(SEL,
"ids.append(ID)")) for the serial numbers of the same selection, and
compares the two lists.

    /usr/bin/python3 bench/query/compare_pymol.py [BUILD] [--markdown] [--show-differences]

BUILD is the build folder (default: build). Exits 1 when any selection
differs. PyMOL runs with the Debian interpreter (/usr/bin/python3), where
apt installs it.
"""

import json
import os
import subprocess
import sys

FILES = [
    "tests/query/data/selection.pdb",
    "/usr/share/pymol/data/demo/1tii.pdb",
    "/usr/share/pymol/data/tut/1hpv.pdb",
    "/usr/share/pymol/test/dat/3al1.pdb",
    "/usr/share/pymol/test/dat/il2.pdb",
    "/usr/share/freesasa/test-data/1ubq.pdb",
    "/usr/share/freesasa/test-data/1a0q.pdb",
]

# PyMOL 2.5 knows protein and nucleic only as polymer.protein and
# polymer.nucleic, and has no ligand: its spelling of our words.
PYMOL_WORDS = {"protein": "polymer.protein", "nucleic": "polymer.nucleic", "ligand": "organic"}

# Ours, and PyMOL's spelling where more than those words differ: PyMOL 2.5
# reads <= and >= as selecting nothing.
SELECTIONS = [
    ("all", None),
    ("none", None),
    ("name CA", None),
    ("name CA+CB+N", None),
    ("name C*", None),
    ("elem C+N", None),
    ("elem O and not solvent", None),
    ("resn ALA+GLY", None),
    ("resn his", None),
    ("resi 10", None),
    ("resi 10-20", None),
    ("resi 1+3+30-40", None),
    ("resi 52A+1-5", None),
    ("chain A", None),
    ("chain A+B", None),
    ("alt A", None),
    ("alt ''", None),
    ("id 1-100", None),
    ("id 5+10+15-20", None),
    ("b > 50", None),
    ("b < 10 or b > 60", None),
    ("b >= 30", "b > 30 or b = 30"),
    ("q <= 0.5", "q < 0.5 or q = 0.5"),
    ("q < 1", None),
    ("hetatm", None),
    ("hydrogens", None),
    ("h.", None),
    ("protein", None),
    ("nucleic", None),
    ("polymer", None),
    ("solvent", None),
    ("organic", None),
    ("ligand", None),
    ("backbone", None),
    ("sidechain", None),
    ("sidechain and elem S", None),
    ("polymer and not (backbone or hydrogens)", None),
    ("not polymer and not solvent", None),
    ("byres name OG", None),
    ("resn HOH within 3.5 of protein", None),
    ("byres (resn HOH within 3.5 of protein)", None),
    ("organic around 5", None),
    ("protein within 4 of organic", None),
    ("byres polymer within 5 of organic", None),
    ("solvent around 3 and not solvent", None),
    ("not chain A and resn HOH", None),
    ("chain A or chain B and name CA", None),
    ("name CA and byres hetatm or solvent", None),
    ("(name CA or name CB) and resi 1-50", None),
    ("name CA within 8 of name CA and resi 20", None),
    ("not name CA around 2", None),
    ("chain A chain B", None),
    ("byres resi 20 around 4", None),
]

PYMOL_HELPER = r"""
import json, sys
from pymol import cmd
cmd.feedback("disable", "all", "everything")
path, selections = sys.argv[1], json.loads(sys.stdin.read())
cmd.load(path, "m")
out = []
for s in selections:
    ids = []
    try:
        cmd.iterate(s, "ids.append(ID)", space={"ids": ids})
        out.append(sorted(ids))
    except Exception as e:
        out.append(str(e).strip())
print(json.dumps(out))
"""


def pymol_spelling(selection):
    """PyMOL's words for ours, or None when they are the same."""
    words = selection.replace("(", " ( ").replace(")", " ) ").split()
    if not any(w in PYMOL_WORDS for w in words):
        return None
    return " ".join(PYMOL_WORDS.get(w, w) for w in words).replace("( ", "(").replace(" )", ")")


def pymol_lists(path, selections):
    result = subprocess.run(["/usr/bin/python3", "-c", PYMOL_HELPER, path], input=json.dumps(selections),
                            capture_output=True, text=True, check=True)
    return json.loads(result.stdout.strip().splitlines()[-1])


def our_list(kesp_render, path, selection):
    result = subprocess.run([kesp_render, path, "--select", selection, "--list-atoms"], capture_output=True, text=True)
    if result.returncode != 0:
        return result.stderr.strip()
    return [int(line) for line in result.stdout.split()]


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    markdown = "--markdown" in sys.argv
    show = "--show-differences" in sys.argv
    build = args[0] if args else "build"
    kesp_render = os.path.join(build, "cli", "kesp-render")
    files = [f for f in FILES if os.path.exists(f)]
    rows = []  # selection, per file (ours, pymol)
    theirs = {f: pymol_lists(f, [p or pymol_spelling(s) or s for s, p in SELECTIONS]) for f in files}
    differences = 0
    for i, (selection, spelled) in enumerate(SELECTIONS):
        cells = []
        for f in files:
            ours = our_list(kesp_render, f, selection)
            pymol = theirs[f][i]
            same = ours == pymol
            differences += not same
            cells.append((ours, pymol, same))
            if show and not same:
                o = set(ours) if isinstance(ours, list) else set()
                p = set(pymol) if isinstance(pymol, list) else set()
                print(f"{os.path.basename(f)}: {selection!r}: ours only {sorted(o - p)[:20]}, PyMOL only {sorted(p - o)[:20]}"
                      f"{'' if isinstance(ours, list) else ' ours: ' + ours}{'' if isinstance(pymol, list) else ' PyMOL: ' + pymol}")
        rows.append((selection, spelled or pymol_spelling(selection), cells))

    # The test fixture by that name; the proteins by their entries.
    names = ["fixture" if "tests/" in f else os.path.splitext(os.path.basename(f))[0] for f in files]
    count = lambda v: str(len(v)) if isinstance(v, list) else "error"
    if markdown:
        print("| selection | " + " | ".join(names) + " |")
        print("|---|" + "---|" * len(names))
        for selection, spelled, cells in rows:
            shown = f"`{selection}`" + (f" (PyMOL: `{spelled}`)" if spelled else "")
            print(f"| {shown} | " + " | ".join(
                count(o) + ("" if same else f" vs {count(p)}") for o, p, same in cells) + " |")
    else:
        width = max(len(s) for s, _, _ in rows)
        print(f"{'selection':{width}}  " + "  ".join(f"{n:>10}" for n in names))
        for selection, _, cells in rows:
            print(f"{selection:{width}}  " + "  ".join(
                f"{count(o) + ('' if same else '!=' + count(p)):>10}" for o, p, same in cells))
    total = len(rows) * len(files)
    print(f"\n{total - differences} of {total} lists agree ({len(rows)} selections, {len(files)} files)")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
