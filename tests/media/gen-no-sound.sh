#!/usr/bin/env bash
# Files that cannot sound, or not for long, made by ffmpeg:
#   nosound.mp4          320x240 H.264, 25 frames/s, 4 s, no sound track
#   shortsound.mp4       the same picture with 0.5 s of 440 Hz (AAC)
#   halfsound.mp4        the same picture with 2 s of 440 Hz (AAC)
#   tone-4s.wma          4 s of 440 Hz, wmav2
#   silence-2s.wav       2 s of digital silence
#   damaged-first-page.ogg, duplicated-chunk.wma
#                        damaged copies of 4 s of 440 Hz (below)
#   truncated-clip.wmv   the first 40000 bytes of a 1 s WMV with sound, on
#                        which the platform's splitter never completes
set -euo pipefail
out=$1
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
picture="testsrc2=size=320x240:rate=25:duration=4"
ff -f lavfi -i "$picture" -c:v libx264 -pix_fmt yuv420p -g 25 -an "$out/nosound.mp4"
for s in "short:0.5" "half:2"; do
  ff -f lavfi -i "$picture" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=${s#*:}" \
     -c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac -b:a 96k "$out/${s%%:*}sound.mp4"
done
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=4" -c:a wmav2 -b:a 128k "$out/tone-4s.wma"
ff -f lavfi -i "anullsrc=r=44100:cl=stereo" -t 2 -c:a pcm_s16le "$out/silence-2s.wav"
# Damaged copies of 4 s of 440 Hz: Ogg Vorbis with a block of zeros in its
# first audio page (the fourth page), and WMA with 4 KiB of its middle there
# twice.
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=4" -c:a libvorbis "$tmp/tone.ogg"
page=$(grep -obUaP 'OggS' "$tmp/tone.ogg" | sed -n 4p | cut -d: -f1)
cp "$tmp/tone.ogg" "$out/damaged-first-page.ogg"
dd if=/dev/zero of="$out/damaged-first-page.ogg" bs=1 seek=$((page + 400)) count=256 conv=notrunc status=none
{ head -c 36000 "$out/tone-4s.wma"; tail -c +32001 "$out/tone-4s.wma"; } > "$out/duplicated-chunk.wma"
ff -f lavfi -i "testsrc2=size=160x120:rate=25:duration=1" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" \
   -c:v wmv2 -q:v 4 -c:a wmav2 -b:a 96k -shortest "$tmp/clip.wmv"
head -c 40000 "$tmp/clip.wmv" > "$out/truncated-clip.wmv"
