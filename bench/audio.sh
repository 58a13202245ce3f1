#!/usr/bin/env bash
# bench/audio.sh: the audio engine's figures, printed (not a test; nothing
# passes or fails). Sets up and builds when needed, makes its own media in
# $BUILD_DIR/bench-media, and runs everything under Wine on a private X display:
#  - the fastest host speed (qhost render --speed X) at which the plug-in still
#    delivers every block with sound until the file's end;
#  - the same file through an unpaced chain like the plug-in's (qhost decode),
#    and through ffmpeg on Linux, as multiples of real time;
#  - the speed of qhost render --out at its default pace, as fast as the
#    plug-in delivers, per file, and the wall time of the README's main
#    command (the demo media into a WAV);
#  - Process's cost per block (median, 99th percentile) at 44.1 kHz/512 and
#    48 kHz/64, and the audio queue's peak level against its 0.75 s target;
#  - blocks from Start, and from a seek, to the first block with sound.
# Usage: bench/audio.sh   (honours BUILD_DIR like the other scripts)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/common.sh"
bench_outer "$@"
bench_inner audio
rate=44100
block=512


echo "cores: $(nproc)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "build: $BUILD_DIR ($(wine --version 2>/dev/null))"
echo

# --- Media ------------------------------------------------------------------
# Music-like sound: an arpeggio with a decaying envelope over a bass and a
# slowly wobbling high tone; no 512-frame stretch of it is all zeros, so a
# silent block is always one the plug-in had no data for.
make_media() {
  mkdir -p "$media"
  local ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
  local expr='0.3*sin(2*PI*t*(220*pow(2,floor(mod(t*4,8))/12*3.5)))*exp(-mod(t,0.25)*6)+0.2*sin(2*PI*110*t)+0.05*sin(2*PI*t*(880+3*sin(2*PI*0.5*t)))'
  local made=0
  if [ ! -s "$media/music.wav" ]; then
    "${ff[@]}" -f lavfi -i "aevalsrc=exprs='$expr|0.8*$expr':s=44100:d=300" -c:a pcm_s16le "$media/tmp.wav"
    mv "$media/tmp.wav" "$media/music.wav"
    made=1
  fi
  if [ ! -s "$media/music.mp3" ]; then
    "${ff[@]}" -i "$media/music.wav" -c:a libmp3lame -b:a 192k "$media/tmp.mp3" && mv "$media/tmp.mp3" "$media/music.mp3"
    made=1
  fi
  if [ ! -s "$media/music.flac" ]; then
    "${ff[@]}" -i "$media/music.wav" -c:a flac "$media/tmp.flac" && mv "$media/tmp.flac" "$media/music.flac"
    made=1
  fi
  if [ ! -s "$media/music.mp4" ]; then
    "${ff[@]}" -f lavfi -i "testsrc2=size=320x240:rate=25:duration=120" -t 120 -i "$media/music.wav" \
      -map 0:v -map 1:a -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 160k -shortest "$media/tmp.mp4" &&
      mv "$media/tmp.mp4" "$media/music.mp4"
    made=1
  fi
  [ $made = 0 ] || echo "media made in $media"
}
t=$(date +%s.%N)
make_media
echo "media: music.mp3 (5 min, 192 kb/s), music.wav (5 min, 16-bit), music.flac (5 min), music.mp4 (2 min, H.264 320x240 + AAC)"
echo

files=(music.mp3 music.wav music.flac music.mp4)
declare -A duration unpaced ffx maxspeed decode_chain

audio_duration() {
  ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 "$1" | head -1
}

