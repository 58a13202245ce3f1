#!/usr/bin/env bash
# bench/video.sh: the picture's figures, printed (not a test; nothing passes
# or fails). Sets up and builds when needed, makes its own media in
# $BUILD_DIR/bench-media, and runs everything under Wine on a private X display.
# Each clip is 2 minutes of 320x240 H.264 whose every picture shows its own
# frame number as black and white blocks (the layout qhost/frame_code.h
# reads), with a tone, at 23.976, 25, 29.97, 50 and 60 frames
# per second. Per clip, two
# real-time renders with the render window on screen whose picture qhost
# samples (qhost render --snap-every): each sample reads the frame number off
# the screen and the audio position (value 124) around the capture.
#  - The whole clip, sampled every 100 ms: the presentation error, frame
#    time - audio position, from the first picture on (the first picture
#    follows the first resynchronisation): mean, mean and maximum of its
#    size, the maximum after the first second, the share within one period;
#    and from the plug-in's performance record of the playback (value
#    -4096): the render step's and the blit's cost per presentation tick, and
#    the frame queue's levels (seconds of decoded frames) against 0.75 s.
#  - The first 14 s, sampled every 20 ms: the frames shown against those
#    expected at the presentation rate, min(25, the clip's rate after halving
#    at capture), counted as distinct frame numbers seen in 10 s. Sampling
#    this densely costs the presentation (captures compete with its blits
#    for the X server), so it is kept out of the long run's figures.
# Usage: bench/video.sh   (honours BUILD_DIR like the other scripts)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/common.sh"
bench_outer "$@"
bench_inner video
seconds=${VIDEO_BENCH_SECONDS:-120}  # each clip's length (shorter only for trying the script out)
every=0.1        # seconds of host time between samples over the whole clip
dense=0.02       # the same for counting frames..
dense_run=14     # ..in a render of this many seconds of host time..
window_from=3    # ..within this window of the audio position, in seconds
window_to=13


echo "cores: $(nproc)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "build: $BUILD_DIR ($(wine --version 2>/dev/null))"
echo

# --- Media ------------------------------------------------------------------
# The frame number's low 8 bits as blocks 40 pixels wide in rows 40-119 and
# inverted in rows 120-199, grey above and below (as the tests' clips);
# H.264 without B-frames, so that pictures leave the decoder in order.
names=("tc-23.976fps-${seconds}s.mp4" "tc-25fps-${seconds}s.mp4" "tc-29.97fps-${seconds}s.mp4" "tc-50fps-${seconds}s.mp4"
  "tc-60fps-${seconds}s.mp4")
declare -A fps=([${names[0]}]=23.97602398 [${names[1]}]=25 [${names[2]}]=29.97002997 [${names[3]}]=50 [${names[4]}]=60)
declare -A lavfi_rate=([${names[0]}]=24000/1001 [${names[1]}]=25 [${names[2]}]=30000/1001 [${names[3]}]=50
  [${names[4]}]=60)
make_media() {
  mkdir -p "$media"
  local ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
  local bit='mod(floor(N/pow(2,7-floor(X/40))),2)'
  local made=0 f
  for f in "${names[@]}"; do
    [ -s "$media/$f" ] && continue
    "${ff[@]}" -f lavfi \
      -i "color=c=gray:s=320x240:r=${lavfi_rate[$f]}:d=$seconds,format=yuv420p,geq=lum='if(between(Y,40,119),if($bit,235,16),if(between(Y,120,199),if($bit,16,235),128))':cb=128:cr=128" \
      -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" \
      -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -b:a 96k -shortest "$media/tmp.mp4"
    mv "$media/tmp.mp4" "$media/$f"
    made=1
  done
  [ $made = 0 ] || echo "media made in $media"
}
make_media
echo "media: ${names[*]} ($seconds s each, H.264 320x240 yuv420p without B-frames + AAC 440 Hz tone)"
echo

# The presentation's tick rate for a clip: halved at capture from 46 frames
# per second, and at most 25.
presentation_rate() { calc "$1 >= 46 ? ($1 / 2 < 25 ? $1 / 2 : 25) : ($1 < 25 ? $1 : 25)"; }

