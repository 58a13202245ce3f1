// Changes of file, seeks, pauses, scans and stops as the host's processing
// thread feels them: it never waits for the plug-in's slow work, the sound
// starts at once, and a cut in the sound falls and rises instead of stepping.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host_interface.h"
#include "qhost/playlist_state.h"
#include "qhost/render_session.h"
#include "qhost/wav_file.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr double kPi = 3.14159265358979323846;
// The longest the processing thread may wait for one block.
constexpr double kHoldUpBoundMs = 20.0;

std::unique_ptr<qhost::PluginHost> Host(int block = kBlock) {
  qhost::HostSettings s;
  s.sampleRate = kRate;
  s.blockSize = block;
  return MakeHost(s);
}

// A loud stereo sine of `hz`, `seconds` long, at the host's rate.
std::wstring LoudTone(const wchar_t* name, double hz, double seconds, double amplitude = 30000) {
  const std::wstring path = ScratchDir() + name;
  const int frames = static_cast<int>(seconds * kRate);
  std::vector<std::int16_t> s(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * kPi * hz * i / kRate)));
    s[2 * i] = s[2 * i + 1] = v;
  }
  EXPECT_TRUE(qhost::WriteWav(path, kRate, 2, s));
  return path;
}

// The largest step between two neighbouring samples of either channel.
double LargestStep(const qhost::RenderResult& r) {
  double step = 0;
  for (size_t i = 1; i < r.left.size(); ++i) {
    step = std::max(step, std::fabs(r.left[i] - r.left[i - 1]));
    step = std::max(step, std::fabs(r.right[i] - r.right[i - 1]));
  }
  return step;
}

// Where the largest step lies, with the frames that lead to it: a fall cut
// short and a rise that starts from nothing look different there.
std::string StepPlace(const qhost::RenderResult& r, int block) {
  double step = 0;
  size_t at = 0;
  for (size_t i = 1; i < r.left.size(); ++i)
    if (std::fabs(r.left[i] - r.left[i - 1]) > step) step = std::fabs(r.left[i] - r.left[i - 1]), at = i;
  std::string s = "; the largest at frame " + std::to_string(at) + " (block " + std::to_string(at / block) + " +" +
                  std::to_string(at % block) + "), from:";
  for (size_t i = at >= 40 ? at - 40 : 0; i < at + 4 && i < r.left.size(); ++i)
    s += " " + std::to_string(static_cast<int>(r.left[i]));
  return s;
}

