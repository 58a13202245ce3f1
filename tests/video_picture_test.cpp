// The picture on the screen: qhost plays the timecode clips through the real
// DLL with the render window shown, saves the window's client area when the
// sound reaches given media times, and the frame number each picture shows
// is read back and compared with the time of the sound.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/test_support.h"
#include "tests/video_frame_code.h"

using namespace testing_support;

namespace {

std::string Narrow(const std::wstring& w) { return qhost::Narrow(w); }

// ---- The reader itself ------------------------------------------------------

TEST(FrameCodeReader, ReadsAPictureAsTheDecoderGivesIt) {
  // Frame 77 of the 25 fps clip, decoded by ffmpeg when the clips were made.
  std::string why;
  EXPECT_EQ(frame_code::ReadFrameCodeFile(Media(L"timecode-25fps-frame77.png"), &why), 77) << why;
}

TEST(FrameCodeReader, ReadsEveryCodeAtAnyFit) {
  struct Size {
    int w, h;
  } sizes[] = {{1024, 768}, {800, 400}, {333, 600}, {320, 240}};
  for (const Size& s : sizes)
    for (int n : {0, 1, 77, 128, 170, 254, 255}) {
      std::string why;
      EXPECT_EQ(frame_code::ReadFrameCode(frame_code::DrawFrameCode(n, s.w, s.h), &why), n)
          << s.w << "x" << s.h << ": " << why;
    }
}

TEST(FrameCodeReader, RefusesWhatIsNotACode) {
  std::string why;
  qhost::Image black = frame_code::DrawFrameCode(0, 1024, 768);
  black.pixels.assign(black.pixels.size(), 0);
  EXPECT_EQ(frame_code::ReadFrameCode(black, &why), -1);
  EXPECT_FALSE(why.empty());
  // One block whose inverted twin shows the same level: a torn picture.
  // Frame 0x55 has bit 3 set, so its inverted block (picture x 120-159,
  // rows 120-199; scaled by 3.2 here) is black; paint it white.
  qhost::Image torn = frame_code::DrawFrameCode(0x55, 1024, 768);
  for (int y = 384; y < 637; ++y)
    for (int x = 384; x < 512; ++x) torn.pixels[static_cast<size_t>(y) * 1024 + x] = 0xFFFFFF;
  EXPECT_EQ(frame_code::ReadFrameCode(torn, &why), -1);
  EXPECT_NE(why.find("bit"), std::string::npos) << why;
}

// ---- Running qhost ------------------------------------------------------------

struct Shot {
  double seconds = 0;      // asked for
  int positionBefore = -1;  // the plug-in's audio position around the capture, ms
  int positionAfter = -1;
  std::wstring path;
  int frame = -1;
  std::string why;
};

// Plays `file` with --video and one --snap per time (plus `extra` options);
// returns the shots in the order asked, each with the frame its picture shows.
std::vector<Shot> PlayAndSnap(const wchar_t* file, const std::vector<double>& times, const std::wstring& extra,
                              std::string* output) {
  std::vector<Shot> shots;
  std::wstring command = L"\"" + BinDir() + L"qhost.exe\" render --video " + extra;
  for (size_t i = 0; i < times.size(); ++i) {
    Shot s;
    s.seconds = times[i];
    s.path = ScratchDir() + L"snap-" + std::to_wstring(i) + L".png";
    DeleteFileW(s.path.c_str());
    wchar_t arg[64];
    swprintf(arg, 64, L" --snap %.3f=", times[i]);
    command += arg + (L"\"" + s.path + L"\"");
    shots.push_back(s);
  }
  command += L" \"" + Media(file) + L"\"";
  const std::wstring out = ScratchDir() + L"qhost-render-output.txt";
  const int code = RunProgram(command, out, 120000);
  *output = ReadTextFile(out);
  EXPECT_EQ(code, 0) << *output;
  // "qhost: snapshot at S s: audio position A-B ms, WxH -> PATH"
  size_t at = 0;
  while ((at = output->find("qhost: snapshot at ", at)) != std::string::npos) {
    double seconds = 0;
    int before = -1, after = -1;
    if (std::sscanf(output->c_str() + at, "qhost: snapshot at %lf s: audio position %d-%d ms", &seconds, &before,
                    &after) == 3) {
      for (Shot& s : shots)
        if (std::abs(s.seconds - seconds) < 0.0005) {
          s.positionBefore = before;
          s.positionAfter = after;
        }
    }
    ++at;
  }
  for (Shot& s : shots) s.frame = frame_code::ReadFrameCodeFile(s.path, &s.why);
  return shots;
}

// The presentation moves its own time by one period per tick and snaps it to
// the sound only once the two are two periods apart; the sound moves on by up
// to one period and one block between a tick and the capture. So the frame
// on the screen covers a time within two periods after, or three periods and
// a block before, the sound's position at the capture.
constexpr double kPresentationPeriod = 0.040;  // 25 pictures per second at most
constexpr double kBlockSeconds = 512.0 / 44100.0;
constexpr double kLagAllowed = 3 * kPresentationPeriod + kBlockSeconds;
constexpr double kLeadAllowed = 2 * kPresentationPeriod;

void ExpectShowsTheSoundsTime(const Shot& s, double fps, const std::string& what) {
  ASSERT_GE(s.positionBefore, 0) << what << ": no snapshot at " << s.seconds << " s";
  ASSERT_GE(s.frame, 0) << what << " at " << s.seconds << " s: " << s.why;
  const double frameStart = s.frame / fps, frameEnd = (s.frame + 1) / fps;
  const double soundFrom = s.positionBefore / 1000.0, soundTo = s.positionAfter / 1000.0;
  EXPECT_GE(frameEnd, soundFrom - kLagAllowed)
      << what << ": frame " << s.frame << " (" << frameStart << " s) behind the sound at " << soundFrom << " s";
  EXPECT_LE(frameStart, soundTo + kLeadAllowed)
      << what << ": frame " << s.frame << " (" << frameStart << " s) ahead of the sound at " << soundTo << " s";
}

TEST(VideoPicture, FollowsTheSound) {
  struct Case {
    const wchar_t* file;
    double fps;
  } cases[] = {
      {L"timecode-25fps.mp4", 25.0},
      {L"timecode-29.97fps.mp4", 30000.0 / 1001.0},
      // Shown at 25 with frames picked by time (and halved at capture).
      {L"timecode-50fps.mp4", 50.0},
  };
  for (const Case& c : cases) {
    std::string output;
    const std::vector<Shot> shots = PlayAndSnap(c.file, {0.8, 1.6, 2.4, 3.2}, L"", &output);
    const std::string what = Narrow(c.file);
    int previous = -1;
    for (const Shot& s : shots) {
      ExpectShowsTheSoundsTime(s, c.fps, what);
      // The picture moves on between shots 0.8 s apart.
      if (s.frame >= 0 && previous >= 0) EXPECT_GT(s.frame, previous) << what << " at " << s.seconds << " s";
      if (s.frame >= 0) previous = s.frame;
    }
    if (HasFailure()) std::printf("%s\n", output.c_str());
  }
}

TEST(VideoPicture, ShowsTheNewTimeAfterASeek) {
  // The seek, at 1 s of host time, jumps the sound from below 1 s to 2.6 s:
  // 3.2 s is first reached 0.6 s after it, 0.3 s before it.
  std::string output;
  const std::vector<Shot> shots = PlayAndSnap(L"timecode-25fps.mp4", {0.3, 3.2}, L"--seek-at 1=2600", &output);
  ExpectShowsTheSoundsTime(shots[0], 25.0, "before the seek");
  ExpectShowsTheSoundsTime(shots[1], 25.0, "after the seek");
  if (HasFailure()) std::printf("%s\n", output.c_str());
}

}  // namespace
