// The picture's way to the screen: fitting, the timer's schedule, the frame
// copies into a locked surface, and frame selection against a real
// DirectDraw work surface.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/effect_lock.h"
#include "app/plugin.h"
#include "engine/audio/audio_manager.h"
#include "engine/frame_pool.h"
#include "engine/qorvex_clock.h"
#include "platform/filter_base.h"
#include "platform/thread_stop.h"
#include "platform/threads.h"
#include "platform/unique_handle.h"
#include "tests/blocking_filter.h"
#include "video/frame_copy.h"
#include "video/presentation.h"
#include "video/video_capture.h"
#include "video/video_manager.h"

// Last: ddraw.h and dshow.h deprecate C string functions that <string> uses.
#include <ddraw.h>

using namespace sonavire;

namespace {

// ---------------------------------------------------------------- fitting

TEST(Presentation, AspectFit) {
  const struct {
    int w, h;
    RECT client;
    RECT fitted;
  } cases[] = {
      {640, 360, {0, 0, 800, 600}, {0, 75, 800, 525}},     // letterbox
      {640, 360, {0, 0, 800, 400}, {44, 0, 755, 400}},     // pillarbox
      {640, 360, {0, 0, 1024, 768}, {0, 96, 1024, 672}},   // the render window
      {640, 360, {10, 20, 810, 420}, {54, 20, 765, 420}},  // offset client area
      {16, 9, {0, 0, 1600, 900}, {0, 0, 1600, 900}},       // exact fit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.client.right - c.client.left) + "x" + std::to_string(c.client.bottom - c.client.top));
    const RECT r = AspectFit(c.w, c.h, c.client);
    EXPECT_EQ(r.left, c.fitted.left);
    EXPECT_EQ(r.top, c.fitted.top);
    EXPECT_EQ(r.right, c.fitted.right);
    EXPECT_EQ(r.bottom, c.fitted.bottom);
  }
}

// ---------------------------------------------------------- timer schedule

TEST(Presentation, TimerScheduleCorrection) {
  const double exact25 = 1000.0 / 25.0;
  const double exact23 = 1000.0 / 23.976;  // 41.708... ms
  const struct {
    const char* what;
    double exact;
    UINT nominal, current;
    long long n;
    double elapsedUs;
    UINT restartWith;
  } cases[] = {
      {"25/s on schedule: left running", exact25, 40, 40, 10, 400000, 0},
      {"25/s 0.9 ms late: left running", exact25, 40, 40, 10, 400900, 0},
      {"25/s 2 ms early: the next tick later", exact25, 40, 40, 10, 398000, 42},
      {"25/s 3.5 ms late: the next tick sooner", exact25, 40, 40, 10, 403500, 36},
      {"25/s back on schedule after a correction: nominal", exact25, 40, 36, 11, 440000, 40},
      {"23.976/s within 1 ms: restarted at the nominal period", exact23, 41, 41, 3, 3 * exact23 * 1000, 41},
      {"23.976/s 2 ms late: corrected", exact23, 41, 41, 3, 3 * exact23 * 1000 + 2000, 39},
      {"stall of several periods: left running", exact25, 40, 40, 1, 200000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CorrectedTimerPeriod(c.exact, c.nominal, c.current, c.n, c.elapsedUs), c.restartWith);
  }
}

// The ticks the schedule counts: a tick the timer lost (its event set twice
// before the thread waited) is counted, so that the correction does not take
// it for lateness and the render step makes it up.
TEST(Presentation, TicksDueCountTheLostOnes) {
  const double exact25 = 1000.0 / 25.0;
  const double exact23 = 1000.0 / 23.976;
  const struct {
    const char* what;
    double exact;
    long long counted;
    double elapsedUs;
    long long due;
  } cases[] = {
      {"on schedule", exact25, 9, 400000, 10},
      {"a little late", exact25, 9, 409000, 10},
      {"a little early", exact25, 9, 392000, 10},
      {"early by more than a quarter period: still the next", exact25, 9, 385000, 10},
      {"one lost", exact25, 9, 440500, 11},
      {"late by three quarters: the one after it has passed", exact25, 9, 431000, 11},
      {"three lost", exact25, 9, 520000, 13},
      {"23.976/s, one lost", exact23, 99, 101 * exact23 * 1000 + 500, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TicksDue(c.exact, c.counted, c.elapsedUs), c.due);
  }
}

// ------------------------------------------------------------ frame copies

constexpr BYTE kGuard = 0xEE;

// A source buffer whose every byte tells where it came from.
std::vector<BYTE> Pattern(size_t size) {
  std::vector<BYTE> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<BYTE>(i * 7 + 1);
  return v;
}

// One plane's mapping, as the layouts of the formats describe it: picture
// row y of rowBytes bytes lives at source offset srcOffset + srcRow(y) *
// srcStride and goes to target offset dstOffset + y * dstStride. A row copied
// whole has its last `unit` bytes repeated through the rest of its surface
// row (dstStride bytes), where a scaling blit may read beyond the picture.
struct PlaneMap {
  size_t srcOffset, srcStride;
  size_t dstOffset, dstStride;
  int rows;
  size_t rowBytes;
  bool bottomUp;
  size_t unit;
};

// The surface expected after the copy: guards wherever nothing (or nothing
// from inside the source) was to be written.
std::vector<BYTE> Expected(const std::vector<BYTE>& src, size_t surfaceBytes, const std::vector<PlaneMap>& planes) {
  std::vector<BYTE> out(surfaceBytes, kGuard);
  for (const PlaneMap& p : planes) {
    for (int y = 0; y < p.rows; ++y) {
      const size_t row = static_cast<size_t>(p.bottomUp ? p.rows - 1 - y : y);
      BYTE* to = out.data() + p.dstOffset + y * p.dstStride;
      for (size_t x = 0; x < p.rowBytes; ++x) {
        const size_t from = p.srcOffset + row * p.srcStride + x;
        if (from < src.size()) to[x] = src[from];
      }
      if (p.srcOffset + row * p.srcStride + p.rowBytes > src.size()) continue;
      const size_t end = p.rowBytes + (p.dstStride - p.rowBytes) / p.unit * p.unit;
      for (size_t x = p.rowBytes; x < end; ++x) to[x] = to[x - p.unit];
    }
  }
  return out;
}

TEST(Presentation, FrameCopiesStayInBounds) {
  // w x h frames into surfaces of the same size with a wider pitch.
  const struct {
    const char* what;
    int format, w, h, pitch;
    size_t frameBytes;  // what the decoder delivers for the frame
    size_t given;       // bytes actually in the sample
  } cases[] = {
      {"YV12 odd size", kVideoYv12, 5, 3, 8, 5 * 3 + 2 * 2 * 1, 5 * 3 + 2 * 2 * 1},
      {"YV12 source short of the chroma", kVideoYv12, 5, 3, 8, 19, 12},
      {"YUY2 odd width", kVideoYuy2, 3, 2, 16, 8 * 2, 8 * 2},
      {"YUY2 source one row short", kVideoYuy2, 3, 2, 16, 8 * 2, 8},
      {"RGB565 odd width, rows padded to 4", kVideoRgb565, 3, 2, 8, 8 * 2, 8 * 2},
      {"RGB32 bottom-up", kVideoRgb32, 3, 3, 16, 12 * 3, 12 * 3},
      {"RGB32 source holds only the bottom row", kVideoRgb32, 3, 3, 16, 12 * 3, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<BYTE> src = Pattern(c.given);
    const size_t pitch = static_cast<size_t>(c.pitch);
    const size_t w = static_cast<size_t>(c.w);
    std::vector<PlaneMap> planes;
    size_t surfaceBytes = pitch * c.h;
    switch (c.format) {
      case kVideoYv12: {
        const size_t cw = w / 2, ch = static_cast<size_t>(c.h / 2);
        const size_t chromaPitch = pitch / 2;
        planes.push_back({0, w, 0, pitch, c.h, w, false, 1});
        planes.push_back({w * c.h, cw, pitch * c.h, chromaPitch, c.h / 2, cw, false, 1});
        planes.push_back({w * c.h + cw * ch, cw, pitch * c.h + chromaPitch * ch, chromaPitch, c.h / 2, cw, false, 1});
        surfaceBytes += 2 * chromaPitch * ch;
        break;
      }
      case kVideoYuy2:
        planes.push_back({0, 8, 0, pitch, c.h, 8, false, 4});  // 2 pixel pairs per row
        break;
      case kVideoRgb565:
        planes.push_back({0, 8, 0, pitch, c.h, w * 2, true, 2});
        break;
      default:
        planes.push_back({0, w * 4, 0, pitch, c.h, w * 4, true, 4});
        break;
    }
    std::vector<BYTE> surface(surfaceBytes + 32, kGuard);
    FrameSource source;
    source.data = src.data();
    source.size = src.size();
    source.width = c.w;
    source.height = c.h;
    SurfaceTarget target;
    target.bits = surface.data();
    target.pitch = c.pitch;
    target.width = c.w;
    target.height = c.h;
    target.bitsPerPixel = c.format == kVideoRgb32 ? 32 : 0;
    CopyFrameToSurface(c.format, source, target);

    std::vector<BYTE> expected = Expected(src, surfaceBytes, planes);
    expected.resize(surface.size(), kGuard);
    EXPECT_EQ(surface, expected);
  }
}

TEST(Presentation, Yv12CopyHandChecked) {
  // 4 x 2: luma 0..7, V 8..9, U 10..11; pitch 6 puts V at 12, U at 15. Each
  // row's last sample fills the rest of its surface row.
  std::vector<BYTE> src(12);
  for (int i = 0; i < 12; ++i) src[i] = static_cast<BYTE>(100 + i);
  std::vector<BYTE> surface(6 * 2 + 2 * 3 * 1, 0);
  CopyYV12(FrameSource{src.data(), src.size(), 4, 2}, SurfaceTarget{surface.data(), 6, 4, 2});
  const std::vector<BYTE> expected = {100, 101, 102, 103, 103, 103, 104, 105, 106, 107, 107, 107,  // luma
                                      108, 109, 109,                                              // V
                                      110, 111, 111};                                             // U
  EXPECT_EQ(surface, expected);
}

// Frames whose buffer rows are longer than the picture's and more of them,
// the picture at an offset in them (as decoders deliver frames, with the
// picture in rcTarget): only the picture's own bytes reach the surface, in
// every format, and RGB's bottom-up rows are counted from the buffer's last.
TEST(Presentation, PaddedFramesCopyOnlyThePicture) {
  const struct {
    const char* what;
    int format, w, h;     // the picture
    int stride, rows;     // the buffer
    int left, top;        // the picture's corner in it
    int pitch;            // the surface's
    size_t pixelBytes;    // of the first plane (a YUY2 pair is 4 bytes for 2 pixels)
  } cases[] = {
      {"YV12 5x3 in 16x6, at (2,2)", kVideoYv12, 5, 3, 16, 6, 2, 2, 8, 1},
      {"YV12 4x4 at the corner of 8x6", kVideoYv12, 4, 4, 8, 6, 0, 0, 6, 1},
      {"YUY2 3x2 in 32x4, at (2,1)", kVideoYuy2, 3, 2, 32, 4, 2, 1, 16, 2},
      {"RGB565 3x2 in 16x5, at (1,2), bottom-up", kVideoRgb565, 3, 2, 16, 5, 1, 2, 8, 2},
      {"RGB32 3x3 in 32x5, at (1,1), bottom-up", kVideoRgb32, 3, 3, 32, 5, 1, 1, 16, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t stride = static_cast<size_t>(c.stride), rows = static_cast<size_t>(c.rows);
    const size_t pitch = static_cast<size_t>(c.pitch), w = static_cast<size_t>(c.w), h = static_cast<size_t>(c.h);
    const bool bottomUp = c.format == kVideoRgb565 || c.format == kVideoRgb32;
    const size_t bufferBytes = c.format == kVideoYv12 ? stride * rows + 2 * (stride / 2) * (rows / 2) : stride * rows;
    const std::vector<BYTE> src = Pattern(bufferBytes);
    std::vector<PlaneMap> planes;
    size_t surfaceBytes = pitch * h;
    // The buffer row holding the picture's first row (counted as stored), and
    // the bytes before the picture in a row.
    const size_t firstRow = bottomUp ? rows - static_cast<size_t>(c.top) - h : static_cast<size_t>(c.top);
    const size_t skip = c.format == kVideoYuy2 ? static_cast<size_t>(c.left) / 2 * 4
                                               : static_cast<size_t>(c.left) * c.pixelBytes;
    switch (c.format) {
      case kVideoYv12: {
        const size_t cs = stride / 2, cr = rows / 2, cw = w / 2, ch = h / 2, chromaPitch = pitch / 2;
        const size_t corner = static_cast<size_t>(c.top / 2) * cs + static_cast<size_t>(c.left / 2);
        planes.push_back({firstRow * stride + skip, stride, 0, pitch, c.h, w, false, 1});
        planes.push_back({stride * rows + corner, cs, pitch * h, chromaPitch, c.h / 2, cw, false, 1});
        planes.push_back({stride * rows + cs * cr + corner, cs, pitch * h + chromaPitch * ch, chromaPitch, c.h / 2, cw,
                          false, 1});
        surfaceBytes += 2 * chromaPitch * ch;
        break;
      }
      case kVideoYuy2:
        planes.push_back({firstRow * stride + skip, stride, 0, pitch, c.h, (w + 1) / 2 * 4, false, 4});
        break;
      default:
        planes.push_back({firstRow * stride + skip, stride, 0, pitch, c.h, w * c.pixelBytes, true, c.pixelBytes});
        break;
    }
    std::vector<BYTE> surface(surfaceBytes + 32, kGuard);
    FrameSource source;
    source.data = src.data();
    source.size = src.size();
    source.width = c.w;
    source.height = c.h;
    source.stride = c.stride;
    source.rows = c.rows;
    source.left = c.left;
    source.top = c.top;
    SurfaceTarget target;
    target.bits = surface.data();
    target.pitch = c.pitch;
    target.width = c.w;
    target.height = c.h;
    CopyFrameToSurface(c.format, source, target);

    std::vector<BYTE> expected = Expected(src, surfaceBytes, planes);
    expected.resize(surface.size(), kGuard);
    EXPECT_EQ(surface, expected);
  }
}

// The connected media type's bitmap header gives the buffer, rcTarget (or
// rcSource) the picture in it; the row length follows each format's rule.
TEST(Presentation, GeometryFromTheConnectedFormat) {
  const struct {
    const char* what;
    int format;
    LONG width, height;
    RECT source, target;
    int stride;
    bool bottomUp;
    RECT picture;
  } cases[] = {
      {"no rectangles: the whole buffer", kVideoYv12, 320, 240, {}, {}, 320, false, {0, 0, 320, 240}},
      {"rcTarget set", kVideoYv12, 384, 256, {0, 0, 321, 241}, {0, 0, 321, 241}, 384, false, {0, 0, 321, 241}},
      {"only rcSource set", kVideoYuy2, 1920, 1088, {0, 0, 1920, 1080}, {}, 3840, false, {0, 0, 1920, 1080}},
      {"rcTarget wins over rcSource", kVideoRgb32, 336, 256, {0, 0, 100, 100}, {8, 4, 329, 245}, 1344, true,
       {8, 4, 329, 245}},
      {"RGB with a negative height is top-down", kVideoRgb32, 320, -240, {}, {}, 1280, false, {0, 0, 320, 240}},
      {"RGB565 rows of whole 32-bit words", kVideoRgb565, 321, 241, {}, {}, 644, true, {0, 0, 321, 241}},
      {"a rectangle beyond the buffer is cut to it", kVideoYv12, 384, 256, {}, {0, 0, 400, 300}, 384, false,
       {0, 0, 384, 256}},
      {"a rectangle outside it: the whole buffer", kVideoYv12, 384, 256, {}, {500, 0, 600, 10}, 384, false,
       {0, 0, 384, 256}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VIDEOINFOHEADER info = {};
    info.rcSource = c.source;
    info.rcTarget = c.target;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = c.width;
    info.bmiHeader.biHeight = c.height;
    const FrameGeometry g = GeometryFromVideoInfo(info, c.format);
    EXPECT_EQ(g.stride, c.stride);
    EXPECT_EQ(g.bufferWidth, c.width);
    EXPECT_EQ(g.bufferHeight, std::abs(c.height));
    EXPECT_EQ(g.bottomUp, c.bottomUp);
    EXPECT_EQ(g.picture.left, c.picture.left);
    EXPECT_EQ(g.picture.top, c.picture.top);
    EXPECT_EQ(g.picture.right, c.picture.right);
    EXPECT_EQ(g.picture.bottom, c.picture.bottom);
  }
}

// BT.601 with studio swing, in floating point: what a 32-bit RGB surface
// should show for a YUV sample.
std::array<int, 3> ReferenceRgb(int y, int u, int v) {
  const auto clamp = [](double x) { return static_cast<int>(std::lround(std::fmin(255.0, std::fmax(0.0, x)))); };
  const double c = (y - 16) * 255.0 / 219.0, d = (u - 128) * 255.0 / 224.0, e = (v - 128) * 255.0 / 224.0;
  return {clamp(c + 1.402 * e), clamp(c - 0.344136 * d - 0.714136 * e), clamp(c + 1.772 * d)};
}

// Frames of every format into the RGB32 stand-in surface: YUV converted,
// RGB565 widened, RGB32 copied, each from a padded buffer, and the rest of
// each surface row repeats the row's last pixel.
TEST(Presentation, EveryFormatConvertsIntoTheRgbStandIn) {
  // A 4 x 2 picture at (2, 1) of a buffer 8 pixels wide and 4 rows high.
  constexpr int kW = 4, kH = 2, kLeft = 2, kTop = 1, kRows = 4;
  // Per pixel, the YUV it carries: white, black, red, blue; then grey,
  // green, and the two halves of a pair sharing chroma.
  const int luma[kH][kW] = {{235, 16, 81, 41}, {126, 145, 200, 60}};
  const int cu[kH][kW / 2] = {{128, 90}, {128, 54}}, cv[kH][kW / 2] = {{128, 240}, {128, 34}};
  for (int format : {kVideoYv12, kVideoYuy2, kVideoRgb565, kVideoRgb32}) {
    SCOPED_TRACE(format);
    std::vector<BYTE> buffer;
    std::array<int, 3> want[kH][kW];
    int stride = 0;
    switch (format) {
      case kVideoYv12: {
        // Chroma rows are shared by two luma rows: give both rows the same.
        stride = 8;
        buffer.assign(8 * kRows + 2 * 4 * (kRows / 2), 0x77);
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            buffer[(kTop + y) * 8 + kLeft + x] = static_cast<BYTE>(luma[y][x]);
            want[y][x] = ReferenceRgb(luma[y][x], cu[0][x / 2], cv[0][x / 2]);
          }
        // The picture's chroma row: row kTop / 2 = 0, columns from kLeft / 2.
        for (int k = 0; k < kW / 2; ++k) {
          buffer[8 * kRows + kLeft / 2 + k] = static_cast<BYTE>(cv[0][k]);          // V
          buffer[8 * kRows + 4 * 2 + kLeft / 2 + k] = static_cast<BYTE>(cu[0][k]);  // U
        }
        break;
      }
      case kVideoYuy2:
        stride = 16;
        buffer.assign(16 * kRows, 0x77);
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            BYTE* pair = &buffer[(kTop + y) * 16 + (kLeft + x) / 2 * 4];
            pair[(x % 2) * 2] = static_cast<BYTE>(luma[y][x]);
            pair[1] = static_cast<BYTE>(cu[y][x / 2]);
            pair[3] = static_cast<BYTE>(cv[y][x / 2]);
            want[y][x] = ReferenceRgb(luma[y][x], cu[y][x / 2], cv[y][x / 2]);
          }
        break;
      case kVideoRgb565:
        stride = 16;
        buffer.assign(16 * kRows, 0x77);
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            // Bottom-up: the picture's row y is buffer row kRows - 1 - (kTop + y).
            const int r = (x * 9 + y * 5) & 31, g = (x * 17 + y * 11) & 63, b = (x * 3 + y * 13) & 31;
            const int word = r << 11 | g << 5 | b;
            BYTE* p = &buffer[(kRows - 1 - kTop - y) * 16 + (kLeft + x) * 2];
            p[0] = static_cast<BYTE>(word & 0xFF);
            p[1] = static_cast<BYTE>(word >> 8);
            want[y][x] = {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
          }
        break;
      default:
        stride = 32;
        buffer.assign(32 * kRows, 0x77);
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            BYTE* p = &buffer[(kRows - 1 - kTop - y) * 32 + (kLeft + x) * 4];
            want[y][x] = {x * 60 + 10, y * 100 + 20, 255 - x * 50};
            p[0] = static_cast<BYTE>(want[y][x][2]);
            p[1] = static_cast<BYTE>(want[y][x][1]);
            p[2] = static_cast<BYTE>(want[y][x][0]);
          }
        break;
    }
    FrameSource source;
    source.data = buffer.data();
    source.size = buffer.size();
    source.width = kW;
    source.height = kH;
    source.stride = stride;
    source.rows = kRows;
    source.left = kLeft;
    source.top = kTop;
    constexpr int kPitch = 24;  // two pixels of row padding
    std::vector<BYTE> surface(kPitch * kH + 8, kGuard);
    SurfaceTarget target{surface.data(), kPitch, kW, kH, 32, kVideoRgb32};
    CopyFrameToSurface(format, source, target);
    const int tolerance = format == kVideoRgb565 || format == kVideoRgb32 ? 0 : 2;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kPitch / 4; ++x) {
        const BYTE* p = &surface[y * kPitch + x * 4];
        const std::array<int, 3>& w = want[y][std::min(x, kW - 1)];
        EXPECT_NEAR(p[2], w[0], tolerance) << "red at " << x << "," << y;
        EXPECT_NEAR(p[1], w[1], tolerance) << "green at " << x << "," << y;
        EXPECT_NEAR(p[0], w[2], tolerance) << "blue at " << x << "," << y;
      }
    }
    EXPECT_EQ(std::vector<BYTE>(surface.end() - 8, surface.end()), std::vector<BYTE>(8, kGuard));
  }
  // Into a surface of another format nothing is written.
  std::vector<BYTE> src(64, 0x33), surface(64, kGuard);
  CopyFrameToSurface(kVideoYv12, FrameSource{src.data(), src.size(), 4, 2},
                     SurfaceTarget{surface.data(), 8, 4, 2, 16, kVideoRgb565});
  EXPECT_EQ(surface, std::vector<BYTE>(64, kGuard));
}

