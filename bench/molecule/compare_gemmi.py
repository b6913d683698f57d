#!/usr/bin/python3
"""read_pdb next to gemmi on the same generated 99,999-atom file, in one run.

Usage: compare_gemmi.py [path/to/bench_read_pdb]   (Debian's python3-gemmi:
run with /usr/bin/python3). Prints MB/s (10^6 bytes per second) and peak
RSS of each reader, each measured in a process of its own.
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "../../build/bench/molecule/bench_read_pdb")

GEMMI_TIMING = r"""
import gc, os, resource, sys, time
import gemmi
path = sys.argv[1]
size = os.path.getsize(path)
def rss_mib():
    with open('/proc/self/statm') as f:
        return int(f.read().split()[1]) * os.sysconf('SC_PAGE_SIZE') / 2**20
before = rss_mib()
gemmi.read_structure(path)  # warm-up: page cache and first-use costs
times = []
start = time.perf_counter()
while len(times) < 5 or time.perf_counter() - start < 3.0:
    t = time.perf_counter()
    st = gemmi.read_structure(path)
    times.append(time.perf_counter() - t)
    atoms = st[0].count_atom_sites()
    del st
    gc.collect()
times.sort()
median = times[len(times) // 2]
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(f"{size / median / 1e6:.1f} {peak:.1f} {before:.1f} {atoms} {len(times)}")
"""


def main():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "generated.pdb")
        subprocess.run([BENCH, f"--generate={path}"], check=True)
        size = os.path.getsize(path)

        out = subprocess.run([BENCH, path, "--benchmark_filter=^read_pdb_file", "--benchmark_format=json",
                              "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                             check=True, capture_output=True, text=True).stdout
        lines = out.splitlines()
        before = next(l for l in lines if l.startswith("RSS before reading")).split(":")[1].strip()
        peak = next(l for l in lines if l.startswith("peak RSS")).split(":")[1].strip()
        start = out.index("{")
        end = out.rindex("}") + 1
        runs = json.loads(out[start:end])["benchmarks"]
        median = next(b for b in runs if b.get("aggregate_name") == "median")
        ours = median["bytes_per_second"] / 1e6

        g = subprocess.run(["/usr/bin/python3", "-c", GEMMI_TIMING, path], check=True, capture_output=True,
                           text=True).stdout.split()
        theirs, g_peak, g_before, g_atoms, g_runs = float(g[0]), float(g[1]), float(g[2]), g[3], g[4]

    print(f"file: {size} bytes, 99999 atoms")
    print(f"read_pdb: {ours:8.1f} MB/s  peak RSS {peak} (before reading {before})")
    print(f"gemmi:    {theirs:8.1f} MB/s  peak RSS {g_peak:.0f} MiB (after import {g_before:.0f} MiB), "
          f"{g_atoms} atoms, median of {g_runs} reads")
    print(f"ratio:    {ours / theirs:8.2f}x")


if __name__ == "__main__":
    main()
