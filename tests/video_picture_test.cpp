// The picture on the screen: qhost plays the timecode clips through the real
// DLL with the render window shown, saves the window's client area when the
// sound reaches given media times, and the frame number each picture shows
// is read back and compared with the time of the sound.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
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

// ---- Sampled over a whole playback ---------------------------------------------

// One reading of the screen (qhost render --snap-every): the frame on it, its
// time against the sound's position around the capture.
struct Reading {
  double host = 0;   // host time of the capture, s
  double audio = 0;  // the sound's position, s
  double frameTime = 0;
  double error = 0;  // frame time - audio position, s
};

struct Sampled {
  std::vector<Reading> readings;  // those with a readable frame, in order
  double firstSound = -1;         // host time of the first sound, s
  double seekSound = -1;          // host time from the seek to the sound after it, s
  std::string output;
};

// Plays a time-coded clip in real time, reading the frame off the screen
// every `every` seconds of host time, as the video benchmark does.
Sampled PlayAndSample(const wchar_t* file, double fps, double every, double seconds, const std::wstring& extra) {
  Sampled r;
  wchar_t args[160];
  swprintf(args, 160, L" render --snap-every %.3f --code-fps %.8f --max-seconds %.0f ", every, fps, seconds);
  const std::wstring command = L"\"" + BinDir() + L"qhost.exe\"" + args + extra + L" \"" + Media(file) + L"\"";
  const std::wstring out = ScratchDir() + L"qhost-sampled-output.txt";
  const int code = RunProgram(command, out, static_cast<DWORD>((seconds * 2 + 60) * 1000));
  r.output = ReadTextFile(out);
  EXPECT_EQ(code, 0) << r.output;
  size_t at = 0;
  while ((at = r.output.find("qhost: ", at)) != std::string::npos) {
    const char* line = r.output.c_str() + at;
    Reading g;
    int before = 0, after = 0, wrapped = 0;
    long long frame = 0;
    long long block = 0, blocks = 0;
    int ms = 0;
    double t = 0, blockSeconds = 0;
    if (std::sscanf(line, "qhost: sample at host %lf s: audio position %d-%d ms, code %d, frame %lld (%lf s), error %lf",
                    &g.host, &before, &after, &wrapped, &frame, &g.frameTime, &g.error) == 7) {
      g.audio = (before + after) / 2000.0;
      r.readings.push_back(g);
    } else if (std::sscanf(line, "qhost: underrun blocks %*d; first sound at block %lld (%lf s host time)", &block,
                           &t) == 2) {
      r.firstSound = t;
    } else if (std::sscanf(line, "qhost: seek at block %lld (%lf s) to %d ms: sound after %lld blocks (%lf s host time)",
                           &block, &blockSeconds, &ms, &blocks, &t) == 5) {
      r.seekSound = t;
    }
    ++at;
  }
  return r;
}

constexpr double kSampleEvery = 0.02;
// What the machine's load may add to a picture's way to the screen.
constexpr double kLoadSlack = 0.03;

// How far the sound's position lies outside the time the frame on screen
// covers, [start, start + span): 0 when within it.
double Offset(const Reading& g, double span) {
  if (g.error > 0) return g.error;
  return g.error < -span ? -g.error - span : 0;
}

double MeanError(const std::vector<Reading>& readings, double fromAudio, double toAudio) {
  double sum = 0;
  int n = 0;
  for (const Reading& g : readings)
    if (g.audio >= fromAudio && g.audio < toAudio) {
      sum += g.error;
      ++n;
    }
  return n ? sum / n : 1e9;
}

