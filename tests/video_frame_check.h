// Checking decoded video frames in the tests: reference colours (BT.601
// studio swing in floating point, apart from the decoder's integer
// equations) and pixel access by each format's own rules, written out here
// apart from the decoder's kernels.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/guid_parse.h"
#include "video/decoder/frame_layout.h"

namespace video_check {

using sonavire::vdec::FrameLayout;

inline constexpr GUID kSubtypeI420 = sonavire::GuidFromString("{30323449-0000-0010-8000-00AA00389B71}");

struct Colour {
  int r, g, b;
};

struct YuvRef {
  double y, u, v;
};

YuvRef ReferenceYuv(Colour c);
Colour ReferenceRgb(double y, double u, double v);

// What a pixel holds: Y, U, V for YUV formats; R, G, B (scaled to 8 bits)
// for RGB.
struct Sample {
  int a, b, c;
};

// Pixel (x, y), counted from the top left of the picture.
void PutPixel(const FrameLayout& l, uint8_t* frame, int x, int y, Colour c);
Sample GetPixel(const FrameLayout& l, const uint8_t* frame, int x, int y);

// Whether a pixel read back shows colour c: YUV within 2 of the reference,
// RGB within 3 (plus the 565 quantisation), plus extraTolerance.
::testing::AssertionResult ShowsColour(const FrameLayout& l, Sample s, Colour c, int extraTolerance = 0);

// The layout of a frame of this subtype (YV12, YUY2, RGB32, RGB565) and
// bitmap header, by the rules of DirectShow bitmaps: rows padded to 4 bytes,
// RGB bottom-up for a positive height, YV12 chroma planes (width/2) x
// (height/2), V before U.
FrameLayout GrabbedLayout(const GUID& subtype, const BITMAPINFOHEADER& header);

}  // namespace video_check