# --- Unpaced chain and ffmpeg -------------------------------------------------
echo "== Unpaced decoding (best of 2 runs each)"
for f in "${files[@]}"; do
  path=$media/$f
  duration[$f]=$(audio_duration "$path")
  best=0
  for _ in 1 2; do
    out=$(qhost 300 decode "$path" || true)
    x=$(sed -n 's/.*(\([0-9.]*\) x real time).*/\1/p' <<<"$out")
    [ -n "$x" ] || { echo "  $f: qhost decode failed (see $log)"; continue; }
    decode_chain[$f]=$(sed -n 's/^decode: chain //p' <<<"$out")
    best=$(calc "$x > $best ? $x : $best")
  done
  unpaced[$f]=$best
  bestf=0
  for _ in 1 2; do
    t0=$(date +%s.%N)
    ffmpeg -nostdin -hide_banner -loglevel error -i "$path" -vn -f null - </dev/null
    w=$(elapsed "$t0")
    x=$(calc "${duration[$f]} / $w")
    bestf=$(calc "$x > $bestf ? $x : $bestf")
  done
  ffx[$f]=$bestf
  printf '  %-11s %7.2f s of sound: qhost decode %6.1f x real time (%s); ffmpeg -f null %7.1f x\n' \
    "$f" "${duration[$f]}" "${unpaced[$f]}" "${decode_chain[$f]:-?}" "${ffx[$f]}"
done
echo

# --- As fast as the plug-in delivers -------------------------------------
# qhost render --out's default pace: blocks as fast as the plug-in's queue
# holds sound, waiting where decoding has not caught up. The speed includes
# the file's start (prebuffer at real time, about 0.3 s of wall time).
echo "== render --out at its default pace, as fast as the plug-in delivers (best of 2 runs each)"
declare -A delivered
for f in "${files[@]}"; do
  best=0 line=""
  for _ in 1 2; do
    out=$(qhost 300 render --out "$media/delivered.wav" "$media/$f" || true)
    x=$(sed -n 's/.* of wall time (\([0-9.]*\)x real time).*/\1/p' <<<"$out")
    [ -n "$x" ] || { echo "  $f: no pace line (see $log)"; continue; }
    if [ "$(calc "$x > $best")" = 1 ]; then
      best=$x
      line="$(sed -n 's/^qhost: \([0-9.]* s of host time in .*\)/\1/p' <<<"$out"); $(sed -n 's/^qhost: \(underrun blocks [0-9]*\);.*/\1/p' <<<"$out")"
    fi
  done
  delivered[$f]=$best
  printf '  %-11s %6.1f x real time = %.2f of the unpaced chain: %s\n' "$f" "$best" \
    "$(calc "${unpaced[$f]} > 0 ? $best / ${unpaced[$f]} : 0")" "$line"
done
rm -f "$media/delivered.wav"
# The README's main command: the demo media into a WAV, the whole process.
demo=("$SONAVIRE_ROOT"/media/demo/*)
t0=$(date +%s.%N)
out=$(qhost 300 render --out "$media/demo.wav" "${demo[@]}" || true)
demo_wall=$(elapsed "$t0")
printf '  README main command (%d demo files): %.2f s of wall time for qhost.exe; %s\n' "${#demo[@]}" "$demo_wall" \
  "$(sed -n 's/^qhost: \([0-9.]* s of host time in .*\)/\1/p' <<<"$out")"
sed -n 's/^qhost: \(underrun blocks .*\)/    \1/p; s/^qhost: \(between files .*\)/    \1/p' <<<"$out"
rm -f "$media/demo.wav"
echo

# --- Fastest speed without underruns --------------------------------------
# One render of FILE at SPEED (host seconds bounded to the file's length,
# plus the wait for a video file's picture, about 0.7 s of wall time):
# sets run_u (underrun blocks) and run_whole (1 when the sound lasted from its
# first block to the file's end, within a few blocks of the decoders' own
# delay and padding).
render_once() {
  local f=$1 speed=$2 d=${duration[$1]}
  local out u first last fileBlocks
  out=$(qhost "$(calc "int($d / $speed * 2 + 60)")" render --speed "$speed" --max-seconds "$(calc "$d + 3 + $speed")" \
    "$media/$f" || true)
  read -r u first last < <(sed -n \
    's/.*underrun blocks \([0-9]*\); first sound at block \([0-9]*\).*last at block \([0-9]*\).*/\1 \2 \3/p' \
    <<<"$out") || true
  if [ -z "${u:-}" ]; then
    run_u=-1 run_whole=0
    echo "    speed $speed: no sound"
    return
  fi
  fileBlocks=$(calc "int($d * $rate / $block)")
  run_u=$u
  run_whole=$([ $((last - first + 1)) -ge $((fileBlocks - 10)) ] && echo 1 || echo 0)
  printf '    speed %-4s underrun blocks %-6s sound in blocks %s..%s (the file ends at %s)\n' \
    "$speed" "$u" "$first" "$last" "$((first + fileBlocks - 1))"
}

