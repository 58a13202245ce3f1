#!/usr/bin/env bash
# bench/memory.sh: the memory figures, printed (not a test; nothing passes or
# fails). Sets up and builds when needed, makes its own media in
# $BUILD_DIR/bench-media, and runs everything under Wine on a private X display:
#  - the queues' peaks against their 0.75 s bounds, from the performance
#    record that qhost render --timings prints: the audio queue in seconds and
#    bytes (44.1 kHz/512 and 48 kHz/64), the frame queue in seconds and frames
#    (a 25 frames/s 320x240 clip and a 30 frames/s 640x360 one);
#  - one qhost process, one effect object, playing files one after another
#    (qhost soak --files: a second of sound each, stopped there), for a list
#    of sound files (100) and for 320x240 and 640x360 video (200 each): after
#    1, 10 and the last file, the private bytes and address space in use as
#    Windows sees them (counted by qhost), and the Wine process's VmSize,
#    VmRSS and VmPeak as Linux sees them. Under Wine the GStreamer and OpenGL
#    libraries and Wine's own reservations map memory the Windows view does
#    not show, and a 32-bit process has 4 GiB of address space in all;
#  - for each list, files per process until the address space runs out: where
#    the process ended, when it did, or else projected from the growth of
#    VmSize per file (a least-squares slope over the second half of the run)
#    and the room left under 4 GiB above VmPeak;
#  - what a stop costs the thread that stops (median and largest).
# Usage: bench/memory.sh   (honours BUILD_DIR like the other scripts)
#   MEMORY_BENCH_FILES=N        sound files per soak (default 100)
#   MEMORY_BENCH_VIDEO_FILES=N  video files per soak (default 200; a large N,
#                               such as 3000, runs until the address space
#                               runs out, if it does)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/common.sh"
bench_outer "$@"
bench_inner memory
files=${MEMORY_BENCH_FILES:-100}  # sound files per soak (fewer only for trying the script out)
video_files=${MEMORY_BENCH_VIDEO_FILES:-200}  # video files per soak
sound=1                           # seconds of sound per file in the soaks

mib() { calc "$1 / 1048576" | awk '{ printf "%.1f", $1 }'; }

echo "cores: $(nproc)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "build: $BUILD_DIR ($(wine --version 2>/dev/null))"
echo

