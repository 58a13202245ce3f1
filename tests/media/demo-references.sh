#!/usr/bin/env bash
# demo-references.sh DEMO OUTDIR: ffmpeg's decode of each file of the demo
# media (the README's main command plays them) at 44.1 kHz stereo, in the
# order the shell lists them, and OUTDIR/list.tsv: one line per file, its
# name, its reference and its decoded sound's duration in seconds. Done again only
# when the script or the demo media change.
set -euo pipefail
demo=$1
out=$2
stamp="$out/.$( (md5sum <"$0"; cat "$demo"/*) | md5sum | cut -c1-12)"
[ -f "$stamp" ] && exit 0
rm -rf "$out"
mkdir -p "$out"
: >"$out/list.tsv.tmp"
for path in "$demo"/*; do
  name=$(basename "$path")
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$path" -vn -ar 44100 -ac 2 -c:a pcm_s16le "$out/$name.wav"
  # The sound's duration is that of ffmpeg's decode, which trims what the
  # file tells of its encoder's delay and padding.
  duration=$(ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 "$out/$name.wav")
  printf '%s\t%s\t%s\n' "$name" "$name.wav" "$duration" >>"$out/list.tsv.tmp"
done
mv "$out/list.tsv.tmp" "$out/list.tsv"
touch "$stamp"
