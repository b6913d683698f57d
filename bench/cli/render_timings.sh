#!/usr/bin/env bash
# End-to-end timings of kesp-render: the built-in molecule, a 6,000-atom
# protein and a 99,999-atom structure (both generated deterministically),
# each rendered RUNS times (default 5) with --timings; prints the median of
# every step in milliseconds. CACHE=off (the default) bakes in every run
# (--no-cache); CACHE=warm first keeps each input's atlas in a cache of the
# run's own, then times runs that take it from there, each with another view
# (rotation), and prints each run's steps as well.
#
#   bench/cli/render_timings.sh [BUILD_DIR] [-- KESP_RENDER_OPTIONS...]
#   RUNS=3 bench/cli/render_timings.sh build -- --size 800x600 --atlas-size 1024
#   CACHE=warm bench/cli/render_timings.sh build
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-"$here/../../build"}
[[ $# -gt 0 ]] && shift
[[ ${1:-} == -- ]] && shift
extra=("$@")
runs=${RUNS:-5}
exe="$build/cli/kesp-render"
[[ -x $exe ]] || { echo "no kesp-render at $exe; build the kesp-render target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_pdb.py" 6000 "$work/protein_6k.pdb"
python3 "$here/make_pdb.py" 99999 "$work/structure_100k.pdb"

export GALLIUM_DRIVER=${GALLIUM_DRIVER:-llvmpipe}
export XDG_CACHE_HOME="$work/cache"
cache=${CACHE:-off}
cache_option=()
[[ $cache == off ]] && cache_option=(--no-cache)
rotations=(1,0,0,0 0.9238795,-0.3131391,0.193533,-0.1045728 0.5,0.5,0.5,0.5 0,1,0,0 0.7071068,0,0.7071068,0)
for input in builtin protein_6k structure_100k; do
  file=()
  [[ $input == builtin ]] || file=("$work/$input.pdb")
  if [[ $cache == warm ]]; then
    "$exe" "${file[@]}" -o "$work/out.png" "${extra[@]}" 2>/dev/null || echo "$input failed" >&2
  fi
  for ((i = 1; i <= runs; i++)); do
    view=()
    [[ $cache == warm ]] && view=(--rotation "${rotations[$(((i - 1) % ${#rotations[@]}))]}")
    if ! "$exe" "${file[@]}" -o "$work/out.png" --timings "${cache_option[@]}" "${view[@]}" "${extra[@]}" \
        2>"$work/$input.$i.txt"; then
      echo "$input failed: $(cat "$work/$input.$i.txt")" >&2
    fi
    if [[ $cache == warm ]] && ! grep -q "from the cache" "$work/$input.$i.txt"; then
      echo "$input run $i did not take its atlas from the cache" >&2
    fi
  done
done

python3 - "$work" "$runs" <<'PY'
import re, statistics, sys
work, runs = sys.argv[1], int(sys.argv[2])
inputs = ["builtin", "protein_6k", "structure_100k"]
table, steps = {}, []
for name in inputs:
    for i in range(1, runs + 1):
        for line in open(f"{work}/{name}.{i}.txt"):
            m = re.match(r"kesp-render: time (.+): ([0-9.]+) ms", line)
            if not m:
                continue
            if m.group(1) not in steps:
                steps.append(m.group(1))
            table.setdefault((name, m.group(1)), []).append(float(m.group(2)))
print(f"median of {runs} runs, milliseconds")
print(f"{'step':<26}" + "".join(f"{n:>16}" for n in inputs))
for step in steps:
    cells = [statistics.median(table[(n, step)]) if (n, step) in table else None for n in inputs]
    print(f"{step:<26}" + "".join(f"{c:>16.1f}" if c is not None else f"{'failed':>16}" for c in cells))
PY
