#include "video/frame_copy.h"

#include <dshow.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "video/video_manager.h"

namespace sonavire {

namespace {

constexpr BYTE kBlackLuma = 16;
constexpr BYTE kNeutralChroma = 128;

size_t RoundUp2(size_t n) { return (n + 1) & ~size_t{1}; }
size_t RoundUp4(size_t n) { return (n + 3) & ~size_t{3}; }

// The four layouts a frame comes in; any other format value is RGB32.
int FormatOf(int videoFormat) {
  switch (videoFormat) {
    case kVideoRgb565:
    case kVideoYv12:
    case kVideoYuy2:
      return videoFormat;
    default:
      return kVideoRgb32;
  }
}

bool IsRgb(int format) { return format == kVideoRgb565 || format == kVideoRgb32; }

// Row length of a tightly packed frame of the picture's width.
size_t TightStride(int format, int width) {
  const size_t w = static_cast<size_t>(width);
  switch (format) {
    case kVideoYv12:
      return w;
    case kVideoYuy2:
      return RoundUp2(w) * 2;
    case kVideoRgb565:
      return RoundUp4(w * 2);
    default:
      return w * 4;
  }
}

// Bytes from the start of a buffer row to the picture's first pixel.
size_t LeftBytes(int format, int left) {
  const size_t x = static_cast<size_t>(std::max(left, 0));
  switch (format) {
    case kVideoYv12:
      return x;
    case kVideoYuy2:
      return (x & ~size_t{1}) * 2;  // whole pixel pairs only
    case kVideoRgb565:
      return x * 2;
    default:
      return x * 4;
  }
}

// One plane of the source buffer: where it starts, its row stride and row
// count, and where in it the picture's rows lie. A bottom-up plane stores
// the picture's last row first.
struct SourcePlane {
  size_t offset;
  size_t stride;
  int bufferRows;
  int top;      // buffer row, counted as the picture shows, of the picture's first row
  size_t skip;  // bytes before the picture's first pixel in each row
  int rows;     // picture rows
  bool bottomUp;

