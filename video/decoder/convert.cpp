/*
 * Converts a frame row by row through a common form: ReadYuvRow unpacks a source row to 4:2:2 YUV,
 * or ReadRgbRow to B G R X, and the target's writer packs it again. ConvertFrame does the checking
 * and picks the path by target format; 4:2:0 to 4:2:0 skips the row form and copies planes. Rows
 * are found through RowOffset, counted from the picture's top, so bottom-up order and long strides
 * need no handling in the loops. PaintPadding fills the whole buffer, picture area included, so it
 * has to run before ConvertFrame.
 */
#include "video/decoder/convert.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sonavire::vdec {

namespace {

uint8_t Clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One picture row as 4:2:2 YUV: width luma samples and one chroma pair per
// two pixels (the last pair may cover one pixel).
struct Yuv422Row {
  explicit Yuv422Row(int width) : y(width), u((width + 1) / 2), v((width + 1) / 2) {}
  std::vector<uint8_t> y, u, v;
};

int PairCount(int width) { return (width + 1) / 2; }

// Chroma of a 4:2:0 source is repeated for both rows of a pair, not interpolated. out must have
// been built for from.width.
void ReadYuvRow(const FrameLayout& from, const uint8_t* src, int row, Yuv422Row& out) {
  const int width = from.width;
  const uint8_t* line = src + from.RowOffset(0, row);
  switch (from.format) {
    case PixelFormat::kPlanar420: {
      std::memcpy(out.y.data(), line, width);
      if (from.chromaWidth == 0 || from.chromaHeight == 0) {
        // A picture one pixel wide or high has no chroma: grey.
        std::fill(out.u.begin(), out.u.end(), 128);
        std::fill(out.v.begin(), out.v.end(), 128);
        break;
      }
      // Chroma planes rounded down end before an odd-sized picture does, so their last row and
      // sample are reused. With 5 x 5 luma and 2 x 2 chroma, row 4 asks for chroma row 2 and gets
      // 1, and pair 2 gets sample 1.
      const int chromaRow = std::min(row / 2, from.chromaHeight - 1);
      const uint8_t* u = src + from.RowOffset(1, chromaRow);
      const uint8_t* v = src + from.RowOffset(2, chromaRow);
      for (int k = 0; k < PairCount(width); ++k) {
        const int c = std::min(k, from.chromaWidth - 1);
        out.u[k] = u[c];
        out.v[k] = v[c];
      }
      break;
    }
    case PixelFormat::kYuy2:
      for (int k = 0; k < PairCount(width); ++k) {
        const uint8_t* pair = line + 4 * k;
        out.y[2 * k] = pair[0];
        // With an odd width the last pair has a second luma byte, but out.y has no element for it.
        if (2 * k + 1 < width) out.y[2 * k + 1] = pair[2];
        out.u[k] = pair[1];
        out.v[k] = pair[3];
      }
      break;
    case PixelFormat::kRgb32:
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = line + 4 * x;
        out.y[x] = RgbToYuv({p[2], p[1], p[0]}).y;
      }
      for (int k = 0; k < PairCount(width); ++k) {
        const uint8_t* a = line + 8 * k;
        // An unpaired last pixel is averaged with itself, which gives its own value back: (77 + 77
        // + 1) / 2 is 77.
        const uint8_t* b = 2 * k + 1 < width ? a + 4 : a;
        const Rgb mean{uint8_t((a[2] + b[2] + 1) / 2), uint8_t((a[1] + b[1] + 1) / 2), uint8_t((a[0] + b[0] + 1) / 2)};
        const Yuv yuv = RgbToYuv(mean);
        out.u[k] = yuv.u;
        out.v[k] = yuv.v;
      }
      break;
    case PixelFormat::kRgb565:
      break;
  }
}

// One picture row as B G R X bytes.
void ReadRgbRow(const FrameLayout& from, const uint8_t* src, int row, uint8_t* bgrx, Yuv422Row& scratch) {
  // An RGB32 source keeps its fourth byte as stored and leaves scratch unused.
  if (from.format == PixelFormat::kRgb32) {
    std::memcpy(bgrx, src + from.RowOffset(0, row), static_cast<size_t>(from.width) * 4);
    return;
  }
  ReadYuvRow(from, src, row, scratch);
  for (int x = 0; x < from.width; ++x) {
    const Rgb rgb = YuvToRgb({scratch.y[x], scratch.u[x / 2], scratch.v[x / 2]});
    uint8_t* p = bgrx + 4 * x;
    p[0] = rgb.b;
    p[1] = rgb.g;
    p[2] = rgb.r;
    p[3] = 0xFF;
  }
}

