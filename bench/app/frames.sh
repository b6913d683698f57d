#!/usr/bin/env bash
# Frame times of the viewer while the molecule turns, under a virtual X
# server with Mesa's llvmpipe, with drags made of real X pointer events
# (XTest): the built-in molecule, a generated 700-atom protein, and 6,000,
# 25,000 and 99,999 atoms tiled from copies of it (each copy shifted by its
# bounding box plus a gap), each in a process of its own. The generated
# helices stand 9 angstrom apart, so their side chains interlock and about
# as many atoms hide from a view as in tiled copies of a real protein.
# KESP_FRAME_PIECE=FILE.pdb tiles that file instead.
# Usage: bench/app/frames.sh BUILD_DIR [app_frames options, e.g. --breakdown]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?build directory}
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
piece=${KESP_FRAME_PIECE:-$work/protein_700.pdb}
[ -n "${KESP_FRAME_PIECE:-}" ] || python3 "$here/../cli/make_pdb.py" 700 "$piece" --spacing 9
inputs=("" "$piece")
for atoms in ${KESP_FRAME_SIZES:-6000 25000 99999}; do
  "$build/bench/molecule/make_mmcif" "$work/tiled_$atoms.cif" "$atoms" --from="$piece" >/dev/null
  inputs+=("$work/tiled_$atoms.cif")
done
export GALLIUM_DRIVER=${GALLIUM_DRIVER:-llvmpipe} QT_QPA_PLATFORM=xcb
for input in "${inputs[@]}"; do
  echo "== ${input:-built-in molecule}"
  xvfb-run -a -s "-screen 0 1600x1200x24" "$build/bench/app/app_frames" ${input:+"$input"} "$@"
done
