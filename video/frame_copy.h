// Copying decoded frames into the locked work surface, one routine per
// uncompressed format the decoder may deliver, and the conversion of each
// into a 32-bit RGB surface for displays that offer nothing better. Every
// copy reads only the frame's own bytes and writes only the locked surface's
// rows.
#pragma once

#include <windows.h>

#include <cstddef>

struct tagVIDEOINFOHEADER;

namespace sonavire {

// A decoded frame as it sits in its queue node. width x height is the
// picture. The buffer's rows may be longer than the picture's and there may
// be more of them (decoders align rows and heights), the picture lying at
// (left, top) within them; 0 for stride and rows means tightly packed rows
// of the picture (RGB rows padded to 4 bytes, as in a bitmap). size = the
// bytes the sample carried.
struct FrameSource {
  const BYTE* data = nullptr;
  size_t size = 0;
  int width = 0;
  int height = 0;
  // RGB frames come bottom-up (a positive bitmap height); YUV never does.
  bool rgbBottomUp = true;
  int stride = 0;  // bytes per row of the first plane; 0: tight
  int rows = 0;    // rows of the buffer; 0: height
  int left = 0;    // the picture's top-left corner in the buffer, in pixels,
  int top = 0;     // counted from the top of the picture as it shows
};

// A locked surface: its memory, row pitch in bytes and size in pixels.
struct SurfaceTarget {
  BYTE* bits = nullptr;
  int pitch = 0;
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;  // RGB surfaces only; 0 when the lock did not say
  // The surface's pixel format as a video format value (0 RGB565, 1 RGB32,
  // 2 YV12, 3 YUY2), -1 when it is the frame's own; any other value is a
  // format no copy writes.
  int format = -1;
};

// Where the picture lies in the frames a connected VIDEOINFOHEADER
// describes. The buffer's rows and their count come from the bitmap header
// (its width is the row length in pixels, which a decoder may make larger
// than the picture); the picture is rcTarget, the part of the buffer the
// decoder writes, or rcSource when only that is set, or the whole buffer.
// A rectangle reaching outside the buffer is cut to it.
struct FrameGeometry {
  int bufferWidth = 0;
  int bufferHeight = 0;
  int stride = 0;  // bytes per row of the first plane
  bool bottomUp = false;
  RECT picture = {};

  int Width() const { return picture.right - picture.left; }
  int Height() const { return picture.bottom - picture.top; }
};

// The geometry for frames of the given video format (0 RGB565, 1 RGB32,
// 2 YV12, 3 YUY2; any other value RGB32). The picture is empty when the
// header describes no picture.
FrameGeometry GeometryFromVideoInfo(const tagVIDEOINFOHEADER& info, int videoFormat);
// The frame's place in its buffer as the copies take it.
void ApplyGeometry(const FrameGeometry& geometry, FrameSource* source);

// Planar 4:2:0 with V before U: height rows of width bytes at stride width,
// then two planes of height/2 rows of width/2 bytes at stride width/2 (with
// a stride and rows given: rows x stride bytes of luma, then the two planes
// at half the stride and half the rows). The surface holds them at pitch,
// then at pitch/2 after pitch x height bytes. Reads stay inside the source's
// size and writes inside the locked surface.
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

// A frame of any of the four formats into a 32-bit B G R X surface: YUV
// (BT.601, studio swing) and RGB565 are converted, RGB32 is copied.
void ConvertToRgb32(int videoFormat, const FrameSource& source, const SurfaceTarget& target);

// The copy for the manager's video format (0 RGB565, 1 RGB32, 2 YV12, 3 YUY2;
// any other value is the display's format, as RGB32) into a surface of the
// same format, or converted when the surface is 32-bit RGB; into any other
// surface nothing is written.
void CopyFrameToSurface(int videoFormat, const FrameSource& source, const SurfaceTarget& target);

}  // namespace sonavire
