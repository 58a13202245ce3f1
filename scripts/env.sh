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
  ensure_prefix "$WINEPREFIX"
  ensure_prefix "$PLAIN_WINEPREFIX" --plain
}
ensure_prefix() {  # DIR [--plain]
  local vdec="$BUILD_DIR/bin/sonavire_vdec.dll"
  if [ -f "$vdec" ] && [ "${2:-}" != --plain ]; then
    "$SONAVIRE_ROOT/scripts/make-prefix" "$1" --decoder "$vdec"
  else
    "$SONAVIRE_ROOT/scripts/make-prefix" "$1" ${2:+"$2"}
  fi
}

# Runs of the scripts at once (scripts/qhost, scripts/test, the benchmarks,
# in one checkout or several) share a prefix's Wine server, and none ever
# ends a server that another still uses. Each run, on its display, joins the
# prefixes it uses (join_prefixes VAR...: WINEPREFIX, PLAIN_WINEPREFIX):
#  - The run is listed in the prefix (.sonavire-runs/, by process and its
#    start time) for as long as its process lives; the list is read and
#    changed under a lock.
#  - Wine's desktop process tells every program of the prefix the screen of
#    the display it started on (its size and depth), while each program's
#    windows show on its own display. Runs on displays of one kind (every
#    private display is 1280x1024x24) therefore share the server, whichever
#    display its desktop started on and whether that display is still there.
#  - A run on a display of another kind while the prefix is in use takes a
#    copy of the prefix of its own for that kind (DIR-WxHxD beside it, made
#    current like the prefix itself).
#  - A server that no listed run uses and whose desktop belongs to another
#    kind of display (one left lingering by an earlier run, or started by
#    make-prefix) is ended first.
# The server then lingers 10 s after its last program and so ends by itself:
# no run ends it on its way out. (hold_prefixes keeps it up for a run of
# many programs.)
join_prefixes() {
  local kind var dir
  command -v xwininfo >/dev/null || { echo "xwininfo is missing: install Debian's x11-utils (scripts/setup does)" >&2; return 1; }
  kind=$(display_kind) || { echo "the X display $DISPLAY does not answer" >&2; return 1; }
  for var in "$@"; do
    dir=$(join_prefix "${!var}" "$kind") || return 1
    export "$var=$dir"
  done
}

# The kind of the current display, as Wine's desktop sees it: WxHxDEPTH.
display_kind() {
  xwininfo -root 2>/dev/null | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } /^ *Depth:/ { d = $2 }
    END { if (w == "") exit 1; printf "%sx%sx%s\n", w, h, d }'
}

# When process PID started (in clock ticks since boot): the field after the
# process's name, which may hold spaces, in /proc/PID/stat.
process_start() { sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f20; }

# This run's entry in a prefix's list: its process and the process's start.
run_entry() { echo "$$-$(process_start $$)"; }

# True while the run ENTRY (pid-start) is alive.
run_alive() {
  local pid=${1%%-*} start=${1#*-}
  [ "$(process_start "$pid")" = "$start" ]
}

# join_prefix DIR KIND: lists this run in DIR, or in the copy of DIR for its
# kind of display; starts the server's services there; prints the prefix.
join_prefix() {
  local dir=$1 kind=$2 lock entry others=0 desktop
  mkdir -p "$dir/.sonavire-runs"
  exec {lock}>>"$dir/.sonavire-runs/lock"
  flock "$lock"
  for entry in "$dir/.sonavire-runs"/*-*; do
    [ -e "$entry" ] || continue
    if run_alive "${entry##*/}"; then others=$((others + 1)); else rm -f "$entry"; fi
  done
  desktop=$(cat "$dir/.sonavire-runs/desktop" 2>/dev/null || true)
  # (A copy is for one kind of display only: it is never copied again.)
  if [ $others -gt 0 ] && [ "$desktop" != "$kind" ] && [ "${dir%-"$kind"}" = "$dir" ]; then
    flock -u "$lock"
    exec {lock}>&-
    copy_prefix "$dir" "$dir-$kind" || return 1
    join_prefix "$dir-$kind" "$kind"
    return
  fi
  if [ $others -eq 0 ] && [ "$desktop" != "$kind" ]; then
    WINEPREFIX=$dir wineserver -k 2>/dev/null || true
    echo "$kind" >"$dir/.sonavire-runs/desktop"
  fi
  : >"$dir/.sonavire-runs/$(run_entry)"
  WINEPREFIX=$dir start_wine_services 10 {lock}>&-
  flock -u "$lock"
  exec {lock}>&-
  echo "$dir"
}

# hold_prefixes DIR...: keeps the servers of the prefixes (and their
# services) up for as long as this run's process lives, so that its many
# programs each start in 80-100 ms instead of 1 s, and no server outlives
# the run by more than its linger: a resident console program of each prefix
# reads a pipe that a watcher of this process closes once it has ended.
hold_prefixes() {
  local dir run=$$
  for dir in "$@"; do
    (while kill -0 "$run" 2>/dev/null; do sleep 2; done |
      WINEPREFIX=$dir wine cmd /c "set /p x=" >/dev/null 2>&1) </dev/null >/dev/null 2>&1 &
  done
}

# renew_server: a new server for $WINEPREFIX when this run is the only one
# listed there (a crashed program can leave Wine's debugger attached and a
# server that fails the next program); otherwise the server stays as it is.
# Status 1 when others use it.
renew_server() {
  local dir=$WINEPREFIX lock entry others=0 status=0
  exec {lock}>>"$dir/.sonavire-runs/lock"
  flock "$lock"
  for entry in "$dir/.sonavire-runs"/*-*; do
    [ -e "$entry" ] && [ "${entry##*/}" != "$(run_entry)" ] && run_alive "${entry##*/}" && others=$((others + 1))
  done
  if [ $others -eq 0 ]; then
    wineserver -k 2>/dev/null || true
    start_wine_services 10 {lock}>&-
  else
    status=1
  fi
  flock -u "$lock"
  exec {lock}>&-
  return $status
}

# copy_prefix DIR COPY: makes COPY a current copy of the prefix DIR (a cheap
# one: copied once, then brought up to date by make-prefix like DIR itself),
# without DIR's list of runs.
copy_prefix() {
  local dir=$1 copy=$2
  if [ ! -f "$copy/system.reg" ]; then
    echo "setup: copying Wine prefix $dir to $copy, for a display of another kind" >&2
    rm -rf "$copy.new"
    cp -a --reflink=auto "$dir" "$copy.new" && rm -rf "$copy.new/.sonavire-runs" && mv "$copy.new" "$copy" || return 1
  fi
  case $dir in
    *-plain) ensure_prefix "$copy" --plain >&2 ;;
    *) ensure_prefix "$copy" >&2 ;;
  esac
}

# Starts the wineserver and Wine's service processes detached from our output:
# services started by a test or by qhost would inherit its pipes and keep a
# caller that reads them (ctest, a shell pipe) waiting after it has ended.
# The server lingers for $1 seconds (default 10) after the last program ends.
start_wine_services() {
  local linger=${1:-10}
  # Fails harmlessly when a server for this prefix is already running.
  timeout 20 wineserver -p$linger </dev/null >/dev/null 2>&1 || true
  timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