# --- Media ------------------------------------------------------------------
# 20 s of the music-like sound bench/audio.sh uses, in five sound formats, and
# under three kinds of picture: two sizes of H.264 with AAC in MP4, and MPEG-4
# part 2 with MP3 in AVI.
sound_list=(mem-20s.mp3 mem-20s.flac mem-20s.ogg mem-20s.m4a mem-20s.wav)
video_list=(mem-20s-h264.mp4 mem-20s-mpeg4.avi mem-20s-h264-640.mp4)
video320_list=(mem-20s-h264.mp4 mem-20s-mpeg4.avi)
video640_list=(mem-20s-h264-640.mp4)
make_media() {
  mkdir -p "$media"
  local ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
  local expr='0.3*sin(2*PI*t*(220*pow(2,floor(mod(t*4,8))/12*3.5)))*exp(-mod(t,0.25)*6)+0.2*sin(2*PI*110*t)+0.05*sin(2*PI*t*(880+3*sin(2*PI*0.5*t)))'
  local made=0 wav=$media/mem-20s.wav
  make_one() {  # NAME FFMPEG-ARGS...: made through a temporary file, so that a broken run leaves none
    local name=$1 ext=${1##*.}
    shift
    [ -s "$media/$name" ] && return
    "${ff[@]}" "$@" "$media/tmp.$ext"
    mv "$media/tmp.$ext" "$media/$name"
    made=1
  }
  make_one mem-20s.wav -f lavfi -i "aevalsrc=exprs='$expr|0.8*$expr':s=44100:d=20" -c:a pcm_s16le
  make_one mem-20s.mp3 -i "$wav" -c:a libmp3lame -b:a 192k
  make_one mem-20s.flac -i "$wav" -c:a flac
  make_one mem-20s.ogg -i "$wav" -c:a libvorbis
  make_one mem-20s.m4a -i "$wav" -c:a aac -b:a 160k
  make_one mem-20s-h264.mp4 -f lavfi -i "testsrc2=size=320x240:rate=25:duration=20" -i "$wav" -map 0:v -map 1:a \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -shortest
  make_one mem-20s-h264-640.mp4 -f lavfi -i "testsrc2=size=640x360:rate=30:duration=20" -i "$wav" -map 0:v -map 1:a \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -shortest
  make_one mem-20s-mpeg4.avi -f lavfi -i "testsrc2=size=320x240:rate=25:duration=20" -i "$wav" -map 0:v -map 1:a \
    -c:v mpeg4 -q:v 5 -c:a libmp3lame -b:a 128k -shortest
  [ $made = 0 ] || echo "media made in $media"
}
make_media
echo "media (20 s each): sound ${sound_list[*]}; video ${video_list[*]}"
echo "  (mem-20s-h264.mp4 and mem-20s-mpeg4.avi 320x240 at 25 frames/s, mem-20s-h264-640.mp4 640x360 at 30)"
echo

# --- Queue levels -----------------------------------------------------------
echo "== Queue peaks against the 0.75 s bounds (qhost render --timings; the record's levels at stop)"
declare -A a_level v_level v_frames
for cfg in "44100 512" "48000 64"; do
  read -r r b <<<"$cfg"
  out=$(qhost 90 render --rate "$r" --block "$b" --speed 2 --max-seconds 19 --timings "$media/mem-20s.mp3" || true)
  read -r lmax bytes lmin lsm < <(sed -n \
    's/^qhost: audio queue level: max \([0-9.]*\) s (\([0-9]*\) bytes), min \([0-9.]*\) s, smoothed \([0-9.]*\) s/\1 \2 \3 \4/p' \
    <<<"$out") || true
  a_level[$cfg]="${lmax:-?} s = ${bytes:-?} bytes (bound $((r * 3)) bytes), smoothed ${lsm:-?} s"
  echo "  audio, mem-20s.mp3 at $r Hz / $b frames (speed 2): peak ${a_level[$cfg]}"
  unset lmax bytes lmin lsm
done
declare -A clip_fps=([mem-20s-h264.mp4]=25 [mem-20s-h264-640.mp4]=30)
for f in mem-20s-h264.mp4 mem-20s-h264-640.mp4; do
  out=$(qhost 90 render --timings --max-seconds 19 "$media/$f" || true)
  read -r vmax vmin vsm < <(sed -n \
    's/^qhost: video queue level: max \([0-9.]*\) s, min \([0-9.]*\) s, smoothed \([0-9.]*\) s/\1 \2 \3/p' <<<"$out") || true
  fps=${clip_fps[$f]}
  if [ -n "${vmax:-}" ]; then
    v_level[$f]="$vmax s = $(calc "int($vmax * $fps + 0.5)") frames (bound 0.75 s = $(calc "0.75 * $fps") frames), smoothed $vsm s = $(calc "int($vsm * $fps + 0.5)") frames"
  else
    v_level[$f]="?"
  fi
  echo "  frames, $f ($fps frames/s, real time): peak ${v_level[$f]}"
  unset vmax vmin vsm
done
echo

# --- Files played in one process ----------------------------------------------
# The Wine process running qhost.exe for our prefix: other prefixes' qhost
# processes may run on the same machine.
our_qhost_pid() {
  local p
  for p in $(pgrep -x qhost.exe); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && { echo "$p"; return; }
  done
}
# Its VmSize, VmRSS and VmPeak in bytes: "size rss peak" (%.0f: %d stops at 2^31).
linux_vm() {
  local pid=$1
  awk '/^VmSize:/ { s = $2 * 1024 } /^VmRSS:/ { r = $2 * 1024 } /^VmPeak:/ { k = $2 * 1024 }
    END { printf "%.0f %.0f %.0f\n", s, r, k }' "/proc/$pid/status" 2>/dev/null || echo "0 0 0"
}

# soak NAME SPEED COUNT FILES...: plays COUNT files from the list, in order and
# again, in one qhost process. At each footprint line qhost pauses, so the
# Linux figures are read at the same point. Sets, per cycle printed,
# w_priv[NAME,N], w_space[NAME,N], l_size[NAME,N], l_rss[NAME,N], l_peak[NAME,N];
# and s_count, s_last (the last cycle printed), s_series ("N VmSize" lines),
# s_stop (the stop times qhost printed) for NAME.
declare -A w_priv w_space w_handles l_size l_rss l_peak s_sounded s_time s_count s_last s_series s_stop
soak() {
  local name=$1 speed=$2 count=$3
  shift 3
  local list=() f pid="" line n h p s size rss peak t0
  for f in "$@"; do list+=("$media/$f"); done
  s_count[$name]=$count s_last[$name]=0 s_series[$name]=""
  echo "+ qhost soak --files --cycles $count --speed $speed --max-seconds $sound $*" >>"$log"
  t0=$(date +%s.%N)
  while IFS= read -r line; do
    line=${line%$'\r'}
    echo "$line" >>"$log"
    if [[ $line =~ ^cycle\ +([0-9]+):\ handles\ ([0-9]+),\ private\ bytes\ ([0-9]+),\ address\ space\ ([0-9]+) ]]; then
      n=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} p=${BASH_REMATCH[3]} s=${BASH_REMATCH[4]}
      [ -n "$pid" ] || pid=$(our_qhost_pid)
      read -r size rss peak <<<"$( [ -n "$pid" ] && linux_vm "$pid" || echo "0 0 0")"
      w_handles[$name,$n]=$h w_priv[$name,$n]=$p w_space[$name,$n]=$s
      l_size[$name,$n]=$size l_rss[$name,$n]=$rss l_peak[$name,$n]=$peak
      s_last[$name]=$n
      s_series[$name]+="$n $size"$'\n'
      echo "linux view at cycle $n: VmSize $size, VmRSS $rss, VmPeak $peak" >>"$log"
      # Every tenth line only, past the first hundred: a long run stays readable.
      if [ "$n" -le 100 ] || [ $((n % 100)) = 0 ] || [ "$n" = "$count" ]; then
        printf '  after %4s files: handles %3s, private bytes %5s MiB, address space %6s MiB | VmSize %6s MiB, VmRSS %5s MiB, VmPeak %6s MiB\n' \
          "$n" "$h" "$(mib "$p")" "$(mib "$s")" "$(mib "$size")" "$(mib "$rss")" "$(mib "$peak")"
      fi
    elif [[ $line =~ ^soak:\ ([0-9]+)\ of\ ([0-9]+)\ files\ sounded ]]; then
      s_sounded[$name]="${BASH_REMATCH[1]}/${BASH_REMATCH[2]}"
    elif [[ $line =~ ^soak:\ stop\ took\ (.*)$ ]]; then
      s_stop[$name]=${BASH_REMATCH[1]}
    fi
  done < <(timeout $((count * 10 + 60)) wine "$qhost_exe" soak --files --cycles "$count" --speed "$speed" \
    --max-seconds "$sound" "${list[@]}" 2>>"$log" || true)
  s_time[$name]=$(calc "int($(elapsed "$t0"))")
  echo "  ${s_sounded[$name]:-?} files sounded for $sound s; stop took ${s_stop[$name]:-?}; $((${s_time[$name]})) s of wall time"
}

