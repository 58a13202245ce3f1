#!/usr/bin/env bash
# bench/video-hd.sh: full-HD and larger H.264 files in one qhost process
# under Wine, printed (not a test; nothing passes or fails). Sets up and
# builds when needed, makes its own media in $BUILD_DIR/bench-media, and runs
# everything on a private X display.
#
# Wine's GStreamer decodes H.264 with a worker thread per core in each of the
# plug-in's two graphs, and every thread that Wine's Unix libraries start
# reserves the stack limit as its stack.
#  - With the scripts' stack limit, a real-time render of a time-coded
#    1920x1440 clip with the render window on screen, sampled every 20 ms:
#    the distinct frames the screen showed per second (the clip has 25), as
#    bench/video.sh counts them.
#  - Per clip and per stack limit (the usual 8 MiB of a login shell, and the
#    one scripts/env.sh sets), one `qhost render --out` as fast as the
#    plug-in delivers, with the qhost.exe Unix process read from /proc every
#    20 ms: whether it ended normally, its VmPeak and most threads, the room
#    VmPeak left below the 4 GiB of a 32-bit process, and the speed against
#    real time.
# Usage: bench/video-hd.sh   (honours BUILD_DIR; VIDEO_HD_STACKS="8192 2048"
#        chooses the stack limits in KiB)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/common.sh"
bench_outer "$@"
scripts_stack=$(ulimit -S -s)
bench_inner video-hd
stacks=${VIDEO_HD_STACKS:-8192 $scripts_stack}

echo "cores: $(nproc)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "build: $BUILD_DIR ($(wine --version 2>/dev/null)); the scripts' stack limit: $scripts_stack KiB"
echo

# --- Media ------------------------------------------------------------------
# Moving test pictures with grain, at a bit rate of ordinary files, with
# x264's usual B-frames; the time-coded clip is bench/video.sh's 320x240
# layout scaled up six times.
mkdir -p "$media"
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
tone() { echo "sine=frequency=440:sample_rate=44100:duration=$1"; }
make_clip() {  # NAME SECONDS BITRATE VIDEO-FILTER
  [ -s "$media/$1" ] && return 0
  "${ff[@]}" -f lavfi -i "$4" -f lavfi -i "$(tone "$2")" -c:v libx264 -preset veryfast -b:v "$3" \
    -pix_fmt yuv420p -g 50 -c:a aac -b:a 96k -shortest "$media/tmp.mp4"
  mv "$media/tmp.mp4" "$media/$1"
  echo "made $media/$1"
}
make_clip hd-1080p25-30s.mp4 30 5M "testsrc2=s=1920x1080:r=25:d=30,noise=alls=8:allf=t"
make_clip uhd-2160p25-10s.mp4 10 16M "testsrc2=s=3840x2160:r=25:d=10,noise=alls=8:allf=t"
bit='mod(floor(N/pow(2,7-floor(X/40))),2)'
code="color=c=gray:s=320x240:r=25:d=30,format=yuv420p,geq=lum='if(between(Y,40,119),if($bit,235,16),if(between(Y,120,199),if($bit,16,235),128))':cb=128:cr=128"
make_clip tc-1920x1440-25fps-30s.mp4 30 8M "$code,scale=1920:1440:flags=neighbor,noise=alls=4:allf=t"
clips=("$BUILD_DIR/test-media/quads-1920x1080-h264.mp4" "$media/hd-1080p25-30s.mp4"
       "$media/tc-1920x1440-25fps-30s.mp4" "$media/uhd-2160p25-10s.mp4")
[ -s "${clips[0]}" ] || "$SONAVIRE_ROOT/tests/media/make-media.sh" "$BUILD_DIR/test-media" >/dev/null
echo

