// Files as real users have them (tests/media/gen-user-files.sh), through the
// real DLL: each plays with the right pitch on the right side and the right
// length, and a video file with its picture; or it is refused with a line in
// the host's log that says so. None may play silently wrong.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "qhost/block_pump.h"
#include "qhost/render_session.h"
#include "qhost/snapshot.h"
#include "tests/signal_analysis.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

std::string Name(const wchar_t* file) { return qhost::Narrow(file); }

struct Heard {
  double seconds = 0;  // from the first to the last frame with sound
  double leftHz = 0, rightHz = 0;
  long long underruns = 0;
  bool played = false;
};

Heard Listen(const wchar_t* file) {
  Heard h;
  auto host = MakeHost();
  if (!host) return h;
  qhost::RenderConfig c;
  c.media = {Media(file)};
  c.speed = qhost::BlockPump::kAsDelivered;
  c.maxSeconds = 30;
  c.keepSamples = true;
  const qhost::RenderResult r = qhost::Render(*host, c);
  size_t first = 0, end = r.left.size();
  while (first < end && r.left[first] == 0.0 && r.right[first] == 0.0) ++first;
  while (end > first && r.left[end - 1] == 0.0 && r.right[end - 1] == 0.0) --end;
  h.played = end - first > 44100 / 2;
  if (!h.played) return h;
  h.seconds = (end - first) / 44100.0;
  h.underruns = r.underrunBlocks;
  // The middle of the sound, clear of any fade at its edges.
  const size_t margin = (end - first) / 5;
  const std::vector<double> left(r.left.begin() + first + margin, r.left.begin() + end - margin);
  const std::vector<double> right(r.right.begin() + first + margin, r.right.begin() + end - margin);
  h.leftHz = EstimateFrequency(left, 44100);
  h.rightHz = EstimateFrequency(right, 44100);
  return h;
}

}  // namespace

TEST(UserFiles, PlayWithTheirPitchSidesAndLength) {
  const struct {
    const wchar_t* file;
    double seconds, leftHz, rightHz;
    double lengthTolerance;  // seconds: lossy encoders pad or trim their frames
  } cases[] = {
      {L"user-vbr-cover.mp3", 3.0, 440, 660, 0.06},
      {L"user-24bit.wav", 3.0, 440, 660, 0.002},
      {L"user-float.wav", 3.0, 440, 660, 0.002},
      {L"user-96k.flac", 3.0, 440, 660, 0.002},
      // Mixed down: the front pair to their sides, the LFE's 55 Hz dropped.
      {L"user-5.1.m4a", 3.0, 440, 660, 0.06},
      {L"user-5.1.flac", 3.0, 440, 660, 0.002},
      {L"user-8bit.wav", 3.0, 440, 660, 0.002},
      {L"user-mono.wav", 3.0, 440, 440, 0.002},
      {L"user-mono.mp3", 3.0, 440, 440, 0.06},
      {L"user-mjpeg.avi", 2.0, 440, 660, 0.002},
      {L"user-mpeg4.avi", 2.0, 440, 660, 0.002},
      {L"user-h264.avi", 2.0, 440, 660, 0.002},
      {L"user-raw.avi", 2.0, 440, 660, 0.002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.file));
    const Heard h = Listen(c.file);
    ASSERT_TRUE(h.played) << "no sound";
    EXPECT_NEAR(h.seconds, c.seconds, c.lengthTolerance);
    EXPECT_NEAR(h.leftHz, c.leftHz, c.leftHz * 0.002);
    EXPECT_NEAR(h.rightHz, c.rightHz, c.rightHz * 0.002);
    EXPECT_EQ(h.underruns, 0);
  }
}

// Ten channels are more than the plug-in mixes down: the file is refused,
// the plug-in's log line says why and the host names the file.
TEST(UserFiles, MoreChannelsThanTheMixTakesAreRefusedWithAReason) {
  const std::wstring out = ScratchDir() + L"user-10ch-render.txt";
  const int code = RunProgram(L"\"" + BinDir() + L"qhost.exe\" render --out \"" + ScratchDir() +
                                  L"user-10ch.wav\" \"" + Media(L"user-10ch.wav") + L"\"",
                              out, 60000);
  const std::string text = ReadTextFile(out);
  EXPECT_EQ(code, 3) << text;
  EXPECT_NE(text.find("Unsupported audio format: tag 65534, 10 channels, 16 bits, 44100 Hz."), std::string::npos)
      << text;
  EXPECT_NE(text.find("qhost: refused: "), std::string::npos) << text;
  EXPECT_NE(text.find("user-10ch.wav did not open"), std::string::npos) << text;
}

// The picture of each kind of AVI in the render window, a second in: the four
// quadrants in their colours. The window shows YUV pictures in studio range
// (Wine's DirectDraw), so full-range colours may come out up to about a
// tenth weaker.
TEST(UserPictures, EveryKindOfAviShowsItsPicture) {
  const int quadrant[4][3] = {{0xC0, 0x40, 0x40}, {0x40, 0xC0, 0x40}, {0x40, 0x40, 0xC0}, {0x80, 0x80, 0x80}};
  for (const wchar_t* file : {L"user-mjpeg.avi", L"user-mpeg4.avi", L"user-h264.avi", L"user-raw.avi"}) {
    SCOPED_TRACE(Name(file));
    const std::wstring png = ScratchDir() + L"user-picture.png", out = ScratchDir() + L"user-picture.txt";
    DeleteFileW(png.c_str());
    const int code = RunProgram(L"\"" + BinDir() + L"qhost.exe\" render --video --snap 1=\"" + png + L"\" \"" +
                                    Media(file) + L"\"",
                                out, 120000);
    const std::string text = ReadTextFile(out);
    ASSERT_EQ(code, 0) << text;
    EXPECT_NE(text.find("first sound at block"), std::string::npos) << text;
    qhost::Image image;
    std::string error;
    ASSERT_TRUE(qhost::LoadPng(png, &image, &error)) << error << "\n" << text;
    for (int q = 0; q < 4; ++q) {
      // The middle of each quadrant of the window (the 4:3 picture fills it).
      const int x = image.width / 4 + (q % 2) * image.width / 2, y = image.height / 4 + (q / 2) * image.height / 2;
      const std::uint32_t p = image.At(x, y);
      const int got[3] = {qhost::Red(p), qhost::Green(p), qhost::Blue(p)};
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], quadrant[q][k], 14) << "quadrant " << q << " channel " << k << " at " << x << "," << y;
    }
  }
}
