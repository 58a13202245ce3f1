// Copying decoded frames into the locked work surface, one routine per
// uncompressed format the decoder may deliver. Every copy reads only the
// frame's own bytes and writes only the locked surface's rows.
#pragma once

#include <windows.h>

#include <cstddef>

namespace sonavire {

// A decoded frame as it sits in its queue node: tightly packed rows (RGB rows
// padded to 4 bytes, as in a bitmap), size = the bytes the sample carried.
struct FrameSource {
  const BYTE* data = nullptr;
  size_t size = 0;
  int width = 0;
  int height = 0;
  // RGB frames come bottom-up (a positive bitmap height); YUV never does.
  bool rgbBottomUp = true;
};

// A locked surface: its memory, row pitch in bytes and size in pixels.
struct SurfaceTarget {
  BYTE* bits = nullptr;
  int pitch = 0;
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;  // RGB surfaces only; 0 when the lock did not say
};

// Planar 4:2:0 with V before U: height rows of width bytes at stride width,
// then two planes of height/2 rows of width/2 bytes at stride width/2. The
// surface holds them at pitch, then at pitch/2 after pitch x height bytes.
// Reads stay inside the source's size and writes inside the locked surface.
void CopyYV12(const FrameSource& source, const SurfaceTarget& target);
// Black in the YV12 geometry above: luma 16, both chroma planes 128.
void ClearYV12(int pitch, BYTE* destination, int width, int height);

// Packed 4:2:2 (Y0 U Y1 V), rows of whole pixel pairs, top-down.
void CopyYUY2(const FrameSource& source, const SurfaceTarget& target);
// 16-bit 5:6:5 words, rows padded to 4 bytes.
void CopyRgb565(const FrameSource& source, const SurfaceTarget& target);
// 32-bit B G R X pixels into a 32-bit display-format surface; a surface of
// another depth is left as it is.
void CopyRgb32(const FrameSource& source, const SurfaceTarget& target);

// The copy for the manager's video format (0 RGB565, 1 RGB32, 2 YV12, 3 YUY2;
// any other value is the display's format, as RGB32).
void CopyFrameToSurface(int videoFormat, const FrameSource& source, const SurfaceTarget& target);

}  // namespace sonavire
