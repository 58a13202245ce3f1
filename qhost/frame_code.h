// Reading back the frame number that the time-coded clips draw into every
// picture (tests/media/gen-video-timecode.sh, bench/video.sh), from a screen
// picture of a window the clip's picture was fitted into. Layout of the
// clips' 320 x 240 picture:
//   rows   0-39   grey (luma 128)
//   rows  40-119  the frame number's low 8 bits, most significant bit on the
//                 left, one 40-pixel-wide block per bit: white 1, black 0
//   rows 120-199  the same bits inverted, so that a reader can tell a real
//                 code from a black or torn picture
//   rows 200-239  grey
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qhost/snapshot.h"

namespace qhost {
namespace frame_code {

// The clips' picture size and code layout.
inline constexpr int kWidth = 320;
inline constexpr int kHeight = 240;
inline constexpr int kBits = 8;
inline constexpr int kCodes = 1 << kBits;

// Where a width x height picture lands when fitted, aspect kept and centred,
// into an image of the given size (the same fit the plug-in draws with).
struct Placement {
  int x, y, width, height;
};
Placement FitPicture(int imageWidth, int imageHeight);

// The frame number shown (modulo kCodes), or -1 with the reason in `why`
// when the image does not carry a readable code (black, torn, grey, another
// picture).
int ReadFrameCode(const Image& image, std::string* why);
int ReadFrameCodeFile(const std::wstring& pngPath, std::string* why);

// A few screen rows through the middle of each of the picture's four bands,
// as fitted into a window's client area: enough to read the code, and
// copied off the screen in a fraction of the time a whole picture takes.
struct CodeRows {
  int width = 0;        // the client area's width
  Placement at{};       // where the picture lies in the client area
  int rows = 0;         // screen rows per band
  std::vector<std::uint32_t> band[4];  // rows x width pixels each, from the top band down
};
bool CaptureCodeRows(HWND window, CodeRows* out, std::string* error);
int ReadFrameCode(const CodeRows& rows, std::string* why);

// The whole frame number whose code is `code` and which lies nearest to
// `expectedFrame` (for clips longer than kCodes frames, where the code wraps).
long long UnwrapFrameCode(int code, double expectedFrame);

// An image of the code for frame `n`, fitted into imageWidth x imageHeight
// with black borders: what a perfect presentation would show.
Image DrawFrameCode(int n, int imageWidth, int imageHeight);

}  // namespace frame_code
}  // namespace qhost
