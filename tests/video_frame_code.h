// Reading back the frame number that the timecode clips
// (tests/media/gen-video-timecode.sh) draw into every picture: qhost's reader,
// which the benchmarks use too, under the name the tests know it by.
#pragma once

#include "qhost/frame_code.h"

namespace frame_code = qhost::frame_code;