TEST(Presentation, RgbCopyOfAnotherDepthLeavesTheSurface) {
  const std::vector<BYTE> src = Pattern(16);
  std::vector<BYTE> surface(16, kGuard);
  CopyRgb32(FrameSource{src.data(), src.size(), 2, 2}, SurfaceTarget{surface.data(), 8, 2, 2, 16});
  EXPECT_EQ(surface, std::vector<BYTE>(16, kGuard));
}

TEST(Presentation, ClearYV12IsBlackWithinTheGeometry) {
  // 5 x 3 at pitch 8: luma 3 rows of 5, chroma 2 planes of 1 row of 2 at
  // pitch 4, starting at byte 24.
  std::vector<BYTE> surface(8 * 3 + 2 * 4 + 8, kGuard);
  ClearYV12(8, surface.data(), 5, 3);
  for (size_t i = 0; i < surface.size(); ++i) {
    BYTE want = kGuard;
    if (i < 24 && i % 8 < 5) want = 16;
    if (i >= 24 && i < 32 && (i - 24) % 4 < 2) want = 128;
    EXPECT_EQ(surface[i], want) << "byte " << i;
  }
}

// ------------------------------------------- selection on a real surface

// A real DirectDraw surface behind a seam at the surface calls, for what the
// platform under test never does to a windowed program: the display taking
// surfaces away (DDERR_SURFACELOST after a mode change, the lock screen or a
// user switch; Wine's DirectDraw loses no surface of a DDSCL_NORMAL program,
// not on a mode change, nor when another program takes the display) and a
// display that cannot blit a surface's format. Every call is passed on to
// the real surface (a seam given as a blit's source is unwrapped) except:
// while lost, IsLost, Lock and Blt answer DDERR_SURFACELOST and Restore
// answers restoreResult (DD_OK ends the loss); a blit whose source is a
// FourCC surface answers fourCCBltResult when that is set. Counts the
// calls the presentation makes.
class SurfaceSeam final : public IDirectDrawSurface7 {
 public:
  // Takes over the caller's reference to real.
  static SurfaceSeam* Wrap(IDirectDrawSurface7* real) { return new SurfaceSeam(real); }
  IDirectDrawSurface7* Real() const { return real_.Get(); }