# --- Presentation ------------------------------------------------------------
echo "== the screen, real time, stack $scripts_stack KiB: tc-1920x1440-25fps-30s.mp4 sampled every 20 ms for 14 s"
out=$(qhost 120 render --snap-every 0.02 --code-fps 25 --max-seconds 14 "$media/tc-1920x1440-25fps-30s.mp4" || true)
frames=$(awk '/, frame / { split($9, ab, "-"); a = (ab[1] + ab[2]) / 2000
                          if (a >= 3 && a < 13 && !($14 in seen)) { seen[$14] = 1; n++ } }
              END { print n + 0 }' <<<"$out")
grep -v '^qhost: sample at host' <<<"$out" | sed 's/^/  /'
echo "  distinct frames shown from 3 s to 13 s of audio: $frames ($(calc "$frames / 10") per second of the clip's 25)"
echo

# --- Address space ------------------------------------------------------------
# sample PID: the Unix process's VmPeak and most threads, read every 20 ms
# until it ends: "vmpeak threads".
sample() {
  local pid=$1 threads=0 peak=0 v t
  while [ -d "/proc/$pid" ]; do
    t=$(awk '/^Threads/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    v=$(awk '/^VmPeak/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$t" ] && [ "$t" -gt "$threads" ] && threads=$t
    [ -n "$v" ] && peak=$v
    sleep 0.02
  done
  echo "$peak $threads"
}
# render_sampled STACK-KIB FILE: one render --out; prints the row's figures.
render_sampled() {
  local stack=$1 file=$2 out=$BUILD_DIR/bench-video-hd.out pid status=0 figures
  echo "+ stack $stack KiB: qhost render --out $(basename "$file")" >>"$log"
  (ulimit -S -s "$stack"; exec timeout 150 wine "$qhost_exe" render --out "$BUILD_DIR/bench-video-hd.wav" "$file") \
    >"$out" 2>&1 &
  local runner=$!
  # The Unix process of qhost.exe: the preloader Wine starts for it.
  for _ in $(seq 200); do
    pid=$(pgrep -n -f "qhost.exe render --out $BUILD_DIR/bench-video-hd.wav" || true)
    [ -n "$pid" ] && grep -q 'ntdll.so' "/proc/$pid/maps" 2>/dev/null && break
    pid=
    sleep 0.05
  done
  figures=$([ -n "$pid" ] && sample "$pid" || echo "0 0")
  { wait "$runner"; } 2>/dev/null || status=$?
  # A process that crashed may leave Wine's debugger and a server that fails
  # the next program: start the next run on a fresh one, unless other runs
  # use the server (then it is theirs to keep).
  if [ $status -ne 0 ] && renew_server; then
    hold_prefixes "$WINEPREFIX"
  fi
  tr -d '\r' <"$out" >>"$log"
  read -r peak threads <<<"$figures"
  local speed ended
  speed=$(grep -o '([0-9.]*x real time' "$out" | tr -d '(' | head -1 || true)
  # How a run that did not end normally ended: out of memory in a Unix
  # library, or a page fault on the Windows side (the process then waits for
  # a debugger until its time bound).
  local how=$status
  grep -q 'failed to allocate' "$out" && how+=", out of memory"
  grep -q 'Unhandled page fault' "$out" && how+=", page fault"
  if [ $status -eq 0 ]; then ended=yes; else ended="no ($how)"; fi
  printf '  %-30s %6s KiB  %-28s %9s kB %7s %11s MiB  %s\n' "$(basename "$file")" "$stack" "$ended" \
    "$peak" "$threads" "$((4096 - peak / 1024))" "${speed:--}"
}
echo "== one file per process, render --out as fast as the plug-in delivers"
printf '  %-30s %10s  %-28s %12s %7s %15s  %s\n' clip stack "ended normally" VmPeak threads "4 GiB - VmPeak" speed
for f in "${clips[@]}"; do
  for s in $stacks; do render_sampled "$s" "$f"; done
done
echo

echo
echo "took $(elapsed "$bench_start") s; load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
