#include "video/frame_copy.h"

#include <algorithm>
#include <cstring>

namespace sonavire {

namespace {

constexpr BYTE kBlackLuma = 16;
constexpr BYTE kNeutralChroma = 128;

size_t RoundUp2(size_t n) { return (n + 1) & ~size_t{1}; }
size_t RoundUp4(size_t n) { return (n + 3) & ~size_t{3}; }

// One plane of the source buffer: where it starts, its row stride, its rows,
// and whether row 0 of the picture is the plane's last row.
struct SourcePlane {
  size_t offset;
  size_t stride;
  int rows;
  bool bottomUp;
};

// One plane of the locked surface, always top-down.
struct TargetPlane {
  size_t offset;
  size_t stride;
  int rows;
};

// Copies the rows both planes have, rowBytes each; a source row that lies
// partly or wholly beyond the source's size is copied only as far as it goes.
void CopyPlane(const FrameSource& source, const SourcePlane& from, BYTE* bits, const TargetPlane& to,
               size_t rowBytes) {
  const int rows = std::min(from.rows, to.rows);
  for (int y = 0; y < rows; ++y) {
    const size_t row = static_cast<size_t>(from.bottomUp ? from.rows - 1 - y : y);
    const size_t at = from.offset + row * from.stride;
    if (at >= source.size) continue;
    const size_t n = std::min(rowBytes, source.size - at);
    std::memcpy(bits + to.offset + static_cast<size_t>(y) * to.stride, source.data + at, n);
  }
}

bool Usable(const FrameSource& source, const SurfaceTarget& target) {
  return source.data && source.size > 0 && source.width > 0 && source.height > 0 && target.bits &&
         target.pitch > 0 && target.width > 0 && target.height > 0;
}

// A single-plane picture of bytesPerPixel bytes (rows padded to the source
// stride) into a surface with the same pixel layout.
void CopyPacked(const FrameSource& source, const SurfaceTarget& target, size_t sourceStride, size_t pictureRowBytes,
                size_t surfaceRowBytes, bool bottomUp) {
  if (!Usable(source, target)) return;
  const size_t pitch = static_cast<size_t>(target.pitch);
  const size_t rowBytes = std::min({pictureRowBytes, surfaceRowBytes, pitch});
  CopyPlane(source, {0, sourceStride, source.height, bottomUp}, target.bits, {0, pitch, target.height}, rowBytes);
}

}  // namespace

void CopyYV12(const FrameSource& source, const SurfaceTarget& target) {
  if (!Usable(source, target)) return;
  const size_t w = static_cast<size_t>(source.width);
  const size_t h = static_cast<size_t>(source.height);
  const size_t pitch = static_cast<size_t>(target.pitch);
  const size_t surfaceWidth = static_cast<size_t>(target.width);
  const size_t chromaWidth = w / 2;
  const int chromaRows = source.height / 2;
  const size_t chromaPitch = pitch / 2;
  const int surfaceChromaRows = target.height / 2;

  CopyPlane(source, {0, w, source.height, false}, target.bits, {0, pitch, target.height},
            std::min({w, surfaceWidth, pitch}));

  const size_t chromaBytes = std::min({chromaWidth, surfaceWidth / 2, chromaPitch});
  const size_t sourceLuma = w * h;
  const size_t sourceChroma = chromaWidth * static_cast<size_t>(chromaRows);
  const size_t targetLuma = pitch * static_cast<size_t>(target.height);
  const size_t targetChroma = chromaPitch * static_cast<size_t>(surfaceChromaRows);
  for (size_t plane = 0; plane < 2; ++plane) {
    CopyPlane(source, {sourceLuma + plane * sourceChroma, chromaWidth, chromaRows, false}, target.bits,
              {targetLuma + plane * targetChroma, chromaPitch, surfaceChromaRows}, chromaBytes);
  }
}

void ClearYV12(int pitch, BYTE* destination, int width, int height) {
  if (!destination || pitch <= 0 || width <= 0 || height <= 0) return;
  const size_t p = static_cast<size_t>(pitch);
  const size_t w = std::min(static_cast<size_t>(width), p);
  for (int y = 0; y < height; ++y) std::memset(destination + y * p, kBlackLuma, w);
  const size_t chromaPitch = p / 2;
  const size_t chromaWidth = std::min(w / 2, chromaPitch);
  const int chromaRows = height / 2;
  BYTE* chroma = destination + p * static_cast<size_t>(height);
  for (int row = 0; row < 2 * chromaRows; ++row) std::memset(chroma + row * chromaPitch, kNeutralChroma, chromaWidth);
}

void CopyYUY2(const FrameSource& source, const SurfaceTarget& target) {
  const size_t stride = RoundUp2(static_cast<size_t>(source.width)) * 2;
  CopyPacked(source, target, stride, stride, RoundUp2(static_cast<size_t>(target.width)) * 2, false);
}

void CopyRgb565(const FrameSource& source, const SurfaceTarget& target) {
  const size_t row = static_cast<size_t>(source.width) * 2;
  CopyPacked(source, target, RoundUp4(row), row, static_cast<size_t>(target.width) * 2, source.rgbBottomUp);
}

void CopyRgb32(const FrameSource& source, const SurfaceTarget& target) {
  if (target.bitsPerPixel != 0 && target.bitsPerPixel != 32) return;
  const size_t row = static_cast<size_t>(source.width) * 4;
  CopyPacked(source, target, row, row, static_cast<size_t>(target.width) * 4, source.rgbBottomUp);
}

void CopyFrameToSurface(int videoFormat, const FrameSource& source, const SurfaceTarget& target) {
  switch (videoFormat) {
    case 0:
      CopyRgb565(source, target);
      break;
    case 2:
      CopyYV12(source, target);
      break;
    case 3:
      CopyYUY2(source, target);
      break;
    default:
      CopyRgb32(source, target);
      break;
  }
}

}  // namespace sonavire