  // The display takes the surface away; its memory no longer holds the picture.
  void Lose() {
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    if (SUCCEEDED(real_->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_SURFACEMEMORYPTR, nullptr))) {
      if (desc.lpSurface && !(desc.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE))
        std::memset(desc.lpSurface, 0, static_cast<size_t>(desc.lPitch) * desc.dwHeight);
      real_->Unlock(nullptr);
    }
    lost = true;
  }

  bool lost = false;
  HRESULT restoreResult = DD_OK;
  HRESULT fourCCBltResult = DD_OK;
  int blts = 0, failedBlts = 0, locks = 0, restores = 0;

  static IDirectDrawSurface7* Unwrap(IDirectDrawSurface7* s) {
    for (SurfaceSeam* seam : Seams())
      if (seam == s) return seam->real_.Get();
    return s;
  }
  static bool IsSeamLost(IDirectDrawSurface7* s) {
    for (SurfaceSeam* seam : Seams())
      if (seam == s) return seam->lost;
    return false;
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDirectDrawSurface7) {
      *out = this;
      AddRef();
      return S_OK;
    }
    return real_->QueryInterface(iid, out);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // What the presentation uses, with the seam's behaviour.
  STDMETHODIMP Blt(LPRECT to, LPDIRECTDRAWSURFACE7 from, LPRECT fromRect, DWORD flags, LPDDBLTFX fx) override {
    ++blts;
    HRESULT hr;
    if (lost || IsSeamLost(from)) {
      hr = DDERR_SURFACELOST;
    } else if (fourCCBltResult != DD_OK && IsFourCC(Unwrap(from))) {
      hr = fourCCBltResult;
    } else {
      hr = real_->Blt(to, Unwrap(from), fromRect, flags, fx);
    }
    if (FAILED(hr)) ++failedBlts;
    return hr;
  }
  STDMETHODIMP IsLost() override { return lost ? DDERR_SURFACELOST : real_->IsLost(); }
  STDMETHODIMP Lock(LPRECT r, LPDDSURFACEDESC2 desc, DWORD flags, HANDLE event) override {
    ++locks;
    return lost ? DDERR_SURFACELOST : real_->Lock(r, desc, flags, event);
  }
  STDMETHODIMP Restore() override {
    ++restores;
    if (restoreResult == DD_OK) lost = false;
    return lost ? restoreResult : real_->Restore();
  }

  // The rest, passed on.
  STDMETHODIMP AddAttachedSurface(LPDIRECTDRAWSURFACE7 s) override { return real_->AddAttachedSurface(Unwrap(s)); }
  STDMETHODIMP AddOverlayDirtyRect(LPRECT r) override { return real_->AddOverlayDirtyRect(r); }
  STDMETHODIMP BltBatch(LPDDBLTBATCH b, DWORD n, DWORD f) override { return real_->BltBatch(b, n, f); }
  STDMETHODIMP BltFast(DWORD x, DWORD y, LPDIRECTDRAWSURFACE7 s, LPRECT r, DWORD t) override {
    return real_->BltFast(x, y, Unwrap(s), r, t);
  }
  STDMETHODIMP DeleteAttachedSurface(DWORD f, LPDIRECTDRAWSURFACE7 s) override {
    return real_->DeleteAttachedSurface(f, Unwrap(s));
  }
  STDMETHODIMP EnumAttachedSurfaces(LPVOID c, LPDDENUMSURFACESCALLBACK7 cb) override {
    return real_->EnumAttachedSurfaces(c, cb);
  }
  STDMETHODIMP EnumOverlayZOrders(DWORD f, LPVOID c, LPDDENUMSURFACESCALLBACK7 cb) override {
    return real_->EnumOverlayZOrders(f, c, cb);
  }
  STDMETHODIMP Flip(LPDIRECTDRAWSURFACE7 s, DWORD f) override { return real_->Flip(Unwrap(s), f); }
  STDMETHODIMP GetAttachedSurface(LPDDSCAPS2 c, LPDIRECTDRAWSURFACE7* s) override {
    return real_->GetAttachedSurface(c, s);
  }
  STDMETHODIMP GetBltStatus(DWORD f) override { return real_->GetBltStatus(f); }
  STDMETHODIMP GetCaps(LPDDSCAPS2 c) override { return real_->GetCaps(c); }
  STDMETHODIMP GetClipper(LPDIRECTDRAWCLIPPER* c) override { return real_->GetClipper(c); }
  STDMETHODIMP GetColorKey(DWORD f, LPDDCOLORKEY k) override { return real_->GetColorKey(f, k); }
  STDMETHODIMP GetDC(HDC* dc) override { return real_->GetDC(dc); }
  STDMETHODIMP GetFlipStatus(DWORD f) override { return real_->GetFlipStatus(f); }
  STDMETHODIMP GetOverlayPosition(LPLONG x, LPLONG y) override { return real_->GetOverlayPosition(x, y); }
  STDMETHODIMP GetPalette(LPDIRECTDRAWPALETTE* p) override { return real_->GetPalette(p); }
  STDMETHODIMP GetPixelFormat(LPDDPIXELFORMAT f) override { return real_->GetPixelFormat(f); }
  STDMETHODIMP GetSurfaceDesc(LPDDSURFACEDESC2 d) override { return real_->GetSurfaceDesc(d); }
  STDMETHODIMP Initialize(LPDIRECTDRAW dd, LPDDSURFACEDESC2 d) override { return real_->Initialize(dd, d); }
  STDMETHODIMP ReleaseDC(HDC dc) override { return real_->ReleaseDC(dc); }
  STDMETHODIMP SetClipper(LPDIRECTDRAWCLIPPER c) override { return real_->SetClipper(c); }
  STDMETHODIMP SetColorKey(DWORD f, LPDDCOLORKEY k) override { return real_->SetColorKey(f, k); }
  STDMETHODIMP SetOverlayPosition(LONG x, LONG y) override { return real_->SetOverlayPosition(x, y); }
  STDMETHODIMP SetPalette(LPDIRECTDRAWPALETTE p) override { return real_->SetPalette(p); }
  STDMETHODIMP Unlock(LPRECT r) override { return real_->Unlock(r); }
  STDMETHODIMP UpdateOverlay(LPRECT a, LPDIRECTDRAWSURFACE7 s, LPRECT b, DWORD f, LPDDOVERLAYFX fx) override {
    return real_->UpdateOverlay(a, Unwrap(s), b, f, fx);
  }
  STDMETHODIMP UpdateOverlayDisplay(DWORD f) override { return real_->UpdateOverlayDisplay(f); }
  STDMETHODIMP UpdateOverlayZOrder(DWORD f, LPDIRECTDRAWSURFACE7 s) override {
    return real_->UpdateOverlayZOrder(f, Unwrap(s));
  }
  STDMETHODIMP GetDDInterface(LPVOID* dd) override { return real_->GetDDInterface(dd); }
  STDMETHODIMP PageLock(DWORD f) override { return real_->PageLock(f); }
  STDMETHODIMP PageUnlock(DWORD f) override { return real_->PageUnlock(f); }
  STDMETHODIMP SetSurfaceDesc(LPDDSURFACEDESC2 d, DWORD f) override { return real_->SetSurfaceDesc(d, f); }
  STDMETHODIMP SetPrivateData(REFGUID t, LPVOID d, DWORD n, DWORD f) override {
    return real_->SetPrivateData(t, d, n, f);
  }
  STDMETHODIMP GetPrivateData(REFGUID t, LPVOID d, LPDWORD n) override { return real_->GetPrivateData(t, d, n); }
  STDMETHODIMP FreePrivateData(REFGUID t) override { return real_->FreePrivateData(t); }
  STDMETHODIMP GetUniquenessValue(LPDWORD v) override { return real_->GetUniquenessValue(v); }
  STDMETHODIMP ChangeUniquenessValue() override { return real_->ChangeUniquenessValue(); }
  STDMETHODIMP SetPriority(DWORD p) override { return real_->SetPriority(p); }
  STDMETHODIMP GetPriority(LPDWORD p) override { return real_->GetPriority(p); }
  STDMETHODIMP SetLOD(DWORD l) override { return real_->SetLOD(l); }
  STDMETHODIMP GetLOD(LPDWORD l) override { return real_->GetLOD(l); }

 private:
  explicit SurfaceSeam(IDirectDrawSurface7* real) : real_(ComPtr<IDirectDrawSurface7>::Adopt(real)) {
    Seams().push_back(this);
  }
  ~SurfaceSeam() { Seams().erase(std::find(Seams().begin(), Seams().end(), this)); }
  static std::vector<SurfaceSeam*>& Seams() {
    static std::vector<SurfaceSeam*> seams;
    return seams;
  }
  static bool IsFourCC(IDirectDrawSurface7* s) {
    DDPIXELFORMAT format = {};
    format.dwSize = sizeof(format);
    return s && SUCCEEDED(s->GetPixelFormat(&format)) && (format.dwFlags & DDPF_FOURCC);
  }

  ComPtr<IDirectDrawSurface7> real_;
  ULONG refs_ = 1;
};

