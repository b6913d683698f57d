#!/usr/bin/env bash
# The viewer opening 1tii (or FILE): from launch to the first frame whose
# view shows its finished ambient occlusion, the first time (the bake's
# first part, what the view samples, done) and on a second opening, which
# takes the atlas kept by the first. ROUNDS rounds (default 3), each with a
# cache folder of its own, under a virtual X server with llvmpipe.
#
#   bench/app/ao_on_screen.sh BUILD_DIR [FILE]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?build directory}
file=${2:-/usr/share/pymol/data/demo/1tii.pdb}
rounds=${ROUNDS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GALLIUM_DRIVER=${GALLIUM_DRIVER:-llvmpipe} QT_QPA_PLATFORM=xcb
# The viewer's settings of the run's own: the atlases are kept (the default).
export XDG_CONFIG_HOME="$work/config"
for ((r = 1; r <= rounds; r++)); do
  export XDG_CACHE_HOME="$work/cache.$r"
  for opening in first second; do
    echo "== round $r, $opening opening of $file"
    xvfb-run -a -s "-screen 0 1600x1200x24" \
      bash -c 'KESP_LAUNCH_NS=$(date +%s%N) exec "$0" "$@"' "$build/bench/app/app_bench" --no-one-shot "$file" |
      grep -E "atoms|first frame|finished AO|bake between"
  done
done