# render_ok FILE SPEED: every block from the first with sound to the file's
# end had sound, apart from the file's own holes (baseline underruns). A near
# miss (the sound lasted, a few underruns) is run once more, since other load
# on the machine can cost a run some blocks.
render_ok() {
  render_once "$1" "$2"
  [ "$run_whole" = 1 ] || return 1
  [ "$run_u" -le "$baseline" ] && return 0
  render_once "$1" "$2"
  [ "$run_whole" = 1 ] && [ "$run_u" -le "$baseline" ]
}

echo "== Fastest host speed with every block sounding ($rate Hz, $block-frame blocks)"
declare -A holes
for f in "${files[@]}"; do
  echo "  $f:"
  lo=0 hi=0 baseline=0
  passed16=0
  if render_ok "$f" 16; then
    passed16=1
  elif [ "$run_whole" = 1 ]; then
    # Underruns at 16x: if a slow run has the same ones, they are holes in
    # the decoded stream itself, not pacing, and count as the baseline.
    u16=$run_u
    render_once "$f" 4
    if [ "$run_whole" = 1 ] && [ "$run_u" = "$u16" ]; then
      baseline=$u16 passed16=1
      echo "    $u16 silent blocks at 4x and at 16x alike: holes in the decoded stream, not counted"
    fi
  fi
  holes[$f]=$baseline
  if [ $passed16 = 1 ]; then
    lo=16
    s=32
    while [ $s -le 512 ]; do
      if render_ok "$f" $s; then lo=$s; s=$((s * 2)); else hi=$s; break; fi
    done
  else
    hi=16
    s=8
    while [ $s -ge 2 ]; do
      if render_ok "$f" $s; then lo=$s; break; fi
      hi=$s
      s=$((s / 2))
    done
  fi
  # Bisect between the fastest speed that passed and the slowest that failed.
  steps=0
  while [ "$hi" -gt 0 ] && [ "$lo" -gt 0 ] && [ $((hi - lo)) -gt $((lo / 8)) ] && [ $steps -lt 3 ]; do
    mid=$(((lo + hi) / 2))
    if render_ok "$f" $mid; then lo=$mid; else hi=$mid; fi
    steps=$((steps + 1))
  done
  maxspeed[$f]=$lo
  if [ "$lo" = 0 ]; then
    echo "  $f: underruns even at speed 2"
  else
    printf '  %s: fastest %sx (%s blocks/s)%s\n' "$f" "$lo" "$(calc "int($lo * $rate / $block)")" \
      "$([ "$hi" -gt 0 ] && echo ", underruns at ${hi}x" || echo ", the highest tried")"
  fi
done
echo

# --- Process's cost per block and the audio queue's levels ----------------
echo "== Process per block and the audio queue's levels (music.mp3, speed 2, 60 s of host time)"
declare -A cost level
for cfg in "44100 512" "48000 64"; do
  read -r r b <<<"$cfg"
  out=$(qhost 120 render --rate "$r" --block "$b" --speed 2 --max-seconds 60 --timings "$media/music.mp3" || true)
  cost[$cfg]=$(sed -n 's/^qhost: Process per block: //p' <<<"$out")
  level[$cfg]=$(sed -n 's/^qhost: audio queue level: //p' <<<"$out")
  first=$(sed -n 's/.*first sound at block \([0-9]*\) (\([0-9.]*\) s host time).*/\1 blocks (\2 s)/p' <<<"$out")
  echo "  $r Hz / $b frames: Process ${cost[$cfg]:-?}"
  echo "  $r Hz / $b frames: queue level ${level[$cfg]:-?} (target 0.750 s = $((r * 3)) bytes); first sound after ${first:-?}"
