// Broken and awkward input never crashes or hangs the host: every file type
// the open dialog offers, empty, cut after its header, truncated and made of
// random bytes, a directory, the longest path a file name field holds, and a
// name of per-cent signs and non-ASCII letters. Each qhost run is bounded by
// a watchdog time-out.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/test_support.h"

using namespace testing_support;

namespace {

std::string Narrow(const std::wstring& w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
  return s;
}

std::vector<char> ReadBytes(const std::wstring& path) {
  std::vector<char> bytes;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return bytes;
  const DWORD size = GetFileSize(h, nullptr);
  bytes.resize(size);
  DWORD got = 0;
  if (!ReadFile(h, bytes.data(), size, &got, nullptr)) got = 0;
  bytes.resize(got);
  CloseHandle(h);
  return bytes;
}

bool WriteBytes(const std::wstring& path, const char* data, size_t size) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool ok = size == 0 || (WriteFile(h, data, static_cast<DWORD>(size), &put, nullptr) && put == size);
  CloseHandle(h);
  return ok;
}

struct RunOutcome {
  int exitCode;
  std::string output;
};

// qhost render over the files, bounded by a minute; -1 is a time-out.
RunOutcome Render(const std::vector<std::wstring>& files, const wchar_t* tag) {
  std::wstring cmd = L"\"" + BinDir() + L"qhost.exe\" render --speed 8 --max-seconds 60";
  for (const auto& f : files) cmd += L" \"" + f + L"\"";
  const std::wstring out = ScratchDir() + L"reliability-" + tag + L".txt";
  const int code = RunProgram(cmd, out, 60000);
  return {code, ReadTextFile(out)};
}

}  // namespace

TEST(BrokenInput, EveryTypeOfTheOpenDialogSurvivesEveryDamage) {
  // A whole file of each type, from which the damaged copies are cut.
  const struct {
    const wchar_t* ext;
    const wchar_t* source;
  } types[] = {
      {L"wav", L"tone-1k-1k5-44k1.wav"}, {L"mp3", L"arpeggio.mp3"},         {L"m4a", L"arpeggio.m4a"},
      {L"flac", L"arpeggio.flac"},       {L"wma", L"arpeggio.wma"},         {L"ac3", L"source.ac3"},
      {L"aac", L"source.aac"},           {L"avi", L"quads-320x240-mpeg4.avi"}, {L"mpg", L"source.mpg"},
      {L"wmv", L"source.wmv"},           {L"mp4", L"quads-320x240-h264.mp4"}, {L"ogv", L"source.ogv"},
  };
  std::mt19937 random(20261231);
  for (const auto& t : types) {
    const std::wstring ext(t.ext);
    SCOPED_TRACE(Narrow(ext));
    const std::vector<char> whole = ReadBytes(Media(t.source));
    ASSERT_GT(whole.size(), 1000u) << "the source file is there";
    std::vector<char> noise(4096);
    for (char& c : noise) c = static_cast<char>(random() & 0xFF);
    const struct {
      const wchar_t* name;
      size_t size;
      const char* data;
    } damages[] = {
        {L"empty", 0, whole.data()},
        {L"header-only", 64, whole.data()},
        {L"truncated", whole.size() * 2 / 5, whole.data()},
        {L"random", noise.size(), noise.data()},
    };
    std::vector<std::wstring> files;
    for (const auto& d : damages) {
      files.push_back(ScratchDir() + L"broken-" + d.name + L"." + ext);
      ASSERT_TRUE(WriteBytes(files.back(), d.data, d.size));
    }
    // A good file last: whatever the damaged ones did (refused when added, or
    // played as far as they go), the host is still alive and plays it.
    files.push_back(Media(L"tone-1k-1k5-44k1.wav"));
    const RunOutcome r = Render(files, t.ext);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("first sound at block"), std::string::npos) << r.output;
  }
}

TEST(AwkwardPaths, PlayOrAreRefusedQuietly) {
  const std::vector<char> wav = ReadBytes(Media(L"tone-1k-1k5-44k1.wav"));
  ASSERT_FALSE(wav.empty());
  // A directory named like a sound file: not opened.
  const std::wstring directory = ScratchDir() + L"a-folder.mp3";
  CreateDirectoryW(directory.c_str(), nullptr);
  // The longest path a 260-character field holds with its terminator.
  std::wstring longest = ScratchDir() + L"long-";
  ASSERT_LT(longest.size(), 250u);
  longest.append(259 - longest.size() - 4, L'x');
  longest += L".wav";
  ASSERT_EQ(longest.size(), 259u);
  ASSERT_TRUE(WriteBytes(longest, wav.data(), wav.size()));
  // Per-cent signs (format directives if a path ever reached a format) and
  // letters outside ASCII.
  const std::wstring odd = ScratchDir() + L"100% %s %d %n Gr\u00FC\u00DFe \u00E9t\u00E9 \u97F3.wav";
  ASSERT_TRUE(WriteBytes(odd, wav.data(), wav.size()));
  const struct {
    const wchar_t* tag;
    std::wstring path;
    bool plays;
  } cases[] = {{L"directory", directory, false}, {L"longest", longest, true}, {L"odd-name", odd, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.tag));
    const RunOutcome r = Render({c.path}, c.tag);
    // A render in which nothing played says so in its exit code.
    ASSERT_EQ(r.exitCode, c.plays ? 0 : 3) << r.output;
    EXPECT_EQ(r.output.find("qhost: refused: ") != std::string::npos, !c.plays) << r.output;
    EXPECT_EQ(r.output.find("first sound at block") != std::string::npos, c.plays) << r.output;
    EXPECT_EQ(r.output.find("no block had sound") != std::string::npos, !c.plays) << r.output;
  }
}
