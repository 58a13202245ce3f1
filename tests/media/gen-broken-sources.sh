#!/usr/bin/env bash
# Small, valid files of every type the open dialog offers that the other
# generators do not make, as the sources from which the reliability tests cut
# header-only and truncated copies: AC3, AAC, MPEG-1, WMV and OGV, 1 s each.
set -euo pipefail
out=$1
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tone="sine=frequency=440:sample_rate=44100:duration=1"
picture="testsrc2=size=160x120:rate=25:duration=1"
ff -f lavfi -i "$tone" -c:a ac3 -b:a 96k "$out/source.ac3"
ff -f lavfi -i "$tone" -c:a aac -b:a 96k "$out/source.aac"
ff -f lavfi -i "$picture" -f lavfi -i "$tone" -c:v mpeg1video -q:v 4 -c:a mp2 -b:a 128k -shortest "$out/source.mpg"
ff -f lavfi -i "$picture" -f lavfi -i "$tone" -c:v wmv2 -q:v 4 -c:a wmav2 -b:a 96k -shortest "$out/source.wmv"
ff -f lavfi -i "$picture" -f lavfi -i "$tone" -c:v libtheora -q:v 5 -c:a libvorbis -q:a 3 -shortest "$out/source.ogv"