void WriteYuy2Row(const Yuv422Row& row, int width, uint8_t* line) {
  for (int k = 0; k < PairCount(width); ++k) {
    uint8_t* pair = line + 4 * k;
    pair[0] = row.y[2 * k];
    pair[1] = row.u[k];
    // A last pixel without a partner is repeated to fill its pair.
    pair[2] = 2 * k + 1 < width ? row.y[2 * k + 1] : row.y[2 * k];
    pair[3] = row.v[k];
  }
}

void WriteRgb565Row(const uint8_t* bgrx, int width, size_t stride, uint8_t* line) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = bgrx + 4 * x;
    // Keeps the top 5, 6 and 5 bits. R 200, G 100, B 50 become 25, 25 and 6, so the word is
    // 0xCB26, stored as 26 then CB.
    const uint16_t word = static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | (p[0] >> 3));
    line[2 * x] = static_cast<uint8_t>(word & 0xFF);
    line[2 * x + 1] = static_cast<uint8_t>(word >> 8);
  }
  // The row's own padding to whole 32-bit words; a longer stride's rest is
  // the buffer's padding, which stays as it was.
  const size_t rowBytes = std::min(stride, TightRowBytes(PixelFormat::kRgb565, width));
  // Three pixels take 6 bytes of a tight row of 8, so 2 bytes are zeroed. The stride must be at
  // least 2 * width, or this subtraction wraps round.
  std::memset(line + 2 * width, 0, rowBytes - 2 * static_cast<size_t>(width));
}

// Planes go by number, 1 for U and 2 for V, so a frame with U first comes out right in a layout
// with V first. The chroma sizes of the two may differ where they round odd sides differently.
void PlanarToPlanar(const FrameLayout& from, const uint8_t* src, const FrameLayout& to, uint8_t* dst) {
  for (int y = 0; y < to.height; ++y) std::memcpy(dst + to.RowOffset(0, y), src + from.RowOffset(0, y), to.width);
  if (to.chromaWidth == 0) return;
  for (int plane = 1; plane <= 2; ++plane) {
    for (int j = 0; j < to.chromaHeight; ++j) {
      uint8_t* out = dst + to.RowOffset(plane, j);
      if (from.chromaWidth == 0 || from.chromaHeight == 0) {
        std::memset(out, 128, to.chromaWidth);
        continue;
      }
      const uint8_t* in = src + from.RowOffset(plane, std::min(j, from.chromaHeight - 1));
      const int copied = std::min(to.chromaWidth, from.chromaWidth);
      std::memcpy(out, in, copied);
      // copied is at least 1 here, as zero chroma widths are handled above. A source 2 samples
      // wide fills a target of 3 by repeating its last sample; a wider source loses the excess and
      // nothing is filled.
      std::memset(out + copied, in[copied - 1], to.chromaWidth - copied);
    }
  }
}

// Any source to 4:2:0: luma as it is, chroma as the mean of each row pair.
void ToPlanar(const FrameLayout& from, const uint8_t* src, const FrameLayout& to, uint8_t* dst) {
  Yuv422Row upper(from.width), lower(from.width);
  for (int top = 0; top < to.height; top += 2) {
    const bool pair = top + 1 < to.height;
    ReadYuvRow(from, src, top, upper);
    std::memcpy(dst + to.RowOffset(0, top), upper.y.data(), to.width);
    if (pair) {
      ReadYuvRow(from, src, top + 1, lower);
      std::memcpy(dst + to.RowOffset(0, top + 1), lower.y.data(), to.width);
    }
    const int j = top / 2;
    // For height 5 and chromaHeight 2, top 4 gives j 2: the luma is already written and the chroma
    // is dropped. With chromaHeight 3 that last row is averaged with itself.
    if (j >= to.chromaHeight) continue;
    const Yuv422Row& second = pair ? lower : upper;
    uint8_t* u = dst + to.RowOffset(1, j);
    uint8_t* v = dst + to.RowOffset(2, j);
    for (int k = 0; k < to.chromaWidth; ++k) {
      u[k] = static_cast<uint8_t>((upper.u[k] + second.u[k] + 1) / 2);
      v[k] = static_cast<uint8_t>((upper.v[k] + second.v[k] + 1) / 2);
    }
  }
}

void ToYuy2(const FrameLayout& from, const uint8_t* src, const FrameLayout& to, uint8_t* dst) {
  Yuv422Row row(from.width);
  for (int y = 0; y < to.height; ++y) {
    ReadYuvRow(from, src, y, row);
    WriteYuy2Row(row, to.width, dst + to.RowOffset(0, y));
  }
}

