#!/usr/bin/env bash
# Video clips whose every picture shows its own frame number, so that a
# snapshot of the screen tells which frame was on it. 320 x 240, 4 s:
#   rows   0-39   grey (luma 128)
#   rows  40-119  the frame number in 8 bits, most significant bit on the
#                 left, one 40-pixel-wide block per bit: white 1, black 0
#   rows 120-199  the same bits inverted, so that a reader can tell a real
#                 code from a black or torn picture
#   rows 200-239  grey
# Flat blocks this size survive 4:2:0 subsampling, compression and scaling.
# H.264 without B-frames (see gen-video-basic.sh), a 440 Hz tone as sound.
set -euo pipefail
out=$1
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
seconds=4
# timecode RATE: the picture sequence at RATE frames per second.
timecode() {
  local bit='mod(floor(N/pow(2,7-floor(X/40))),2)'
  echo "color=c=gray:s=320x240:r=$1:d=$seconds,format=yuv420p,geq=lum='if(between(Y,40,119),if($bit,235,16),if(between(Y,120,199),if($bit,16,235),128))':cb=128:cr=128"
}
tone="sine=frequency=440:sample_rate=44100:duration=$seconds"
h264=(-c:v libx264 -pix_fmt yuv420p -g 25 -bf 0)
ff -f lavfi -i "$(timecode 25)" -f lavfi -i "$tone" "${h264[@]}" -c:a aac -shortest "$out/timecode-25fps.mp4"
ff -f lavfi -i "$(timecode 30000/1001)" -f lavfi -i "$tone" "${h264[@]}" -c:a aac -shortest "$out/timecode-29.97fps.mp4"
ff -f lavfi -i "$(timecode 50)" -f lavfi -i "$tone" "${h264[@]}" -c:a aac -shortest "$out/timecode-50fps.mp4"
# Picture only: nothing for the sound to follow.
ff -f lavfi -i "$(timecode 25)" "${h264[@]}" "$out/timecode-25fps-video-only.mp4"
# A long small clip for scanning: 160 x 120 (the same layout at half size),
# 40 s at 25 fps, its code counting fifths of a second (frame number / 5,
# 0-199), since 8 bits cannot number 1000 frames.
longcode='mod(floor(floor(N/5)/pow(2,7-floor(X/20))),2)'
ff -f lavfi -i "color=c=gray:s=160x120:r=25:d=40,format=yuv420p,geq=lum='if(between(Y,20,59),if($longcode,235,16),if(between(Y,60,99),if($longcode,16,235),128))':cb=128:cr=128" \
   -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=40" "${h264[@]}" -c:a aac -b:a 48k -shortest \
   "$out/timecode-fifths-160x120-40s.mp4"
# One picture as the decoder gives it, for checking the code reader itself.
ff -i "$out/timecode-25fps.mp4" -vf "select=eq(n\,77)" -frames:v 1 "$out/timecode-25fps-frame77.png"