# runway NAME: files per process until the address space runs out. Measured
# when the process ended before its last file; otherwise projected: VmSize's
# least-squares growth per file over the second half of the run (from file
# 20 at least), and the room between VmPeak after the last file and 4 GiB.
# The first tens of video files grow the heap in steps of 15-40 MiB while the
# decoders' allocations settle; what runs the space out in a long session is
# the steady growth after that.
runway() {
  local name=$1 count=${s_count[$1]} last=${s_last[$1]}
  if [ -z "${s_sounded[$name]:-}" ]; then
    echo "the process ended after about $last files (measured: its last footprint line), of $count"
    return
  fi
  awk -v peak="${l_peak[$name,$last]:-0}" -v last="$last" '
    BEGIN { from = int(last / 2); if (from < 20) from = 20 }
    $1 >= from { n++; x += $1; y += $2 / 1048576; xx += $1 * $1; xy += $1 * $2 / 1048576 }
    END {
      if (n < 3) { print "too few files to project (need 60 or more)"; exit }
      slope = (n * xy - x * y) / (n * xx - x * x)
      room = 4096 - peak / 1048576
      if (slope < 0.005)
        printf "more than %d (projected: VmSize %+.3f MiB per file from file %d to %d, %.0f MiB left above VmPeak)\n", \
          last + room / 0.005, slope, from, last, room
      else
        printf "about %d (projected: VmSize %+.3f MiB per file from file %d to %d, %.0f MiB left above VmPeak)\n", \
          last + room / slope, slope, from, last, room
    }' <<<"${s_series[$name]}"
}

