#!/usr/bin/env bash
# Runs the viewer timings under a virtual X server with Mesa's llvmpipe.
# Usage: bench/app/run.sh BUILD_DIR [first-frame.png [protein.png]]
set -euo pipefail
build=${1:?build directory}
shift
export GALLIUM_DRIVER=${GALLIUM_DRIVER:-llvmpipe} QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1600x1200x24" "$build/bench/app/app_bench" "$@"
