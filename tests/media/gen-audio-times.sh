#!/usr/bin/env bash
# Sound whose decoded buffers carry coarse, jittered or jumping times. The
# frames name their own index (left = 1 + i mod 30000, right = -1 - i / 30000,
# in 16-bit units, as the tests' index files do), so that a render shows
# where every frame went. 44.1 kHz 16-bit stereo PCM, 3.0177 s (133,081
# frames), cut into buffers of 1000 frames (22.68 ms):
#   index-44k1.wav     the frames themselves
#   index-ms.mkv       in Matroska, which keeps times in whole milliseconds:
#                      each buffer is stamped up to half a millisecond off
#   index-jitter.mkv   each buffer's time also moved by up to 2 ms either way
#   index-jump.mkv     from frame 66,000 (1.497 s) on, 100 ms later: a real gap
#   index-late-end.mkv the last 1081 frames (from frame 132,000) 500 ms later: a
#                      gap still queued when the stream ends
set -euo pipefail
out=$1
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i "aevalsrc=exprs='(1+mod(n\,30000))/32768|-(1+floor(n/30000))/32768':s=44100:d=3.0177" \
   -c:a pcm_s16le "$out/index-44k1.wav"
buffers="asetnsamples=n=1000"
ff -i "$out/index-44k1.wav" -af "$buffers" -c:a pcm_s16le "$out/index-ms.mkv"
# random(0) starts from the same seed every run: the same jitter each time.
ff -i "$out/index-44k1.wav" -af "$buffers,asetpts='PTS+if(N,(random(0)-0.5)*0.004/TB,0)'" -c:a pcm_s16le \
   "$out/index-jitter.mkv"
ff -i "$out/index-44k1.wav" -af "$buffers,asetpts='PTS+gte(N,66000)*0.1/TB'" -c:a pcm_s16le "$out/index-jump.mkv"
ff -i "$out/index-44k1.wav" -af "$buffers,asetpts='PTS+gte(N,132000)*0.5/TB'" -c:a pcm_s16le "$out/index-late-end.mkv"
