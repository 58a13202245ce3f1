// What the host is told, qhost shows: `render --trace` prints every
// notification the plug-in sends, from the one that follows the census
// through the playlist's start to the end, and `values` prints each declared
// value with the text a host reads for it. Runs the real qhost.exe on real
// files.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_interface.h"
#include "qhost/wav_file.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

std::string Narrow(const std::wstring& w) { return qhost::Narrow(w); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

struct QhostRun {
  int exitCode;
  std::string output;
};

QhostRun Qhost(const std::wstring& arguments, const wchar_t* tag) {
  const std::wstring out = ScratchDir() + L"host-report-" + tag + L".txt";
  const int code = RunProgram(L"\"" + BinDir() + L"qhost.exe\" " + arguments, out, 120000);
  return {code, ReadTextFile(out)};
}

std::wstring Full(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return std::wstring(full, n);
}

// A stereo WAV of the given length: its duration is known to the millisecond.
std::wstring Wav(const wchar_t* name, double seconds) {
  const std::wstring path = Full(ScratchDir() + name);
  std::vector<std::int16_t> s(static_cast<size_t>(44100 * seconds) * 2, 1000);
  EXPECT_TRUE(qhost::WriteWav(path, 44100, 2, s));
  return path;
}

// The codec census as a host reads value 10 itself.
std::string CensusText() {
  auto host = MakeHost();
  if (!host) return "";
  char text[129] = {};
  host->GetValue(sonavire::kValueCodecsFound, text);
  return text;
}

}  // namespace

TEST(RenderTrace, EveryNotificationIsPrintedFromTheCensusOn) {
  const std::wstring a = Wav(L"trace-a.wav", 1.0), b = Wav(L"trace-b.wav", 1.0);
  // Both ways the host hands over files: as the plug-in's playlist (its
  // restore runs before Start) and one after the other by name.
  const struct {
    const wchar_t* tag;
    std::wstring arguments;
  } cases[] = {
      {L"playlist", L"render --trace --speed 4 \"" + a + L"\" \"" + b + L"\""},
      {L"single-play", L"render --trace --speed 4 --single-play \"" + a + L"\" \"" + b + L"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.tag));
    const QhostRun r = Qhost(c.arguments, c.tag);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> lines = Lines(r.output);
    int printed = 0, fileNames = 0;
    size_t census = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("declare: \"Codecs Found\" id 10", 0) == 0) census = i;
      if (lines[i].rfind("notify: ", 0) != 0) continue;
      ++printed;
      fileNames += lines[i] == "notify: 3 \"file name\"";
    }
    ASSERT_LT(census + 1, lines.size()) << r.output;
    EXPECT_EQ(lines[census + 1], "notify: 10 \"Codecs Found\"") << "the notification that follows the census";
    // The summary counts what the host's callback received.
    std::smatch m;
    const std::regex summary("qhost: \\d+ blocks \\(\\d+ of silence\\), (\\d+) files, (\\d+) notifications");
    bool found = false;
    for (const std::string& line : lines) {
      if (!std::regex_search(line, m, summary)) continue;
      found = true;
      EXPECT_EQ(printed, std::stoi(m[2])) << "printed notifications against the host's count";
      EXPECT_GE(fileNames, std::stoi(m[1])) << "a file-name notification for each file played";
    }
    EXPECT_TRUE(found) << r.output;
  }
}

TEST(Values, EachDeclaredValueWithItsText) {
  const std::string census = CensusText();
  ASSERT_TRUE(std::regex_match(census, std::regex("\\d{1,3}\\.\\d\\d %"))) << census;
  const std::wstring wav = Wav(L"values.wav", 1.5);
  const struct {
    const wchar_t* tag;
    std::wstring arguments;
    std::vector<std::string> expected;  // id, name, kind and text of each value, in declaration order
    int exitCode;
  } cases[] = {
      {L"none",
       L"values",
       {"10 \"Codecs Found\" text \"" + census + "\"", "30 \"Pause\" flag off", "124 \"Position [msecs]\" integer 0",
        "125 \"Duration [msecs]\" integer 0", "3 \"file name\" text \"\""},
       0},
      {L"wav",
       L"values \"" + wav + L"\"",
       {"10 \"Codecs Found\" text \"" + census + "\"", "30 \"Pause\" flag off", "124 \"Position [msecs]\" integer 0",
        "125 \"Duration [msecs]\" integer 1500", "3 \"file name\" text \"" + Narrow(wav) + "\""},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.tag));
    const QhostRun r = Qhost(c.arguments, c.tag);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    // Columns are padded for reading: compare with single blanks.
    std::vector<std::string> got;
    for (std::string line : Lines(r.output)) {
      line = std::regex_replace(line, std::regex("^ +"), "");
      if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
      got.push_back(std::regex_replace(line, std::regex("  +"), " "));
    }
    EXPECT_EQ(got, c.expected) << r.output;
  }
  const QhostRun missing = Qhost(L"values \"" + Full(ScratchDir() + L"no-such-file.wav") + L"\"", L"missing");
  EXPECT_EQ(missing.exitCode, 1) << missing.output;
  EXPECT_NE(missing.output.find("did not open"), std::string::npos) << missing.output;
}