  // Offset of picture row y, or size_t(-1) when the buffer has no such row.
  size_t RowStart(int y) const {
    const int shown = top + y;
    if (shown < 0 || shown >= bufferRows) return static_cast<size_t>(-1);
    const int stored = bottomUp ? bufferRows - 1 - shown : shown;
    return offset + static_cast<size_t>(stored) * stride + skip;
  }
};

// One plane of the locked surface, always top-down.
struct TargetPlane {
  size_t offset;
  size_t stride;
  int rows;
};

// Copies the rows both planes have, rowBytes each; a source row that lies
// partly or wholly beyond the source's size is copied only as far as it goes.
// A whole row's last pixel (unit bytes: a YUY2 pair, one RGB pixel, one
// sample of a plane) is repeated through the rest of the surface row: a
// scaling blit that filters across the picture's right edge reads those
// bytes, and they would otherwise show whatever the memory held before.
void CopyPlane(const FrameSource& source, const SourcePlane& from, BYTE* bits, const TargetPlane& to,
               size_t rowBytes, size_t unit) {
  const int rows = std::min(from.rows, to.rows);
  for (int y = 0; y < rows; ++y) {
    const size_t at = from.RowStart(y);
    if (at >= source.size) continue;
    const size_t n = std::min(rowBytes, source.size - at);
    BYTE* row = bits + to.offset + static_cast<size_t>(y) * to.stride;
    std::memcpy(row, source.data + at, n);
    if (n < rowBytes || n < unit || unit == 0) continue;
    for (size_t x = n; x + unit <= to.stride; x += unit) std::memcpy(row + x, row + n - unit, unit);
  }
}

// Bytes of the unit CopyPlane repeats at the right edge: a YUY2 pixel pair,
// an RGB pixel, a planar sample.
size_t EdgeUnit(int format) {
  switch (format) {
    case kVideoYv12:
      return 1;
    case kVideoRgb565:
      return 2;
    default:
      return 4;
  }
}

bool Usable(const FrameSource& source, const SurfaceTarget& target) {
  return source.data && source.size > 0 && source.width > 0 && source.height > 0 && target.bits &&
         target.pitch > 0 && target.width > 0 && target.height > 0;
}

// The frame's first plane (luma, or the packed picture) as the source describes it.
SourcePlane FirstPlane(int format, const FrameSource& source) {
  SourcePlane plane;
  plane.offset = 0;
  plane.stride = source.stride > 0 ? static_cast<size_t>(source.stride) : TightStride(format, source.width);
  plane.bufferRows = source.rows > 0 ? source.rows : source.height;
  plane.top = source.top;
  plane.skip = LeftBytes(format, source.left);
  plane.rows = source.height;
  plane.bottomUp = IsRgb(format) && source.rgbBottomUp;
  return plane;
}

// The two chroma planes of a 4:2:0 frame, V first: half the luma's stride
// and rows, the picture's corner halved.
SourcePlane ChromaPlane(const FrameSource& source, const SourcePlane& luma, int plane) {
  SourcePlane chroma;
  chroma.stride = luma.stride / 2;
  chroma.bufferRows = luma.bufferRows / 2;
  chroma.offset = luma.stride * static_cast<size_t>(luma.bufferRows) +
                  static_cast<size_t>(plane) * chroma.stride * static_cast<size_t>(chroma.bufferRows);
  chroma.top = source.top / 2;
  chroma.skip = static_cast<size_t>(std::max(source.left, 0)) / 2;
  chroma.rows = source.height / 2;
  chroma.bottomUp = false;
  return chroma;
}

// A single-plane picture of rowBytes bytes per row into a surface with the
// same pixel layout.
void CopyPacked(int format, const FrameSource& source, const SurfaceTarget& target, size_t pictureRowBytes,
                size_t surfaceRowBytes) {
  if (!Usable(source, target)) return;
  const size_t pitch = static_cast<size_t>(target.pitch);
  const size_t rowBytes = std::min({pictureRowBytes, surfaceRowBytes, pitch});
  CopyPlane(source, FirstPlane(format, source), target.bits, {0, pitch, target.height}, rowBytes, EdgeUnit(format));
}

// ---- Conversion to 32-bit RGB ----------------------------------------------

BYTE Clamp8(int v) { return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v); }

// BT.601 with studio swing (luma 16-235, chroma 16-240), as decoders write it.
void PutYuv(BYTE* bgrx, int y, int u, int v) {
  const int c = 298 * (y - 16) + 128, d = u - 128, e = v - 128;
  bgrx[0] = Clamp8((c + 516 * d) >> 8);
  bgrx[1] = Clamp8((c - 100 * d - 208 * e) >> 8);
  bgrx[2] = Clamp8((c + 409 * e) >> 8);
  bgrx[3] = 0xFF;
}

// The part of a picture row both the frame and the surface have.
struct RowSpan {
  int rows;
  int pixels;
};

RowSpan SpanOf(const FrameSource& source, const SurfaceTarget& target) {
  const int pitchPixels = target.pitch / 4;
  return {std::min(source.height, target.height), std::min({source.width, target.width, pitchPixels})};
}

// The row's last pixel through the rest of the surface row, as CopyPlane does.
void ExtendRow(BYTE* row, int pixels, const SurfaceTarget& target) {
  if (pixels <= 0) return;
  const size_t pitch = static_cast<size_t>(target.pitch);
  for (size_t x = static_cast<size_t>(pixels) * 4; x + 4 <= pitch; x += 4) std::memcpy(row + x, row + x - 4, 4);
}

bool Within(const FrameSource& source, size_t at, size_t bytes) {
  return at != static_cast<size_t>(-1) && at <= source.size && bytes <= source.size - at;
}

void Yv12ToRgb32(const FrameSource& source, const SurfaceTarget& target) {
  const SourcePlane luma = FirstPlane(kVideoYv12, source);
  const SourcePlane v = ChromaPlane(source, luma, 0), u = ChromaPlane(source, luma, 1);
  const RowSpan span = SpanOf(source, target);
  const int chromaWidth = source.width / 2;
  for (int y = 0; y < span.rows; ++y) {
    BYTE* out = target.bits + static_cast<size_t>(y) * static_cast<size_t>(target.pitch);
    const size_t yAt = luma.RowStart(y);
    if (!Within(source, yAt, static_cast<size_t>(span.pixels))) continue;
    const BYTE* lumaRow = source.data + yAt;
    // A picture one pixel wide or high has no chroma of its own: grey.
    const BYTE* vRow = nullptr;
    const BYTE* uRow = nullptr;
    if (chromaWidth > 0 && v.rows > 0) {
      const int j = std::min(y / 2, v.rows - 1);
      const size_t vAt = v.RowStart(j), uAt = u.RowStart(j);
      if (!Within(source, vAt, static_cast<size_t>(chromaWidth)) ||
          !Within(source, uAt, static_cast<size_t>(chromaWidth)))
        continue;
      vRow = source.data + vAt;
      uRow = source.data + uAt;
    }
    for (int x = 0; x < span.pixels; ++x) {
      const int k = std::min(x / 2, chromaWidth - 1);
      PutYuv(out + 4 * x, lumaRow[x], uRow ? uRow[k] : kNeutralChroma, vRow ? vRow[k] : kNeutralChroma);
    }
    ExtendRow(out, span.pixels, target);
  }
}

void Yuy2ToRgb32(const FrameSource& source, const SurfaceTarget& target) {
  const SourcePlane plane = FirstPlane(kVideoYuy2, source);
  const RowSpan span = SpanOf(source, target);
  // An odd left edge starts inside a pair: the pair's second pixel comes first.
  const int phase = std::max(source.left, 0) & 1;
  const size_t rowBytes = RoundUp2(static_cast<size_t>(span.pixels + phase)) * 2;
  for (int y = 0; y < span.rows; ++y) {
    const size_t at = plane.RowStart(y);
    if (!Within(source, at, rowBytes)) continue;
    const BYTE* row = source.data + at;
    BYTE* out = target.bits + static_cast<size_t>(y) * static_cast<size_t>(target.pitch);
    for (int x = 0; x < span.pixels; ++x) {
      const int p = x + phase;
      const BYTE* pair = row + 4 * (p / 2);
      PutYuv(out + 4 * x, pair[(p & 1) * 2], pair[1], pair[3]);
    }
    ExtendRow(out, span.pixels, target);
  }
}

void Rgb565ToRgb32(const FrameSource& source, const SurfaceTarget& target) {
  const SourcePlane plane = FirstPlane(kVideoRgb565, source);
  const RowSpan span = SpanOf(source, target);
  for (int y = 0; y < span.rows; ++y) {
    const size_t at = plane.RowStart(y);
    if (!Within(source, at, static_cast<size_t>(span.pixels) * 2)) continue;
    const BYTE* row = source.data + at;
    BYTE* out = target.bits + static_cast<size_t>(y) * static_cast<size_t>(target.pitch);
    for (int x = 0; x < span.pixels; ++x) {
      const unsigned word = row[2 * x] | unsigned{row[2 * x + 1]} << 8;
      const unsigned r = word >> 11, g = (word >> 5) & 0x3F, b = word & 0x1F;
      BYTE* px = out + 4 * x;
      px[0] = static_cast<BYTE>(b << 3 | b >> 2);
      px[1] = static_cast<BYTE>(g << 2 | g >> 4);
      px[2] = static_cast<BYTE>(r << 3 | r >> 2);
      px[3] = 0xFF;
    }
    ExtendRow(out, span.pixels, target);
  }
}

}  // namespace

