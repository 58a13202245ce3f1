#!/usr/bin/env bash
# bench/all.sh: every benchmark in one command: bench/audio.sh, bench/video.sh
# and bench/memory.sh, one after another on one private X display, after one
# setup and one build. Prints each benchmark's figures as it goes, then their
# summaries together under the machine's core count. Nothing passes or fails.
# Usage: bench/all.sh [audio|video|memory ...]   (default: all three, in that
#        order; honours BUILD_DIR, and the benchmarks' own settings such as
#        VIDEO_BENCH_SECONDS and MEMORY_BENCH_FILES)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/common.sh"

benches=("$@")
[ ${#benches[@]} -gt 0 ] || benches=(audio video memory)
for b in "${benches[@]}"; do
  [ -f "$here/bench/$b.sh" ] || { echo "all.sh: no benchmark bench/$b.sh" >&2; exit 2; }
done

# One setup, one build and one display for all: the benchmarks run from here
# skip their own.
bench_outer "${benches[@]}"

start=$(date +%s.%N)
echo "cores: $(nproc); load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "build: $BUILD_DIR; benchmarks: ${benches[*]}"
declare -A status took
for b in "${benches[@]}"; do
  out=$BUILD_DIR/bench-all-$b.out
  echo
  echo "################ bench/$b.sh"
  t0=$(date +%s.%N)
  rc=0
  bash "$here/bench/$b.sh" 2>&1 | tee "$out" || rc=$?
  status[$b]=$rc
  took[$b]=$(calc "int($(date +%s.%N) - $t0)")
done

echo
echo "################ Summary of all benchmarks (cores $(nproc); load average now $(cut -d' ' -f1-3 /proc/loadavg))"
for b in "${benches[@]}"; do
  out=$BUILD_DIR/bench-all-$b.out
  echo
  echo "--- bench/$b.sh (${took[$b]} s$([ "${status[$b]}" = 0 ] || echo "; ended with status ${status[$b]}"))"
  if grep -q '^== Summary' "$out"; then
    sed -n '/^== Summary/,$p' "$out"
  else
    echo "no summary; the last lines were:"
    tail -5 "$out"
  fi
done
echo
echo "all benchmarks took $(calc "int($(date +%s.%N) - $start)") s; each one's output is in $BUILD_DIR/bench-all-NAME.out"