// From the first picture on, the frame on screen covers the sound's time to
// within a period (the picture stays a period on screen while the sound moves
// on), and the first picture comes with the first sound. A tick the
// presentation loses under load is made up at the next one: the picture's
// mean error stays where it was from the start to the end of the playback
// rather than stepping a period behind for good.
TEST(VideoPicture, KeepsInStepFromTheFirstPictureOn) {
  const double period = 0.04, span = 0.04;
  const Sampled r = PlayAndSample(L"timecode-25fps-120s-keys10s.mp4", 25.0, kSampleEvery, 24, L"");
  ASSERT_GT(r.readings.size(), 600u) << r.output;
  ASSERT_GE(r.firstSound, 0) << r.output;
  const Reading& first = r.readings.front();
  // The first picture comes within a period of the first sound, give or take
  // the time between two readings.
  EXPECT_LE(std::abs(first.host - r.firstSound), period + kSampleEvery + kLoadSlack)
      << "first picture at " << first.host << " s, first sound at " << r.firstSound << " s";
  EXPECT_LE(first.frameTime, period + kSampleEvery) << "the first picture is frame " << first.frameTime * 25;

  int outOfStep = 0;
  std::string worst;
  for (const Reading& g : r.readings) {
    if (Offset(g, span) <= period + kLoadSlack) continue;
    ++outOfStep;
    if (worst.empty()) worst = "at audio " + std::to_string(g.audio) + " s the error is " + std::to_string(g.error);
  }
  // A reading or two that the load delayed, never a stretch.
  EXPECT_LE(outOfStep, static_cast<int>(r.readings.size() / 100)) << worst;

  // The mean error over the first seconds and over the last ones.
  const double early = MeanError(r.readings, 1.0, 8.0), late = MeanError(r.readings, 16.0, 23.0);
  EXPECT_LE(std::abs(late - early), period / 2) << "mean error " << early << " s early, " << late << " s late";
  // Ticks at the clip's own rate show each frame for one period wherever
  // they fall between the frames' starts; they are moved to where each
  // frame's start lies in the middle of its time on screen, so that by
  // then the picture is neither early nor late on the whole (left where the
  // timer happened to start, the mean stays anywhere within half a period).
  EXPECT_LE(std::abs(late), period / 4) << "mean error " << late << " s late in the playback";
  if (HasFailure()) std::printf("%s\n", r.output.c_str());
}

// A seek at 6 s to 97 s of a clip whose keyframes are 10 s apart: the
// splitter decodes from the keyframe at 90 s, and those frames are dropped
// on the way, so that the picture on screen stays as it was until the
// target's frame replaces it, well within 0.3 s of real time (the render
// runs at real time), and from there on keeps in step with the sound. The
// frames on the way carry codes 202-255 and 0-120 (the code is the frame
// number's low 8 bits), the picture held at the seek about 150, the target
// 121. The sound lands as soon: its first block after the seek comes within
// the same 0.3 s (the sound's own prebuffer), not once the decoding has run
// from the file's start to the target. MP4 and AVI go through different
// splitters.
TEST(VideoPicture, ASeekFarFromAKeyframeLandsAtOnce) {
  const double seekAt = 6.0, target = 97.0, period = 0.04;
  // What the machine's load may add to the decoding of the sound's first
  // buffers after the seek.
  const double soundSlack = 0.1;
  for (const wchar_t* file : {L"timecode-25fps-120s-keys10s.mp4", L"timecode-25fps-120s-keys10s.avi"}) {
    SCOPED_TRACE(Narrow(file));
    const Sampled r = PlayAndSample(file, 25.0, kSampleEvery, 9, L"--seek-at 6=97000");
    ASSERT_FALSE(r.readings.empty()) << r.output;
    const auto code = [](const Reading& g) { return static_cast<int>(std::lround(g.frameTime * 25.0)) & 255; };
    const Reading* landed = nullptr;
    for (const Reading& g : r.readings) {
      if (g.host < seekAt) continue;
      if (std::abs(g.frameTime - target) < 0.5) {
        landed = &g;
        break;
      }
      // Until then only the picture held at the seek shows, none on the way.
      EXPECT_TRUE(code(g) > 120 && code(g) < 202) << "at host " << g.host << " s frame code " << code(g);
    }
    ASSERT_NE(landed, nullptr) << r.output;
    EXPECT_LE(landed->frameTime, target + 0.3 + kLoadSlack) << "frame " << landed->frameTime * 25;
    EXPECT_LE(landed->host - seekAt, 0.3 + kLoadSlack) << "the picture landed " << landed->host - seekAt << " s after";
    ASSERT_GE(r.seekSound, 0) << "no sound after the seek\n" << r.output;
    EXPECT_LE(r.seekSound, 0.3 + soundSlack) << "the sound came " << r.seekSound << " s after the seek";
    int outOfStep = 0;
    for (const Reading& g : r.readings)
      if (g.host > landed->host && Offset(g, 0.04) > period + kLoadSlack) ++outOfStep;
    EXPECT_LE(outOfStep, 2);
    if (HasFailure()) std::printf("%s\n", r.output.c_str());
  }
}

}  // namespace
