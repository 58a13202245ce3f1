#!/usr/bin/env python3
# join-offsets.py RENDER.wav DIR EXT: where each piece of the recording in
# DIR (tests/media/gen-joins.sh) lies in a render of join-1..3.EXT, found by
# ffmpeg's decode of the piece, and what lies at each join: the frames
# between the end of one piece's real sound and the next piece's first real
# frame (positive: silence or padding; negative: sound missing).
import array
import sys
import wave


def left(path):
    w = wave.open(path)
    a = array.array('h')
    a.frombytes(w.readframes(w.getnframes()))
    return a[0::w.getnchannels()]


def frames(path):
    return wave.open(path).getnframes()


render_path, folder, ext = sys.argv[1:4]
render = left(render_path)
first = next(i for i, v in enumerate(render) if v != 0)
one, three = frames(f'{folder}/join-1.wav'), frames(f'{folder}/join-3.wav')
lengths = [one, frames(f'{folder}/join-recording.wav') - one - three, three]
window, skip, reach = 1024, 2048, 3000


def place(piece, due):
    best, at = None, due
    for lag in range(max(0, due - reach), due + reach):
        seg = render[lag + skip:lag + skip + window]
        if len(seg) < window:
            break
        e = sum((seg[k] - piece[skip + k]) ** 2 for k in range(0, window, 2))
        if best is None or e < best:
            best, at = e, lag
    return at


due = first
places = []
for i in range(3):
    at = place(left(f'{folder}/join-{i + 1}.{ext}.wav'), due)
    places.append(at)
    due = at + lengths[i]
joins = [places[i + 1] - (places[i] + lengths[i]) for i in range(2)]
print(f'lossy joins, {ext}: first real frame {places[0] - first:+d} frames after the first sound; '
      f'at the joins {joins[0]:+d} / {joins[1]:+d} frames (silence or padding +, sound missing -)')
