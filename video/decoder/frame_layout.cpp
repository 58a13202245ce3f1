/*
 * Computes plane offsets, strides and total size from a picture's dimensions, without touching
 * pixels. Planar420Layout and PackedLayout describe frames spaced by a fixed rule, while
 * BufferLayout places a picture in a buffer whose stride and row count are given. All three refuse
 * sizes outside 1 to kMaxFrameSide before multiplying anything, and an empty result means that no
 * such layout exists.
 */
#include "video/decoder/frame_layout.h"

namespace sonavire::vdec {

namespace {

size_t RoundUp4(size_t n) { return (n + 3) & ~size_t{3}; }
size_t RoundUp2(size_t n) { return (n + 1) & ~size_t{1}; }

bool SizeAllowed(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxFrameSide && height <= kMaxFrameSide;
}

}  // namespace

std::optional<FrameLayout> Planar420Layout(int width, int height, PlanarSpacing spacing, bool vFirst) {
  if (!SizeAllowed(width, height)) return std::nullopt;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  size_t lumaStride = w, lumaRows = h, chromaStride = 0, chromaRows = 0;
  // The three spacings part at odd sizes. For 5 x 5, kHalfDown has 25 luma bytes and 2 x 2 chroma,
  // 33 in all; kHalfUp has 3 x 3 chroma, 43 in all; kGstAligned has luma 8 x 6 and chroma 4 x 3,
  // 72 in all.
  switch (spacing) {
    case PlanarSpacing::kHalfDown:
      chromaStride = w / 2;
      chromaRows = h / 2;
      break;
    case PlanarSpacing::kHalfUp:
      chromaStride = (w + 1) / 2;
      chromaRows = (h + 1) / 2;
      break;
    case PlanarSpacing::kGstAligned:
      lumaStride = RoundUp4(w);
      lumaRows = RoundUp2(h);
      chromaStride = RoundUp4(RoundUp2(w) / 2);
      chromaRows = RoundUp2(h) / 2;
      break;
  }
  FrameLayout layout;
  layout.format = PixelFormat::kPlanar420;
  layout.width = width;
  layout.height = height;
  // Counts real samples, not stride: kGstAligned at width 5 has 3 samples in a chroma row of 4
  // bytes.
  layout.chromaWidth = static_cast<int>(spacing == PlanarSpacing::kHalfDown ? w / 2 : (w + 1) / 2);
  layout.chromaHeight = static_cast<int>(chromaRows);
  const size_t lumaBytes = lumaStride * lumaRows;
  const size_t chromaBytes = chromaStride * chromaRows;
  layout.stride = {lumaStride, chromaStride, chromaStride};
  layout.offset[0] = 0;
  layout.offset[1] = lumaBytes + (vFirst ? chromaBytes : 0);
  layout.offset[2] = lumaBytes + (vFirst ? 0 : chromaBytes);
  layout.size = lumaBytes + 2 * chromaBytes;
  return layout;
}

std::optional<FrameLayout> PackedLayout(PixelFormat format, int width, int height, bool bottomUp) {
  if (!SizeAllowed(width, height) || format == PixelFormat::kPlanar420) return std::nullopt;
  const size_t w = static_cast<size_t>(width);
  FrameLayout layout;
  layout.format = format;
  layout.width = width;
  layout.height = height;
  // At width 3 a row takes 8 bytes in YUY2, 12 in RGB32 and 8 in RGB565. bottomUp is ignored for
  // YUY2, which stays top-down.
  switch (format) {
    case PixelFormat::kYuy2:
      layout.stride[0] = RoundUp2(w) * 2;
      break;
    case PixelFormat::kRgb32:
      layout.stride[0] = w * 4;
      layout.bottomUp = bottomUp;
      break;
    default:
      layout.stride[0] = RoundUp4(w * 2);
      layout.bottomUp = bottomUp;
      break;
  }
  layout.size = layout.stride[0] * static_cast<size_t>(height);
  return layout;
}

size_t TightRowBytes(PixelFormat format, int width) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  switch (format) {
    case PixelFormat::kPlanar420:
      return w;
    case PixelFormat::kYuy2:
      return RoundUp2(w) * 2;
    case PixelFormat::kRgb32:
      return w * 4;
    case PixelFormat::kRgb565:
      return RoundUp4(w * 2);
  }
  return 0;
}

std::optional<FrameLayout> BufferLayout(PixelFormat format, int width, int height, size_t stride, int bufferRows,
                                        bool bottomUp) {
  // The upper limit on stride, together with that on rows, keeps the products below within 32
  // bits.
  if (!SizeAllowed(width, height) || bufferRows < height || bufferRows > kMaxFrameSide ||
      stride < TightRowBytes(format, width) || stride > TightRowBytes(PixelFormat::kRgb32, kMaxFrameSide)) {
    return std::nullopt;
  }
  const size_t rows = static_cast<size_t>(bufferRows);
  FrameLayout layout;
  layout.format = format;
  layout.width = width;
  layout.height = height;
  if (format == PixelFormat::kPlanar420) {
    // The chroma planes are spaced by the buffer's rows, not the picture's, so spare luma rows
    // have spare chroma rows to match.
    const size_t chromaStride = stride / 2;
    const size_t chromaRows = rows / 2;
    layout.chromaWidth = width / 2;
    layout.chromaHeight = height / 2;
    layout.stride = {stride, chromaStride, chromaStride};
    // V, then U.
    layout.offset = {0, stride * rows + chromaStride * chromaRows, stride * rows};
    layout.size = stride * rows + 2 * chromaStride * chromaRows;
    return layout;
  }
  layout.stride[0] = stride;
  // For 1080 picture rows in a buffer of 1088, offset[0] is 8 strides. RowOffset then puts the top
  // row at 8 + 1079 = 1087, the buffer's last.
  layout.bottomUp = bottomUp && (format == PixelFormat::kRgb32 || format == PixelFormat::kRgb565);
  // Rows are found from the picture's height: a bottom-up picture starts as
  // many rows in as the buffer has beyond it.
  if (layout.bottomUp) layout.offset[0] = stride * (rows - static_cast<size_t>(height));
  layout.size = stride * rows;
  return layout;
}

}  // namespace sonavire::vdec