// Puts seams in front of the effect object's primary and work surfaces; the
// test keeps a reference of its own to each, to read it after the
// presentation has let it go.
struct SeamedSurfaces {
  // The effect object's slots hold each seam's first reference.
  explicit SeamedSurfaces(PlugIn& p)
      : primary(ComPtr<SurfaceSeam>::Share(SurfaceSeam::Wrap(p.presentation.primarySurface))),
        work(ComPtr<SurfaceSeam>::Share(SurfaceSeam::Wrap(p.presentation.workSurface))) {
    p.presentation.primarySurface = primary.Get();
    p.presentation.workSurface = work.Get();
  }

  const ComPtr<SurfaceSeam> primary;
  const ComPtr<SurfaceSeam> work;
};

// The host's log lines, for an effect object whose host is the test.
std::vector<std::string>& LoggedLines() {
  static std::vector<std::string> lines;
  return lines;
}
int __stdcall TestHostCallback(RQEffect*, int code, int, int b) {
  if (code == 16 && b) LoggedLines().emplace_back(reinterpret_cast<const char*>(b));
  return 0;
}

// An effect object with just what presentation needs, a visible top-level
// window, DirectDraw and a video manager with a hand-built queue.
class SelectionTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 16;
  static constexpr int kHeight = 8;
  static constexpr double kPeriodMs = 40.0;

  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    InitEffectBase(p_, TestHostCallback, 0, nullptr);
    LoggedLines().clear();
    InitializeCriticalSection(&p_.lock);
    ASSERT_NE(window_, nullptr);
    p_.renderWindow = window_;
    p_.presentation.ddrawLibrary = LoadLibraryW(L"ddraw.dll");
    ASSERT_NE(p_.presentation.ddrawLibrary, nullptr);
    p_.presentation.directDrawCreateEx = GetProcAddress(p_.presentation.ddrawLibrary, "DirectDrawCreateEx");
    manager_ = new VideoBufferingManager(&p_.context, nullptr, 0);
    p_.videoManager = manager_;
    p_.framePool = &pool_;
    manager_->frameWidth = kWidth;
    manager_->frameHeight = kHeight;
    manager_->videoPresent = 1;
    manager_->outputConnected = 1;
    manager_->playbackState = kStatePlaying;
  }

  void TearDown() override {
    if (manager_) {
      manager_->EndPlayback();
      delete manager_;
    }
    ReleaseDirectDraw(p_.context);
    if (p_.presentation.ddrawLibrary) FreeLibrary(p_.presentation.ddrawLibrary);
    DeleteCriticalSection(&p_.lock);
    CoUninitialize();
  }

  // One visible top-level window for the suite: without a window manager,
  // taking a shown window down costs Wine a 2 s wait.
  static void SetUpTestSuite() {
    window_ = CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 320, 180, nullptr, nullptr,
                              nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
  }

  // Says which DirectDraw object could not be made.
  ::testing::AssertionResult SetUpSurfaces(int format) {
    manager_->videoFormat = format;
    if (SetupDirectDraw(p_.context, kWidth, kHeight) == 1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "format " << format << ": DirectDraw object "
                                         << (p_.presentation.directDraw != nullptr) << ", primary "
                                         << (p_.presentation.primarySurface != nullptr) << ", work surface "
                                         << (p_.presentation.workSurface != nullptr) << ", clipper "
                                         << (p_.presentation.clipper != nullptr);
  }

  // A frame at time t whose bytes are all `fill`.
  QueueNode* Frame(double t, BYTE fill = 0x50) {
    auto* n = new QueueNode;
    n->startTime = t;
    n->size = kWidth * kHeight * 3 / 2;
    n->data = new BYTE[n->size];
    std::memset(n->data, fill, n->size);
    return n;
  }
  // Frames at the given times, each of its own fill.
  void QueueFrame(QueueNode* n) {
    CAutoLock hold(&manager_->lock);
    ASSERT_TRUE(manager_->queue.Insert(n, nullptr));
  }
  // Appended in the order given (the times rise).
  void QueueFrames(const std::vector<std::pair<double, BYTE>>& frames) {
    CAutoLock hold(&manager_->lock);
    for (const auto& [t, fill] : frames) {
      QueueNode* n = Frame(t, fill);
      ASSERT_TRUE(manager_->queue.Insert(n, nullptr)) << t;
      ASSERT_EQ(manager_->queue.Last(), n) << t;
    }
  }
  void Queue(const std::vector<double>& times) {
    std::vector<std::pair<double, BYTE>> frames;
    for (double t : times) frames.emplace_back(t, 0x50);
    QueueFrames(frames);
  }
  std::vector<double> QueuedTimes() const {
    std::vector<double> v;
    for (const QueueNode& n : manager_->queue) v.push_back(n.startTime);
    return v;
  }
  QueueNode* Current() const { return manager_->queue.Current(); }
  int Select(double audioSeconds, int periods = 1) {
    EffectLock hold(p_);
    return manager_->SelectFrame(p_.presentation.workSurface, audioSeconds, kPeriodMs, periods);
  }
  // The bytes of the work surface's first row (read past any seam, which
  // counts only the presentation's calls).
  std::vector<BYTE> FirstRow(size_t bytes) {
    std::vector<BYTE> row;
    if (SurfaceSeam::IsSeamLost(p_.presentation.workSurface)) return row;
    IDirectDrawSurface7* surface = SurfaceSeam::Unwrap(p_.presentation.workSurface);
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    if (FAILED(surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_SURFACEMEMORYPTR | DDLOCK_READONLY, nullptr)))
      return row;
    const BYTE* bits = static_cast<const BYTE*>(desc.lpSurface);
    row.assign(bits, bits + bytes);
    surface->Unlock(nullptr);
    return row;
  }

  PlugIn p_;
  FramePool pool_;
  VideoBufferingManager* manager_ = nullptr;
  static HWND window_;
};
HWND SelectionTest::window_ = nullptr;