// RGB32 sources never pass through the YUV equations on this path, so RGB32 output keeps their
// exact colours.
void ToRgb(const FrameLayout& from, const uint8_t* src, const FrameLayout& to, uint8_t* dst) {
  Yuv422Row scratch(from.width);
  std::vector<uint8_t> bgrx(static_cast<size_t>(from.width) * 4);
  for (int y = 0; y < to.height; ++y) {
    ReadRgbRow(from, src, y, bgrx.data(), scratch);
    uint8_t* line = dst + to.RowOffset(0, y);
    if (to.format == PixelFormat::kRgb32) {
      std::memcpy(line, bgrx.data(), bgrx.size());
    } else {
      WriteRgb565Row(bgrx.data(), to.width, to.stride[0], line);
    }
  }
}

void FillPattern(uint8_t* dst, size_t bytes, const uint8_t* pattern, size_t patternBytes) {
  for (size_t i = 0; i < bytes; ++i) dst[i] = pattern[i % patternBytes];
}

}  // namespace

bool PaintPadding(const FrameLayout& layout, uint8_t* dst, size_t dstBytes) {
  // The same picture without spare bytes, for comparison: a layout no larger than this has no
  // padding to paint.
  const auto tight = BufferLayout(layout.format, layout.width, layout.height, TightRowBytes(layout.format, layout.width),
                                  layout.height, layout.bottomUp);
  if (!dst || dstBytes < layout.size || !tight || layout.size <= tight->size) return false;
  const Yuv magenta = RgbToYuv({255, 0, 255});
  switch (layout.format) {
    case PixelFormat::kPlanar420: {
      // Sorting the chroma offsets lets the same three fills serve either plane order. Each runs
      // up to the next plane, the last up to layout.size, so row padding and spare rows are
      // covered too.
      const size_t first = std::min(layout.offset[1], layout.offset[2]);
      const size_t second = std::max(layout.offset[1], layout.offset[2]);
      const bool uFirst = layout.offset[1] < layout.offset[2];
      std::memset(dst, magenta.y, first);
      std::memset(dst + first, uFirst ? magenta.u : magenta.v, second - first);
      std::memset(dst + second, uFirst ? magenta.v : magenta.u, layout.size - second);
      break;
    }
    case PixelFormat::kYuy2: {
      const uint8_t pair[4] = {magenta.y, magenta.u, magenta.y, magenta.v};
      FillPattern(dst, layout.size, pair, 4);
      break;
    }
    case PixelFormat::kRgb32: {
      const uint8_t bgrx[4] = {255, 0, 255, 255};
      FillPattern(dst, layout.size, bgrx, 4);
      break;
    }
    case PixelFormat::kRgb565: {
      // 0xF81F, full red and blue without green, low byte first.
      const uint8_t word[2] = {0x1F, 0xF8};
      FillPattern(dst, layout.size, word, 2);
      break;
    }
  }
  return true;
}

// Fixed point with 8 fraction bits; the 128 rounds to nearest. With neutral chroma, Y 235 gives
// (298 * 219 + 128) >> 8 = 255 and Y 16 gives 0. Values outside the studio range can overshoot,
// hence the clamp.
Rgb YuvToRgb(Yuv yuv) {
  const int c = yuv.y - 16, d = yuv.u - 128, e = yuv.v - 128;
  return {Clamp8((298 * c + 409 * e + 128) >> 8), Clamp8((298 * c - 100 * d - 208 * e + 128) >> 8),
          Clamp8((298 * c + 516 * d + 128) >> 8)};
}

// The weights of each chroma equation sum to 0, so any grey gives exactly 128. White gives a luma
// of ((220 * 255 + 128) >> 8) + 16 = 235.
Yuv RgbToYuv(Rgb rgb) {
  const int r = rgb.r, g = rgb.g, b = rgb.b;
  return {Clamp8(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16), Clamp8(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
          Clamp8(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

bool ConvertFrame(const FrameLayout& from, const uint8_t* src, size_t srcBytes, const FrameLayout& to, uint8_t* dst,
                  size_t dstBytes) {
  // Equal sizes are what lets the helpers build row buffers from one layout and write by the
  // other. The two buffers must not overlap, since rows move by memcpy.
  if (!src || !dst || from.width != to.width || from.height != to.height || from.width <= 0 || from.height <= 0) {
    return false;
  }
  if (srcBytes < from.size || dstBytes < to.size || from.format == PixelFormat::kRgb565) return false;
  switch (to.format) {
    case PixelFormat::kPlanar420:
      if (from.format == PixelFormat::kPlanar420) {
        PlanarToPlanar(from, src, to, dst);
      } else {
        ToPlanar(from, src, to, dst);
      }
      return true;
    case PixelFormat::kYuy2:
      ToYuy2(from, src, to, dst);
      return true;
    case PixelFormat::kRgb32:
    case PixelFormat::kRgb565:
      ToRgb(from, src, to, dst);
      return true;
  }
  return false;
}

}  // namespace sonavire::vdec
