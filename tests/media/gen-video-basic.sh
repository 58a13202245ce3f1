#!/usr/bin/env bash
# Small video clips for the video decoder's tests, 25 frames per second,
# 2 s. Each picture has four flat quadrants, so that colours, the position
# of rows (top or bottom first) and the chroma planes can be checked:
#   first second:  red-ish C04040 | green-ish 40C040
#                  blue-ish 4040C0 | grey 808080
#   second second: the same colours turned by half a picture
#                  (grey | blue-ish / green-ish | red-ish).
set -euo pipefail
out=$1
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# quads W H: the filter graph making the 2 s picture sequence at W x H
# (flat RGB first, so that odd sizes survive).
quads() {
  local w=$1 h=$2 hw=$(($1 / 2)) hh=$(($2 / 2))
  local rw=$(($1 - $1 / 2)) rh=$(($2 - $2 / 2))
  local q=""
  q+="color=c=0xC04040:s=${hw}x${hh}:d=1:r=25[a];color=c=0x40C040:s=${rw}x${hh}:d=1:r=25[b];"
  q+="color=c=0x4040C0:s=${hw}x${rh}:d=1:r=25[c];color=c=0x808080:s=${rw}x${rh}:d=1:r=25[d];"
  q+="color=c=0x808080:s=${hw}x${hh}:d=1:r=25[e];color=c=0x4040C0:s=${rw}x${hh}:d=1:r=25[f];"
  q+="color=c=0x40C040:s=${hw}x${rh}:d=1:r=25[g];color=c=0xC04040:s=${rw}x${rh}:d=1:r=25[h];"
  q+="[a][b]hstack[ab];[c][d]hstack[cd];[ab][cd]vstack[first];"
  q+="[e][f]hstack[ef];[g][h]hstack[gh];[ef][gh]vstack[second];"
  q+="[first][second]concat=n=2:v=1:a=0,format=rgb24"
  echo "$q"
}
tone="sine=frequency=440:sample_rate=44100:duration=2"
# H.264 + AAC in MP4. No B-frames: with them the MP4 carries an edit list
# that Wine's GStreamer splitter turns into sample times 2 frames late.
ff -f lavfi -i "$(quads 320 240)" -f lavfi -i "$tone" -c:v libx264 -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -shortest \
   "$out/quads-320x240-h264.mp4"
# MPEG-4 Visual + PCM in AVI.
ff -f lavfi -i "$(quads 320 240)" -f lavfi -i "$tone" -c:v mpeg4 -q:v 2 -g 25 -c:a pcm_s16le -shortest \
   "$out/quads-320x240-mpeg4.avi"
# An odd picture size (MPEG-4 takes odd sizes, H.264 4:2:0 does not).
ff -f lavfi -i "$(quads 321 241)" -c:v mpeg4 -q:v 2 -g 25 "$out/quads-321x241-mpeg4.avi"
# A full-HD picture, whose decoded rows decoders round up (1080 to 1088 rows).
ff -f lavfi -i "$(quads 1920 1080)" -f lavfi -i "$tone" -c:v libx264 -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -shortest \
   "$out/quads-1920x1080-h264.mp4"
