// The video decoder's pieces on their own: the colour equations, the
// media types it takes and offers with the frame layouts they describe, and
// the conversion kernels on synthetic frames.
#include <windows.h>

#include <dshow.h>
#include <dvdmedia.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/owned_media_type.h"
#include "tests/video_frame_check.h"
#include "video/decoder/convert.h"
#include "video/decoder/frame_layout.h"
#include "video/decoder/media_types.h"

using namespace sonavire;
using namespace sonavire::vdec;
using namespace video_check;

namespace {

// Black and white land on Y 16 and 235 with both chroma values at the neutral 128; pure red takes
// V, and pure blue U, to the upper end of 240.
TEST(ColourEquations, StudioSwingEndPoints) {
  struct Case {
    Colour rgb;
    int y, u, v;
  };
  const Case cases[] = {
      {{0, 0, 0}, 16, 128, 128},
      {{255, 255, 255}, 235, 128, 128},
      {{255, 0, 0}, 81, 90, 240},
      {{0, 0, 255}, 41, 240, 110},
  };
  for (const Case& c : cases) {
    const Yuv yuv = RgbToYuv({uint8_t(c.rgb.r), uint8_t(c.rgb.g), uint8_t(c.rgb.b)});
    EXPECT_NEAR(yuv.y, c.y, 1) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
    EXPECT_NEAR(yuv.u, c.u, 1);
    EXPECT_NEAR(yuv.v, c.v, 1);
    // The way back starts from the table's values and not from yuv, so an error in RgbToYuv cannot
    // cancel one in YuvToRgb. One step of U moves blue by about 2, hence the wider tolerance.
    const Rgb back = YuvToRgb({uint8_t(c.y), uint8_t(c.u), uint8_t(c.v)});
    EXPECT_NEAR(back.r, c.rgb.r, 2);
    EXPECT_NEAR(back.g, c.rgb.g, 2);
    EXPECT_NEAR(back.b, c.rgb.b, 2);
  }
}

TEST(ColourEquations, AgreeWithTheReferenceAcrossTheCube) {
  // Steps of 17 hit both ends of the range, as 15 * 17 = 255: 16 values a channel, 4096 colours.
  for (int r = 0; r < 256; r += 17) {
    for (int g = 0; g < 256; g += 17) {
      for (int b = 0; b < 256; b += 17) {
        const YuvRef want = ReferenceYuv({r, g, b});
        const Yuv got = RgbToYuv({uint8_t(r), uint8_t(g), uint8_t(b)});
        ASSERT_NEAR(got.y, want.y, 1.0) << r << "," << g << "," << b;
        ASSERT_NEAR(got.u, want.u, 1.0) << r << "," << g << "," << b;
        ASSERT_NEAR(got.v, want.v, 1.0) << r << "," << g << "," << b;
        // Both sides decode the same rounded YUV, so this checks the inverse by itself; r, g and b
        // need not come back exactly after that rounding.
        const Rgb back = YuvToRgb({got.y, got.u, got.v});
        const Colour wantBack = ReferenceRgb(got.y, got.u, got.v);
        ASSERT_NEAR(back.r, wantBack.r, 1) << r << "," << g << "," << b;
        ASSERT_NEAR(back.g, wantBack.g, 1) << r << "," << g << "," << b;
        ASSERT_NEAR(back.b, wantBack.b, 1) << r << "," << g << "," << b;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Frame layouts, as DirectShow and GStreamer lay frames out.

OwnedMediaType VideoType(const GUID& subtype, int width, int height, WORD bits, DWORD compression, DWORD sizeImage,
                         bool videoInfo2 = false) {
  OwnedMediaType type;
  type->majortype = MEDIATYPE_Video;
  type->subtype = subtype;
  // The two format blocks keep the bitmap header at different offsets, so it has to be taken from
  // the block that was allocated.
  BITMAPINFOHEADER* header;
  if (videoInfo2) {
    type->formattype = FORMAT_VideoInfo2;
    auto* info = reinterpret_cast<VIDEOINFOHEADER2*>(type.AllocFormat(sizeof(VIDEOINFOHEADER2)));
    // In units of 100 ns: 40 ms, or 25 frames a second.
    info->AvgTimePerFrame = 400000;
    header = &info->bmiHeader;
  } else {
    type->formattype = FORMAT_VideoInfo;
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormat(sizeof(VIDEOINFOHEADER)));
    info->AvgTimePerFrame = 400000;
    header = &info->bmiHeader;
  }
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = width;
  header->biHeight = height;
  header->biPlanes = 1;
  header->biBitCount = bits;
  header->biCompression = compression;
  header->biSizeImage = sizeImage;
  return type;
}

// The first character goes in the lowest byte, so "YV12" is 0x32315659. The array type takes four
// characters and the terminator; a literal of another length does not compile.
constexpr DWORD Fcc(const char (&c)[5]) { return DWORD(c[0]) | DWORD(c[1]) << 8 | DWORD(c[2]) << 16 | DWORD(c[3]) << 24; }

GUID FccSubtype(const char (&c)[5]) {
  GUID g = kSubtypeI420;
  g.Data1 = Fcc(c);
  return g;
}

TEST(InputTypes, LayoutFollowsTheStatedImageSize) {
  struct Case {
    const char* what;
    GUID subtype;
    int width, height;
    WORD bits;
    DWORD compression, sizeImage;
    bool accepted;
    // Offsets go by what a plane holds, not by its place in memory. YV12 stores V first, so its
    // vOffset is 320 * 240 = 76800 and its uOffset comes one chroma plane of 160 * 120 later, at
    // 96000.
    size_t lumaStride, chromaStride, uOffset, vOffset;
  };
  const GUID yv12 = FccSubtype("YV12");
  const GUID iyuv = FccSubtype("IYUV");
  // 321x241 as Wine's GStreamer splitter sends it: luma rows of 324 bytes in
  // a plane of 242 rows, chroma rows of 164 bytes, 121 rows each.
  const size_t gstU = 324 * 242, gstV = gstU + 164 * 121, gstSize = gstV + 164 * 121;
  // The same picture packed with chroma planes of 160 x 120.
  const size_t downU = 321 * 241, downSize = downU + 2 * 160 * 120;
  // Packed with chroma planes of 161 x 121.
  const size_t upU = 321 * 241, upSize = upU + 2 * 161 * 121;
  // The three accepted 321x241 I420 rows share one header and differ in biSizeImage alone, which
  // picks the spacing: 78408 + 2 * 19844 = 118096 for GStreamer, 77361 + 2 * 19200 = 115761 for
  // halves rounded down, 77361 + 2 * 19481 = 116323 for halves rounded up. 120000 fits none of
  // them and is refused. A YUY2 row of 321 pixels needs 161 pairs of 4 bytes, 644.
  const Case cases[] = {
      {"I420 320x240", kSubtypeI420, 320, 240, 12, Fcc("I420"), 115200, true, 320, 160, 76800, 96000},
      {"IYUV, size not stated", iyuv, 320, 240, 12, Fcc("IYUV"), 0, true, 320, 160, 76800, 96000},
      {"YV12: V plane first", yv12, 320, 240, 12, Fcc("YV12"), 115200, true, 320, 160, 96000, 76800},
      {"I420 odd, GStreamer spacing", kSubtypeI420, 321, 241, 12, Fcc("I420"), DWORD(gstSize), true, 324, 164, gstU,
       gstV},
      {"I420 odd, halves rounded down", kSubtypeI420, 321, 241, 12, Fcc("I420"), DWORD(downSize), true, 321, 160,
       downU, downU + 160 * 120},
      {"I420 odd, halves rounded up", kSubtypeI420, 321, 241, 12, Fcc("I420"), DWORD(upSize), true, 321, 161, upU,
       upU + 161 * 121},
      {"I420 with an unknown spacing", kSubtypeI420, 321, 241, 12, Fcc("I420"), 120000, false, 0, 0, 0, 0},
      {"I420 with a wrong bit count", kSubtypeI420, 320, 240, 16, Fcc("I420"), 115200, false, 0, 0, 0, 0},
      {"YUY2 odd width: whole pairs", FccSubtype("YUY2"), 321, 241, 16, Fcc("YUY2"), 644 * 241, true, 644, 0, 0, 0},
      {"YUY2 with too small an image", FccSubtype("YUY2"), 320, 240, 16, Fcc("YUY2"), 1000, false, 0, 0, 0, 0},
      {"RGB32", MEDIASUBTYPE_RGB32, 320, 240, 32, BI_RGB, 307200, true, 1280, 0, 0, 0},
      {"RGB32 with bit fields", MEDIASUBTYPE_RGB32, 320, 240, 32, BI_BITFIELDS, 307200, false, 0, 0, 0, 0},
      {"RGB24 is not taken", MEDIASUBTYPE_RGB24, 320, 240, 24, BI_RGB, 230400, false, 0, 0, 0, 0},
      {"UYVY is not taken", FccSubtype("UYVY"), 320, 240, 16, Fcc("UYVY"), 153600, false, 0, 0, 0, 0},
      {"zero width", kSubtypeI420, 0, 240, 12, Fcc("I420"), 0, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OwnedMediaType type = VideoType(c.subtype, c.width, c.height, c.bits, c.compression, c.sizeImage);
    const auto input = ParseInputType(type.Get());
    // An assert, because the lines below read the layout; a rightly refused type has none and is
    // skipped.
    ASSERT_EQ(input.has_value(), c.accepted);
    if (!input) continue;
    EXPECT_EQ(input->layout.width, c.width);
    EXPECT_EQ(input->layout.height, c.height);
    EXPECT_EQ(input->avgTimePerFrame, 400000);
    EXPECT_EQ(input->layout.stride[0], c.lumaStride);
    if (input->layout.format == PixelFormat::kPlanar420) {
      EXPECT_EQ(input->layout.stride[1], c.chromaStride);
      EXPECT_EQ(input->layout.offset[1], c.uOffset);
      EXPECT_EQ(input->layout.offset[2], c.vOffset);
    }
    if (c.sizeImage != 0) {
      EXPECT_EQ(input->layout.size, c.sizeImage);
    }
  }
}

TEST(InputTypes, RowOrderAndFormatBlocks) {
  struct Case {
    const char* what;
    GUID subtype;
    int height;
    WORD bits;
    DWORD compression;
    bool videoInfo2;
    bool bottomUp;
  };
  // The sign of the height sets the row order for RGB alone. The layout's height is 240 in each
  // case: the sign survives only in bottomUp.
  const Case cases[] = {
      {"RGB32, positive height: bottom-up", MEDIASUBTYPE_RGB32, 240, 32, BI_RGB, false, true},
      {"RGB32, negative height: top-down", MEDIASUBTYPE_RGB32, -240, 32, BI_RGB, false, false},
      {"YUY2 is top-down whatever the sign", FccSubtype("YUY2"), 240, 16, Fcc("YUY2"), false, false},
      {"VIDEOINFOHEADER2 is read too", kSubtypeI420, 240, 12, Fcc("I420"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OwnedMediaType type = VideoType(c.subtype, 320, c.height, c.bits, c.compression, 0, c.videoInfo2);
    const auto input = ParseInputType(type.Get());
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->layout.bottomUp, c.bottomUp);
    EXPECT_EQ(input->layout.height, 240);
  }
  OwnedMediaType audio = VideoType(kSubtypeI420, 320, 240, 12, Fcc("I420"), 0);
  audio->majortype = MEDIATYPE_Audio;
  EXPECT_FALSE(ParseInputType(audio.Get()).has_value());
}

// The output types for an odd-sized input, in order, with the sizes a
// bitmap of each format has: rows padded to 4 bytes, planar chroma planes of
// (width/2) x (height/2).
TEST(OutputTypes, OfferedInOrderWithBitmapHeaders) {
  // 118096 is the GStreamer spacing. The YV12 type offered for it has 115761 bytes, so the input's
  // spacing is not carried over to the output.
  const OwnedMediaType inType = VideoType(kSubtypeI420, 321, 241, 12, Fcc("I420"), 118096);
  const auto input = ParseInputType(inType.Get());
  ASSERT_TRUE(input.has_value());
  struct Expected {
    GUID subtype;
    WORD bits;
    DWORD compression;
    DWORD sizeImage;
  };
  // Rows of 321 pixels: YUY2 takes 161 pairs, 644 bytes; RGB565 takes 642, padded to 644; RGB32
  // takes 1284, already a multiple of 4; the YV12 luma row stays at 321.
  const Expected expected[] = {
      {FccSubtype("YV12"), 12, Fcc("YV12"), 321 * 241 + 2 * 160 * 120},
      {FccSubtype("YUY2"), 16, Fcc("YUY2"), 644 * 241},
      {MEDIASUBTYPE_RGB32, 32, BI_RGB, 321 * 4 * 241},
      {MEDIASUBTYPE_RGB565, 16, BI_BITFIELDS, 644 * 241},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const auto type = OutputType(i, *input);
    ASSERT_TRUE(type.has_value());
    const Expected& e = expected[i];
    EXPECT_EQ((*type)->majortype, MEDIATYPE_Video);
    EXPECT_EQ((*type)->subtype, e.subtype);
    ASSERT_EQ((*type)->formattype, FORMAT_VideoInfo);
    const auto* info = reinterpret_cast<const VIDEOINFO*>((*type)->pbFormat);
    EXPECT_EQ(info->bmiHeader.biWidth, 321);
    EXPECT_EQ(info->bmiHeader.biHeight, 241);
    EXPECT_EQ(info->bmiHeader.biBitCount, e.bits);
    EXPECT_EQ(info->bmiHeader.biCompression, e.compression);
    EXPECT_EQ(info->bmiHeader.biSizeImage, e.sizeImage);
    EXPECT_EQ((*type)->lSampleSize, e.sizeImage);
    EXPECT_EQ(info->AvgTimePerFrame, 400000);
    if (e.compression == BI_BITFIELDS) {
      // Three DWORD masks follow the header, 12 bytes, and the block must cover them before they
      // are read. They have to be stated because 16-bit BI_RGB means 5-5-5, not 5-6-5.
      ASSERT_GE((*type)->cbFormat, sizeof(VIDEOINFOHEADER) + 12);
      EXPECT_EQ(info->dwBitMasks[0], 0xF800u);
      EXPECT_EQ(info->dwBitMasks[1], 0x07E0u);
      EXPECT_EQ(info->dwBitMasks[2], 0x001Fu);
    }
    // Offered types are taken back; the same with another size is not.
    const auto layout = ParseOutputType(type->Get(), *input);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->size, e.sizeImage);
    OwnedMediaType other = *type;
    reinterpret_cast<VIDEOINFOHEADER*>(other->pbFormat)->bmiHeader.biWidth = 320;
    EXPECT_FALSE(ParseOutputType(other.Get(), *input).has_value());
  }
  // One index past the last type gives nothing, which is how a caller counting upwards finds the
  // end.
  EXPECT_FALSE(OutputType(std::size(expected), *input).has_value());
}

// The same input offered as decoders on Windows deliver frames: rows
// aligned to 64 bytes, the height to 16 rows, rcTarget the picture; each
// type is taken back, with the buffer's layout, and no other rectangle is.
TEST(OutputTypes, PaddedOnRequest) {
  const OwnedMediaType inType = VideoType(kSubtypeI420, 321, 241, 12, Fcc("I420"), 118096);
  const auto input = ParseInputType(inType.Get());
  ASSERT_TRUE(input.has_value());
  struct Expected {
    GUID subtype;
    LONG headerWidth;  // the row in pixels
    size_t stride;
    DWORD sizeImage;
  };
  // With 64-byte rows, 321 becomes 384 for YV12, with chroma planes of 384 / 2 by 256 / 2; 644
  // becomes 704, which is 352 pixels of 2 bytes; 1284 becomes 1344, which is 336 pixels of 4. The
  // height of 241 becomes 256.
  const Expected expected[] = {
      {FccSubtype("YV12"), 384, 384, 384 * 256 + 2 * 192 * 128},
      {FccSubtype("YUY2"), 352, 704, 704 * 256},
      {MEDIASUBTYPE_RGB32, 336, 1344, 1344 * 256},
      {MEDIASUBTYPE_RGB565, 352, 704, 704 * 256},
  };
  const OutputPadding padding{64, 16};
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const auto type = OutputType(i, *input, padding);
    ASSERT_TRUE(type.has_value());
    const Expected& e = expected[i];
    EXPECT_EQ((*type)->subtype, e.subtype);
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>((*type)->pbFormat);
    EXPECT_EQ(info->bmiHeader.biWidth, e.headerWidth);
    EXPECT_EQ(info->bmiHeader.biHeight, 256);
    EXPECT_EQ(info->bmiHeader.biSizeImage, e.sizeImage);
    EXPECT_EQ((*type)->lSampleSize, e.sizeImage);
    // biWidth and biHeight now describe the buffer, so the picture's 321x241 is found in the
    // rectangles.
    for (const RECT* r : {&info->rcTarget, &info->rcSource}) {
      EXPECT_EQ(r->left, 0);
      EXPECT_EQ(r->top, 0);
      EXPECT_EQ(r->right, 321);
      EXPECT_EQ(r->bottom, 241);
    }
    const auto layout = ParseOutputType(type->Get(), *input);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->size, e.sizeImage);
    EXPECT_EQ(layout->stride[0], e.stride);
    EXPECT_EQ(layout->width, 321);
    EXPECT_EQ(layout->height, 241);
    // Only the input's picture at the buffer's top-left corner is written.
    const RECT others[] = {{1, 0, 322, 241}, {0, 0, 320, 241}, {0, 1, 321, 242}};
    // Shifted right by one, one column too narrow, and shifted down by one: the first and third
    // have the right size, so the position must be checked too.
    for (const RECT& other : others) {
      OwnedMediaType moved = *type;
      reinterpret_cast<VIDEOINFOHEADER*>(moved->pbFormat)->rcTarget = other;
      EXPECT_FALSE(ParseOutputType(moved.Get(), *input).has_value()) << other.left << "," << other.top;
    }
    // A buffer too narrow for the picture is refused.
    OwnedMediaType narrow = *type;
    reinterpret_cast<VIDEOINFOHEADER*>(narrow->pbFormat)->bmiHeader.biWidth = 320;
    EXPECT_FALSE(ParseOutputType(narrow.Get(), *input).has_value());
  }
  // Unset or not a power of two from 4 to 4096: tight frames.
  const struct {
    const wchar_t* value;
    int alignment;
  } settings[] = {{nullptr, 0}, {L"64", 64}, {L"4096", 4096}, {L"48", 0}, {L"2", 0}, {L"8192", 0}, {L"x", 0}};
  // A null value removes the variable, so the first row tests it unset. 48 is no power of two, 2
  // and 8192 lie outside the limits, and 4096 is still accepted.
  for (const auto& setting : settings) {
    SetEnvironmentVariableW(L"SONAVIRE_VDEC_ROW_ALIGN", setting.value);
    const OutputPadding read = PaddingFromEnvironment();
    EXPECT_EQ(read.rowAlignment, setting.alignment) << (setting.value ? "set" : "unset");
    EXPECT_EQ(read.heightAlignment, setting.alignment ? 16 : 0);
  }
  // The environment belongs to the whole process; left set, the variable would reach later tests.
  SetEnvironmentVariableW(L"SONAVIRE_VDEC_ROW_ALIGN", nullptr);
}

// ---------------------------------------------------------------------------
// Conversion kernels on synthetic frames. A picture of four flat quadrants
// (edges on even coordinates, so every 2x2 block is one colour) is written in
// the input format, converted, and every pixel of the result is read back.

const Colour kQuadrants[4] = {{192, 64, 64}, {64, 192, 64}, {64, 64, 192}, {128, 128, 128}};

Colour QuadrantColour(int x, int y, int width, int height) {
  // Clearing the lowest bit makes the edges even: a width of 7 splits at 2, not 3, and 322 at 160,
  // not 161. An odd edge would put two colours in one chroma block, and no single chroma value
  // could show both.
  const int splitX = (width / 2) & ~1, splitY = (height / 2) & ~1;
  return kQuadrants[(y >= splitY ? 2 : 0) + (x >= splitX ? 1 : 0)];
}

// A buffer whose last byte sits just before an inaccessible page, so that
// reading or writing past its end faults at once.
class GuardedBuffer {
 public:
  // The data sits at the end of the writable pages, so its address is only as aligned as its size
  // allows: for 100 bytes the region is two pages and the data starts at 4096 - 100 = 3996.
  // Conversions must cope with such addresses.
  explicit GuardedBuffer(size_t size) : size_(size) {
    const size_t page = 4096;
    span_ = (size + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, span_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(base_ + span_ - page, page, PAGE_NOACCESS, &old);
    data_ = base_ + span_ - page - size;
    std::memset(data_, 0x5A, size);
  }
  // MEM_RELEASE needs a size of 0 and the address VirtualAlloc returned, which is why base_ is
  // kept beside data_.
  ~GuardedBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_, span_;
  uint8_t* base_;
  uint8_t* data_;
};

struct LayoutCase {
  const char* name;
  PixelFormat format;
  // spacing and vFirst matter for planar layouts, bottomUp for packed ones; MakeLayout ignores the
  // others, so their table entries are fillers.
  PlanarSpacing spacing;
  bool vFirst;
  bool bottomUp;
};

FrameLayout MakeLayout(const LayoutCase& s, int width, int height) {
  const auto layout = s.format == PixelFormat::kPlanar420 ? Planar420Layout(width, height, s.spacing, s.vFirst)
                                                          : PackedLayout(s.format, width, height, s.bottomUp);
  // An ASSERT cannot be used in a function that returns a value. After a failure the empty layout
  // goes back and the test carries on with it.
  EXPECT_TRUE(layout.has_value()) << s.name << " " << width << "x" << height;
  return layout.value_or(FrameLayout{});
}

const LayoutCase kInputCases[] = {
    {"I420", PixelFormat::kPlanar420, PlanarSpacing::kHalfDown, false, false},
    {"I420 halves up", PixelFormat::kPlanar420, PlanarSpacing::kHalfUp, false, false},
    {"I420 GStreamer", PixelFormat::kPlanar420, PlanarSpacing::kGstAligned, false, false},
    {"YV12", PixelFormat::kPlanar420, PlanarSpacing::kHalfDown, true, false},
    {"YUY2", PixelFormat::kYuy2, PlanarSpacing::kHalfDown, false, false},
    {"RGB32 bottom-up", PixelFormat::kRgb32, PlanarSpacing::kHalfDown, false, true},
    {"RGB32 top-down", PixelFormat::kRgb32, PlanarSpacing::kHalfDown, false, false},
};

const LayoutCase kOutputCases[] = {
    {"YV12", PixelFormat::kPlanar420, PlanarSpacing::kHalfDown, true, false},
    {"YUY2", PixelFormat::kYuy2, PlanarSpacing::kHalfDown, false, false},
    {"RGB32", PixelFormat::kRgb32, PlanarSpacing::kHalfDown, false, true},
    {"RGB32 top-down", PixelFormat::kRgb32, PlanarSpacing::kHalfDown, false, false},
    {"RGB565", PixelFormat::kRgb565, PlanarSpacing::kHalfDown, false, true},
};

TEST(ConvertFrame, EveryPairKeepsEveryPixel) {
  // Odd sizes leave a last row or column without chroma of its own when halves are rounded down:
  // 13x9 has luma up to column 12 and row 8, but chroma of 6 x 4 samples.
  const std::pair<int, int> sizes[] = {{8, 4}, {10, 6}, {7, 5}, {13, 9}, {322, 242}, {321, 241}};
  for (const LayoutCase& in : kInputCases) {
    for (const LayoutCase& out : kOutputCases) {
      for (auto [width, height] : sizes) {
        SCOPED_TRACE(std::string(in.name) + " -> " + out.name + " " + std::to_string(width) + "x" +
                     std::to_string(height));
        const FrameLayout from = MakeLayout(in, width, height);
        const FrameLayout to = MakeLayout(out, width, height);
        // Buffers of exactly the stated size, so one byte read or written beyond the layout hits
        // the guard page.
        GuardedBuffer src(from.size), dst(to.size);
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) PutPixel(from, src.data(), x, y, QuadrantColour(x, y, width, height));
        ASSERT_TRUE(ConvertFrame(from, src.data(), src.size(), to, dst.data(), dst.size()));
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            const auto shows = ShowsColour(to, GetPixel(to, dst.data(), x, y), QuadrantColour(x, y, width, height));
            // wrong goes up for each bad pixel, but the message is printed for the first three
            // alone; a broken kernel could otherwise report every pixel.
            if (!shows && wrong++ < 3) ADD_FAILURE() << "pixel " << x << "," << y << ": " << shows.message();
          }
        }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

// Frames written into buffers of longer rows and more of them: every
// picture pixel is where the buffer's own rules put it (a bottom-up buffer's
// last row is the picture's top), and every other byte is the magenta the
// padding was painted, untouched by the conversion.
TEST(ConvertFrame, PaddedBuffersKeepThePictureAndTheirPadding) {
  struct Padded {
    const char* name;
    PixelFormat format;
    bool bottomUp;
  };
  const Padded formats[] = {{"YV12", PixelFormat::kPlanar420, false},
                            {"YUY2", PixelFormat::kYuy2, false},
                            {"RGB32 bottom-up", PixelFormat::kRgb32, true},
                            {"RGB32 top-down", PixelFormat::kRgb32, false},
                            {"RGB565 bottom-up", PixelFormat::kRgb565, true}};
  struct Size {
    int width, height;
    size_t alignment;
  };
  // A picture may fill its rows and still have spare ones: 320 pixels of RGB32 are 1280 bytes,
  // five times 256, so the padding there is just 6 of the 256 rows.
  const Size sizes[] = {{13, 9, 16}, {321, 241, 64}, {320, 250, 256}};
  const Yuv magenta = RgbToYuv({255, 0, 255});
  for (const Padded& f : formats) {
    for (const Size& z : sizes) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(z.width) + "x" + std::to_string(z.height));
      const size_t w = static_cast<size_t>(z.width);
      // The tight row by the bitmap rules, then aligned.
      size_t tight = w;
      if (f.format == PixelFormat::kYuy2) tight = (w + 1) / 2 * 4;
      if (f.format == PixelFormat::kRgb32) tight = w * 4;
      if (f.format == PixelFormat::kRgb565) tight = (w * 2 + 3) / 4 * 4;
      // For 13 pixels and an alignment of 16: YV12 goes from 13 to 16, YUY2 from 28 to 32, RGB32
      // from 52 to 64, RGB565 from 28 to 32.
      const size_t stride = (tight + z.alignment - 1) / z.alignment * z.alignment;
      const int rows = (z.height + 15) / 16 * 16;
      const auto to = BufferLayout(f.format, z.width, z.height, stride, rows, f.bottomUp);
      ASSERT_TRUE(to.has_value());
      const size_t chromaStride = stride / 2, chromaRows = static_cast<size_t>(rows / 2);
      // Worked out here and not read from the layout, so a wrong offset there shows up as wrong
      // colours. For YV12 at 13x9 the stride is 16 and there are 16 rows: V starts at 256, U at
      // 256 + 8 * 8 = 320, and the end is 384.
      const size_t vAt = stride * rows, uAt = vAt + chromaStride * chromaRows;
      ASSERT_EQ(to->size, f.format == PixelFormat::kPlanar420 ? uAt + chromaStride * chromaRows : stride * rows);

      const FrameLayout from = MakeLayout(kInputCases[0], z.width, z.height);
      GuardedBuffer src(from.size), dst(to->size);
      for (int y = 0; y < z.height; ++y)
        for (int x = 0; x < z.width; ++x) PutPixel(from, src.data(), x, y, QuadrantColour(x, y, z.width, z.height));
      // Painting comes before converting, so a converted byte that spills into the padding
      // replaces magenta and is found below.
      ASSERT_TRUE(PaintPadding(*to, dst.data(), dst.size()));
      ASSERT_TRUE(ConvertFrame(from, src.data(), src.size(), *to, dst.data(), dst.size()));

      // One flag per byte: set for bytes that belong to the picture, and whatever stays unset must
      // still be magenta.
      std::vector<bool> picture(to->size, false);
      int wrong = 0;
      for (int y = 0; y < z.height; ++y) {
        // With 9 rows in a buffer of 16, bottom-up puts the picture's row 0 in stored row 15 and
        // row 8 in stored row 7; stored rows 0 to 6 are padding.
        const size_t stored = f.bottomUp ? static_cast<size_t>(rows - 1 - y) : static_cast<size_t>(y);
        const uint8_t* row = dst.data() + stored * stride;
        // Marks the row with its alignment bytes: 13 pixels are 26 bytes in a row of 28, and the
        // last 2 are not tested as padding.
        if (f.format == PixelFormat::kRgb565) std::fill_n(picture.begin() + stored * stride, tight, true);
        for (int x = 0; x < z.width; ++x) {
          const size_t xs = static_cast<size_t>(x);
          Sample got{};
          switch (f.format) {
            case PixelFormat::kPlanar420: {
              // An odd last row or column shares the chroma before it.
              const size_t cy = static_cast<size_t>(std::min(y / 2, z.height / 2 - 1));
              // In 13x9, column 12 would want chroma column 6, but the last is 5; row 8 would want
              // chroma row 4, but the last is 3. Chroma bytes past those are never marked, so the
              // conversion must leave them magenta.
              const size_t c = cy * chromaStride + std::min(xs / 2, w / 2 - 1);
              got = {row[xs], dst.data()[uAt + c], dst.data()[vAt + c]};
              picture[stored * stride + xs] = true;
              if (xs / 2 < w / 2 && y / 2 < z.height / 2) picture[uAt + c] = picture[vAt + c] = true;
              break;
            }
            case PixelFormat::kYuy2:
              // Four bytes hold two pixels as Y, U, Y, V. Pixel 5 is the second of pair 2: its Y
              // is byte 10, with U and V at 9 and 11.
              got = {row[xs / 2 * 4 + (xs % 2) * 2], row[xs / 2 * 4 + 1], row[xs / 2 * 4 + 3]};
              std::fill_n(picture.begin() + stored * stride + xs / 2 * 4, 4, true);
              break;
            case PixelFormat::kRgb32:
              got = {row[xs * 4 + 2], row[xs * 4 + 1], row[xs * 4]};
              std::fill_n(picture.begin() + stored * stride + xs * 4, 4, true);
              break;
            case PixelFormat::kRgb565: {
              const int word = row[xs * 2] | row[xs * 2 + 1] << 8;
              // Fields of 5, 6 and 5 bits are shifted back up to 8 with zeros below: 192 is 24 in
              // five bits and returns as 192.
              got = {(word >> 11) << 3, ((word >> 5) & 63) << 2, (word & 31) << 3};
              break;
            }
          }
          const auto shows = ShowsColour(*to, got, QuadrantColour(x, y, z.width, z.height));
          if (!shows && wrong++ < 3) ADD_FAILURE() << "pixel " << x << "," << y << ": " << shows.message();
        }
      }
      EXPECT_EQ(wrong, 0);
      // The padding as painted: the plane's value, or the pattern of whole
      // pixels (rows are whole numbers of them).
      int spoilt = 0;
      for (size_t i = 0; i < to->size; ++i) {
        if (picture[i]) continue;
        int want = 0;
        switch (f.format) {
          case PixelFormat::kPlanar420:
            want = i < vAt ? magenta.y : i < uAt ? magenta.v : magenta.u;
            break;
          case PixelFormat::kYuy2: {
            const int pair[4] = {magenta.y, magenta.u, magenta.y, magenta.v};
            want = pair[i % 4];
            break;
          }
          case PixelFormat::kRgb32: {
            const int bgrx[4] = {255, 0, 255, 255};
            want = bgrx[i % 4];
            break;
          }
          case PixelFormat::kRgb565:
            // Magenta in 5-6-5 is 0xF81F, stored low byte first.
            want = i % 2 ? 0xF8 : 0x1F;
            break;
        }
        if (dst.data()[i] != want && spoilt++ < 3) ADD_FAILURE() << "padding byte " << i << " is " << int(dst.data()[i]);
      }
      EXPECT_EQ(spoilt, 0);
    }
  }
  // A tight layout has no padding to paint.
  const FrameLayout tight = *PackedLayout(PixelFormat::kRgb32, 4, 4, true);
  GuardedBuffer buffer(tight.size);
  // False means nothing was painted; the buffer's first byte still has its initial fill.
  EXPECT_FALSE(PaintPadding(tight, buffer.data(), buffer.size()));
  EXPECT_EQ(buffer.data()[0], 0x5A);
}

// Pictures too small to have chroma, or buffers smaller than their layout:
// nothing is read or written out of bounds.
TEST(ConvertFrame, TinyPicturesAndShortBuffers) {
  // Rounding down leaves no chroma at all when a side is 1, as 1 / 2 = 0. A 3x3 picture then has a
  // single sample for the whole of it.
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 1}, {3, 3}};
  for (const LayoutCase& in : kInputCases) {
    for (const LayoutCase& out : kOutputCases) {
      for (auto [width, height] : sizes) {
        SCOPED_TRACE(std::string(in.name) + " -> " + out.name + " " + std::to_string(width) + "x" +
                     std::to_string(height));
        const FrameLayout from = MakeLayout(in, width, height);
        const FrameLayout to = MakeLayout(out, width, height);
        GuardedBuffer src(from.size), dst(to.size);
        EXPECT_TRUE(ConvertFrame(from, src.data(), src.size(), to, dst.data(), dst.size()));
        // The stated size is one short though the memory is all there, so the refusal comes from
        // comparing sizes, first for the source and then for the destination.
        EXPECT_FALSE(ConvertFrame(from, src.data(), src.size() - 1, to, dst.data(), dst.size()));
        EXPECT_FALSE(ConvertFrame(from, src.data(), src.size(), to, dst.data(), dst.size() - 1));
      }
    }
  }
  const FrameLayout a = *PackedLayout(PixelFormat::kRgb32, 4, 4, true);
  const FrameLayout b = *PackedLayout(PixelFormat::kRgb32, 4, 2, true);
  // dst is made large enough for the 4x4 layout, more than 4x2 needs, so the differing height and
  // not a short buffer causes the refusal.
  GuardedBuffer src(a.size), dst(a.size);
  EXPECT_FALSE(ConvertFrame(a, src.data(), src.size(), b, dst.data(), dst.size()));
  const FrameLayout rgb565 = *PackedLayout(PixelFormat::kRgb565, 4, 4, true);
  // RGB565 is taken as an output but not as an input. Its 4x4 frame needs 32 bytes and src has 64,
  // so size is not the reason.
  EXPECT_FALSE(ConvertFrame(rgb565, src.data(), src.size(), a, dst.data(), dst.size()));
}

}  // namespace