FrameGeometry GeometryFromVideoInfo(const VIDEOINFOHEADER& info, int videoFormat) {
  const BITMAPINFOHEADER& header = info.bmiHeader;
  const int format = FormatOf(videoFormat);
  FrameGeometry g;
  g.bufferWidth = header.biWidth;
  g.bufferHeight = std::abs(header.biHeight);
  if (g.bufferWidth <= 0 || g.bufferHeight <= 0) return g;
  switch (format) {
    case kVideoYv12:
      g.stride = g.bufferWidth;
      break;
    case kVideoRgb32:
      g.stride = g.bufferWidth * 4;
      break;
    default:  // 16 bits per pixel, rows of whole 32-bit words as in a bitmap
      g.stride = static_cast<int>(RoundUp4(static_cast<size_t>(g.bufferWidth) * 2));
      break;
  }
  g.bottomUp = IsRgb(format) && header.biHeight > 0;
  const RECT buffer = {0, 0, g.bufferWidth, g.bufferHeight};
  RECT picture = buffer;
  if (!IsRectEmpty(&info.rcTarget)) picture = info.rcTarget;
  else if (!IsRectEmpty(&info.rcSource)) picture = info.rcSource;
  if (!IntersectRect(&g.picture, &picture, &buffer)) g.picture = buffer;
  return g;
}

