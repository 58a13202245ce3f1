/*
 * Turns pixels into a frame number and back. Both ReadFrameCode overloads fit the clip's picture
 * into the image with FitPicture, then hand Classify a function that measures mean brightness in
 * picture coordinates, so whole images and captured rows pass the same tests. CaptureCodeRows must
 * succeed before its CodeRows are read. A code holds just the low 8 bits, and UnwrapFrameCode
 * restores the rest from an estimate. DrawFrameCode paints the same layout for a given frame.
 */
#include "qhost/frame_code.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace qhost {
namespace frame_code {

namespace {

// Bands of the clips' picture, in picture rows.
constexpr int kCodeTop = 40, kInvertedTop = 120, kInvertedBottom = 200;
constexpr int kBlockWidth = kWidth / kBits;

int Level(std::uint32_t p) { return (Red(p) + Green(p) + Blue(p)) / 3; }

// Mean level of the central half of a rectangle given in picture
// coordinates, mapped into the image.
double MeanLevel(const Image& image, const Placement& at, int left, int top, int right, int bottom) {
  // Dropping a quarter on each side keeps blurred edges and neighbouring blocks out of the mean.
  // In an 80 x 60 image, block 0 (picture columns 0 to 40) is sampled over image columns 2 to 6.
  const int qw = (right - left) / 4, qh = (bottom - top) / 4;
  const int x0 = at.x + (left + qw) * at.width / kWidth, x1 = at.x + (right - qw) * at.width / kWidth;
  const int y0 = at.y + (top + qh) * at.height / kHeight, y1 = at.y + (bottom - qh) * at.height / kHeight;
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      sum += Level(image.At(x, y));
      ++n;
    }
  // An empty rectangle gives -1, which is below the grey range and can't pass as white.
  return n ? sum / n : -1.0;
}

}  // namespace

Placement FitPicture(int cw, int ch) {
  const double aspect = static_cast<double>(kWidth) / kHeight;
  // The width limits the fit when the image is relatively tall: 640 x 600 gives a 640 x 480
  // picture at y 60. Otherwise the height does: 1000 x 600 gives 800 x 600 at x 100.
  if (ch >= cw / aspect) {
    const int h = static_cast<int>(cw / aspect);
    return {0, (ch - h) / 2, cw, h};
  }
  const int w = static_cast<int>(ch * aspect);
  return {(cw - w) / 2, 0, w, ch};
}

namespace {

// Tells the code from the four bands' levels; `level(left, top, right,
// bottom)` is the mean level of a rectangle given in picture coordinates.
template <typename LevelOf>
int Classify(const LevelOf& level, std::string* why) {
  char text[160];
  // The grey bands above and below the code: luma 128 shows near 130.
  const double top = level(0, 0, kWidth, kCodeTop);
  const double bottom = level(0, kInvertedBottom, kWidth, kHeight);
  // The grey test comes first, so an all-black or all-white picture is turned down before any bit
  // is looked at.
  if (top < 90 || top > 170 || bottom < 90 || bottom > 170) {
    std::snprintf(text, sizeof text, "no grey bands (levels %.0f above, %.0f below)", top, bottom);
    *why = text;
    return -1;
  }
  int frame = 0;
  for (int b = 0; b < kBits; ++b) {
    const int left = b * kBlockWidth, right = left + kBlockWidth;
    const double bit = level(left, kCodeTop, right, kInvertedTop);
    const double inverted = level(left, kInvertedTop, right, kInvertedBottom);
    // A real block is near white or black, and its twin is the opposite.
    const bool white = bit > 200 && inverted < 55, black = bit < 55 && inverted > 200;
    if (!white && !black) {
      std::snprintf(text, sizeof text, "bit %d unreadable (levels %.0f and %.0f)", b, bit, inverted);
      *why = text;
      return -1;
    }
    // The leftmost block is the most significant bit. With just blocks 5 and 7 white, frame goes
    // 1, 2, 5 over the last three blocks.
    frame = frame * 2 + (white ? 1 : 0);
  }
  why->clear();
  return frame;
}

// The bands' picture rows, top to bottom.
constexpr int kBandTop[4] = {0, kCodeTop, kInvertedTop, kInvertedBottom};
constexpr int kBandBottom[4] = {kCodeTop, kInvertedTop, kInvertedBottom, kHeight};

int BandOf(int top) {
  for (int i = 0; i < static_cast<int>(std::size(kBandTop)); ++i)
    if (kBandTop[i] == top) return i;
  // Classify passes only the four tops in kBandTop, so this fallback is not reached from there.
  return 0;
}

}  // namespace

int ReadFrameCode(const Image& image, std::string* why) {
  // The smallest accepted image is 80 x 60, where a block is still 10 pixels wide.
  if (image.width < kWidth / 4 || image.height < kHeight / 4) {
    *why = "image too small";
    return -1;
  }
  const Placement at = FitPicture(image.width, image.height);
  return Classify([&](int l, int t, int r, int b) { return MeanLevel(image, at, l, t, r, b); }, why);
}

