// How the transport treats a file by what it carries: sound and picture,
// sound only, picture only, a picture no decoder takes, and a machine where
// DirectDraw cannot be set up.
#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_interface.h"
#include "platform/com_ptr.h"
#include "platform/interface_ids.h"
#include "qhost/render_session.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

// What the host saw of one file while it played.
struct Seen {
  bool opened = false;
  int audioPresent = -1;
  int videoPresent = -1;
  int videoPositionMs = 0;  // the largest video position read
  long long blocks = 0;
  long long silentBlocks = 0;
};

Seen PlayAndWatch(const std::wstring& file, double seconds) {
  Seen seen;
  auto host = MakeHost();
  if (!host) return seen;
  qhost::RenderConfig c;
  c.media = {file};
  c.speed = 1.0;  // the picture runs on real time
  c.maxSeconds = seconds;
  c.onTick = [&](double) {
    if (!host->GetInt(sonavire::kValueOpened)) return;
    seen.opened = true;
    seen.audioPresent = host->GetInt(sonavire::kValueAudioPresent);
    seen.videoPresent = host->GetInt(sonavire::kValueVideoPresent);
    seen.videoPositionMs = std::max(seen.videoPositionMs, host->GetInt(sonavire::kValueVideoPositionMs));
  };
  const qhost::RenderResult r = qhost::Render(*host, c);
  seen.blocks = r.blocks;
  seen.silentBlocks = r.silentBlocks;
  return seen;
}

bool InPlainWine() { return std::getenv("SONAVIRE_PLAIN_WINE") != nullptr; }

// The render's summary line, "qhost: N blocks (M of silence), ...".
bool ReadSummary(const std::string& text, long long* blocks, long long* silent) {
  for (size_t at = 0; (at = text.find("qhost: ", at)) != std::string::npos; ++at)
    if (std::sscanf(text.c_str() + at, "qhost: %lld blocks (%lld of silence)", blocks, silent) == 2) return true;
  return false;
}

// The names of the filters in this process's audio and video graphs, found
// through the running object table as a graph viewer finds them.
struct GraphFilters {
  std::vector<std::wstring> audio, video;
  int graphs = 0;  // how many of the two were found
};

GraphFilters FiltersOfOurGraphs() {
  GraphFilters found;
  for (RunningEntry& e : RunningObjects(ThisProcessTag())) {
    std::vector<std::wstring>* names = e.name.find(L"Sonavire(0) Audio") != std::wstring::npos   ? &found.audio
                                       : e.name.find(L"Sonavire(0) Video") != std::wstring::npos ? &found.video
                                                                                                 : nullptr;
    if (!names || !e.graph) continue;
    ++found.graphs;
    names->insert(names->end(), e.filters.begin(), e.filters.end());
  }
  return found;
}

int Count(const std::vector<std::wstring>& names, const wchar_t* name) {
  int n = 0;
  for (const auto& s : names) n += s == name;
  return n;
}

}  // namespace

TEST(VideoTransport, WhatAFileCarriesDecidesWhatPlays) {
  if (InPlainWine()) GTEST_SKIP() << "needs the stand-in video decoder";
  const struct {
    const wchar_t* file;
    int audio, video;
    bool sound;
  } cases[] = {
      {L"quads-320x240-h264.mp4", 1, 1, true},
      {L"tone-1k-1k5-44k1.wav", 1, 0, true},
      // Without sound the picture runs on the video clock alone.
      {L"quads-321x241-mpeg4.avi", 0, 1, false},
  };
  for (const auto& c : cases) {
    const std::wstring name(c.file);
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    const Seen seen = PlayAndWatch(Media(c.file), 1.8);
    ASSERT_TRUE(seen.opened);
    EXPECT_EQ(seen.audioPresent, c.audio);
    EXPECT_EQ(seen.videoPresent, c.video);
    if (c.sound) EXPECT_LT(seen.silentBlocks, seen.blocks / 2);
    else EXPECT_EQ(seen.silentBlocks, seen.blocks);
    // The video graph has moved through the file (its clock is advanced by
    // the presentation, nothing else).
    if (c.video) EXPECT_GT(seen.videoPositionMs, 300);
  }
}

