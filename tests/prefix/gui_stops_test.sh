#!/usr/bin/env bash
# scripts/qhost gui as a desktop program: its window asks a window manager
# for a title bar with the plug-in's name and a close box; and each way of
# ending it (the close box, Ctrl+C typed in its terminal, the end of
# --max-seconds) stops the host cleanly and saves --state with the files
# dropped onto the playlist, which the next run restores.
#
# gui_stops_test.sh SOURCE_DIR
set -uo pipefail
src=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/gui-stops.XXXXXX")
trap 'rm -rf "$work"' EXIT
# This display and the checkout's prefix, as a user at a desktop has them
# (a private display would hide the window from the checks here).
unset SONAVIRE_PRIVATE_DISPLAY
title='Sonavire - qhost'
files=("$src/media/demo/chime-22k-mono.wav" "$src/media/demo/arpeggio.mp3")
. "$(dirname "$0")/checks.sh"
# The playlist's paths in a saved state, one a line (the record keeps them
# as UTF-16 text).
saved_paths() { strings -el "$1" | tr -d '\r'; }
expected_paths() { for f in "${files[@]}"; do echo "Z:$(printf '%s' "$f" | tr / '\\')"; done; }
window_id() {
  for _ in $(seq 1 300); do
    python3 "$here/xwindow.py" find "$title" && return 0
    sleep 0.2
  done
  return 1
}
ended_with() {  # WAY OUTPUT STATUS STATE REASON
  check "$1: qhost gui ends with status 0" [ "$3" -eq 0 ]
  check "$1: it says why it stops" grep -qF "qhost: stopping ($5)" "$2"
  check "$1: it says the state is saved" grep -qF "state saved to $4" "$2"
  check "$1: the state holds the dropped files in order" [ "$(saved_paths "$4")" = "$(expected_paths)" ]
}

echo "== the close box"
state=$work/close.state
timeout 300 "$src/scripts/qhost" gui --state "$state" --max-seconds 120 "${files[@]}" </dev/null >"$work/close.txt" 2>&1 &
qhost=$!
id=$(window_id)
if check "the window shows" [ -n "$id" ]; then
  python3 "$here/xwindow.py" hints "$id" >"$work/hints.txt"
  show "$work/hints.txt"
  check "the window is named after the plug-in" grep -qx "name: $title" "$work/hints.txt"
  check "it asks for a title bar" grep -qx 'title bar: yes' "$work/hints.txt"
  check "it asks for a close box" grep -qx 'close box: yes' "$work/hints.txt"
  check "it takes the close box's message" grep -qx 'WM_DELETE_WINDOW: yes' "$work/hints.txt"
  sleep 3  # the dropped files are probed into the playlist meanwhile
  python3 "$here/xwindow.py" close "$id"
fi
wait $qhost
status=$?
show "$work/close.txt"
ended_with "the close box" "$work/close.txt" $status "$state" "the window was closed"

echo "== Ctrl+C in the terminal"
state=$work/ctrl-c.state
timeout 300 python3 "$here/terminal.py" "$title" 3 "$src/scripts/qhost" gui --state "$state" --max-seconds 120 \
  "${files[@]}" </dev/null >"$work/ctrl-c.txt" 2>&1
status=$?
show "$work/ctrl-c.txt"
ended_with "Ctrl+C" "$work/ctrl-c.txt" $status "$state" "Ctrl+C"

echo "== the end of --max-seconds, with a picture of the window; then a run that restores the state"
state=$work/max.state
timeout 300 "$src/scripts/qhost" gui --state "$state" --max-seconds 4 --snap 3="$work/shot.png" "${files[@]}" \
  </dev/null >"$work/max.txt" 2>&1
status=$?
show "$work/max.txt"
ended_with "--max-seconds" "$work/max.txt" $status "$state" "--max-seconds"
check "the picture is of the window's client area" grep -q 'snapshot at 3.000 s: 542x323 -> ' "$work/max.txt"
# Below the two rows of the playlist: its background grey.
check "the picture shows the playlist" \
  bash -c "convert '$work/shot.png' -crop 1x1+100+150 txt: | grep -q '#828282'"
timeout 300 "$src/scripts/qhost" gui --state "$state" --max-seconds 2 </dev/null >"$work/again.txt" 2>&1
status=$?
show "$work/again.txt"
ended_with "a run without files" "$work/again.txt" $status "$state" "--max-seconds"

checks_end
