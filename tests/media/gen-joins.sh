#!/usr/bin/env bash
# A recording cut into consecutive pieces, as a live album or a mix cut into
# tracks is: the pieces of a playlist must join back into the recording.
# Cut at frames that are no multiple of a block; the pieces in WAV and FLAC
# (sample-exact), and in MP3 and M4A (lossy, with ffmpeg's decode of each
# piece as its reference). Also a short loop sample.
set -euo pipefail
out=$1
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# Music-like, never silent for a block, and not zero at its first frame.
expr='0.3*cos(2*PI*t*(220*pow(2,floor(mod(t*4,8))/12*3.5)))*exp(-mod(t,0.25)*6)+0.2*cos(2*PI*110*t)+0.05'
ff -f lavfi -i "aevalsrc=exprs='$expr|0.8*$expr':s=44100:d=6" -c:a pcm_s16le "$out/join-recording.wav"
# The cuts, in frames: 0 - 66163 - 145001 - 264600 (the end).
piece() { # INDEX FROM TO EXT CODEC...
  local i=$1 from=$2 to=$3 ext=$4
  shift 4
  ff -i "$out/join-recording.wav" -af "atrim=start_sample=$from:end_sample=$to,asetpts=PTS-STARTPTS" "$@" \
    "$out/join-$i.$ext"
}
piece 1 0 66163 wav -c:a pcm_s16le
piece 2 66163 145001 flac -c:a flac
piece 3 145001 264600 wav -c:a pcm_s16le
piece 1 0 66163 mp3 -c:a libmp3lame -b:a 256k
piece 2 66163 145001 mp3 -c:a libmp3lame -b:a 256k
piece 3 145001 264600 mp3 -c:a libmp3lame -b:a 256k
piece 1 0 66163 m4a -c:a aac -b:a 256k
piece 2 66163 145001 m4a -c:a aac -b:a 256k
piece 3 145001 264600 m4a -c:a aac -b:a 256k
for ext in mp3 m4a; do
  for i in 1 2 3; do ff -i "$out/join-$i.$ext" -c:a pcm_s16le "$out/join-$i.$ext.wav"; done
done
# The first MP3 piece without its Xing/LAME header, and with a damaged one:
# its delay and padding overwritten, its CRC left as it was.
piece 1-plain 0 66163 mp3 -c:a libmp3lame -b:a 256k -write_xing 0
cp "$out/join-1.mp3" "$out/join-1-damaged.mp3"
info=$(grep -obUa -m1 Info "$out/join-1-damaged.mp3" | head -1 | cut -d: -f1)
printf '\xff\xff\xff' | dd of="$out/join-1-damaged.mp3" bs=1 seek=$((info + 141)) conv=notrunc status=none
# A 0.6 s loop: a rising saw, never zero, whose last frame leads back to its first.
ff -f lavfi -i "aevalsrc=exprs='0.1+0.5*mod(t*5,1)|0.1+0.4*mod(t*5,1)':s=44100:d=0.6" -c:a pcm_s16le "$out/join-loop.wav"
