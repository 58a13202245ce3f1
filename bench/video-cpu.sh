#!/usr/bin/env bash
# bench/video-cpu.sh: what playing a video costs the host's process, printed
# (not a test; nothing passes or fails). Sets up and builds when needed, makes
# its own media in $BUILD_DIR/bench-media, and runs everything under Wine on a
# private X display.
# A 640x360 H.264 MP4 (25 frames/s, AAC tone) plays in real time through
# qhost render, once with the render window hidden (as the plug-in starts it)
# and once with it shown on top (--video). Each case is played twice, for
# SHORT and for LONG seconds of host time, and the CPU time (user + system)
# of the qhost process is read from the kernel's accounting of the finished
# child; the difference between the two runs over the difference in host
# time is the cost per second of playback, free of start-up and exit. For
# comparison, ffmpeg's own decode of the same video on Linux.
# Every case runs both ways of Wine's Direct3D: with its command thread
# ("csmt", Wine's default; a copy of qhost.exe under another name) and
# without it (the project's prefixes turn it off for qhost.exe); the shown runs save the window at 3 s each way, and
# the two pictures are compared.
# Usage: bench/video-cpu.sh   (honours BUILD_DIR like the other scripts;
#        VIDEO_CPU_SHORT and VIDEO_CPU_LONG set the two lengths in seconds,
#        VIDEO_CPU_RUNS how often each pair is played, the median is kept;
#        VIDEO_CPU_PLUGIN=DLL measures another build of the plug-in with
#        this qhost, e.g. an older one)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/common.sh"
bench_outer "$@"
bench_inner video-cpu
short=${VIDEO_CPU_SHORT:-6}
long=${VIDEO_CPU_LONG:-36}
runs=${VIDEO_CPU_RUNS:-3}

echo "cores: $(nproc)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "build: $BUILD_DIR ($(wine --version 2>/dev/null))"
plugin=()
if [ -n "${VIDEO_CPU_PLUGIN:-}" ]; then plugin=(--plugin "$(winepath -w "$VIDEO_CPU_PLUGIN")"); fi
echo "plug-in: ${VIDEO_CPU_PLUGIN:-$BUILD_DIR/bin/sonavire.dll}"
echo

clip=cpu-640x360-25fps-60s.mp4
mkdir -p "$media"
if [ ! -s "$media/$clip" ]; then
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=640x360:rate=25:duration=60" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
    -c:a aac -b:a 96k -shortest "$media/tmp.mp4"
  mv "$media/tmp.mp4" "$media/$clip"
  echo "media made in $media"
fi
echo "media: $clip (H.264 640x360 25 frames/s yuv420p + AAC 440 Hz tone, 60 s)"
echo

# cpu_seconds ARGS...: user + system seconds of one qhost run (its output to the log).
cpu_seconds() {
  local tf
  tf=$(mktemp)
  echo "+ qhost $*" >>"$log"
  /usr/bin/time -f "%U %S" -o "$tf" timeout $((long * 2 + 60)) wine "$qhost_exe" "$@" >>"$log" 2>&1 || true
  awk '{ printf "%.2f", $1 + $2 }' "$tf"
  rm -f "$tf"
}

median() { tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The command thread: off for qhost.exe (the prefix's setting, for that
# executable's name alone), on for a copy of it under another name, so that
# the prefix, which other runs may use meanwhile, is not changed.
with_csmt=$BUILD_DIR/bin/bench-qhost-csmt-$$.exe
cp "$qhost_exe" "$with_csmt"
trap 'rm -f "$with_csmt"' EXIT
echo "Direct3D's command thread: qhost.exe \"csmt\"=$(wine reg query 'HKCU\Software\Wine\AppDefaults\qhost.exe\Direct3D' \
  /v csmt </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^ *csmt *REG_DWORD *//p'), $(basename "$with_csmt") Wine's default"

declare -A per_second range
plain_exe=$qhost_exe
for csmt in on off; do
  if [ $csmt = on ]; then qhost_exe=$with_csmt; else qhost_exe=$plain_exe; fi
  for mode in hidden shown; do
    extra=()
    [ "$mode" = shown ] && extra=(--video)
    rates=()
    for ((i = 1; i <= runs; i++)); do
      snap=()
      [ "$mode" = shown ] && [ $i = 1 ] && snap=(--snap "3=$BUILD_DIR/bench-video-cpu-csmt-$csmt.png")
      a=$(cpu_seconds render "${plugin[@]}" "${extra[@]}" "${snap[@]}" --max-seconds "$short" "$media/$clip")
      b=$(cpu_seconds render "${plugin[@]}" "${extra[@]}" --max-seconds "$long" "$media/$clip")
      r=$(calc "($b - $a) / ($long - $short)")
      rates+=("$r")
      echo "  csmt $csmt, $mode, run $i: ${a} s of CPU for $short s of playback, ${b} s for $long s: $(calc "int($r * 1000 + 0.5) / 1000") cores"
    done
    per_second[$csmt-$mode]=$(echo "${rates[*]}" | median)
    range[$csmt-$mode]=$(printf '%s\n' "${rates[@]}" | sort -g | sed -n '1p;$p' | xargs printf '%.3f-' | sed 's/-$//')
  done
done
# The window at 3 s with and without the command thread: the same frame of
# the clip, so nearly the same picture (PSNR in dB; "inf" when identical).
pictures=$BUILD_DIR/bench-video-cpu-csmt
if [ -s "$pictures-on.png" ] && [ -s "$pictures-off.png" ]; then
  psnr=$(compare -metric PSNR "$pictures-on.png" "$pictures-off.png" null: 2>&1 || true)
  mean_off=$(convert "$pictures-off.png" -colorspace gray -format '%[fx:int(mean*255)]' info: 2>/dev/null || echo '?')
  echo "  the window at 3 s, command thread on against off: PSNR $psnr dB; mean grey level without it $mean_off of 255"
else
  psnr='no picture'
  echo "  the window at 3 s was not saved both ways"
fi

ff=$( { /usr/bin/time -f "%U %S" ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -an -i "$media/$clip" \
  -f null - ; } 2>&1 | tail -1 | awk '{ printf "%.2f", $1 + $2 }')
ff_rate=$(calc "$ff / 60")
echo "  ffmpeg (one thread) decodes the 60 s of video in $ff s of CPU"

echo
echo "== Summary (cores $(nproc); $clip played in real time, CPU = user + system of the qhost process)"
printf '%-30s | %-30s | %s\n' "case" "CPU per second, csmt on" "csmt off (the prefixes' setting)"
printf '%s\n' "-------------------------------+--------------------------------+---------------------------------"
for mode in hidden shown; do
  label="render window $mode"
  [ $mode = shown ] && label+=" (--video)"
  printf '%-30s | %-30s | %s\n' "$label" "$(printf '%.3f cores (%s)' "${per_second[on-$mode]}" "${range[on-$mode]}")" \
    "$(printf '%.3f cores (%s)' "${per_second[off-$mode]}" "${range[off-$mode]}")"
done
printf '%-30s | %.4f cores\n' "ffmpeg decode, for comparison" "$ff_rate"
echo "the render window at 3 s, csmt on against off: PSNR $psnr dB"
echo "each figure: the median of $runs pairs of runs, (CPU of a $long s run - CPU of a $short s run) / $((long - short)) s"
echo "benchmark took $(calc "int($(elapsed "$bench_start"))") s; qhost's output is in $log"