done
echo

# --- Start and seek latency -----------------------------------------------
# Speed 4 leaves 3.75 s of wall time between seeks: enough for a container
# whose splitter decodes from the file's start again after each seek.
echo "== From Start and from a seek to the first block with sound (speed 4; seeks at 10, 25 and 40 s of host time to 90, 30 and 60 s)"
declare -A startlat seeklat
for f in "${files[@]}"; do
  out=$(qhost 120 render --speed 4 --max-seconds 55 --seek-at 10=90000 --seek-at 25=30000 --seek-at 40=60000 \
    "$media/$f" || true)
  startlat[$f]=$(sed -n 's/.*first sound at block \([0-9]*\) (\([0-9.]*\) s host time).*/\1 (\2 s)/p' <<<"$out")
  seeklat[$f]=$(sed -n 's/.*sound after \([0-9]*\) blocks (\([0-9.]*\) s host time).*/\1/p' <<<"$out" | paste -sd/ -)
  seeksec=$(sed -n 's/.*sound after \([0-9]*\) blocks (\([0-9.]*\) s host time).*/\2/p' <<<"$out" | paste -sd/ -)
  u=$(sed -n 's/.*underrun blocks \([0-9]*\);.*/\1/p' <<<"$out")
  echo "  $f: start ${startlat[$f]:-?} blocks; seeks ${seeklat[$f]:-?} blocks (${seeksec:-?} s of host time);" \
    "other underrun blocks ${u:-?}"
done
echo

# --- Table ----------------------------------------------------------------
echo "== Summary (cores $(nproc); $rate Hz, $block-frame blocks unless said)"
printf '%-11s | %11s | %10s | %15s | %15s | %-11s | %14s | %14s | %-14s\n' file "unpaced (x)" "ffmpeg (x)" \
  "plug-in max (x)" "plug-in/unpaced" goal "delivered (x)" "start (blocks)" "seeks (blocks)"
printf '%s\n' "------------+-------------+------------+-----------------+-----------------+-------------+----------------+----------------+---------------"
for f in "${files[@]}"; do
  ratio=$(calc "${unpaced[$f]} > 0 ? ${maxspeed[$f]} / ${unpaced[$f]} : 0")
  goal=$(calc "$ratio >= 0.5 ? \"goal met\" : \"goal missed\"")
  mark=${maxspeed[$f]}
  [ "${holes[$f]:-0}" = 0 ] || mark="$mark*"
  printf '%-11s | %11.1f | %10.1f | %15s | %15.2f | %-11s | %14.1f | %14s | %-14s\n' "$f" "${unpaced[$f]}" "${ffx[$f]}" \
    "$mark" "$ratio" "$goal" "${delivered[$f]:-0}" "${startlat[$f]%% *}" "${seeklat[$f]:-?}"
done
printf 'README main command: %.2f s of wall time\n' "$demo_wall"
for f in "${files[@]}"; do
  [ "${holes[$f]:-0}" = 0 ] || echo "* $f: ${holes[$f]} silent blocks at every speed (a hole in the decoded stream) not counted"
done
echo
for cfg in "44100 512" "48000 64"; do
  read -r r b <<<"$cfg"
  printf 'Process at %5s Hz / %3s: %s\n' "$r" "$b" "${cost[$cfg]:-?}"
  printf 'queue at   %5s Hz / %3s: %s\n' "$r" "$b" "${level[$cfg]:-?}"
done
echo "benchmark took $(calc "int($(elapsed "$bench_start"))") s; qhost's output is in $log"
