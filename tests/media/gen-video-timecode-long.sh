#!/usr/bin/env bash
# A long time-coded clip (the layout of gen-video-timecode.sh): 2 minutes at
# 25 fps, 320 x 240, with a keyframe only every 10 s, so that a seek lands
# far from the keyframe before it. The code wraps every 256 frames (10.24 s);
# readers take the wrap nearest the sound's position. A 440 Hz tone as sound.
# Twice: H.264 + AAC in MP4, and MPEG-4 part 2 + MP3 in AVI (another
# splitter).
set -euo pipefail
out=$1
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
seconds=120
bit='mod(floor(N/pow(2,7-floor(X/40))),2)'
ff -f lavfi -i "color=c=gray:s=320x240:r=25:d=$seconds,format=yuv420p,geq=lum='if(between(Y,40,119),if($bit,235,16),if(between(Y,120,199),if($bit,16,235),128))':cb=128:cr=128" \
   -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" \
   -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 250 -keyint_min 250 -sc_threshold 0 -bf 0 -c:a aac -b:a 64k -shortest \
   "$out/timecode-25fps-120s-keys10s.mp4"
ff -f lavfi -i "color=c=gray:s=320x240:r=25:d=$seconds,format=yuv420p,geq=lum='if(between(Y,40,119),if($bit,235,16),if(between(Y,120,199),if($bit,16,235),128))':cb=128:cr=128" \
   -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" \
   -c:v mpeg4 -q:v 4 -g 250 -bf 0 -sc_threshold 1000000000 -c:a libmp3lame -b:a 64k -shortest \
   "$out/timecode-25fps-120s-keys10s.avi"
