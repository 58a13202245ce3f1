#!/usr/bin/env bash
# Runs of scripts/qhost at once in one checkout, each on a private display of
# its own as a user's terminals without a display have them, beside whatever
# else uses the prefix (the other tests, under scripts/test): two renders
# that overlap, a render beside `qhost gui`, and a render on a display of
# another kind (another screen size) beside a render on a private display.
# Every run must end normally, having played each of its files with its
# sound.
#
# parallel_runs_test.sh SOURCE_DIR
set -uo pipefail
src=$1
demo=$src/media/demo
work=$(mktemp -d "${TMPDIR:-/tmp}/parallel-runs.XXXXXX")
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/checks.sh"
prefix=${WINEPREFIX:-${BUILD_DIR:-$src/build}/wineprefix}

# start NAME ARGS...: scripts/qhost ARGS in the background on a private
# display, its output in $work/NAME.txt; its process in pid[NAME].
declare -A pid
start() {
  local name=$1
  shift
  (cd "$work" && SONAVIRE_PRIVATE_DISPLAY=1 exec timeout 300 "$src/scripts/qhost" "$@") </dev/null >"$work/$name.txt" 2>&1 &
  pid[$name]=$!
}
# ended NAME FILES: the run ends with status 0, having played FILES files.
ended() {
  local name=$1 files=$2 status=0
  wait "${pid[$name]}" || status=$?
  show "$work/$name.txt"
  check "$name: ends normally" [ $status -eq 0 ]
  check "$name: plays its $files files" grep -q "^qhost: .* $files files" "$work/$name.txt"
}
# sounding NAME WAV SECONDS: the WAV sounds (left channel beyond -30 dBFS
# within each 50 ms) for at least SECONDS.
sounding() {
  check "$1: its sound is there (at least $3 s of it)" python3 - "$2" "$3" <<'EOF'
import struct, sys, wave
try:
    w = wave.open(sys.argv[1])
except Exception as e:
    sys.exit('    no WAV: %s' % e)
rate, ch, n = w.getframerate(), w.getnchannels(), w.getnframes()
data = struct.unpack('<%dh' % (n * ch), w.readframes(n))
left = data[::ch]
step = rate // 20
loud = sum(1 for i in range(0, len(left), step) if max(map(abs, left[i:i + step]), default=0) > 1036)
seconds = loud * step / rate
print('    %.2f s of sound in %.2f s' % (seconds, n / rate))
sys.exit(0 if seconds >= float(sys.argv[2]) else 1)
EOF
}

echo "== two renders at once: one in real time, one as fast as it goes that starts while the first plays"
start first render --speed 1 --out first.wav "$demo/testcard.mp4" "$demo/arpeggio.mp3"
sleep 4
start second render --out second.wav "$demo/arpeggio.mp3" "$demo/chime-22k-mono.wav"
ended second 2
ended first 2
sounding first "$work/first.wav" 12
sounding second "$work/second.wav" 6

echo "== a render beside qhost gui"
start gui gui --max-seconds 14 "$demo/arpeggio.mp3" "$demo/chime-22k-mono.wav"
sleep 4
start render render --speed 1 --out render.wav "$demo/testcard.mp4"
ended render 1
sounding render "$work/render.wav" 7
wait "${pid[gui]}"
status=$?
show "$work/gui.txt"
check "gui: ends normally" [ $status -eq 0 ]
check "gui: stops at the end of --max-seconds" grep -qF 'qhost: stopping (--max-seconds)' "$work/gui.txt"

echo "== a render on a display of another kind beside one on a private display"
fifo=$work/display
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r -t 30 number <"$fifo" || number=
check "a display of 1024x768 starts" [ -n "$number" ]
start private render --speed 1 --out private.wav "$demo/testcard.mp4"
sleep 4
(cd "$work" && unset SONAVIRE_PRIVATE_DISPLAY && DISPLAY=:$number timeout 300 "$src/scripts/qhost" render --speed 1 --out other.wav "$demo/arpeggio.mp3") \
  </dev/null >"$work/other.txt" 2>&1 &
pid[other]=$!
ended other 1
ended private 1
sounding other "$work/other.wav" 6
sounding private "$work/private.wav" 7
# While the prefix was in use for the screen of 1280x1024 (the private
# displays, and the test display under scripts/test), the other run was
# listed in a copy for its own screen.
copy=$prefix-1024x768x24
check "the other run took the prefix's copy for its kind of display" \
  bash -c "[ -n \"\$(find '$copy/.sonavire-runs' -name '*-*' -newer '$fifo' 2>/dev/null)\" ]"
check "the copy is current, as the prefix is" cmp -s "$prefix/.sonavire-prefix" "$copy/.sonavire-prefix"
# The copy takes as much room as the prefix: not kept for the next run,
# unless another run still uses it.
[ -d "$copy/.sonavire-runs" ] && flock "$copy/.sonavire-runs/lock" bash -c '
  for entry in "$1/.sonavire-runs"/*-*; do
    [ -e "$entry" ] || continue
    run=${entry##*/}
    [ "$(sed "s/^.*) //" "/proc/${run%%-*}/stat" 2>/dev/null | cut -d" " -f20)" = "${run#*-}" ] && exit 0
  done
  WINEPREFIX=$1 wineserver -k 2>/dev/null
  rm -rf "$1"' - "$copy"

checks_end