// The picture drawn at a tick stays for a period (40 ms here): the frame
// chosen is the one whose start lies nearest the sound's time half a period
// on, the frame covering the audio position + 20 ms + half a frame (20 ms).
// Within 20 ms of that the presentation time moves a quarter of the way
// toward it; further away it is snapped to it. A tick the timer lost moves
// the time on by its period too.
TEST_F(SelectionTest, ResyncToTheSoundAndThePictureBetween) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  const struct {
    const char* what;
    double presentation, audio;
    int periods;
    std::vector<double> queue;
    double shown;       // start of the frame drawn
    double afterwards;  // presentation time after the tick
  } cases[] = {
      {"two periods away: snapped to the sound", 9.90, 10.013, 1, {10.02, 10.06, 10.10}, 10.02, 10.053 + 0.04},
      {"0.063 s away: snapped too", 9.95, 10.013, 1, {10.00, 10.04, 10.08}, 10.04, 10.053 + 0.04},
      {"a period behind, a tick lost: snapped", 10.013, 10.013, 1, {10.00, 10.04, 10.08}, 10.04, 10.053 + 0.04},
      {"8 ms away: a quarter of the way", 10.045, 10.013, 1, {10.00, 10.04, 10.08}, 10.04, 10.047 + 0.04},
      {"8 ms away the other side", 10.061, 10.013, 1, {10.02, 10.06, 10.10}, 10.02, 10.059 + 0.04},
      {"no sound: runs freely", 3.00, -1.0, 1, {2.98, 3.02}, 2.98, 3.04},
      {"no sound, a tick lost: made up", 3.00, -1.0, 2, {2.98, 3.02, 3.06}, 3.02, 3.08},
      {"no sound, a step between ticks: the time stays", 3.00, -1.0, 0, {2.98, 3.02}, 2.98, 3.00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    manager_->EndPlayback();
    manager_->lastDrawnFrame = nullptr;
    manager_->lastSoundSeconds = -1.0;
    manager_->presentationTime = c.presentation;
    Queue(c.queue);
    EXPECT_EQ(Select(c.audio, c.periods), 1);
    EXPECT_NEAR(manager_->presentationTime, c.afterwards, 1e-9);
    ASSERT_NE(Current(), nullptr);
    EXPECT_EQ(Current()->startTime, c.shown);
    EXPECT_EQ(manager_->lastDrawnTime, c.shown);
    EXPECT_TRUE(manager_->queue.IsLast(*Current()));
    // The frame shown is out of the queue; the ones after it stay.
    std::vector<double> rest;
    for (double t : c.queue)
      if (t > c.shown) rest.push_back(t);
    EXPECT_EQ(QueuedTimes(), rest);
  }
}

// A sound that stands still (paused, or not yet started) holds the picture:
// the presentation time goes back to the sound's at every tick rather than
// running on, and no new frame is drawn. Once the sound moves on, so does
// the picture.
TEST_F(SelectionTest, AStillSoundHoldsThePicture) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  Queue({2.00, 2.04, 2.08, 2.12, 2.16});
  ASSERT_EQ(Select(2.005), 1);
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->startTime, 2.04);
  for (int tick = 0; tick < 5; ++tick) {
    SCOPED_TRACE(tick);
    EXPECT_EQ(Select(2.005), 0);
    EXPECT_EQ(Current()->startTime, 2.04);
    EXPECT_NEAR(manager_->presentationTime, 2.045 + 0.04, 1e-9);
  }
  EXPECT_EQ(Select(2.045), 1);
  EXPECT_EQ(Current()->startTime, 2.08);
}

// Where frames come at the ticks' own rate, a tick that draws a new frame
// notes how far that frame starts after the middle of the tick's period
// (the audio position + 20 ms here), for the presentation thread to move
// its ticks by; the note is taken once. Frames at another rate, a tick that
// keeps the frame on screen and a step between ticks note nothing.
TEST_F(SelectionTest, ATickAtTheFramesRateNotesWhereTheFrameStarts) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  const struct {
    const char* what;
    double fileRate;
    double before;  // the audio position of a tick before the one looked at; -1: none
    double audio;
    int periods;
    bool drawn;  // a new frame is drawn
    bool noted;
    double shift;
  } cases[] = {
      {"25 frames/s, the frame 7 ms after the middle", 25.0, -1, 10.013, 1, true, true, 0.007},
      {"25 frames/s, the frame 11 ms before it", 25.0, -1, 10.031, 1, true, true, -0.011},
      {"29.97 frames/s: the offsets pass by themselves", 30000.0 / 1001.0, -1, 10.013, 1, true, false, 0},
      {"a step between ticks", 25.0, 9.973, 10.013, 0, true, false, 0},
      {"the frame kept on screen", 25.0, 10.013, 10.013, 1, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    manager_->EndPlayback();
    manager_->lastDrawnFrame = nullptr;
    manager_->lastSoundSeconds = -1.0;
    manager_->fileRate = c.fileRate;
    manager_->presentationTime = 9.0;
    double shift = 0;
    manager_->TakeTickShift(&shift);
    Queue({9.96, 10.00, 10.04, 10.08});
    if (c.before >= 0) {
      ASSERT_EQ(Select(c.before), 1);
      manager_->TakeTickShift(&shift);
      // The time the tick left for the next is taken back, so that the
      // next selection goes by the sound's time alone.
      manager_->presentationTime = c.audio + 0.04;
      manager_->lastSoundSeconds = -1.0;
    }
    EXPECT_EQ(Select(c.audio, c.periods), c.drawn ? 1 : 0);
    EXPECT_EQ(manager_->TakeTickShift(&shift), c.noted);
    if (c.noted) {
      EXPECT_NEAR(shift, c.shift, 1e-9);
    }
    EXPECT_FALSE(manager_->TakeTickShift(&shift)) << "taken twice";
  }
  manager_->fileRate = 25.0;
}

TEST_F(SelectionTest, CurrentFrameStaysWhileItsTimeLasts) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  Queue({5.00, 5.04, 5.08});
  manager_->presentationTime = 5.00;
  ASSERT_EQ(Select(-1.0), 1);
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->startTime, 5.00);
  EXPECT_EQ(Current()->endTime, 5.04);
  QueueNode* shown = Current();
  for (double p : {5.00, 5.02, 5.04}) {
    SCOPED_TRACE(p);
    manager_->presentationTime = p;
    EXPECT_EQ(Select(-1.0), 0);  // nothing new to draw
    EXPECT_EQ(Current(), shown);
    EXPECT_EQ(QueuedTimes(), (std::vector<double>{5.04, 5.08}));
  }
  manager_->presentationTime = 5.05;
  EXPECT_EQ(Select(-1.0), 1);
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->startTime, 5.04);
  EXPECT_EQ(QueuedTimes(), (std::vector<double>{5.08}));
}

TEST_F(SelectionTest, PassedOverFramesAreConsumedAndPurged) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  Queue({1.00, 1.04, 1.08, 1.12, 1.16});
  std::vector<BYTE*> passed;
  for (const QueueNode& n : manager_->queue)
    if (n.startTime < 1.12) passed.push_back(n.data);
  manager_->queue.First()->consumed = 1;  // a frame consumed earlier is passed over too
  manager_->presentationTime = 1.13;
  EXPECT_EQ(Select(-1.0), 1);
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->startTime, 1.12);
  EXPECT_EQ(Current()->endTime, 1.16);
  EXPECT_EQ(QueuedTimes(), (std::vector<double>{1.16}));
  EXPECT_EQ(manager_->queue.Last(), manager_->queue.First());
  // Their buffers went back to the pool: the next allocations hand them out.
  std::vector<BYTE*> reused;
  for (size_t i = 0; i < passed.size(); ++i) reused.push_back(pool_.Alloc(kWidth * kHeight * 3 / 2));
  for (BYTE* b : passed) EXPECT_NE(std::find(reused.begin(), reused.end(), b), reused.end());
  for (BYTE* b : reused) delete[] b;
}