declare -A r_samples r_mean r_meanabs r_max r_settled r_within r_window r_jumps r_render r_blit r_level r_first
declare -A r_capture
# The error statistics of a samples file, given the period and the time each
# frame covers (1/rate, or 2/rate for clips halved at capture): "n mean
# meanabs max settled within first". The error is the frame's start time
# minus the audio position; a frame is in step within one period when the
# audio position lies within one period of the time the frame covers
# [start, start + cover), so its offset is how far outside that it lies.
# Even a perfect presentation, which shows at each tick the frame covering
# the audio position then, is sampled up to a period after the tick: its
# offset stays below one period, its error between -(cover + period) and 0.
# settled: the largest offset from a second after the first picture on;
# within: the share of samples whose offset is at most one period.
error_stats() {
  awk -v period="$2" -v cover="$3" '
    /, frame / {
      split($9, ab, "-"); a = (ab[1] + ab[2]) / 2000
      e = $18 + 0; ae = e < 0 ? -e : e
      off = e > 0 ? e : (e < -cover ? -e - cover : 0)
      if (!started) { started = 1; first = $5; settle = a + 1 }
      n++; sum += e; sumabs += ae; if (ae > max) max = ae
      if (a >= settle && off > settled) settled = off
      if (off <= period + 1e-9) within++
    }
    END {
      if (n == 0) { print "0 - - - - - -"; exit }
      printf "%d %.4f %.4f %.4f %.4f %.1f %s\n", n, sum / n, sumabs / n, max, settled, 100 * within / n, first
    }' "$1"
}
# Distinct frames in the window, and steps between consecutive distinct
# frames longer than the presentation's stride (frames the screen never
# showed, or that the sampling missed): "frames jumps".
frame_stats() {
  awk -v stride="$2" -v wf="$window_from" -v wt="$window_to" '
    /, frame / {
      split($9, ab, "-"); a = (ab[1] + ab[2]) / 2000
      frame = $14
      if (a < wf || a >= wt || (frame in seen)) next
      seen[frame] = 1; w++
      if (last != "" && frame - last > stride + 0.5) jumps++
      last = frame
    }
    BEGIN { last = "" }
    END { printf "%d %d\n", w, jumps }' "$1"
}

for f in "${names[@]}"; do
  rate=${fps[$f]}
  shown=$(presentation_rate "$rate")
  period=$(calc "1 / $shown")
  # Frames apart on the screen at the presentation rate, rounded up.
  stride=$(calc "int($rate / $shown + 0.999)")
  cover=$(calc "($rate >= 46 ? 2 : 1) / $rate")
  echo "== $f ($rate frames/s, shown at $shown ticks/s, period $(calc "int($period * 1000 + 0.5)") ms)"
  # Stop a second before the clip's end: its last frames and the queue
  # running dry at the end are not steady playback.
  samples=$BUILD_DIR/bench-video-$f.samples
  out=$(qhost $((seconds * 2 + 60)) render --timings --snap-every "$every" --code-fps "$rate" \
    --max-seconds $((seconds - 1)) "$media/$f" || true)
  printf '%s\n' "$out" >>"$log"
  grep '^qhost: sample at host' <<<"$out" >"$samples" || true
  printf '%s\n' "$out" | grep -v '^qhost: sample at host' | sed 's/^/  /'
  read -r n mean meanabs max settled within first <<<"$(error_stats "$samples" "$period" "$cover")"
  total=$(wc -l <"$samples")
  r_samples[$f]="$n/$total" r_mean[$f]=$mean r_meanabs[$f]=$meanabs r_max[$f]=$max r_settled[$f]=$settled
  r_within[$f]=$within r_first[$f]=$first
  r_render[$f]=$(sed -n 's/.*render step \([0-9.]*\) us, blit \([0-9.]*\) us per tick.*/\1/p' <<<"$out")
  r_blit[$f]=$(sed -n 's/.*render step \([0-9.]*\) us, blit \([0-9.]*\) us per tick.*/\2/p' <<<"$out")
  r_level[$f]=$(sed -n 's/^qhost: video queue level: max \([0-9.]*\) s, min \([0-9.]*\) s, smoothed \([0-9.]*\) s/\1\/\2\/\3/p' \
    <<<"$out")
  r_capture[$f]=$(sed -n 's/.*capture and read \([0-9.]*\) ms mean.*/\1/p' <<<"$out")
  echo "  $n of $total samples with a readable frame (the first at ${first} s of host time);" \
    "error mean ${mean} s, mean size ${meanabs} s, max size ${max} s; largest offset from a second after the" \
    "first picture ${settled} s; ${within} % in step within one period"

  dsamples=$BUILD_DIR/bench-video-$f.dense-samples
  out=$(qhost $((dense_run * 2 + 60)) render --snap-every "$dense" --code-fps "$rate" --max-seconds "$dense_run" \
    "$media/$f" || true)
  printf '%s\n' "$out" >>"$log"
  grep '^qhost: sample at host' <<<"$out" >"$dsamples" || true
  read -r frames jumps <<<"$(frame_stats "$dsamples" "$stride")"
  r_window[$f]="$frames/$(calc "int(($window_to - $window_from) * $shown + 0.5)")" r_jumps[$f]=$jumps
  read -r dn dmean dmeanabs dmax _ <<<"$(error_stats "$dsamples" "$period" "$cover")"
  echo "  dense sampling ($(sed -n 's/^qhost: \([0-9]* samples every [0-9.]* s\).*capture and read \([0-9.]*\) ms mean.*/\1, capture \2 ms/p' <<<"$out")):" \
    "distinct frames ${r_window[$f]} expected in audio ${window_from}-${window_to} s," \
    "$jumps steps longer than $stride frame(s); error there mean $dmean s, max size $dmax s"
  echo "  samples kept in $samples and $dsamples"
  echo
