#!/usr/bin/env bash
# corpus-references.sh CORPUS OUTDIR: ffmpeg's decode of every sound file of
# the corpus (unpacked by scripts/fetch-corpus into CORPUS) at the host rates
# the corpus test renders it at, and the list the test reads, OUTDIR/list.tsv,
# one line per render, tab-separated:
#   file (relative to CORPUS)   host rate   1 when PCM at the host rate (to be
#   sample-exact), else 0   reference (relative to OUTDIR)   the file's rate
#   the file's duration in seconds (its container's, as ffprobe reads it)
# Every file is rendered at 44100 Hz, PCM files also at their own rate. A link
# to a file already listed is left out. Done again only when the script or
# the corpus changes.
set -euo pipefail
corpus=$1
out=$2
if [ ! -d "$corpus/usr/share/sounds" ]; then
  echo "corpus-references: no corpus in $corpus; run scripts/fetch-corpus (scripts/setup does)" >&2
  exit 1
fi
stamp="$out/.$( (md5sum <"$0"; cd "$corpus" && find . -type f | sort | md5sum) | md5sum | cut -c1-12)"
[ -f "$stamp" ] && exit 0
rm -rf "$out"
mkdir -p "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
list=$out/list.tsv
: >"$list.tmp"
n=0
while IFS= read -r path; do
  rel=${path#"$corpus"/}
  IFS=, read -r codec rate duration < <(ffprobe -v error -select_streams a:0 \
    -show_entries stream=codec_name,sample_rate,duration -of csv=p=0 "$path")
  rates=(44100)
  exact=0
  case $codec in pcm_*) [ "$rate" = 44100 ] && exact=1 ;; esac
  case $codec in pcm_*) [ "$rate" != 44100 ] && rates+=("$rate") ;; esac
  for host in "${rates[@]}"; do
    n=$((n + 1))
    ref=ref-$n-$host.wav
    ff -i "$path" -ar "$host" -c:a pcm_s16le "$out/$ref"
    e=$exact
    [ "$host" = "$rate" ] && case $codec in pcm_*) e=1 ;; esac
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$rel" "$host" "$e" "$ref" "$rate" "$duration" >>"$list.tmp"
  done
done < <(find "$corpus/usr/share/sounds" -type f \( -name '*.wav' -o -name '*.oga' -o -name '*.ogg' \) | sort)
mv "$list.tmp" "$list"
touch "$stamp"
echo "corpus-references: $n renders of $(cut -f1 "$list" | sort -u | wc -l) files"
