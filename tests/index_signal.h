// Sound whose every frame names its own place, for checking that a render
// holds each frame of a file once, in order and where it belongs.
//
// Frame i of file k: left = 1 + i mod 30000, right = -1 - i / 30000 - 1000 k
// (16-bit units). Neither channel is ever zero, so silence is told apart
// from sound; tests/media/gen-audio-times.sh makes the same frames (k = 0)
// with ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {

struct IndexFrame {
  long frame = -1;  // -1: not an index frame (silence, or anything else)
  int file = -1;
};

// A WAV of `frames` index frames of file `file` at `rate`, in the scratch folder.
std::wstring IndexWav(int rate, int frames, int file = 0);
IndexFrame ReadIndex(double left, double right);

// Checks that from output frame `start` on, frames 0 .. frames - 1 of file
// `file` follow one another exactly, and that only zeros follow them up to
// `until` (or to the end).
::testing::AssertionResult HoldsIndexRun(const std::vector<double>& left, const std::vector<double>& right,
                                         size_t start, long frames, int file = 0, size_t until = SIZE_MAX);

// Checks that from output frame `start` on, frames `first` .. `end` - 1 (of
// file 0) follow one another exactly, and only zeros after them.
::testing::AssertionResult HoldsIndexRunFrom(const std::vector<double>& left, const std::vector<double>& right,
                                             size_t start, long first, long end);

// The output frame at which frame 0 of file `file` first appears, or SIZE_MAX.
size_t FindIndexStart(const std::vector<double>& left, const std::vector<double>& right, int file = 0,
                      size_t from = 0);

}  // namespace testing_support
