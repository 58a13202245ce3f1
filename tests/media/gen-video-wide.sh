#!/usr/bin/env bash
# A wide clip for checking where the picture lands on the screen: 640 x 360,
# 25 frames per second, 3 s. A flat light grey picture (C0C0C0) inside a
# 20-pixel green frame (40C040), so that the picture's edges stand out from
# a black window and each of its four sides can be seen to be there.
# H.264 without B-frames (see gen-video-basic.sh), a 440 Hz tone as sound.
set -euo pipefail
out=$1
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
picture="color=c=0x40C040:s=640x360:r=25:d=3,drawbox=x=20:y=20:w=600:h=320:color=0xC0C0C0:t=fill,format=yuv420p"
tone="sine=frequency=440:sample_rate=44100:duration=3"
ff -f lavfi -i "$picture" -f lavfi -i "$tone" -c:v libx264 -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -b:a 64k -shortest \
   "$out/wide-640x360-h264.mp4"
