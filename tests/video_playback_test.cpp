// How the transport treats a file by what it carries: sound and picture,
// sound only, picture only, a picture no decoder takes, and a machine where
// DirectDraw cannot be set up.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/plugin.h"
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

// Without DirectDraw a file with a picture is not played at all, while a
// file with sound only still plays. DirectDraw is taken away from one copy
// of qhost by Wine's per-program setting that disables a DLL.
TEST(VideoTransport, WithoutDirectDrawOnlySoundOnlyFilesPlay) {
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
    bool plays;
  } cases[] = {{L"quads-320x240-h264.mp4", false}, {L"tone-1k-1k5-44k1.wav", true}};
  for (const auto& c : cases) {
    const std::wstring name(c.file);
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    const std::wstring out = ScratchDir() + L"no-ddraw.txt";
    const std::wstring cmd = L"\"" + ScratchDir() + exe + L"\" render --plugin \"" + PluginPath() +
                             L"\" --speed 4 --max-seconds 3 \"" + Media(c.file) + L"\"";
    const int code = RunProgram(cmd, out, 60000);
    const std::string text = ReadTextFile(out);
    // A render in which nothing played says so in its exit code.
    ASSERT_EQ(code, c.plays ? 0 : 3) << text;
    EXPECT_EQ(text.find("did not open") == std::string::npos, c.plays) << text;
    EXPECT_EQ(text.find("no block had sound") == std::string::npos, c.plays) << text;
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
