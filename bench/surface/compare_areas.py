#!/usr/bin/env python3
"""Surface areas side by side: kesp-render --surface-area against FreeSASA's
Lee-Richards area (accessible) and PyMOL's surface mesh (excluded).

    bench/surface/compare_areas.py [--build build] [--quality 1] [FILE ...]

Every program gets the same atoms: the first model of FILE without waters,
hetero groups and hydrogens (alternate locations kept), radii by Bondi as
kesp gives them (bench_surface --dump-atoms hands them to FreeSASA, PyMOL
takes them through `alter`), probe 1.4 A. PyMOL draws its surface with every
atom (surface_mode 1) at the surface_quality given; its mesh is saved as VRML
and its triangles summed. PyMOL's surface leaves out the walls of cavities
inside the protein (at its default surface_cavity_mode 0), so the excluded
surfaces are compared without them: kesp's outer area counts the parts of
its mesh that enclose a positive volume (bench_surface's "outer"); kesp's
whole area, cavities included, is shown beside it. Prints a Markdown table.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

DEFAULT_FILES = [
    "/usr/share/freesasa/test-data/1ubq.pdb",
    "/usr/share/pymol/test/dat/il2.pdb",
    "/usr/share/pymol/data/tut/1hpv.pdb",
    "/usr/share/freesasa/test-data/1a0q.pdb",
    "/usr/share/pymol/data/demo/1tii.pdb",
]
HIDE = "water,hetero,hydrogens"
PROBE = 1.4
# Debian's own python3 holds freesasa and pymol, whatever python3 is first on PATH.
SYSTEM_ENV = dict(os.environ, PATH="/usr/bin:/bin")


def kesp_area(build, path, kind):
    out = subprocess.run([f"{build}/cli/kesp-render", path, "--surface", kind, "--surface-area", "--hide", HIDE],
                         check=True, capture_output=True, text=True).stdout
    return float(out.strip())


def kesp_outer_area(build, path):
    out = subprocess.run([f"{build}/bench/surface/bench_surface", path, f"--hide={HIDE}", "--repeat=1"],
                         check=True, capture_output=True, text=True).stdout
    return float(re.search(r"outer ([0-9.]+)", out).group(1))


def atoms(build, path):
    out = subprocess.run([f"{build}/bench/surface/bench_surface", path, f"--hide={HIDE}", "--dump-atoms"],
                         check=True, capture_output=True, text=True).stdout
    return [tuple(float(v) for v in line.split()) for line in out.splitlines()]


FREESASA = """
import sys, freesasa
rows = [tuple(float(v) for v in line.split()) for line in sys.stdin]
coords = [c for r in rows for c in r[:3]]
radii = [r[3] for r in rows]
p = freesasa.Parameters({'algorithm': freesasa.LeeRichards, 'probe-radius': %f, 'n-slices': 200})
print(freesasa.calcCoord(coords, radii, p).totalArea())
"""


def freesasa_area(rows):
    text = "".join(f"{x} {y} {z} {r}\n" for x, y, z, r in rows)
    out = subprocess.run(["python3", "-c", FREESASA % PROBE], input=text, check=True, capture_output=True, text=True,
                         env=SYSTEM_ENV).stdout
    return float(out.strip())


PYMOL = """
from pymol import cmd
cmd.load(%r, "m")
cmd.remove("not state 1")
cmd.remove("solvent or hetatm or hydro")
radii = {'H': 1.20, 'C': 1.70, 'N': 1.55, 'O': 1.52, 'F': 1.47, 'P': 1.80, 'S': 1.80, 'CL': 1.75, 'BR': 1.85,
         'I': 1.98, 'SE': 1.90, 'NA': 2.27, 'MG': 1.73, 'K': 2.75, 'ZN': 1.39, 'CU': 1.40, 'NI': 1.63}
cmd.alter("all", "vdw = radii.get(elem.upper(), 1.80)", space={'radii': radii})
cmd.set("solvent_radius", %f)
cmd.set("surface_mode", 1)
cmd.set("surface_quality", %d)
cmd.hide("everything")
cmd.show("surface")
cmd.save(%r)
print("atoms", cmd.count_atoms("all"))
"""


def pymol_area(path, quality):
    with tempfile.TemporaryDirectory() as folder:
        script, wrl = os.path.join(folder, "s.py"), os.path.join(folder, "s.wrl")
        with open(script, "w") as f:
            f.write(PYMOL % (path, PROBE, quality, wrl))
        subprocess.run(["pymol", "-cq", script], check=True, capture_output=True, text=True, env=SYSTEM_ENV)
        text = open(wrl).read()
    area = 0.0
    for shape in re.finditer(r"point \[(.*?)\].*?coordIndex \[(.*?)\]", text, re.S):
        points = [tuple(map(float, p.split())) for p in shape.group(1).replace(",", "\n").splitlines() if p.strip()]
        for face in shape.group(2).split("-1"):
            idx = [int(i) for i in face.replace(",", " ").split()]
            for k in range(1, len(idx) - 1):
                a, b, c = points[idx[0]], points[idx[k]], points[idx[k + 1]]
                u = [b[i] - a[i] for i in range(3)]
                v = [c[i] - a[i] for i in range(3)]
                n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
                area += 0.5 * (n[0] ** 2 + n[1] ** 2 + n[2] ** 2) ** 0.5
    return area


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--quality", type=int, default=1, help="PyMOL's surface_quality")
    parser.add_argument("files", nargs="*", default=DEFAULT_FILES)
    args = parser.parse_args()
    print(f"| structure | atoms | SAS kesp | SAS FreeSASA | diff | SES kesp | SES kesp outer | SES PyMOL "
          f"(quality {args.quality}) | diff (outer) |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for path in args.files:
        rows = atoms(args.build, path)
        sas, ses = kesp_area(args.build, path, "sas"), kesp_area(args.build, path, "ses")
        outer = kesp_outer_area(args.build, path)
        ref_sas, ref_ses = freesasa_area(rows), pymol_area(path, args.quality)
        print(f"| {os.path.basename(path)} | {len(rows):,} | {sas:,.0f} | {ref_sas:,.0f} | {100 * (sas / ref_sas - 1):+.1f}% "
              f"| {ses:,.0f} | {outer:,.0f} | {ref_ses:,.0f} | {100 * (outer / ref_ses - 1):+.1f}% |", flush=True)


if __name__ == "__main__":
    sys.exit(main())
