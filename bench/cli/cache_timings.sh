#!/usr/bin/env bash
# kesp-render with the atlas cache, beside PyMOL's ray tracer, in one run:
# for the built-in molecule, 3al1 (679 atoms), 1tii (5,684) and a generated
# 99,999-atom structure, first a run that bakes and keeps the atlas (in a
# cache folder of the run's own), then ROUNDS rounds (default 3) of a run
# that takes it from the cache, each with another view, size and preset
# (none of which changes the ambient occlusion), and PyMOL 2.5 drawing the
# same file as spheres with `ray` at 1132 x 770, in turns. Every run is a
# whole process, timed from outside; kesp-render's own steps come from
# --timings. Prints the medians.
#
#   bench/cli/cache_timings.sh [BUILD_DIR]
#   ROUNDS=5 nice -n 10 bench/cli/cache_timings.sh build
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-"$here/../../build"}
rounds=${ROUNDS:-3}
exe="$build/cli/kesp-render"
[[ -x $exe ]] || { echo "no kesp-render at $exe; build the kesp-render target first" >&2; exit 1; }
command -v pymol >/dev/null || { echo "no pymol (apt-get install pymol)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_pdb.py" 99999 "$work/structure_100k.pdb"
export GALLIUM_DRIVER=${GALLIUM_DRIVER:-llvmpipe}
export XDG_CACHE_HOME="$work/cache"

declare -A files=(
    [builtin]="$here/../../fuzz/corpus/builtin.pdb"
    [3al1]=/usr/share/pymol/test/dat/3al1.pdb
    [1tii]=/usr/share/pymol/data/demo/1tii.pdb
    [100k]="$work/structure_100k.pdb"
)
inputs=(builtin 3al1 1tii 100k)
# Other views, sizes and presets: none changes the ambient occlusion.
looks=(
    "--size 1132x770"
    "--size 800x600 --rotation 0.5,0.5,0.5,0.5 --preset Mixed"
    "--size 1132x770 --rotation 0,1,0,0 --preset Poster"
    "--size 640x480 --rotation 0.7071068,0,0.7071068,0 --color-mode chain"
)

wall() {  # NAME, then the command: its wall seconds appended to NAME's list
    local name=$1
    shift
    /usr/bin/time -f "%e" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
        { echo "failed: $* : $(cat "$work/err.txt")" >&2; exit 1; }
    echo "$name $(cat "$work/time.txt")" >>"$work/walls.txt"
}

: >"$work/walls.txt"
for input in "${inputs[@]}"; do
    file=${files[$input]}
    wall "$input.first" "$exe" "$file" -o "$work/out.png" --timings
    cp "$work/err.txt" "$work/$input.first.txt"
    for ((r = 1; r <= rounds; r++)); do
        read -r -a look <<<"${looks[$(((r - 1) % ${#looks[@]}))]}"
        wall "$input.cached" "$exe" "$file" -o "$work/out.png" --timings "${look[@]}"
        cp "$work/err.txt" "$work/$input.cached.$r.txt"
        grep -q "from the cache" "$work/err.txt" || echo "$input round $r baked" >&2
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
    return out
print(f"wall seconds of whole processes; kesp-render cached and PyMOL: median of {rounds}")
print(f"{'input':<8}{'first run':>11}{'cached':>9}{'PyMOL ray':>11}{'cached / PyMOL':>16}")
for n in inputs:
    first = walls[f"{n}.first"][0]
    cached = statistics.median(walls[f"{n}.cached"])
    pymol = statistics.median(walls[f"{n}.pymol"])
    print(f"{n:<8}{first:>11.2f}{cached:>9.2f}{pymol:>11.2f}{cached / pymol:>16.2f}")
names = ["context", "shaders", "framebuffer", "setup (geometry + bake)", "atlas cache lookup",
         "atlas cache store", "frame", "read back", "write", "total"]
print()
print("kesp-render --timings, milliseconds: the first run | median of the cached runs")
print(f"{'step':<26}" + "".join(f"{n:>18}" for n in inputs))
for step in names:
    cells = []
    for n in inputs:
        first = steps(f"{work}/{n}.first.txt").get(step, float("nan"))
        cached = statistics.median(steps(f"{work}/{n}.cached.{r}.txt").get(step, float("nan"))
                                   for r in range(1, rounds + 1))
        cells.append(f"{first:8.0f} | {cached:7.1f}")
    print(f"{step:<26}" + "".join(f"{c:>18}" for c in cells))
PY
