#!/usr/bin/env bash
# Runs fuzz targets built by the fuzz preset (cmake --workflow --preset fuzz),
# two at a time, each for SECONDS, and fails when any of them finds a fault.
#
#   fuzz/run_fuzzers.sh SECONDS [TARGET...]     (default: every target)
#
# Each target starts from its seeds and regression corpus and grows a
# working corpus in build/fuzz/corpus/<target>; what it finds lands in
# build/fuzz/artifacts/<target>/, and its log in build/fuzz/logs/<target>.log.
# A finding, once fixed, goes into fuzz/regression/<target>/.
# FUZZ_PARALLEL sets how many run at once (default 2), FUZZ_RUNS stops each
# after that many inputs (within SECONDS), FUZZ_BUILD_DIR replaces build/fuzz.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: fuzz/run_fuzzers.sh SECONDS [TARGET...]}
shift
targets=("$@")
build=${FUZZ_BUILD_DIR:-build/fuzz}
if [ ${#targets[@]} -eq 0 ]; then
  targets=(read_pcm16 read_pcm8 read_g711 read_ima_adpcm read_wav read_w64 read_aiff write_read
           read_flac read_mp3 read_vorbis read_opus read_audio_pcm)
  # Built only where libsndfile was found.
  [ -x "$build/fuzz/fuzz_read_sndfile_agree" ] && targets+=(read_sndfile_agree)
fi
parallel=${FUZZ_PARALLEL:-2}
runs=()
[ -z "${FUZZ_RUNS:-}" ] || runs=(-runs="$FUZZ_RUNS")
# Each input is written to a scratch file and read back through the file
# system; a memory file system makes that several times faster.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

run_one() {
  local target=$1
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target" "$build/logs"
  "$build/fuzz/fuzz_$target" \
    -max_total_time="$seconds" -malloc_limit_mb=64 -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 "${runs[@]}" -artifact_prefix="$build/artifacts/$target/" \
    "$build/corpus/$target" "fuzz/seeds/$target" "fuzz/regression/$target" \
    > "$build/logs/$target.log" 2>&1
}

for target in "${targets[@]}"; do
  [ -x "$build/fuzz/fuzz_$target" ] || { echo "missing $build/fuzz/fuzz_$target: build the fuzz preset first"; exit 2; }
done

declare -A pids=()
failed=0
wait_for_one() {
  local done_pid
  wait -n -p done_pid
  local rc=$?
  local target=${pids[$done_pid]}
  unset "pids[$done_pid]"
  local stats
  stats=$(grep -E '^stat::(number_of_executed_units|average_exec_per_sec):' "$build/logs/$target.log" |
          sed 's/^stat:://' | tr '\n' ' ')
  if [ $rc -eq 0 ]; then
    echo "fuzz_$target: no finding ($stats)"
  else
    failed=1
    echo "fuzz_$target: FOUND A FAULT (exit $rc); input in $build/artifacts/$target/:"
    ls -1 "$build/artifacts/$target/"
    tail -n 60 "$build/logs/$target.log"
  fi
}

for target in "${targets[@]}"; do
  while [ ${#pids[@]} -ge "$parallel" ]; do wait_for_one; done
  run_one "$target" &
  pids[$!]=$target
done
while [ ${#pids[@]} -gt 0 ]; do wait_for_one; done
exit $failed