void Click(HWND mainWindow, const wchar_t* caption) {
  HWND button = FindWindowExW(mainWindow, nullptr, L"Button", caption);
  ASSERT_TRUE(button) << "no button " << qhost::Narrow(caption);
  SendMessageW(mainWindow, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

std::string HoldUpText(const qhost::HoldUp& h) {
  return std::to_string(h.ms) + " ms at block " + std::to_string(h.block) + " during " +
         (h.during ? h.during : "playback");
}

// Runs the host's actions in order, each once its host time has come.
struct Script {
  struct Step {
    double at;
    std::function<void()> run;
  };
  std::vector<Step> steps;
  size_t next = 0;
  void Tick(double t) {
    for (; next < steps.size() && t >= steps[next].at; ++next) steps[next].run();
  }
  bool Done() const { return next == steps.size(); }
};

}  // namespace

// The host itself changes the file (its Start, the file-name value, the
// open for information), seeks, pauses, scans and stops, with sound files
// and video files: no block waits.
TEST(HoldUp, NothingTheHostDoesHoldsUpTheProcessingThread) {
  auto host = Host();
  ASSERT_TRUE(host);
  std::wstring tone = Media(L"tone-1k-1k5-44k1.wav"), video = Media(L"quads-320x240-h264.mp4"),
               wide = Media(L"wide-640x360-h264.mp4"), mp3 = Media(L"arpeggio.mp3");
  std::string infoPath = qhost::Narrow(Media(L"quads-320x240-h264.mp4"));
  auto setFile = [&](std::wstring& path) { host->SetValue(sonavire::kValueFileName, &path[0]); };
  auto setInt = [&](int id, int v) { host->SetValue(id, &v); };
  Script script{{
      {0.8, [&] { setInt(sonavire::kValuePosition, 1500); }},
      {1.2, [&] { setFile(video); }},
      {2.4, [&] { setInt(sonavire::kValuePosition, 2000); }},
      {3.0, [&] { std::uint8_t on = 1; host->SetValue(sonavire::kValuePause, &on); }},
      {3.4, [&] { std::uint8_t off = 0; host->SetValue(sonavire::kValuePause, &off); }},
      {3.8, [&] { setInt(sonavire::kValueScan, 1); }},
      {4.6, [&] { setInt(sonavire::kValueScan, 0); }},
      {5.0, [&] { setFile(wide); }},
      {6.2, [&] { host->SetValue(sonavire::kValueOpenForInfo, &infoPath[0]); }},
      {6.8, [&] { setFile(mp3); }},
      {7.6, [&] { host->Stop(); }},
      {8.0, [&] { host->Start(); }},
      {8.6, [&] { setFile(tone); }},
  }};
  qhost::RenderConfig c;
  c.media = {tone};
  c.speed = 1.0;
  c.maxSeconds = 9.5;
  c.onTick = [&](double t) { script.Tick(t); };
  const auto r = qhost::Render(*host, c);
  EXPECT_TRUE(script.Done());
  EXPECT_GT(r.blocks, 0);
  EXPECT_LT(r.holdUp.ms, kHoldUpBoundMs) << HoldUpText(r.holdUp);
  EXPECT_EQ(r.holdUp.over20ms, 0);
}

// The plug-in's playlist changes the file: next and previous, the end of a
// file (sound and video), a file gone missing meanwhile, deleting the entry
// that plays, and the stop at the end of the list.
TEST(HoldUp, NothingThePlaylistDoesHoldsUpTheProcessingThread) {
  auto host = Host();
  ASSERT_TRUE(host);
  const std::wstring gone = ScratchDir() + L"goes-missing.wav";
  ASSERT_TRUE(CopyFileW(Media(L"tone-1k-1k5-44k1.wav").c_str(), gone.c_str(), FALSE));
  HWND mainWindow = host->Ops().GetWindow(host->Effect());
  Script script{{
      {0.6, [&] { Click(mainWindow, L">>|"); }},
      {1.4, [&] { Click(mainWindow, L"|<<"); }},
      {2.0, [&] { Click(mainWindow, L">>|"); }},
      {2.6, [&] { Click(mainWindow, L"Delete File"); }},  // the entry that plays is the selected one
      {2.7, [&] { DeleteFileW(gone.c_str()); }},
  }};
  qhost::RenderConfig c;
  // After the delete: the arpeggio plays on to its end, the missing file is
  // skipped, the video and the tone play, and the list ends.
  c.media = {Media(L"tone-1k-1k5-44k1.wav"), Media(L"quads-320x240-h264.mp4"), Media(L"arpeggio.mp3"), gone,
             Media(L"quads-320x240-h264.mp4"), Media(L"tone-1k-1k5-44k1.wav")};
  c.followPlaylist = true;
  c.speed = 2.0;
  c.maxSeconds = 60;
  c.onTick = [&](double t) { script.Tick(t); };
  const auto r = qhost::Render(*host, c);
  EXPECT_TRUE(script.Done());
  EXPECT_GE(r.filesStarted.size(), 6u) << "every move of the list was made";
  EXPECT_LT(r.holdUp.ms, kHoldUpBoundMs) << HoldUpText(r.holdUp);
  EXPECT_EQ(r.holdUp.over20ms, 0);
}

// The prebuffer fills as fast as the file decodes: a sound file's first sound
// comes within 50 ms of host time after Start and after a seek, and a video
// file's (whose sound waits for its picture) within 0.2 s of Start; no block
// after it is lost. In real time. A loaded machine may hold decoding up now
// and then: each file gets up to three renders, and its best start and its
// best seek count (the prebuffer this replaced took 9 and 10 blocks every
// time, 0.104 s and 0.116 s).
TEST(FirstSound, WithinFiftyMillisecondsOfStartAndOfASeek) {
  struct Case {
    const wchar_t* name;
    double bound;  // seconds of host time
    bool seek;     // also after a seek
  };
  const std::vector<Case> cases = {
      {L"tone-1k-1k5-44k1.wav", 0.05, true},
      {L"arpeggio.mp3", 0.05, true},
      {L"arpeggio.flac", 0.05, true},
      {L"arpeggio.ogg", 0.05, true},
      {L"timecode-25fps.mp4", 0.2, false},
  };
  const auto seconds = [](long long blocks) { return (blocks + 1.0) * kBlock / kRate; };
  for (const Case& k : cases) {
    SCOPED_TRACE(qhost::Narrow(k.name));
    double start = 1e9, seek = k.seek ? 1e9 : 0.0;
    for (int attempt = 0; attempt < 3 && (start >= k.bound || seek >= k.bound); ++attempt) {
      auto host = Host();
      ASSERT_TRUE(host);
      qhost::RenderConfig c;
      c.media = {Media(k.name)};
      c.speed = 1.0;
      c.maxSeconds = 2.5;
      if (k.seek) c.seeks = {{1.0, 1500}};
      const auto r = qhost::Render(*host, c);
      ASSERT_GE(r.firstSoundBlock, 0);
      EXPECT_EQ(r.underrunBlocks, 0);
      EXPECT_EQ(r.gapBlocks, 0);
      start = std::min(start, seconds(r.firstSoundBlock));
      if (!k.seek) continue;
      ASSERT_EQ(r.seeks.size(), 1u);
      ASSERT_GE(r.seeks[0].blocksToSound, 0);
      seek = std::min(seek, seconds(r.seeks[0].blocksToSound));
    }
    EXPECT_LT(start, k.bound) << "after Start";
    EXPECT_LT(seek, k.bound) << "after the seek";
  }
}

// Each way of cutting a loud tone: the sound falls to silence and rises
// again over a few milliseconds, also with blocks shorter than that; no step
// is larger than twice the tone's own.
TEST(Cuts, ASeekAPauseAStopAndAChangeOfFileLeaveNoStep) {
  const double hz = 440, amplitude = 30000;
  const std::wstring tone = LoudTone(L"loud-440.wav", hz, 8.0, amplitude);
  std::wstring other = LoudTone(L"loud-440-b.wav", hz, 8.0, amplitude);
  const double ownStep = amplitude * 2 * std::sin(kPi * hz / kRate);
  struct Case {
    const char* name;
    std::function<void(qhost::PluginHost&)> first, second;
  };
  const std::vector<Case> cases = {
      {"seek", [](qhost::PluginHost& h) { int ms = 3217; h.SetValue(sonavire::kValuePosition, &ms); }, nullptr},
      // The processing thread held up while the seek lands: the blocks then
      // come in a burst, and the sound is back before the fall has ended.
      {"seek while the host is held up",
       [](qhost::PluginHost& h) {
         int ms = 3217;
         h.EnterHostLock();
         h.SetValue(sonavire::kValuePosition, &ms);
         Sleep(60);
         h.LeaveHostLock();
       },
       nullptr},
      {"pause and resume",
       [](qhost::PluginHost& h) { std::uint8_t on = 1; h.SetValue(sonavire::kValuePause, &on); },
       [](qhost::PluginHost& h) { std::uint8_t off = 0; h.SetValue(sonavire::kValuePause, &off); }},
      {"scan", [](qhost::PluginHost& h) { int d = 1; h.SetValue(sonavire::kValueScan, &d); },
       [](qhost::PluginHost& h) { int d = 0; h.SetValue(sonavire::kValueScan, &d); }},
      {"stop", [](qhost::PluginHost& h) { h.Stop(); }, nullptr},
      {"change of file", [&](qhost::PluginHost& h) { h.SetValue(sonavire::kValueFileName, &other[0]); }, nullptr},
  };
  for (const int block : {512, 64}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + ", blocks of " + std::to_string(block));
      auto host = Host(block);
      ASSERT_TRUE(host);
      bool first = false, second = false;
      qhost::RenderConfig c;
      c.media = {tone};
      c.speed = 2.0;
      c.maxSeconds = 3.0;
      c.keepSamples = true;
      c.onTick = [&](double t) {
        if (!first && t >= 1.0) {
          k.first(*host);
          first = true;
        } else if (first && !second && k.second && t >= 1.6) {
          k.second(*host);
          second = true;
        }
      };
      const auto r = qhost::Render(*host, c);
      ASSERT_TRUE(first);
      ASSERT_GE(r.firstSoundBlock, 0);
      EXPECT_LE(LargestStep(r), 2 * ownStep) << "the tone's own step " << ownStep << StepPlace(r, block);
    }
  }
}
