#!/usr/bin/env bash
# kesp-render's figures beside PyMOL's ray tracer, in one run: for the
# built-in molecule, 3al1 (679 atoms), 1tii (5,684) and 1tii tiled to
# 25,000 and 100,000 atoms (make_mmcif), ROUNDS rounds (default 3) of
#   - a first figure at 1132 x 770 in the start view, with an empty cache
#     folder of the run's own: it bakes the texels it samples and keeps them;
#   - a second figure of the file, same size and view, another preset and
#     colour mode (neither changes the ambient occlusion): nothing to bake;
#   - a figure of another view, which bakes only the texels the kept ones lack;
#   - PyMOL 2.5 drawing the same file as spheres with `ray` at 1132 x 770.
# Every run is a whole process, timed from outside; kesp-render's own steps
# come from --timings. Prints the medians and the fixed costs of a run.
#
#   bench/cli/cache_timings.sh [BUILD_DIR]
#   ROUNDS=5 nice -n 10 bench/cli/cache_timings.sh build
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-"$here/../../build"}
rounds=${ROUNDS:-3}
exe="$build/cli/kesp-render"
tiler="$build/bench/molecule/make_mmcif"
[[ -x $exe ]] || { echo "no kesp-render at $exe; build the kesp-render target first" >&2; exit 1; }
[[ -x $tiler ]] || { echo "no make_mmcif at $tiler; build the make_mmcif target first" >&2; exit 1; }
command -v pymol >/dev/null || { echo "no pymol (apt-get install pymol)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
protein=/usr/share/pymol/data/demo/1tii.pdb
"$tiler" "$work/tiled_25k.cif" 25000 --from="$protein" >/dev/null
"$tiler" "$work/tiled_100k.cif" 100000 --from="$protein" >/dev/null
export GALLIUM_DRIVER=${GALLIUM_DRIVER:-llvmpipe}
export XDG_CACHE_HOME="$work/cache"

declare -A files=(
    [builtin]="$here/../../fuzz/corpus/builtin.pdb"
    [3al1]=/usr/share/pymol/test/dat/3al1.pdb
    [1tii]=$protein
    [25k]="$work/tiled_25k.cif"
    [100k]="$work/tiled_100k.cif"
)
inputs=(${INPUTS:-builtin 3al1 1tii 25k 100k})

wall() {  # NAME, then the command: its wall seconds appended to NAME's list
    local name=$1
    shift
    /usr/bin/time -f "%e" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
        { echo "failed: $* : $(cat "$work/err.txt")" >&2; exit 1; }
    echo "$name $(cat "$work/time.txt")" >>"$work/walls.txt"
}

: >"$work/walls.txt"
for ((r = 1; r <= rounds; r++)); do
    for input in "${inputs[@]}"; do
        file=${files[$input]}
        rm -rf "$XDG_CACHE_HOME"
        wall "$input.first" "$exe" "$file" -o "$work/out.png" --timings
        cp "$work/err.txt" "$work/$input.first.$r.txt"
        wall "$input.second" "$exe" "$file" -o "$work/out.png" --timings --preset Mixed --color-mode chain
        cp "$work/err.txt" "$work/$input.second.$r.txt"
        grep -q "from the cache" "$work/err.txt" || echo "$input round $r: the second figure baked" >&2
        wall "$input.turned" "$exe" "$file" -o "$work/out.png" --timings --rotation 0,1,0,0
        cp "$work/err.txt" "$work/$input.turned.$r.txt"
        wall "$input.pymol" env PATH=/usr/bin:/bin pymol -cq "$file" -d \
            "hide everything; show spheres; set ray_opaque_background, 1; ray 1132, 770; png $work/pymol.png"
    done
done

python3 - "$work" "$rounds" "${inputs[@]}" <<'PY'
import re, statistics, sys
work, rounds, inputs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
walls = {}
for line in open(f"{work}/walls.txt"):
    name, seconds = line.split()
    walls.setdefault(name, []).append(float(seconds))
def steps(path):
    out = {}
    for line in open(path):
        m = re.match(r"kesp-render: time (.+): ([0-9.]+) ms", line)
        if m:
            out[m.group(1)] = float(m.group(2))
        m = re.match(r"kesp-render: atlas texels baked: (\d+) of (\d+) \(the pictures sample (\d+)\)", line)
        if m:
            out["baked"], out["atlas"], out["sampled"] = map(int, m.groups())
    return out
med = lambda name: statistics.median(walls[name])
print(f"wall seconds of whole processes, medians of {rounds}")
print("| input | first figure | second figure | another view | PyMOL ray | first / PyMOL | second / PyMOL |")
print("|---|---|---|---|---|---|---|")
for n in inputs:
    first, second, turned, pymol = med(f"{n}.first"), med(f"{n}.second"), med(f"{n}.turned"), med(f"{n}.pymol")
    print(f"| {n} | {first:.2f} | {second:.2f} | {turned:.2f} | {pymol:.2f} | {first / pymol:.2f} | {second / pymol:.2f} |")
print()
print("atlas texels (first figure): baked of the atlas; another view: baked")
for n in inputs:
    f = steps(f"{work}/{n}.first.1.txt")
    t = steps(f"{work}/{n}.turned.1.txt")
    print(f"| {n} | {f.get('baked', 0):,} of {f.get('atlas', 0):,} ({100 * f.get('baked', 0) / max(1, f.get('atlas', 1)):.1f}%) | {t.get('baked', 0):,} |")
names = ["parse", "context", "shaders", "framebuffer", "setup (geometry + bake)", "texels sampled",
         "atlas cache lookup", "atlas cache store", "frame", "read back", "write", "total"]
print()
print("kesp-render --timings, milliseconds, medians: first figure | second figure")
print("| step | " + " | ".join(inputs) + " |")
print("|---|" + "---|" * len(inputs))
for step in names:
    cells = []
    for n in inputs:
        first = statistics.median(steps(f"{work}/{n}.first.{r}.txt").get(step, float("nan")) for r in range(1, rounds + 1))
        second = statistics.median(steps(f"{work}/{n}.second.{r}.txt").get(step, float("nan")) for r in range(1, rounds + 1))
        cells.append(f"{first:.0f} / {second:.0f}")
    print(f"| {step} | " + " | ".join(cells) + " |")
PY
