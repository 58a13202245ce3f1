#!/usr/bin/env bash
# Small audio files for the engine's tests.
set -euo pipefail
out=$1
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# 3 s tones: 1 kHz on the left, 1.5 kHz on the right, 44.1 kHz stereo 16-bit.
ff -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=3" -f lavfi -i "sine=frequency=1500:sample_rate=44100:duration=3" \
   -filter_complex "[0][1]amerge=inputs=2" -c:a pcm_s16le "$out/tone-1k-1k5-44k1.wav"
# 3 s of a 1 kHz tone, 8-bit mono at 22.05 kHz.
ff -f lavfi -i "sine=frequency=1000:sample_rate=22050:duration=3" -ac 1 -c:a pcm_u8 "$out/tone-1k-u8-22k05-mono.wav"
# 4 s of music-like sound as MP3, and the reference decode of the same file.
expr='0.3*sin(2*PI*t*(220*pow(2,floor(mod(t*4,8))/12*3.5)))*exp(-mod(t,0.25)*6)+0.2*sin(2*PI*110*t)'
ff -f lavfi -i "aevalsrc=exprs='$expr|0.8*$expr':s=44100:d=4" -c:a libmp3lame -b:a 192k "$out/arpeggio.mp3"
ff -i "$out/arpeggio.mp3" -c:a pcm_s16le "$out/arpeggio-reference.wav"
# The same sound in other containers.
ff -f lavfi -i "aevalsrc=exprs='$expr|0.8*$expr':s=44100:d=4" -c:a libvorbis "$out/arpeggio.ogg"
ff -f lavfi -i "aevalsrc=exprs='$expr|0.8*$expr':s=44100:d=4" -c:a flac "$out/arpeggio.flac"
# Broken input.
: > "$out/empty.wav"
head -c 3000 "$out/tone-1k-1k5-44k1.wav" > "$out/truncated.wav"
head -c 20000 "$out/arpeggio.mp3" > "$out/truncated.mp3"
LC_ALL=C awk 'BEGIN{srand(7); for(i=0;i<65536;i++) printf "%c", int(rand()*256)}' > "$out/random.mp3"
mkdir -p "$out/a-directory.wav"
# The same sound in the containers the splitter mapping opens, each with its
# reference decode.
for variant in "m4a:-c:a aac -b:a 160k" "wma:-c:a wmav2 -b:a 160k" "avi:-c:a libmp3lame -b:a 160k"; do
  ext=${variant%%:*}; args=${variant#*:}
  # shellcheck disable=SC2086
  ff -f lavfi -i "aevalsrc=exprs='$expr|0.8*$expr':s=44100:d=4" $args "$out/arpeggio.$ext"
done
for ext in ogg flac m4a wma avi; do ff -i "$out/arpeggio.$ext" -c:a pcm_s16le "$out/arpeggio-$ext-reference.wav"; done