void ApplyGeometry(const FrameGeometry& geometry, FrameSource* source) {
  if (geometry.stride <= 0 || geometry.Width() <= 0 || geometry.Height() <= 0) return;
  source->width = geometry.Width();
  source->height = geometry.Height();
  source->stride = geometry.stride;
  source->rows = geometry.bufferHeight;
  source->left = geometry.picture.left;
  source->top = geometry.picture.top;
  source->rgbBottomUp = geometry.bottomUp;
}

void CopyYV12(const FrameSource& source, const SurfaceTarget& target) {
  if (!Usable(source, target)) return;
  const size_t w = static_cast<size_t>(source.width);
  const size_t pitch = static_cast<size_t>(target.pitch);
  const size_t surfaceWidth = static_cast<size_t>(target.width);
  const size_t chromaPitch = pitch / 2;
  const int surfaceChromaRows = target.height / 2;

  const SourcePlane luma = FirstPlane(kVideoYv12, source);
  CopyPlane(source, luma, target.bits, {0, pitch, target.height}, std::min({w, surfaceWidth, pitch}), 1);

  const size_t chromaBytes = std::min({w / 2, surfaceWidth / 2, chromaPitch});
  const size_t targetLuma = pitch * static_cast<size_t>(target.height);
  const size_t targetChroma = chromaPitch * static_cast<size_t>(surfaceChromaRows);
  for (int plane = 0; plane < 2; ++plane) {
    CopyPlane(source, ChromaPlane(source, luma, plane), target.bits,
              {targetLuma + static_cast<size_t>(plane) * targetChroma, chromaPitch, surfaceChromaRows}, chromaBytes, 1);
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
  CopyPacked(kVideoYuy2, source, target, RoundUp2(static_cast<size_t>(source.width)) * 2,
             RoundUp2(static_cast<size_t>(target.width)) * 2);
}

void CopyRgb565(const FrameSource& source, const SurfaceTarget& target) {
  CopyPacked(kVideoRgb565, source, target, static_cast<size_t>(source.width) * 2,
             static_cast<size_t>(target.width) * 2);
}

void CopyRgb32(const FrameSource& source, const SurfaceTarget& target) {
  if (target.bitsPerPixel != 0 && target.bitsPerPixel != 32) return;
  CopyPacked(kVideoRgb32, source, target, static_cast<size_t>(source.width) * 4,
             static_cast<size_t>(target.width) * 4);
}

void ConvertToRgb32(int videoFormat, const FrameSource& source, const SurfaceTarget& target) {
  if (!Usable(source, target) || (target.bitsPerPixel != 0 && target.bitsPerPixel != 32)) return;
  switch (FormatOf(videoFormat)) {
    case kVideoYv12:
      Yv12ToRgb32(source, target);
      break;
    case kVideoYuy2:
      Yuy2ToRgb32(source, target);
      break;
    case kVideoRgb565:
      Rgb565ToRgb32(source, target);
      break;
    default:
      CopyRgb32(source, target);
      break;
  }
}

void CopyFrameToSurface(int videoFormat, const FrameSource& source, const SurfaceTarget& target) {
  const int frame = FormatOf(videoFormat);
  const int surface = target.format < 0 ? frame : target.format;
  if (surface != frame) {
    if (surface == kVideoRgb32) ConvertToRgb32(frame, source, target);
    return;
  }
  switch (frame) {
    case kVideoRgb565:
      CopyRgb565(source, target);
      break;
    case kVideoYv12:
      CopyYV12(source, target);
      break;
    case kVideoYuy2:
      CopyYUY2(source, target);
      break;
    default:
      CopyRgb32(source, target);
      break;
  }
}

}  // namespace sonavire