// Without DirectDraw a file with a picture still plays its sound, and the
// host's log says once that there is no picture; a file with sound only
// plays as ever, with no such line. DirectDraw is taken away from one copy
// of qhost by Wine's per-program setting that disables a DLL.
TEST(VideoTransport, WithoutDirectDrawFilesPlayTheirSound) {
  if (InPlainWine()) GTEST_SKIP() << "needs the stand-in video decoder";
  const std::wstring exe = L"qhost-without-ddraw.exe";
  ASSERT_TRUE(CopyFileW((BinDir() + L"qhost.exe").c_str(), (ScratchDir() + exe).c_str(), FALSE));
  HKEY key = nullptr;
  const std::wstring path = L"Software\\Wine\\AppDefaults\\" + exe + L"\\DllOverrides";
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, L"ddraw", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
  RegCloseKey(key);
  const struct {
    const wchar_t* file;
    int pictureLines;  // "Video surface ... none" lines expected in the log
  } cases[] = {{L"quads-320x240-h264.mp4", 1}, {L"tone-1k-1k5-44k1.wav", 0}};
  for (const auto& c : cases) {
    const std::wstring name(c.file);
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    const std::wstring out = ScratchDir() + L"no-ddraw.txt";
    const std::wstring cmd = L"\"" + ScratchDir() + exe + L"\" render --plugin \"" + PluginPath() +
                             L"\" --max-seconds 3 \"" + Media(c.file) + L"\"";
    ASSERT_EQ(RunProgram(cmd, out, 60000), 0);
    const std::string text = ReadTextFile(out);
    EXPECT_EQ(text.find("did not open"), std::string::npos) << text;
    EXPECT_EQ(text.find("no block had sound"), std::string::npos) << text;
    long long blocks = 0, silent = 0;
    ASSERT_TRUE(ReadSummary(text, &blocks, &silent)) << text;
    EXPECT_LT(silent, blocks / 2) << text;
    int lines = 0;
    for (size_t at = 0; (at = text.find("[plug-in] Video surface for ", at)) != std::string::npos; ++at) {
      ++lines;
      const std::string line = text.substr(at, text.find('\n', at) - at);
      EXPECT_NE(line.find(": none, the sound plays without a picture (DirectDraw: error"), std::string::npos) << line;
    }
    EXPECT_EQ(lines, c.pictureLines) << text;
  }
}

// With Wine's own filters no decoder takes an AVI's MPEG-4 picture: the
// video chain is not built, and the file plays as sound.
TEST(PlainWine, PictureNoDecoderTakesPlaysAsSound) {
  if (!InPlainWine()) GTEST_SKIP() << "runs in the prefix with Wine's own filters";
  const Seen seen = PlayAndWatch(Media(L"quads-320x240-mpeg4.avi"), 1.8);
  ASSERT_TRUE(seen.opened);
  EXPECT_EQ(seen.audioPresent, 1);
  EXPECT_EQ(seen.videoPresent, 0);
  EXPECT_LT(seen.silentBlocks, seen.blocks / 2);
}

// A file changed while it plays, as a playlist does, is stopped before its
// end and its chain taken out at once. The next file must still play its
// sound whole and its picture to its end from a chain of its own (nothing
// of the stopped file's end may reach it), and the host's stop leaves both
// graphs empty.
TEST(VideoTransport, AFileChangedWhilePlayingLeavesTheNextOneWhole) {
  if (InPlainWine()) GTEST_SKIP() << "needs the stand-in video decoder";
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto host = MakeHost();
  ASSERT_TRUE(host);
  const int rate = host->Settings().sampleRate;
  // 2 s each: H.264 with AAC, then MPEG-4 with PCM, both with a 440 Hz tone.
  const std::wstring second = Media(L"quads-320x240-mpeg4.avi");
  qhost::RenderConfig c;
  c.media = {Media(L"quads-320x240-h264.mp4")};
  c.speed = 1.0;  // the picture runs on real time
  c.maxSeconds = 8;
  c.keepSamples = true;
  double switchedAt = -1;
  int secondVideoMs = 0;
  GraphFilters during;
  c.onTick = [&](double t) {
    if (switchedAt < 0 && t >= 0.8 && host->GetInt(sonavire::kValueOpened)) {
      std::wstring path = second;
      host->SetValue(sonavire::kValueFileName, &path[0]);
      switchedAt = t;
    }
    if (switchedAt < 0 || !host->GetInt(sonavire::kValueOpened)) return;
    secondVideoMs = std::max(secondVideoMs, host->GetInt(sonavire::kValueVideoPositionMs));
    if (t >= switchedAt + 1.0 && !during.graphs) during = FiltersOfOurGraphs();
  };
  const qhost::RenderResult r = qhost::Render(*host, c);
  const GraphFilters after = FiltersOfOurGraphs();
  ASSERT_GE(switchedAt, 0.8) << "the first file never opened";

  // The second file's sound: every frame after the switch that is not
  // silence. Its 2 s of PCM arrive whole, once.
  const size_t from = static_cast<size_t>(switchedAt * rate);
  long long sounding = 0;
  for (size_t i = from; i < r.left.size(); ++i) sounding += r.left[i] != 0.0;
  EXPECT_NEAR(static_cast<double>(sounding) / rate, 2.0, 0.05);
  EXPECT_GT(secondVideoMs, 1500) << "the second file's picture stopped early";

  // While it played: its own chain, and nothing else, in each graph.
  EXPECT_EQ(during.graphs, 2);
  for (const auto* names : {&during.audio, &during.video}) {
    EXPECT_EQ(Count(*names, L"Source"), 1);
    EXPECT_EQ(Count(*names, L"Idle Stream Renderer"), 0);
  }
  EXPECT_EQ(Count(during.audio, L"Audio Sample Grabber"), 1);
  EXPECT_EQ(Count(during.audio, L"Null Audio Renderer"), 1);
  EXPECT_EQ(Count(during.video, L"Video Sample Grabber"), 1);
  EXPECT_EQ(Count(during.video, L"Null Video Renderer"), 1);
  // After the host's stop both graphs stand empty.
  EXPECT_EQ(after.graphs, 2);
  EXPECT_TRUE(after.audio.empty() && after.video.empty())
      << after.audio.size() << " filters left in the audio graph, " << after.video.size() << " in the video graph";
  host.reset();
  CoUninitialize();
}
