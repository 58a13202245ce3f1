# Shared by the benchmarks; sourced, not run. `bench_outer ARGS...` sets up
# and builds, then runs the calling script again on a private X display with
# the prefix's Wine server shared with other runs (scripts/env.sh); it returns
# only in that second run (or at once when a caller such as bench/all.sh has
# done all that already). `bench_inner NAME` then joins the prefix, keeps its
# server up for the benchmark, and names the log, media folder and qhost.exe.
. "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/scripts/env.sh"

bench_outer() {
  [ -n "${SONAVIRE_BENCH_INNER:-}" ] && return 0
  "$SONAVIRE_ROOT/scripts/setup"
  mkdir -p "$BUILD_DIR"
  if ! "$SONAVIRE_ROOT/scripts/build" >"$BUILD_DIR/bench-build.log" 2>&1; then
    tail -40 "$BUILD_DIR/bench-build.log" >&2
    exit 1
  fi
  ensure_prefixes
  # Benchmarks run from here see SONAVIRE_BENCH_INNER too and skip all of this.
  export SONAVIRE_BENCH_INNER=1 SONAVIRE_PRIVATE_DISPLAY=1
  exec "$SONAVIRE_ROOT/scripts/with-display" bash "$0" "$@"
}

bench_inner() {
  join_prefixes WINEPREFIX
  hold_prefixes "$WINEPREFIX"
  bench_start=$(date +%s.%N)
  media=$BUILD_DIR/bench-media
  log=$BUILD_DIR/bench-$1.log
  : >"$log"
  qhost_exe=$BUILD_DIR/bin/qhost.exe
}

# Arithmetic on decimals.
calc() { awk "BEGIN { printf \"%s\", ($1) }"; }
elapsed() { calc "$(date +%s.%N) - $1"; }

# qhost BOUND ARGS...: qhost.exe under a time bound; its output goes to
# standard output and the log, its errors to the log.
qhost() {
  local bound=$1
  shift
  echo "+ qhost $*" >>"$log"
  timeout "$bound" wine "$qhost_exe" "$@" 2>>"$log" | tr -d '\r' | tee -a "$log"
}
