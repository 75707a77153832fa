#!/usr/bin/env bash
# Times sweepdown and sweepcycle as whole processes: the build with the fast
# kernels against the same programs built with the plain loops
# (SIGKIT_REFERENCE_KERNELS=ON), with hyperfine, and counts their page
# faults with perf stat. Needs hyperfine, perf (Debian: linux-perf) and
# python3.
#
#   bench/measure_programs.sh FAST_BUILD_DIR REFERENCE_BUILD_DIR [RUNS]
#
# e.g. after
#   cmake -S . -B build/rel  -DCMAKE_BUILD_TYPE=Release -DSIGKIT_BUILD_TESTS=OFF
#   cmake -S . -B build/refk -DCMAKE_BUILD_TYPE=Release -DSIGKIT_BUILD_TESTS=OFF -DSIGKIT_REFERENCE_KERNELS=ON
#   cmake --build build/rel -j2 && cmake --build build/refk -j2
#   bench/measure_programs.sh build/rel build/refk
set -euo pipefail

fast=$(realpath "$1")
reference=$(realpath "$2")
runs=${3:-40}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

for program in sweepdown sweepcycle; do
  fast_exe="$fast/programs/$program/$program"
  reference_exe="$reference/programs/$program/$program"
  reference_runs=$runs
  [ "$program" = sweepcycle ] && reference_runs=10   # the plain loops take about a second
  hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/fast.json" "$fast_exe" >/dev/null
  hyperfine -N --warmup 1 --runs "$reference_runs" --export-json "$work/reference.json" "$reference_exe" >/dev/null
  python3 - "$program" "$work/fast.json" "$work/reference.json" <<'PY'
import json, sys
program, fast, reference = sys.argv[1], *(json.load(open(p))["results"][0] for p in sys.argv[2:])
print(f"{program}: median {fast['median'] * 1e3:.2f} ms (fast kernels) vs {reference['median'] * 1e3:.1f} ms "
      f"(plain loops): {reference['median'] / fast['median']:.1f}x")
PY
  for exe in "$fast_exe" "$reference_exe"; do
    faults=$(perf stat -x, -e page-faults "$exe" 2>&1 >/dev/null | awk -F, '/page-faults/ {print $1}')
    echo "  page faults, $exe: $faults"
  done
done
