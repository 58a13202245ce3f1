#!/usr/bin/env bash
# A full-HD H.264 MP4 played through scripts/qhost as a user starts it, from
# a shell with the usual 8 MiB stack limit: on a machine of many cores the
# decoders' threads must leave the 32-bit process room for the pictures
# (scripts/env.sh). The render must end normally, its sound must be the
# clip's 440 Hz tone for the clip's 2 s, and the render window must show the
# clip's first picture at 0.5 s and its second, turned one at 1.5 s.
#
# full_hd_test.sh SOURCE_DIR MEDIA_DIR
set -uo pipefail
src=$1 media=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/full-hd.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"

# The limit a login shell has, whatever the caller (scripts/test) set (as
# near as the hard limit allows).
ulimit -S -s 8192 2>/dev/null || ulimit -S -s "$(ulimit -H -s)"
clip=$media/quads-1920x1080-h264.mp4
(cd "$work" && timeout 300 "$src/scripts/qhost" render --snap 0.5=first.png --snap 1.5=second.png \
  --out out.wav "$clip") </dev/null >"$work/render.txt" 2>&1
status=$?
show "$work/render.txt"
check "qhost render ends normally" [ $status -eq 0 ]
check "the file played" grep -q '^qhost: .* 1 files' "$work/render.txt"

# The sound: the sounding stretch of the left channel, its length and its
# frequency from the zero crossings.
check "the sound is the clip's tone for its length" python3 - "$work/out.wav" <<'EOF'
import struct, sys, wave
w = wave.open(sys.argv[1])
rate, n = w.getframerate(), w.getnframes()
data = struct.unpack('<%dh' % (n * w.getnchannels()), w.readframes(n))
left = data[::w.getnchannels()]
loud = [i for i, v in enumerate(left) if abs(v) > 1000]
if not loud:
    sys.exit('    no sound at all')
first, last = loud[0], loud[-1]
seconds = (last - first) / rate
crossings = sum(1 for a, b in zip(left[first:last], left[first + 1:last + 1]) if a < 0 <= b)
hz = crossings / seconds if seconds > 0 else 0
print('    sound for %.3f s at %.1f Hz' % (seconds, hz))
sys.exit(0 if 1.9 <= seconds <= 2.1 and abs(hz - 440) <= 5 else 1)
EOF

# The pictures: the colour at the middle of each quadrant of the picture's
# box (the window is letterboxed around it), against the clip's layout.
picture() {  # FILE.png TOP-LEFT TOP-RIGHT BOTTOM-LEFT BOTTOM-RIGHT (hex RGB)
  local size
  size=$(ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 "$1") || return 1
  ffmpeg -nostdin -hide_banner -loglevel error -i "$1" -f rawvideo -pix_fmt rgb24 - |
    python3 -c '
import sys
w, h = map(int, sys.argv[1].split(","))
want = [int(c, 16) for c in sys.argv[2:]]
px = sys.stdin.buffer.read()
at = lambda x, y: tuple(px[3 * (y * w + x):3 * (y * w + x) + 3])
rows = [y for y in range(h) if max(at(w // 2, y)) > 24]
cols = [x for x in range(w) if max(at(x, h // 2)) > 24]
if not rows or not cols:
    sys.exit("    the window shows no picture")
top, bottom, left, right = rows[0], rows[-1] + 1, cols[0], cols[-1] + 1
print("    picture at (%d,%d) %dx%d" % (left, top, right - left, bottom - top))
ok = abs((right - left) * 9 - (bottom - top) * 16) <= 16 * 4
for i, c in enumerate(want):
    x = left + (right - left) * (1 + 2 * (i % 2)) // 4
    y = top + (bottom - top) * (1 + 2 * (i // 2)) // 4
    got = at(x, y)
    exp = (c >> 16, (c >> 8) & 255, c & 255)
    good = all(abs(g - e) <= 40 for g, e in zip(got, exp))
    print("    quadrant %d: %02X%02X%02X (expected %06X)%s" % (i, *got, c, "" if good else " WRONG"))
    ok = ok and good
sys.exit(0 if ok else 1)
' "$size" "${@:2}"
}
check "the first picture is shown at 0.5 s" picture "$work/first.png" C04040 40C040 4040C0 808080
check "the second picture is shown at 1.5 s" picture "$work/second.png" 808080 4040C0 40C040 C04040

checks_end