TEST_F(SelectionTest, LaterFramesWaitAndEarlierTimesShowNothing) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  Queue({2.00, 2.04});
  const struct {
    double presentation;
    int drawn;
  } cases[] = {{1.50, 0}, {-0.04, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.presentation);
    manager_->presentationTime = c.presentation;
    EXPECT_EQ(Select(-1.0), c.drawn);
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(QueuedTimes(), (std::vector<double>{2.00, 2.04}));
  }
  // A negative presentation time does not move.
  EXPECT_EQ(manager_->presentationTime, -0.04);
}

TEST_F(SelectionTest, PendingFlushSeekAndScanShowTheOldPicture) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  const struct {
    const char* what;
    int flush, seeking, scan;
  } cases[] = {{"flush pending", 1, 0, 0}, {"seek in progress", 0, 1, 0}, {"scanning", 0, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    manager_->EndPlayback();
    Queue({4.00, 4.04});
    manager_->queue.First()->consumed = 1;
    manager_->flushPending = c.flush;
    manager_->seekInProgress = c.seeking;
    p_.scanDirection = c.scan;
    manager_->presentationTime = 4.00;
    EXPECT_EQ(Select(-1.0), 1);
    EXPECT_EQ(manager_->flushPending, 0);
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(manager_->presentationTime, 4.00);
    EXPECT_EQ(QueuedTimes(), (std::vector<double>{4.04}));
    manager_->seekInProgress = 0;
    p_.scanDirection = 0;
  }
}

TEST_F(SelectionTest, PrebufferingAdvancesTheHorizonUntilEnoughIsQueued) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  const auto callback = ComPtr<VideoCB>::Share(VideoCB::Create(manager_, &p_.context));
  ASSERT_NE(callback.Get(), nullptr);
  manager_->callback = callback.Get();
  manager_->playbackState = kStatePrebuffering;
  manager_->presentationRate = 25.0;
  Queue({0.00, 0.04});
  manager_->presentationTime = 0.0;

  // The clock runs the whole lead in two ticks: the decoder fills the queue
  // as fast as it decodes.
  callback->bufferedSeconds = 0.5;
  EXPECT_EQ(Select(-1.0), 0);
  EXPECT_DOUBLE_EQ(manager_->clockHorizon, 0.75 / 2);
  EXPECT_EQ(Select(-1.0), 0);
  EXPECT_DOUBLE_EQ(manager_->clockHorizon, 0.75);
  // Past the lead the decoder is catching up: the clock goes on at 1.5 times
  // real time, not a lead per two ticks.
  EXPECT_EQ(Select(-1.0), 0);
  EXPECT_DOUBLE_EQ(manager_->clockHorizon, 0.75 + 0.75 / 12.5);
  EXPECT_EQ(manager_->presentationTime, 0.0);
  EXPECT_EQ(manager_->playbackState, kStatePrebuffering);

  callback->bufferedSeconds = 0.76;
  EXPECT_EQ(Select(-1.0), 1);
  EXPECT_EQ(manager_->playbackState, kStatePlaying);
  EXPECT_EQ(Current()->startTime, 0.00);
  // Pacing lets the decoder run 0.75 s past the frame on screen: the clock
  // is past that already.
  EXPECT_DOUBLE_EQ(manager_->clockHorizon, 0.75 + 0.75 / 12.5);
  manager_->callback = nullptr;
}

TEST_F(SelectionTest, EmptyQueueRestartsFromThePresentationTime) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  Queue({3.00});
  manager_->presentationTime = 3.00;
  ASSERT_EQ(Select(-1.0), 1);
  // The one frame is current; the queue itself is empty now.
  manager_->presentationTime = 3.20;
  EXPECT_EQ(Select(-1.0), 0);
  EXPECT_EQ(manager_->flushPending, 1);
  EXPECT_EQ(Current(), nullptr);
  EXPECT_EQ(manager_->lastDrawnFrame, nullptr);
  EXPECT_EQ(manager_->lastDrawnTime, 3.20);
  EXPECT_EQ(manager_->clockHorizon, 3.20);
  EXPECT_EQ(manager_->segmentStart.load(), 32000000);
  EXPECT_EQ(manager_->playbackState, kStatePrebuffering);
  EXPECT_NEAR(manager_->presentationTime, 3.24, 1e-9);
}

