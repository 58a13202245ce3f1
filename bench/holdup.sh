#!/usr/bin/env bash
# bench/holdup.sh: how long the host's processing thread waits for one block
# while the plug-in changes files, seeks and starts (not a test; nothing
# passes or fails). Measured as the host feels it, from asking for the host
# lock to Process returning (qhost render --timings, "longest hold-up").
# Also the first sound after Start and after a seek, the silence at the
# joins between files, and the wall time of the README's main command; and
# at the joins of lossy pieces of one recording, the frames of silence or
# padding (or of sound missing) between one piece's end and the next's start.
#  - 100 changes of file between sound files (WAV, FLAC, MP3, OGG);
#  - 100 changes between 640x360 H.264 clips with sound;
#  - 20 changes between full-HD H.264 clips with sound;
#  - 20 seeks in one file.
# Usage: bench/holdup.sh   (honours BUILD_DIR; HOLDUP_PLUGIN=DLL measures
#        another build of the plug-in with this qhost, e.g. an older one)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/common.sh"
bench_outer "$@"
bench_inner holdup

plugin=()
if [ -n "${HOLDUP_PLUGIN:-}" ]; then plugin=(--plugin "$(winepath -w "$HOLDUP_PLUGIN")"); fi
echo "cores: $(nproc); load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "plug-in: ${HOLDUP_PLUGIN:-$BUILD_DIR/bin/sonavire.dll}"

mkdir -p "$media"
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
tone() { echo "sine=frequency=$1:sample_rate=44100:duration=$2"; }
[ -s "$media/hold-a.wav" ] || "${ff[@]}" -f lavfi -i "$(tone 440 1)" -ac 2 "$media/hold-a.wav"
[ -s "$media/hold-b.flac" ] || "${ff[@]}" -f lavfi -i "$(tone 550 1)" -ac 2 "$media/hold-b.flac"
[ -s "$media/hold-c.mp3" ] || "${ff[@]}" -f lavfi -i "$(tone 660 1)" -ac 2 -c:a libmp3lame "$media/hold-c.mp3"
[ -s "$media/hold-d.ogg" ] || "${ff[@]}" -f lavfi -i "$(tone 770 1)" -ac 2 -c:a libvorbis "$media/hold-d.ogg"
clip() { # WxH NAME SECONDS
  [ -s "$media/$2" ] || "${ff[@]}" -f lavfi -i "testsrc2=size=$1:rate=25:duration=$3" -f lavfi -i "$(tone 440 "$3")" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$media/$2"
}
clip 640x360 hold-360p.mp4 1
clip 1920x1080 hold-1080p.mp4 1
[ -s "$media/hold-long.wav" ] || "${ff[@]}" -f lavfi -i "$(tone 440 60)" -ac 2 "$media/hold-long.wav"

win() { winepath -w "$1"; }
repeat() { # COUNT FILE...: the files over and over, COUNT in all
  local count=$1 i=0
  shift
  local files=("$@")
  while [ $i -lt "$count" ]; do
    win "${files[$((i % ${#files[@]}))]}"
    i=$((i + 1))
  done
}

# One render: its hold-up line, the first sound, the silence between files, the pace.
measure() { # TITLE ARGS...
  local title=$1
  shift
  echo
  echo "== $title"
  qhost 1800 render --timings --out "$(win "$media/holdup-out.wav")" "${plugin[@]}" "$@" |
    grep -E 'longest hold-up|first sound|between files|of wall time|seek at' || true
}

mapfile -t sound < <(repeat 101 "$media/hold-a.wav" "$media/hold-b.flac" "$media/hold-c.mp3" "$media/hold-d.ogg")
measure "100 changes of file, sound files" "${sound[@]}"
mapfile -t sd < <(repeat 101 "$media/hold-360p.mp4")
measure "100 changes of file, 640x360 H.264 with sound" "${sd[@]}"
mapfile -t hd < <(repeat 21 "$media/hold-1080p.mp4")
measure "20 changes of file, 1920x1080 H.264 with sound" "${hd[@]}"
# The address space of the host's process while video clips play one after
# another, each next one's sound in the standby where it fits (a 32-bit
# process ends at 4 GiB): the largest VmPeak of the Unix process that runs
# qhost.exe.
peak() { # TITLE FILES...
  local title=$1
  shift
  echo
  echo "== VmPeak while $title play one after another"
  # The output file names this run's process, not another run's of the same kind.
  qhost 1800 render --out "$(win "$media/holdup-peak-$$.wav")" "${plugin[@]}" "$@" >/dev/null &
  local render=$! peak=0 pid kb
  while kill -0 "$render" 2>/dev/null; do
    for pid in $(pgrep -f "holdup-peak-$$" 2>/dev/null); do
      kb=$(sed -n 's/^VmPeak:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$pid/status" 2>/dev/null || true)
      [ -n "$kb" ] && [ "$kb" -gt "$peak" ] && peak=$kb
    done
    sleep 0.2
  done
  wait "$render" || true
  rm -f "$media/holdup-peak-$$.wav"
  echo "VmPeak: $((peak / 1024)) MiB"
}
peak "20 full-HD clips" "${hd[@]}"
peak "100 640x360 clips" "${sd[@]}"
seeks=()
for i in $(seq 1 20); do seeks+=(--seek-at "$((i * 2)).5=$(((i * 7919) % 55000))"); done
measure "20 seeks in a 60 s WAV" --speed 4 --max-seconds 45 "${seeks[@]}" "$(win "$media/hold-long.wav")"
echo
echo "== the README's main command (the demo media into a WAV)"
start=$(date +%s.%N)
qhost 600 render --out "$(win "$media/holdup-demo.wav")" "${plugin[@]}" \
  $(for f in "$here"/media/demo/*; do win "$f"; done) | grep -E 'first sound|between files|of wall time' || true
echo "wall time of the command: $(elapsed "$start") s"
echo
echo "== lossy joins: a recording cut into three MP3 and three M4A pieces, into a WAV"
[ -s "$media/joins/join-3.m4a.wav" ] || { mkdir -p "$media/joins" && bash "$here/tests/media/gen-joins.sh" "$media/joins"; }
for ext in mp3 m4a; do
  qhost 600 render --out "$(win "$media/joins-$ext.wav")" "${plugin[@]}" \
    $(for i in 1 2 3; do win "$media/joins/join-$i.$ext"; done) >/dev/null
  python3 "$here/bench/join-offsets.py" "$media/joins-$ext.wav" "$media/joins" "$ext"
done
echo
echo "total $(elapsed "$bench_start") s"
