// The reader lives in qhost (qhost/frame_code.cpp, linked through qhost_lib);
// nothing of the tests' own is left here.
#include "tests/video_frame_code.h"
