#!/bin/sh
# Builds the read_pdb fuzz target into BUILD_DIR and fuzzes it for a bounded
# time. New inputs go to BUILD_DIR/corpus, crashes to BUILD_DIR/artifacts;
# the committed seeds are only read. Exit status is non-zero on a finding.
#
#   fuzz/run.sh BUILD_DIR [SECONDS]      (default 60 seconds)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j2 >/dev/null

mkdir -p "$build/corpus" "$build/artifacts"
# A 1 MB line is too big to commit as a seed; make it here.
long_seed="$build/corpus/long_line_seed.pdb"
if [ ! -f "$long_seed" ]; then
    {
        printf 'ATOM      1  CA  ALA A   1       1.000   2.000   3.000'
        head -c 1048576 /dev/zero | tr '\0' ' '
        printf '\nCONECT    1    2\n'
    } >"$long_seed"
fi

# max_len covers the 1 MB line; rss_limit_mb and timeout turn unbounded
# growth or a hang into a finding.
exec "$build/read_pdb_fuzzer" \
    -max_total_time="$seconds" \
    -max_len=2097152 \
    -rss_limit_mb=2048 \
    -timeout=20 \
    -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/" \
    "$build/corpus" "$here/corpus"
