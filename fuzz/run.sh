#!/bin/sh
# Builds the fuzz targets into BUILD_DIR and fuzzes them for a bounded time
# in all: a sixth of SECONDS for the atlas cache's files, half of the rest
# for read_pdb, the rest for the loader (gzip and mmCIF), at least one second
# each. New inputs go to BUILD_DIR/corpus, BUILD_DIR/corpus_structure and
# BUILD_DIR/corpus_atlas, crashes to BUILD_DIR/artifacts; the committed
# seeds are only read. Exit status is non-zero on a finding.
#
#   fuzz/run.sh BUILD_DIR [SECONDS]      (default 60 seconds)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}

atlas_seconds=$((seconds / 6))
[ "$atlas_seconds" -ge 1 ] || atlas_seconds=1
pdb_seconds=$(((seconds - atlas_seconds) / 2))
[ "$pdb_seconds" -ge 1 ] || pdb_seconds=1
structure_seconds=$((seconds - atlas_seconds - pdb_seconds))
[ "$structure_seconds" -ge 1 ] || structure_seconds=1

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j2 >/dev/null

mkdir -p "$build/corpus" "$build/corpus_structure" "$build/corpus_atlas" "$build/artifacts"
# A 1 MB line is too big to commit as a seed; make it here.
long_seed="$build/corpus/long_line_seed.pdb"
if [ ! -f "$long_seed" ]; then
    {
        printf 'ATOM      1  CA  ALA A   1       1.000   2.000   3.000'
        head -c 1048576 /dev/zero | tr '\0' ' '
        printf '\nCONECT    1    2\n'
    } >"$long_seed"
fi

# fuzz TARGET SECONDS MAX_LEN SEEDS: rss_limit_mb and timeout turn
# unbounded growth or a hang into a finding.
fuzz() {
    "$build/$1" \
        -max_total_time="$2" \
        -max_len="$3" \
        -rss_limit_mb=2048 \
        -timeout=20 \
        -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/" \
        "$build/$4" "$here/$4"
}

# max_len covers the 1 MB line. Compressed input expands up to about 1000
# times: 256 kB for the loader stays well inside the memory limit.
fuzz read_pdb_fuzzer "$pdb_seconds" 2097152 corpus
fuzz read_structure_fuzzer "$structure_seconds" 262144 corpus_structure
# Atlas files are checked whole; small ones reach every branch.
fuzz atlas_file_fuzzer "$atlas_seconds" 65536 corpus_atlas