bool CaptureCodeRows(HWND window, CodeRows* out, std::string* error) {
  RECT client;
  if (!IsWindow(window) || !GetClientRect(window, &client)) {
    *error = "no render window";
    return false;
  }
  const int w = client.right - client.left, h = client.bottom - client.top;
  if (w < kWidth / 4 || h < kHeight / 4) {
    *error = "image too small";
    return false;
  }
  // The copy is made from the screen's own DC, so client coordinates need the client area's screen
  // origin added. Whatever is displayed at that spot is what gets read.
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  out->width = w;
  out->at = FitPicture(w, h);
  // A tenth of each band's height, at its middle: well inside the flat area
  // whatever the scaling and the decoder's edges.
  out->rows = std::max(1, out->at.height * kCodeTop / kHeight / 10);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -out->rows;  // rows from the top
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = bitmap && bits;
  if (!ok) *error = "CreateDIBSection failed";
  if (ok) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    const std::uint32_t* pixels = static_cast<const std::uint32_t*>(bits);
    for (int i = 0; i < 4 && ok; ++i) {
      const int middle = (kBandTop[i] + kBandBottom[i]) / 2;
      // Centres the strip on the band's middle. With a fitted height of 480 and 8 rows, the top
      // band's middle, row 20, maps to 40, so the strip starts at 36 below the picture's top.
      const int y = out->at.y + middle * out->at.height / kHeight - out->rows / 2;
      ok = BitBlt(memory, 0, 0, w, out->rows, screen, origin.x, origin.y + y, SRCCOPY | CAPTUREBLT) != 0;
      // GDI may batch drawing calls, so the blit has to be flushed before the bitmap's memory is
      // read directly.
      GdiFlush();
      if (ok) out->band[i].assign(pixels, pixels + static_cast<size_t>(w) * out->rows);
      else *error = "BitBlt from the screen failed";
    }
    // A bitmap can't be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

int ReadFrameCode(const CodeRows& rows, std::string* why) {
  // Rejects a CodeRows that was never filled. Width and rows are set before the copying starts, so
  // they don't show that the bands were copied; the result of CaptureCodeRows does.
  if (rows.width <= 0 || rows.rows <= 0) {
    *why = "no rows captured";
    return -1;
  }
  // The band's rows, across the central half of the rectangle's columns.
  auto level = [&](int left, int top, int right, int) {
    // The top row alone picks the band, and the bottom is ignored because the strip already lies
    // inside the band. Columns are mapped as in MeanLevel.
    const std::vector<std::uint32_t>& band = rows.band[BandOf(top)];
    const int qw = (right - left) / 4;
    const int x0 = rows.at.x + (left + qw) * rows.at.width / kWidth;
    const int x1 = rows.at.x + (right - qw) * rows.at.width / kWidth;
    double sum = 0;
    int n = 0;
    for (int y = 0; y < rows.rows; ++y)
      for (int x = x0; x < x1; ++x) {
        sum += Level(band[static_cast<size_t>(y) * rows.width + x]);
        ++n;
      }
    return n ? sum / n : -1.0;
  };
  return Classify(level, why);
}

int ReadFrameCodeFile(const std::wstring& pngPath, std::string* why) {
  Image image;
  if (!LoadPng(pngPath, &image, why)) return -1;
  return ReadFrameCode(image, why);
}

long long UnwrapFrameCode(int code, double expectedFrame) {
  // Rounds to the nearest number of whole wraps. Code 5 with 510 expected gives floor(1.97 + 0.5)
  // = 2 turns, so frame 517. An exact tie goes to the later frame, and a small expectation can
  // give a negative result: code 250 with 3 expected gives -6. A reader's -1 must be filtered out
  // beforehand.
  const double turns = std::floor((expectedFrame - code) / kCodes + 0.5);
  return code + static_cast<long long>(turns) * kCodes;
}

Image DrawFrameCode(int n, int imageWidth, int imageHeight) {
  Image image;
  image.width = imageWidth;
  image.height = imageHeight;
  image.pixels.assign(static_cast<size_t>(imageWidth) * imageHeight, 0);
  const Placement at = FitPicture(imageWidth, imageHeight);
  for (int y = 0; y < at.height; ++y) {
    // Each image pixel is mapped back to a picture pixel, so scaling leaves no gaps. px stays
    // below 320, which keeps the shift below between 0 and 7.
    const int py = y * kHeight / at.height;
    for (int x = 0; x < at.width; ++x) {
      const int px = x * kWidth / at.width;
      const bool one = (n >> (kBits - 1 - px / kBlockWidth)) & 1;
      int level = 130;
      if (py >= kCodeTop && py < kInvertedTop) level = one ? 255 : 0;
      else if (py >= kInvertedTop && py < kInvertedBottom) level = one ? 0 : 255;
      // The multiplication copies the level into the three low bytes, giving a grey: 130 becomes
      // 0x828282.
      image.pixels[static_cast<size_t>(at.y + y) * imageWidth + at.x + x] = 0x010101u * static_cast<unsigned>(level);
    }
  }
  return image;
}

}  // namespace frame_code
}  // namespace qhost
