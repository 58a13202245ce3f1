#!/usr/bin/env bash
# Files as real users have them, made by ffmpeg. Their sound is a pair of
# tones, 440 Hz on the left and 660 Hz on the right (or 440 Hz alone in mono
# files), so that pitch, sides and length can be checked; the video files
# carry a still picture of four flat quadrants, the colours of the video
# decoder's clips: red-ish C04040 | green-ish 40C040 / blue-ish 4040C0 | grey
# 808080.
#   user-vbr-cover.mp3       VBR MP3 behind a large ID3v2 tag with cover art (3 s)
#   user-24bit.wav           WAVE_FORMAT_EXTENSIBLE, 24-bit integer, 48 kHz (3 s)
#   user-float.wav           WAVE_FORMAT_EXTENSIBLE, 32-bit float, 44.1 kHz (3 s)
#   user-96k.flac            96 kHz 24-bit FLAC (3 s)
#   user-5.1.m4a, user-5.1.flac
#                            5.1: 440 Hz front left, 660 Hz front right, a loud
#                            55 Hz on the LFE (which a stereo mix drops), the
#                            other channels silent (3 s)
#   user-8bit.wav            8-bit unsigned stereo, 44.1 kHz (3 s)
#   user-mono.wav, user-mono.mp3
#                            mono 44.1 kHz, 440 Hz (3 s)
#   user-10ch.wav            10 channels of tones (more than the plug-in mixes)
#   user-mjpeg.avi, user-mpeg4.avi, user-h264.avi, user-raw.avi
#                            320x240 (the uncompressed one 160x120) 25 frames/s
#                            picture with PCM sound (2 s)
set -euo pipefail
out=$1
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tones() { echo "sine=frequency=440:sample_rate=$1:duration=$2[l];sine=frequency=660:sample_rate=$1:duration=$2[r];[l][r]amerge=inputs=2"; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The cover: 1000 x 1000 of noise, a PNG of about a megabyte.
ff -f lavfi -i "nullsrc=size=1000x1000:rate=1,format=gray,geq=lum='random(1)*255'" -frames:v 1 "$tmp/cover.png"
ff -filter_complex "$(tones 44100 3)" -c:a pcm_s16le "$tmp/tones.wav"
ff -i "$tmp/tones.wav" -i "$tmp/cover.png" -map 0:a -map 1:v -c:a libmp3lame -q:a 2 -c:v copy \
   -disposition:v attached_pic -id3v2_version 3 -metadata title="Tones with a cover" -metadata artist="Sonavire" \
   "$out/user-vbr-cover.mp3"
ff -filter_complex "$(tones 48000 3)" -c:a pcm_s24le "$out/user-24bit.wav"
ff -filter_complex "$(tones 44100 3)" -c:a pcm_f32le "$out/user-float.wav"
ff -filter_complex "$(tones 96000 3)" -c:a flac -sample_fmt s32 "$out/user-96k.flac"
six="sine=frequency=440:sample_rate=48000:duration=3[fl];sine=frequency=660:sample_rate=48000:duration=3[fr];"
six+="anullsrc=r=48000:cl=mono,atrim=duration=3[fc];sine=frequency=55:sample_rate=48000:duration=3,volume=6[lfe];"
six+="anullsrc=r=48000:cl=mono,atrim=duration=3[bl];anullsrc=r=48000:cl=mono,atrim=duration=3[br];"
six+="[fl][fr][fc][lfe][bl][br]join=inputs=6:channel_layout=5.1:map=0.0-FL|1.0-FR|2.0-FC|3.0-LFE|4.0-BL|5.0-BR"
ff -filter_complex "$six" -c:a aac -b:a 384k "$out/user-5.1.m4a"
ff -filter_complex "$six" -c:a flac "$out/user-5.1.flac"
ff -filter_complex "$(tones 44100 3)" -c:a pcm_u8 "$out/user-8bit.wav"
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=3" -c:a pcm_s16le "$out/user-mono.wav"
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=3" -c:a libmp3lame -b:a 128k "$out/user-mono.mp3"
ten=""
for i in 0 1 2 3 4 5 6 7 8 9; do ten+="sine=frequency=$((300 + i * 50)):sample_rate=44100:duration=1[s$i];"; done
ff -filter_complex "$ten[s0][s1][s2][s3][s4][s5][s6][s7][s8][s9]amerge=inputs=10" -c:a pcm_s16le "$out/user-10ch.wav"
quads="color=c=0x808080:s=320x240:r=25:d=2,drawbox=x=0:y=0:w=160:h=120:color=0xC04040:t=fill"
quads+=",drawbox=x=160:y=0:w=160:h=120:color=0x40C040:t=fill,drawbox=x=0:y=120:w=160:h=120:color=0x4040C0:t=fill"
for v in "mjpeg:-c:v mjpeg -q:v 3 -pix_fmt yuvj420p" "mpeg4:-c:v mpeg4 -q:v 2" \
         "h264:-c:v libx264 -pix_fmt yuv420p -bf 0" "raw:-c:v rawvideo -pix_fmt bgr24 -s 160x120"; do
  name=${v%%:*}; args=${v#*:}
  # shellcheck disable=SC2086
  ff -f lavfi -i "$quads" -filter_complex "$(tones 44100 2)" $args -g 25 -c:a pcm_s16le -shortest \
     "$out/user-$name.avi"
done