// Each format's work surface is created, locked and filled with the frame's
// top row under the platform's DirectDraw.
TEST_F(SelectionTest, EveryFormatReachesTheWorkSurface) {
  const struct {
    const char* what;
    int format;
    size_t frameBytes, rowBytes, topRowOffset;  // where the picture's top row lies in the frame
  } cases[] = {
      {"YV12", kVideoYv12, kWidth * kHeight * 3 / 2, kWidth, 0},
      {"YUY2", kVideoYuy2, kWidth * kHeight * 2, kWidth * 2, 0},
      {"RGB565 bottom-up", kVideoRgb565, kWidth * kHeight * 2, kWidth * 2, kWidth * 2 * (kHeight - 1)},
      {"RGB32 bottom-up", kVideoRgb32, kWidth * kHeight * 4, kWidth * 4, kWidth * 4 * (kHeight - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseDirectDraw(p_.context);
    manager_->EndPlayback();
    manager_->lastDrawnFrame = nullptr;
    ASSERT_TRUE(SetUpSurfaces(c.format));
    QueueNode* n = Frame(7.00);
    delete[] n->data;
    n->size = static_cast<int>(c.frameBytes);
    n->data = new BYTE[c.frameBytes];
    for (size_t i = 0; i < c.frameBytes; ++i) n->data[i] = static_cast<BYTE>(i * 13 + 5);
    QueueFrame(n);
    const std::vector<BYTE> top(n->data + c.topRowOffset, n->data + c.topRowOffset + c.rowBytes);
    manager_->presentationTime = 7.00;
    EXPECT_EQ(Select(-1.0), 1);
    EXPECT_EQ(FirstRow(c.rowBytes), top);
    RECT fitted = AspectFit(kWidth, kHeight, RECT{0, 0, 320, 180});
    EXPECT_EQ(BlitFrame(p_.context, kWidth, kHeight, fitted), 1);
  }
}

TEST_F(SelectionTest, ScanFrameIsShownOnce) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  manager_->scanFrame = Frame(12.0, 0x77);
  {
    EffectLock hold(p_);
    EXPECT_EQ(manager_->ShowScanFrame(p_.presentation.workSurface), 1);
    EXPECT_EQ(manager_->scanFrame, nullptr);
    EXPECT_EQ(manager_->ShowScanFrame(p_.presentation.workSurface), 0);
  }
  EXPECT_EQ(FirstRow(kWidth), std::vector<BYTE>(kWidth, 0x77));
}

// The display takes both surfaces away while a frame is on screen (their
// memory no longer holds it). The tick that meets the loss notes it; the
// next restores the surfaces, or makes them again where the display changed
// too much to restore them, and copies and draws the frame on screen again
// although it has not changed.
TEST_F(SelectionTest, LostSurfacesAreRestoredOrMadeAgainAndTheFrameDrawnAgain) {
  const struct {
    const char* what;
    HRESULT restore;
    bool madeAgain;
  } cases[] = {{"restored", DD_OK, false}, {"made again after a mode change", DDERR_WRONGMODE, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseDirectDraw(p_.context);
    manager_->EndPlayback();
    manager_->lastDrawnFrame = nullptr;
    ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
    SeamedSurfaces seams(p_);
    QueueFrames({{1.00, 0x30}, {1.04, 0x60}, {1.08, 0x90}});
    manager_->presentationTime = 1.00;
    RenderStep(p_.context, kPeriodMs);
    EXPECT_EQ(seams.work->locks, 1);
    EXPECT_EQ(seams.primary->blts, 1);
    EXPECT_EQ(seams.primary->failedBlts, 0);
    EXPECT_EQ(FirstRow(kWidth), std::vector<BYTE>(kWidth, 0x30));

    for (SurfaceSeam* seam : {seams.primary.Get(), seams.work.Get()}) {
      seam->Lose();
      seam->restoreResult = c.restore;
    }
    manager_->presentationTime = 1.05;  // the frame at 1.04 becomes current
    RenderStep(p_.context, kPeriodMs);
    EXPECT_EQ(p_.presentation.surfacesLost, 1);

    manager_->presentationTime = 1.05;  // and stays current
    RenderStep(p_.context, kPeriodMs);
    EXPECT_EQ(p_.presentation.surfacesLost, 0);
    EXPECT_EQ(seams.primary->restores, 1);
    EXPECT_EQ(seams.work->restores, 1);
    if (c.madeAgain) {
      EXPECT_NE(p_.presentation.workSurface, seams.work.Get());
      EXPECT_NE(p_.presentation.primarySurface, seams.primary.Get());
      // The new primary is clipped to the window as the old one was.
      ComPtr<IDirectDrawClipper> clipper;
      ASSERT_EQ(p_.presentation.primarySurface->GetClipper(clipper.Put()), DD_OK);
      EXPECT_EQ(clipper.Get(), p_.presentation.clipper);
      EXPECT_EQ(BlitFrame(p_.context, kWidth, kHeight, AspectFit(kWidth, kHeight, RECT{0, 0, 320, 180})), 1);
    } else {
      EXPECT_EQ(p_.presentation.workSurface, seams.work.Get());
      EXPECT_EQ(p_.presentation.primarySurface, seams.primary.Get());
      EXPECT_EQ(seams.primary->blts, 3);
      EXPECT_EQ(seams.primary->failedBlts, 1);
    }
    EXPECT_EQ(FirstRow(kWidth), std::vector<BYTE>(kWidth, 0x60));
    ASSERT_NE(Current(), nullptr);
    EXPECT_EQ(Current()->startTime, 1.04);
  }
}

// A display that makes a YV12 surface but cannot blit it to the screen: the
// first blit's failure puts an RGB32 surface in system memory in its place,
// the host's log says so, and the same frame, converted, is drawn from it at
// the next tick.
TEST_F(SelectionTest, AWorkSurfaceTheDisplayCannotBlitGivesWayToTheRgbStandIn) {
  std::wcscpy(p_.fileName, L"C:\\media\\clip.mp4");
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  SeamedSurfaces seams(p_);
  seams.primary->fourCCBltResult = DDERR_UNSUPPORTED;
  // White: luma 235, chroma 128.
  QueueNode* white = Frame(2.00, 128);
  std::memset(white->data, 235, kWidth * kHeight);
  QueueFrame(white);
  QueueFrames({{2.04, 0x10}});
  manager_->presentationTime = 2.00;
  RenderStep(p_.context, kPeriodMs);
  EXPECT_EQ(seams.primary->failedBlts, 1);
  EXPECT_EQ(p_.presentation.workSystemMemory, 1);
  EXPECT_EQ(p_.presentation.workFormat, kVideoRgb32);
  ASSERT_NE(p_.presentation.workSurface, seams.work.Get());
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof(desc);
  ASSERT_EQ(p_.presentation.workSurface->GetSurfaceDesc(&desc), DD_OK);
  EXPECT_TRUE(desc.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY);
  EXPECT_TRUE(desc.ddpfPixelFormat.dwFlags & DDPF_RGB);
  EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32u);
  EXPECT_EQ(desc.dwWidth, static_cast<DWORD>(kWidth));
  EXPECT_EQ(desc.dwHeight, static_cast<DWORD>(kHeight));
  EXPECT_EQ(LoggedLines(), (std::vector<std::string>{
                               "Video surface for clip.mp4: YV12 in video memory, 16x8.",
                               "Video surface for clip.mp4: RGB32 in system memory, 16x8 (YV12 in video memory cannot "
                               "be drawn: error 0x80004001).",
                           }));

  manager_->presentationTime = 2.00;
  RenderStep(p_.context, kPeriodMs);
  EXPECT_EQ(seams.primary->blts, 2);
  EXPECT_EQ(seams.primary->failedBlts, 1);
  const std::vector<BYTE> row = FirstRow(kWidth * 4);
  ASSERT_EQ(row.size(), static_cast<size_t>(kWidth * 4));
  for (int x = 0; x < kWidth; ++x) {
    EXPECT_EQ(row[4 * x], 255) << x;
    EXPECT_EQ(row[4 * x + 1], 255) << x;
    EXPECT_EQ(row[4 * x + 2], 255) << x;
  }
}

// With no work surface at all (no DirectDraw on the machine) frames are
// still chosen, the prebuffering ends and the clock is paced, so that the
// sound, which waits for the picture to start, plays.
TEST_F(SelectionTest, WithoutAWorkSurfaceFramesAreStillChosenAndTheClockPaced) {
  ASSERT_EQ(p_.presentation.workSurface, nullptr);
  const auto callback = ComPtr<VideoCB>::Share(VideoCB::Create(manager_, &p_.context));
  ASSERT_NE(callback.Get(), nullptr);
  manager_->callback = callback.Get();
  manager_->playbackState = kStatePrebuffering;
  manager_->presentationRate = 25.0;
  QueueFrames({{0.00, 0x10}, {0.04, 0x20}, {0.08, 0x30}});
  manager_->presentationTime = 0.0;
  callback->bufferedSeconds = 0.76;
  EXPECT_EQ(Select(-1.0), 1);
  EXPECT_EQ(manager_->playbackState, kStatePlaying);
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->startTime, 0.00);
  EXPECT_DOUBLE_EQ(manager_->clockHorizon, 0.75);
  // A whole tick: the next frame, without a surface to copy into.
  manager_->presentationTime = 0.05;
  RenderStep(p_.context, kPeriodMs);
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->startTime, 0.04);
  EXPECT_NEAR(manager_->presentationTime, 0.09, 1e-9);
  manager_->callback = nullptr;
}

// While the window the picture goes to is hidden or minimised, ticks choose
// frames and move the presentation time on, but nothing is copied into the
// work surface or blitted. The first tick after it shows again copies and
// draws the frame of the moment, though no new frame has come; after that,
// nothing more until one does.
TEST_F(SelectionTest, NothingIsCopiedOrBlittedWhileTheWindowCannotBeSeen) {
  const struct {
    const char* what;
    int hide, show;
  } cases[] = {{"hidden", SW_HIDE, SW_SHOWNOACTIVATE}, {"minimised", SW_MINIMIZE, SW_RESTORE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseDirectDraw(p_.context);
    manager_->EndPlayback();
    manager_->lastDrawnFrame = nullptr;
    ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
    SeamedSurfaces seams(p_);
    QueueFrames({{3.00, 0x11}, {3.04, 0x22}, {3.08, 0x33}, {3.12, 0x44}});
    manager_->presentationTime = 3.00;
    RenderStep(p_.context, kPeriodMs);
    EXPECT_EQ(seams.work->locks, 1);
    EXPECT_EQ(seams.primary->blts, 1);

    ShowWindow(window_, c.hide);
    EXPECT_FALSE(CanBeSeen(window_));
    for (double p : {3.05, 3.09}) {  // the frames at 3.04 and 3.08 become current
      manager_->presentationTime = p;
      RenderStep(p_.context, kPeriodMs);
    }
    EXPECT_EQ(seams.work->locks, 1);
    EXPECT_EQ(seams.primary->blts, 1);
    ASSERT_NE(Current(), nullptr);
    EXPECT_EQ(Current()->startTime, 3.08);
    EXPECT_NEAR(manager_->presentationTime, 3.13, 1e-9);

    ShowWindow(window_, c.show);
    EXPECT_TRUE(CanBeSeen(window_));
    manager_->presentationTime = 3.09;  // the frame at 3.08 stays current
    RenderStep(p_.context, kPeriodMs);
    EXPECT_EQ(seams.work->locks, 2);
    EXPECT_EQ(seams.primary->blts, 2);
    EXPECT_EQ(FirstRow(kWidth), std::vector<BYTE>(kWidth, 0x33));
    manager_->presentationTime = 3.09;
    RenderStep(p_.context, kPeriodMs);
    EXPECT_EQ(seams.work->locks, 2);
    EXPECT_EQ(seams.primary->blts, 2);
  }
}

TEST_F(SelectionTest, PresentationThreadTicksAndStops) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  manager_->videoPresent = 0;  // ticks without selecting
  manager_->presentationRate = 25.0;
  StartPresentation(p_.context);
  ASSERT_NE(p_.presentation.presentationThread, nullptr);
  // Liveness only: some tick within a generous bound.
  for (int i = 0; i < 1000 && p_.livePerformance.videoRenderTotal == 0; ++i) Sleep(10);
  EXPECT_GT(p_.livePerformance.videoRenderTotal, 0);
  EXPECT_EQ(p_.presentation.timerPeriod, 40u);
  StopPresentation(p_.context);
  EXPECT_EQ(p_.presentation.presentationThread, nullptr);
  EXPECT_EQ(p_.presentation.presentationStop, nullptr);
}

}  // namespace

// ------------------------------------- threads that wait on their graph

namespace {

// A filter that never finishes its change to paused or running, as a
// renderer waiting for a first sample that never comes: the graph's state
// stays intermediate, and whoever waits for it polls its full 100 times.
// Each question the graph asks it is counted.
class StuckFilter : public FilterBase {
 public:
  StuckFilter() : FilterBase(L"Stuck", nullptr, GUID_NULL), asked_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* state) override {
    const HRESULT hr = FilterBase::GetState(timeoutMs, state);
    if (FAILED(hr) || *state == State_Stopped) return hr;
    questions_.fetch_add(1);
    SetEvent(asked_.get());
    Sleep(std::min<DWORD>(timeoutMs, 150));
    return VFW_S_STATE_INTERMEDIATE;
  }

  // Signalled once a graph waits for it to be running.
  HANDLE Asked() const { return asked_.get(); }
  long Questions() const { return questions_.load(); }

 protected:
  int PinCount() override { return 0; }
  IPin* PinAt(int) override { return nullptr; }

 private:
  UniqueHandle asked_;
  std::atomic<long> questions_{0};
};

// A graph that waits out its 15 s for a state asks the filter about a
// thousand times, one that stops waiting when told to about fifteen: this
// many questions after the stop was asked for mean it was not heard.
constexpr long kQuestionsOfAnUnheardStop = 100;

ComPtr<StuckFilter> AddStuckFilter(IGraphBuilder* graph) {
  ComPtr<StuckFilter> filter = ComPtr<StuckFilter>::Share(new StuckFilter);
  EXPECT_EQ(graph->AddFilter(filter.Get(), L"Stuck"), S_OK);
  return filter;
}

