#!/usr/bin/env bash
# Files that cannot sound, or not for long, made by ffmpeg:
#   nosound.mp4          320x240 H.264, 25 frames/s, 4 s, no sound track
#   shortsound.mp4       the same picture with 0.5 s of 440 Hz (AAC)
#   halfsound.mp4        the same picture with 2 s of 440 Hz (AAC)
#   noise.mp3            64 KiB of random bytes
#   tone-4s.wma          4 s of 440 Hz, wmav2 (the length of a clean WMA)
set -euo pipefail
out=$1
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
picture="testsrc2=size=320x240:rate=25:duration=4"
ff -f lavfi -i "$picture" -c:v libx264 -pix_fmt yuv420p -g 25 -an "$out/nosound.mp4"
for s in "short:0.5" "half:2"; do
  ff -f lavfi -i "$picture" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=${s#*:}" \
     -c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac -b:a 96k "$out/${s%%:*}sound.mp4"
done
# White noise as unsigned bytes: 32768 a second, two seconds.
ff -f lavfi -i "anoisesrc=duration=2:color=white:sample_rate=32768:seed=17" -ac 1 -f u8 "$out/noise.mp3"
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=4" -c:a wmav2 -b:a 128k "$out/tone-4s.wma"
