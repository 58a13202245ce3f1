// Conversion of one uncompressed frame between the decoder's pixel formats:
// plane copies and repacking within YUV, BT.601 limited-range (studio swing:
// luma 16-235, chroma 16-240) between YUV and RGB.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/decoder/frame_layout.h"

namespace sonavire::vdec {

// Writes the frame at src (laid out as from) into dst (laid out as to).
// Returns false, writing nothing, when the two pictures differ in size, a
// buffer is smaller than its layout, or the pair of formats is not one the
// decoder converts (RGB565 is written, never read).
bool ConvertFrame(const FrameLayout& from, const uint8_t* src, size_t srcBytes, const FrameLayout& to, uint8_t* dst,
                  size_t dstBytes);

// Paints a buffer whose rows or height are longer than its picture's all
// magenta (the picture is written over it afterwards), so that padding
// shown by a consumer stands out. Returns false, writing nothing, for a
// tightly packed layout or a buffer smaller than the layout.
bool PaintPadding(const FrameLayout& layout, uint8_t* dst, size_t dstBytes);

// The colour equations, per pixel; exposed for checking them.
struct Rgb {
  uint8_t r, g, b;
};
struct Yuv {
  uint8_t y, u, v;
};
Rgb YuvToRgb(Yuv yuv);
Yuv RgbToYuv(Rgb rgb);

}  // namespace sonavire::vdec