UniqueHandle Duplicate(HANDLE thread) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, SYNCHRONIZE | THREAD_QUERY_INFORMATION,
                  FALSE, 0);
  return UniqueHandle(copy);
}

// Counted one by one: Wine answers the process-information call with 0.
DWORD CountHandles() {
  DWORD count = 0, flags;
  for (UINT_PTR h = 4; h < 0x8000; h += 4)
    if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) ++count;
  return count;
}

HANDLE RefuseThread(LPTHREAD_START_ROUTINE, void*, DWORD) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

// Puts a thread creator in force for a scope.
class ThreadCreatorScope {
 public:
  explicit ThreadCreatorScope(ThreadCreator creator) : previous_(SetThreadCreator(creator)) {}
  ~ThreadCreatorScope() { SetThreadCreator(previous_); }

 private:
  ThreadCreator previous_;
};

}  // namespace

// The presentation thread, held inside a restart's run of the graph when
// the stop comes, has ended by the time StopPresentation returns, so that
// what stop frees next is no longer in its use; and it stopped waiting for
// the graph when told to.
TEST_F(SelectionTest, StopPresentationEndsTheThreadHeldInARestart) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  ComPtr<StuckFilter> stuck = AddStuckFilter(manager_->graph.Get());
  manager_->presentationRate = 25.0;
  manager_->presentationTime = 1.0;  // with nothing queued, the first tick restarts the graph from 1 s
  StartPresentation(p_.context);
  ASSERT_NE(p_.presentation.presentationThread, nullptr);
  ASSERT_EQ(WaitForSingleObject(stuck->Asked(), 10000), WAIT_OBJECT_0) << "no restart ran the graph";
  const UniqueHandle thread = Duplicate(p_.presentation.presentationThread);
  ASSERT_NE(thread.get(), nullptr);
  const long before = stuck->Questions();
  StopPresentation(p_.context);
  const long during = stuck->Questions() - before;
  EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0) << "StopPresentation returned before the thread ended";
  EXPECT_LT(during, kQuestionsOfAnUnheardStop) << "the restart kept waiting for the graph after the stop";
  EXPECT_EQ(p_.presentation.presentationThread, nullptr);
  EXPECT_EQ(p_.presentation.presentationStop, nullptr);
  // A thread the stop left running must end before the fixture frees its world.
  WaitForSingleObject(thread.get(), 30000);
  manager_->StopGraph();
  manager_->graph->RemoveFilter(stuck.Get());
}

// A restart's run of the graph that never returns (a filter stuck in its
// change to paused): StopPresentation returns within the stop's bound and
// leaves the thread running; the log names it and the call it is in; what
// it uses is kept: the video manager is retired and the surfaces outlive the
// playback's release of them. Once let go, the thread ends as it ends.
TEST_F(SelectionTest, StopPresentationLeavesAThreadStuckInAGraphCallRunning) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  const ComPtr<testing_support::BlockingFilter> blocker = ComPtr<testing_support::BlockingFilter>::Share(
      new testing_support::BlockingFilter(testing_support::BlockingFilter::Blocks::kInStart));
  ASSERT_EQ(manager_->graph->AddFilter(blocker.Get(), L"Blocking"), S_OK);
  manager_->presentationRate = 25.0;
  manager_->presentationTime = 1.0;  // with nothing queued, the first tick restarts the graph from 1 s
  StartPresentation(p_.context);
  ASSERT_NE(p_.presentation.presentationThread, nullptr);
  ASSERT_EQ(WaitForSingleObject(blocker->Entered(), 10000), WAIT_OBJECT_0) << "no restart ran the graph";
  const UniqueHandle thread = Duplicate(p_.presentation.presentationThread);
  ASSERT_NE(thread.get(), nullptr);
  IDirectDrawSurface7* const work = p_.presentation.workSurface;

  const DWORD start = GetTickCount();
  StopPresentation(p_.context);
  EXPECT_LT(GetTickCount() - start, kStopBoundMs + 1000);
  EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_TIMEOUT) << "the thread was not held in the graph";
  EXPECT_EQ(p_.presentation.presentationThread, nullptr);
  EXPECT_EQ(p_.presentation.presentationStop, nullptr);
  EXPECT_EQ(manager_->retired, 1);
  const auto& lines = LoggedLines();
  const auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("the presentation thread did not end") != std::string::npos;
  });
  ASSERT_NE(line, lines.end()) << "no line names the thread";
  EXPECT_NE(line->find("in: running the graph (IMediaControl::Run)"), std::string::npos) << *line;
  ReleaseDirectDraw(p_.context);
  EXPECT_EQ(p_.presentation.workSurface, nullptr);
  // Still referenced: the release only forgot it.
  work->AddRef();
  EXPECT_GE(work->Release(), 1u);

  blocker->LetGo();
  ASSERT_EQ(WaitForSingleObject(thread.get(), 20000), WAIT_OBJECT_0);
  DWORD code = 99;
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, 0u) << "the thread did not end as it ends";
  // Ended: the fixture frees what was kept.
  manager_->retired = 0;
  p_.presentation.presentationLeft = 0;
  manager_->StopGraph();
  manager_->graph->RemoveFilter(blocker.Get());
}

// The same for both managers' workers, held in the run of the graph that
// starts a playback: EndPlayback ends them at once, not after the graph's
// 15 s of waiting.
TEST_F(SelectionTest, EndPlaybackEndsAWorkerHeldInAGraphRun) {
  auto audio = std::make_unique<AudioBufferingManager>(&p_.context, nullptr, 0);
  const struct {
    const char* what;
    BufferingManager* manager;
    std::function<int()> start;
  } cases[] = {
      {"video", manager_, [&] { return manager_->Start(); }},
      {"audio", audio.get(), [&] { return audio->Start(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<StuckFilter> stuck = AddStuckFilter(c.manager->graph.Get());
    ASSERT_EQ(c.start(), 1);
    ASSERT_NE(c.manager->worker.get(), nullptr);
    ASSERT_EQ(WaitForSingleObject(stuck->Asked(), 10000), WAIT_OBJECT_0) << "the worker never ran the graph";
    const UniqueHandle thread = Duplicate(c.manager->worker.get());
    const long before = stuck->Questions();
    c.manager->EndPlayback();
    EXPECT_LT(stuck->Questions() - before, kQuestionsOfAnUnheardStop) << "the worker kept waiting after the stop";
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(c.manager->worker.get(), nullptr);
    c.manager->graph->RemoveFilter(stuck.Get());
  }
}

// Where no thread can be made, starting leaves no event behind: the workers'
// stop and seek events and the presentation's stop event are closed again.
TEST_F(SelectionTest, ThreadsThatCannotBeMadeLeaveNoEvents) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  auto audio = std::make_unique<AudioBufferingManager>(&p_.context, nullptr, 0);
  ThreadCreatorScope refuse(RefuseThread);
  DWORD handlesBefore = 0;
  for (int cycle = 0; cycle < 21; ++cycle) {
    // The first cycle makes what every cycle reuses.
    if (cycle == 1) handlesBefore = CountHandles();
    for (BufferingManager* m : {static_cast<BufferingManager*>(manager_), static_cast<BufferingManager*>(audio.get())}) {
      const int started = m == manager_ ? manager_->Start() : audio->Start();
      EXPECT_EQ(started, 0);
      EXPECT_EQ(m->worker.get(), nullptr);
      EXPECT_EQ(m->stopEvent.get(), nullptr);
      EXPECT_EQ(m->seekEvent.get(), nullptr);
      m->EndPlayback();
    }
    StartPresentation(p_.context);
    EXPECT_EQ(p_.presentation.presentationThread, nullptr);
    EXPECT_EQ(p_.presentation.presentationStop, nullptr);
    StopPresentation(p_.context);
    if (HasFailure()) return;
  }
  EXPECT_LT(CountHandles(), handlesBefore + 20) << "20 cycles of five events each would leave 100";
}

// Stop gives the graph back its default clock (the system's), not no clock:
// a later run without a clock of ours is then paced by real time.
TEST_F(SelectionTest, EndPlaybackGivesTheGraphItsDefaultClock) {
  ASSERT_EQ(manager_->Start(), 1);
  ASSERT_NE(manager_->clock.get(), nullptr);
  ComPtr<IMediaFilter> filter;
  ASSERT_EQ(manager_->graph.As(&filter), S_OK);
  // The worker makes our clock the graph's before running it.
  ComPtr<IReferenceClock> during;
  for (int i = 0; i < 500 && !during; ++i) {
    filter->GetSyncSource(during.Put());
    if (!during) Sleep(10);
  }
  ASSERT_EQ(during.Get(), static_cast<IReferenceClock*>(manager_->clock.get()));
  during.Reset();
  manager_->EndPlayback();
  EXPECT_EQ(manager_->clock.get(), nullptr);
  ComPtr<IReferenceClock> after;
  EXPECT_EQ(filter->GetSyncSource(after.Put()), S_OK);
  ASSERT_NE(after.Get(), nullptr) << "the graph was left without a clock";
  REFERENCE_TIME t0 = 0, t1 = 0;
  ASSERT_TRUE(SUCCEEDED(after->GetTime(&t0)));
  Sleep(20);
  ASSERT_TRUE(SUCCEEDED(after->GetTime(&t1)));
  EXPECT_GT(t1, t0) << "the default clock runs by itself";
}
