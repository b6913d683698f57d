#!/usr/bin/env bash
# Runs the viewer timings under a virtual X server with Mesa's llvmpipe: the
# built-in molecule, a generated 6,000-atom protein, a generated 99,999-atom
# structure and a 300,000-atom mmCIF tiled from a protein, each in a process
# of its own.
# Usage: bench/app/run.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?build directory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/../cli/make_pdb.py" 6000 "$work/protein_6k.pdb"
python3 "$here/../cli/make_pdb.py" 99999 "$work/structure_100k.pdb"
"$build/bench/molecule/make_mmcif" "$work/tiled_300k.cif" 300000 >/dev/null
export GALLIUM_DRIVER=${GALLIUM_DRIVER:-llvmpipe} QT_QPA_PLATFORM=xcb
for input in "" "$work/protein_6k.pdb" "$work/structure_100k.pdb" "$work/tiled_300k.cif"; do
  echo "== ${input:-built-in molecule}"
  # The clock starts once the display is up, just before the viewer starts.
  xvfb-run -a -s "-screen 0 1600x1200x24" \
    bash -c 'KESP_LAUNCH_NS=$(date +%s%N) exec "$0" "$@"' "$build/bench/app/app_bench" ${input:+"$input"}
done
