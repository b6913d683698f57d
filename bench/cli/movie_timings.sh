#!/usr/bin/env bash
# A turntable movie against the still picture: kesp-render on a generated
# 6,000-atom protein (make_pdb.py, the size of 1tii) at 640x480, the still
# PNG and 36 frames as WebP and as MP4, run back to back in turns, ROUNDS
# times (default 3). Prints each run's wall time and processor time (user
# and system, all threads), the medians and each movie's as a multiple of
# the still's. On a busy machine the processor time is the steadier figure.
# Every run bakes (--no-cache), as the comparison is of the frames' cost.
#
#   bench/cli/movie_timings.sh [BUILD_DIR] [-- KESP_RENDER_OPTIONS...]
#   ROUNDS=5 FRAMES=72 bench/cli/movie_timings.sh build -- --size 800x600
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-"$here/../../build"}
[[ $# -gt 0 ]] && shift
[[ ${1:-} == -- ]] && shift
extra=("$@")
rounds=${ROUNDS:-3}
frames=${FRAMES:-36}
exe="$build/cli/kesp-render"
[[ -x $exe ]] || { echo "no kesp-render at $exe; build the kesp-render target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_pdb.py" 6000 "$work/protein_6k.pdb"

export GALLIUM_DRIVER=${GALLIUM_DRIVER:-llvmpipe}
seconds() {  # the wall and processor time of one kesp-render run
    /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$exe" "$work/protein_6k.pdb" --size 640x480 --no-cache "${extra[@]}" \
        "$@" 2>"$work/err.txt" || { echo "failed: $(cat "$work/err.txt")" >&2; exit 1; }
    cat "$work/time.txt"
}
: >"$work/times.txt"
for ((r = 1; r <= rounds; r++)); do
    echo "still $(seconds -o "$work/still.png")" >>"$work/times.txt"
    echo "webp $(seconds --turntable "$frames" -o "$work/turn.webp")" >>"$work/times.txt"
    echo "mp4 $(seconds --turntable "$frames" -o "$work/turn.mp4")" >>"$work/times.txt"
    tail -n 3 "$work/times.txt" | tr '\n' ';'
    echo
done

python3 - "$work/times.txt" "$frames" <<'PY'
import statistics, sys
wall, cpu = {}, {}
for line in open(sys.argv[1]):
    kind, elapsed, user, system = line.split()
    wall.setdefault(kind, []).append(float(elapsed))
    cpu.setdefault(kind, []).append(float(user) + float(system))
print(f"median of {len(wall['still'])} rounds, 640x480, {sys.argv[2]} frames")
for kind in ("still", "webp", "mp4"):
    w, c = statistics.median(wall[kind]), statistics.median(cpu[kind])
    ws, cs = statistics.median(wall["still"]), statistics.median(cpu["still"])
    print(f"{kind:<6} wall {w:7.2f} s ({w / ws:4.2f} x the still)   processor {c:7.2f} s ({c / cs:4.2f} x)")
PY
