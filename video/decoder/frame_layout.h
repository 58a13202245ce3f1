// Where the pixels of one uncompressed frame lie in its buffer: planes,
// strides and row order, for each pixel format the decoder reads or writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace sonavire::vdec {

enum class PixelFormat {
  kPlanar420,  // Y plane, then the two chroma planes at half width and height
  kYuy2,       // packed 4:2:2: Y0 U Y1 V per pair of pixels
  kRgb32,      // B G R X bytes per pixel
  kRgb565,     // 16-bit words, red in the top 5 bits
};

// How the rows and planes of 4:2:0 frames are spaced. Frames of even sizes
// that are multiples of 8 wide look the same in all of them.
enum class PlanarSpacing {
  kHalfDown,   // luma stride = width, chroma planes (width/2) x (height/2),
               // rounding down: the layout DirectShow consumers compute
  kHalfUp,     // tight, chroma planes ((width+1)/2) x ((height+1)/2)
  kGstAligned, // GStreamer's: luma stride rounded up to 4, luma plane of
               // even height, chroma stride ((width+1)/2) rounded up to 4
};

struct FrameLayout {
  PixelFormat format = PixelFormat::kRgb32;
  int width = 0;
  int height = 0;
  // Plane 0 is luma or the packed picture; for 4:2:0, plane 1 is U (Cb) and
  // plane 2 is V (Cr) wherever they lie in memory.
  std::array<size_t, 3> offset{};
  std::array<size_t, 3> stride{};
  int chromaWidth = 0;   // 4:2:0 only
  int chromaHeight = 0;  // 4:2:0 only
  bool bottomUp = false; // RGB rows stored last row first
  size_t size = 0;       // bytes the frame occupies

  // First byte of row y (counted from the top of the picture) of a plane.
  size_t RowOffset(int plane, int y) const {
    const int row = bottomUp && plane == 0 ? height - 1 - y : y;
    return offset[plane] + static_cast<size_t>(row) * stride[plane];
  }
};

// The largest picture side accepted; it keeps every size within 32 bits.
inline constexpr int kMaxFrameSide = 8192;

// Layout of a 4:2:0 frame; vFirst: the V plane precedes U (YV12).
std::optional<FrameLayout> Planar420Layout(int width, int height, PlanarSpacing spacing, bool vFirst);
// Layout of a packed frame: YUY2 rows of whole pixel pairs, RGB rows padded
// to 4 bytes as in a bitmap.
std::optional<FrameLayout> PackedLayout(PixelFormat format, int width, int height, bool bottomUp);

// The bytes of one row of a width-pixel picture packed as tightly as the
// format allows (for 4:2:0 the luma row).
size_t TightRowBytes(PixelFormat format, int width);
// Layout of a width x height picture at the top-left of a buffer of longer
// rows and more of them, as decoders deliver frames whose rows are aligned:
// stride bytes per row (for 4:2:0 the luma's; the chroma planes, V first,
// have half of it, and (width/2) x (height/2) samples), bufferRows rows.
// A bottom-up buffer stores its last row first, so the picture's top row is
// the buffer's last. Nothing when the picture does not fit.
std::optional<FrameLayout> BufferLayout(PixelFormat format, int width, int height, size_t stride, int bufferRows,
                                        bool bottomUp);

}  // namespace sonavire::vdec
