#!/usr/bin/env bash
# make-media.sh OUTDIR: makes the media files the tests use, on the Linux side
# with ffmpeg. Each generator beside this script (gen-*.sh) writes its own
# files into OUTDIR; a generator whose files are all there is skipped.
set -euo pipefail
out=$1
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
for gen in "$here"/gen-*.sh; do
  stamp="$out/.$(basename "$gen" .sh).$(md5sum < "$gen" | cut -c1-12)"
  [ -f "$stamp" ] && continue
  bash "$gen" "$out"
  touch "$stamp"
done
