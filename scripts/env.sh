# Shared settings for the project's scripts; sourced, not run.
SONAVIRE_ROOT=${SONAVIRE_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
BUILD_DIR=${BUILD_DIR:-$SONAVIRE_ROOT/build}
export WINEPREFIX=${WINEPREFIX:-$BUILD_DIR/wineprefix}
export PLAIN_WINEPREFIX=${PLAIN_WINEPREFIX:-$BUILD_DIR/wineprefix-plain}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Wine's GStreamer decoders run many short-lived Unix threads (a video
# decoder about one per core), and glibc gives each its own malloc arena,
# fragmented and never returned: in a 32-bit process playing video files one
# after another that costs 2.7-4 MiB of address space per file, enough to
# exhaust the 4 GiB after about 80 files. Two arenas bring it to about 1.7
# MiB per file (docs/performance.md).
export MALLOC_ARENA_MAX=${MALLOC_ARENA_MAX:-2}
# Threads that Wine's Unix libraries start themselves (GStreamer's
# streaming threads, each H.264 decoder's workers, one per core, Mesa's
# rasterisers) reserve glibc's default stack, which is the stack limit:
# 8 MiB. On a machine of many cores a full-HD file, which both of the
# plug-in's graphs decode, starts some 65 of them, and their 500 MiB and
# more leave a 32-bit process too little for the pictures: it dies in the
# decoder's allocation. 2 MiB, twice what a Windows program's threads
# reserve by default, leaves 200-300 MiB (docs/performance.md). Windows
# threads keep the stacks their programs ask for. SONAVIRE_STACK_KB sets
# another size; a lower limit the shell already has is kept.
sonavire_stack_kb=${SONAVIRE_STACK_KB:-2048}
if [ "$(ulimit -S -s)" = unlimited ] || [ "$(ulimit -S -s)" -gt "$sonavire_stack_kb" ]; then
  ulimit -S -s "$sonavire_stack_kb" 2>/dev/null || true
fi
unset sonavire_stack_kb

# Makes the project's two prefixes complete and current (scripts/make-prefix;
# cheap when they are): the full one with the stand-in video decoder once it
# is built, and the one with Wine's own filters only.
ensure_prefixes() {
  local vdec="$BUILD_DIR/bin/sonavire_vdec.dll"
  if [ -f "$vdec" ]; then
    "$SONAVIRE_ROOT/scripts/make-prefix" "$WINEPREFIX" --decoder "$vdec"
  else
    "$SONAVIRE_ROOT/scripts/make-prefix" "$WINEPREFIX"
  fi
  "$SONAVIRE_ROOT/scripts/make-prefix" "$PLAIN_WINEPREFIX" --plain
}

# Starts the wineserver and Wine's service processes detached from our output:
# services started by a test or by qhost would inherit its pipes and keep a
# caller that reads them (ctest, a shell pipe) waiting after it has ended.
# The server lingers for $1 seconds (default 10) after the last program ends;
# "persistent" keeps it until "wineserver -k".
start_wine_services() {
  local linger=${1:-10}
  [ "$linger" = persistent ] && linger=
  # Fails harmlessly when a server for this prefix is already running.
  timeout 20 wineserver -p$linger </dev/null >/dev/null 2>&1 || true
  timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
