/*
 * Converts colours between RGB and YUV in floating point, and writes, reads and judges single
 * pixels in raw frames. GrabbedLayout turns a media subtype and bitmap header into the strides and
 * plane offsets that PutPixel and GetPixel use to address bytes. A sample from GetPixel goes to
 * ShowsColour, which picks YUV or RGB as the space to compare in from the same layout's format, so
 * one layout has to serve both calls.
 */
#include "tests/video_frame_check.h"

#include <dshow.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace video_check {

using sonavire::vdec::PixelFormat;

// Components are 0 to 255. White gives Y = 16 + 219 = 235 with U and V at 128, black gives Y = 16.
YuvRef ReferenceYuv(Colour c) {
  return {16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255.0,
          128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255.0,
          128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255.0};
}

Colour ReferenceRgb(double y, double u, double v) {
  // Clamping comes before rounding, because YUV triples outside the RGB cube give values below 0
  // or above 255.
  const auto clamp = [](double x) { return static_cast<int>(std::lround(std::fmin(255.0, std::fmax(0.0, x)))); };
  const double c = (y - 16) * 255.0 / 219.0, d = (u - 128) * 255.0 / 224.0, e = (v - 128) * 255.0 / 224.0;
  return {clamp(c + 1.402 * e), clamp(c - 0.344136 * d - 0.714136 * e), clamp(c + 1.772 * d)};
}

namespace {

// Maps a row counted from the top to its place in memory: with height 240 and bottomUp set, row 0
// is stored as row 239.
size_t RowIndex(const FrameLayout& l, int y) { return l.bottomUp ? size_t(l.height - 1 - y) : size_t(y); }

}  // namespace

void PutPixel(const FrameLayout& l, uint8_t* frame, int x, int y, Colour c) {
  const YuvRef yuv = ReferenceYuv(c);
  const auto byte = [](double v) { return static_cast<uint8_t>(std::lround(v)); };
  switch (l.format) {
    case PixelFormat::kPlanar420:
      frame[l.offset[0] + y * l.stride[0] + x] = byte(yuv.y);
      // Pixels of a 2x2 block share one chroma pair, so the last one written decides it. With an
      // odd width of 5 and chromaWidth 2, column 4 has no chroma sample of its own and only its
      // luma is stored.
      if (x / 2 < l.chromaWidth && y / 2 < l.chromaHeight) {
        frame[l.offset[1] + (y / 2) * l.stride[1] + x / 2] = byte(yuv.u);
        frame[l.offset[2] + (y / 2) * l.stride[2] + x / 2] = byte(yuv.v);
      }
      break;
    case PixelFormat::kYuy2: {
      uint8_t* pair = frame + y * l.stride[0] + (x / 2) * 4;
      pair[x % 2 == 0 ? 0 : 2] = byte(yuv.y);
      pair[1] = byte(yuv.u);
      pair[3] = byte(yuv.v);
      break;
    }
    case PixelFormat::kRgb32: {
      uint8_t* p = frame + RowIndex(l, y) * l.stride[0] + x * 4;
      p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r), p[3] = 0;
      break;
    }
    case PixelFormat::kRgb565:
      break;
  }
}

Sample GetPixel(const FrameLayout& l, const uint8_t* frame, int x, int y) {
  switch (l.format) {
    case PixelFormat::kPlanar420: {
      // Odd edge pixels borrow the last chroma sample, matching the ones PutPixel skips.
      const int cx = std::min(x / 2, l.chromaWidth - 1), cy = std::min(y / 2, l.chromaHeight - 1);
      return {frame[l.offset[0] + y * l.stride[0] + x], frame[l.offset[1] + cy * l.stride[1] + cx],
              frame[l.offset[2] + cy * l.stride[2] + cx]};
    }
    case PixelFormat::kYuy2: {
      const uint8_t* pair = frame + y * l.stride[0] + (x / 2) * 4;
      return {pair[x % 2 == 0 ? 0 : 2], pair[1], pair[3]};
    }
    case PixelFormat::kRgb32: {
      const uint8_t* p = frame + RowIndex(l, y) * l.stride[0] + x * 4;
      return {p[2], p[1], p[0]};
    }
    case PixelFormat::kRgb565: {
      const uint8_t* p = frame + RowIndex(l, y) * l.stride[0] + x * 2;
      const int word = p[0] | p[1] << 8;
      // The low bits stay zero, so full red reads as 31 << 3 = 248, not 255; ShowsColour allows 8
      // more for this.
      return {(word >> 11) << 3, ((word >> 5) & 63) << 2, (word & 31) << 3};
    }
  }
  return {};
}

::testing::AssertionResult ShowsColour(const FrameLayout& l, Sample s, Colour c, int extraTolerance) {
  double want[3];
  int tolerance = 2 + extraTolerance;
  if (l.format == PixelFormat::kPlanar420 || l.format == PixelFormat::kYuy2) {
    const YuvRef yuv = ReferenceYuv(c);
    want[0] = yuv.y, want[1] = yuv.u, want[2] = yuv.v;
  } else {
    want[0] = c.r, want[1] = c.g, want[2] = c.b;
    tolerance = 3 + extraTolerance + (l.format == PixelFormat::kRgb565 ? 8 : 0);
  }
  const int got[3] = {s.a, s.b, s.c};
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(got[i] - want[i]) > tolerance) {
      return ::testing::AssertionFailure() << "got (" << got[0] << "," << got[1] << "," << got[2] << ") want ("
                                           << want[0] << "," << want[1] << "," << want[2] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

FrameLayout GrabbedLayout(const GUID& subtype, const BITMAPINFOHEADER& h) {
  const int width = h.biWidth, height = std::abs(h.biHeight);
  FrameLayout l;
  l.width = width;
  l.height = height;
  if (subtype == MEDIASUBTYPE_YV12) {
    l.format = PixelFormat::kPlanar420;
    l.chromaWidth = width / 2;
    l.chromaHeight = height / 2;
    l.stride = {size_t(width), size_t(width / 2), size_t(width / 2)};
    // V precedes U in memory while offset[1] stays U: at 320x240, V starts at 76800 and U at
    // 96000.
    l.offset = {0, size_t(width * height + l.chromaWidth * l.chromaHeight), size_t(width * height)};
  } else if (subtype == MEDIASUBTYPE_YUY2) {
    l.format = PixelFormat::kYuy2;
    l.stride[0] = size_t((width + 1) / 2 * 4);
  } else {
    const bool rgb32 = subtype == MEDIASUBTYPE_RGB32;
    l.format = rgb32 ? PixelFormat::kRgb32 : PixelFormat::kRgb565;
    // Rounds up to a multiple of 4: five 565 pixels take 10 bytes, stored as 12.
    l.stride[0] = (size_t(width) * (rgb32 ? 4 : 2) + 3) & ~size_t{3};
    l.bottomUp = h.biHeight > 0;
  }
  // U is the last plane, so its end is the frame's size: 96000 + 19200 = 115200 at 320x240.
  l.size = l.format == PixelFormat::kPlanar420 ? l.offset[1] + l.chromaWidth * l.chromaHeight
                                               : l.stride[0] * size_t(height);
  return l;
}

}  // namespace video_check