echo "== $files sound files in one process (speed 4, $sound s of sound each; ${sound_list[*]} in turn)"
soak sound 4 "$files" "${sound_list[@]}"
echo
# The picture runs on wall-clock time: the video lists play in real time.
echo "== $video_files 320x240 video files in one process (real time, $sound s of sound each; ${video320_list[*]} in turn)"
soak video320 1 "$video_files" "${video320_list[@]}"
echo
echo "== $video_files 640x360 video files in one process (real time, $sound s of sound each; ${video640_list[*]})"
soak video640 1 "$video_files" "${video640_list[@]}"
echo

# --- Table ------------------------------------------------------------------
echo "== Summary (cores $(nproc); MiB = 2^20 bytes; Windows view counted by qhost, Linux view from /proc/PID/status)"
printf '%-8s | %5s | %7s | %18s | %18s | %11s | %10s | %11s\n' list files handles "private bytes MiB" \
  "address space MiB" "VmSize MiB" "VmRSS MiB" "VmPeak MiB"
printf '%s\n' "---------+-------+---------+--------------------+--------------------+-------------+------------+------------"
for name in sound video320 video640; do
  n_last=${s_last[$name]:-0}
  for n in $(printf '%s\n' 1 10 "$n_last" | sort -nu | awk '$1 > 0'); do
    [ -n "${w_priv[$name,$n]:-}" ] || { printf '%-8s | %5s | %s\n' "$name" "$n" "no figures"; continue; }
    printf '%-8s | %5s | %7s | %18s | %18s | %11s | %10s | %11s\n' "$name" "$n" "${w_handles[$name,$n]}" \
      "$(mib "${w_priv[$name,$n]}")" "$(mib "${w_space[$name,$n]}")" "$(mib "${l_size[$name,$n]}")" \
      "$(mib "${l_rss[$name,$n]}")" "$(mib "${l_peak[$name,$n]}")"
  done
  if [ "$n_last" -gt 10 ] && [ -n "${w_priv[$name,10]:-}" ]; then
    printf '%-8s   growth from 10 to %s files: private bytes %+.1f MiB, address space %+.1f MiB, VmSize %+.1f MiB, VmRSS %+.1f MiB\n' \
      "$name" "$n_last" "$(mib "$((w_priv[$name,$n_last] - w_priv[$name,10]))")" \
      "$(mib "$((w_space[$name,$n_last] - w_space[$name,10]))")" \
      "$(mib "$((l_size[$name,$n_last] - l_size[$name,10]))")" "$(mib "$((l_rss[$name,$n_last] - l_rss[$name,10]))")"
  fi
done
echo
echo "files per process until the address space runs out:"
for name in sound video320 video640; do
  printf '  %-8s %s\n' "$name" "$(runway "$name")"
done
for name in sound video320 video640; do
  printf 'time to stop a file (the transport stop, chains taken out), %-8s %s\n' "$name" "${s_stop[$name]:-?}"
done
echo "VmSize and VmPeak (the most the process has had mapped so far) against the 4096 MiB a 32-bit process can address."
for cfg in "44100 512" "48000 64"; do
  read -r r b <<<"$cfg"
  printf 'audio queue peak at %5s Hz / %3s: %s\n' "$r" "$b" "${a_level[$cfg]}"
done
for f in mem-20s-h264.mp4 mem-20s-h264-640.mp4; do
  printf 'frame queue peak, %-20s: %s\n' "$f" "${v_level[$f]}"
done
echo "benchmark took $(calc "int($(elapsed "$bench_start"))") s; qhost's output is in $log"