done

# --- Table ----------------------------------------------------------------
ms() { [ "$1" = - ] && echo - || calc "$1 * 1000"; }
echo "== Summary (cores $(nproc); error = frame time - audio position, sampled every $(calc "$every * 1000") ms over" \
  "$((seconds - 1)) s; frames over 10 s sampled every $(calc "$dense * 1000") ms)"
printf '%-23s | %7s | %9s | %9s | %11s | %8s | %11s | %8s | %-11s | %11s | %11s | %9s | %-17s\n' file shown \
  samples "mean (ms)" "|mean| (ms)" "max (ms)" "offset (ms)" "in step" goal "frames 10 s" "render/tick" \
  "blit/tick" "video level (s)"
printf '%s\n' "------------------------+---------+-----------+-----------+-------------+----------+-------------+----------+-------------+-------------+-------------+-----------+------------------"
for f in "${names[@]}"; do
  shown=$(presentation_rate "${fps[$f]}")
  period=$(calc "1 / $shown")
  goal="goal missed"
  [ "${r_settled[$f]}" != - ] && [ "$(calc "${r_settled[$f]} <= $period + 1e-9")" = 1 ] && goal="goal met"
  printf '%-23s | %5s/s | %9s | %9.1f | %11.1f | %8.1f | %11.1f | %7s%% | %-11s | %11s | %8s us | %6s us | %-17s\n' "$f" \
    "$shown" "${r_samples[$f]}" "$(ms "${r_mean[$f]}")" "$(ms "${r_meanabs[$f]}")" "$(ms "${r_max[$f]}")" \
    "$(ms "${r_settled[$f]}")" "${r_within[$f]}" "$goal" "${r_window[$f]}" "${r_render[$f]:-?}" "${r_blit[$f]:-?}" \
    "${r_level[$f]:-?}"
done
echo "error = frame start - audio position (mean, mean size, max size); offset = how far the audio position lies"
echo "outside the time the frame on screen covers, the largest from a second after the first picture on; in step ="
echo "share of samples with an offset of at most one period; goal: that largest offset within one presentation"
echo "period (40 ms), the picture within one frame period of the sound from then on; video level ="
echo "max/min/smoothed seconds of decoded frames queued, as the performance record has them at stop (bound 0.75 s);"
echo "frames 10 s = distinct frames seen / expected at the presentation rate; render and blit per tick = the record's"
echo "totals over the ticks of the playback. Capture and read took ${r_capture[*]} ms per sample (mean per clip)."
echo "benchmark took $(calc "int($(elapsed "$bench_start"))") s; qhost's output is in $log"
