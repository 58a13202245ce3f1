// Files that cannot sound, or not for long (tests/media/gen-no-sound.sh),
// through the real DLL and qhost render: each still ends when its picture
// (or what sound it has) does, the playlist moves on to the next file, and
// the host's log and qhost's summary say what became of the file.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qhost/render_session.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

constexpr double kBlockSeconds = 512 / 44100.0;

std::string Name(const wchar_t* file) { return qhost::Narrow(file); }

struct Summary {
  int code = -1;
  std::string text;
  int files = -1;  // the files qhost counted
  long long lastSoundBlock = -1;
  long long fileSilenceBlocks = -1;
};

// Renders the files one after another, as delivered, and reads qhost's summary.
Summary Render(const std::vector<std::wstring>& files, const wchar_t* tag) {
  Summary s;
  const std::wstring out = ScratchDir() + L"file-end-" + tag + L".txt";
  std::wstring command = L"\"" + BinDir() + L"qhost.exe\" render --out \"" + ScratchDir() + L"file-end.wav\"";
  for (const std::wstring& f : files) command += L" \"" + f + L"\"";
  s.code = RunProgram(command, out, 120000);
  s.text = ReadTextFile(out);
  // The number after `label` in the summary, or -1.
  auto after = [&s](const char* label) {
    const size_t at = s.text.find(label);
    return at == std::string::npos ? -1LL : std::atoll(s.text.c_str() + at + std::strlen(label));
  };
  const size_t counted = s.text.find(" files, ");
  if (counted != std::string::npos) {
    const size_t comma = s.text.rfind(", ", counted);
    if (comma != std::string::npos) s.files = std::atoi(s.text.c_str() + comma + 2);
  }
  s.lastSoundBlock = after("last at block ");
  s.fileSilenceBlocks = after("the files' own silence ");
  return s;
}

}  // namespace

// Each file is followed by a 3 s WAV tone: the tone's end, less its 3 s,
// is where the file before it ended (give or take the next file's prebuffer).
TEST(FileEnd, FilesThatCannotSoundEndAndSayWhy) {
  const struct {
    const wchar_t* file;
    const char* said;        // qhost's summary: "qhost: NAME: SAID..."
    double endFrom, endTo;   // host seconds at which the next file starts
    double ownSilence;       // at least this many seconds of the file's own silence
  } cases[] = {
      // A picture without a sound track: 4 s of picture on the host's time.
      {L"nosound.mp4", "without sound (no sound stream opened)", 4.0, 6.0, 3.9},
      // Half a second of AAC, which the platform's splitter does not open.
      {L"shortsound.mp4", "without sound", 4.0, 6.0, 3.9},
      // 2 s of sound under 4 s of picture: the picture plays on in silence.
      {L"halfsound.mp4", "sound incomplete (2.00 s of 4.00 s decoded)", 4.0, 6.0, 1.8},
      // Sound that is silence from end to end.
      {L"silence-2s.wav", "without sound (its sound stream decoded to silence only)", 1.9, 3.5, 1.9},
      // 64 KiB of random bytes: whatever the platform makes of them, the
      // log names the file; the next file starts no sooner than the 0.04 s
      // of sound the platform makes of them.
      {L"random.mp3", "", 0.04, 3.0, 0.0},
      // Damage the platform's splitter skips (an Ogg page), or stops at
      // (an ASF packet): what is decoded plays, and the log tells how much.
      {L"damaged-first-page.ogg", "sound incomplete", 3.5, 5.5, 0.0},
      {L"duplicated-chunk.wma", "sound incomplete", 1.8, 3.5, 0.0},
      // Cut short: the graph never reports its end; the plug-in ends the
      // file 5 s of host time after its duration.
      {L"truncated-clip.wmv", "stalled (no end 5 s after its ", 5.5, 9.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.file));
    const Summary s = Render({Media(c.file), Media(L"user-mono.wav")}, c.file);
    ASSERT_EQ(s.code, 0) << s.text;
    EXPECT_EQ(s.files, 2) << s.text;
    EXPECT_EQ(s.text.find("did not report its end"), std::string::npos) << s.text;
    EXPECT_NE(s.text.find("qhost: " + Name(c.file) + ": " + c.said), std::string::npos) << s.text;
    ASSERT_GE(s.lastSoundBlock, 0) << s.text;
    const double nextStart = (s.lastSoundBlock + 1) * kBlockSeconds - 3.0;
    EXPECT_GE(nextStart, c.endFrom) << s.text;
    EXPECT_LE(nextStart, c.endTo) << s.text;
    EXPECT_GE(s.fileSilenceBlocks * kBlockSeconds, c.ownSilence) << s.text;
  }
}

// A file that sounds whole says nothing of its end.
TEST(FileEnd, AWholeFileSaysNothing) {
  const Summary s = Render({Media(L"user-mono.wav")}, L"whole");
  ASSERT_EQ(s.code, 0) << s.text;
  EXPECT_EQ(s.text.find("qhost: user-mono.wav: "), std::string::npos) << s.text;
  EXPECT_EQ(s.text.find("[plug-in] File "), std::string::npos) << s.text;
}

// The picture of a file without sound follows the host's blocks: each
// sample of the render window shows the frame of the host's position, by
// the rule the pictures of files with sound keep (at most three periods and
// a block behind, two ahead); after a seek as well, and the file ends at its
// picture's end.
TEST(FilePictures, APictureWithoutSoundFollowsTheHostsTime) {
  constexpr double kPeriod = 0.040;
  const struct {
    const char* what;
    const wchar_t* options;
    int minReadable;
    double endsBy;  // host seconds
  } cases[] = {
      {"played through", L"", 6, 5.5},
      // Seeking 1.5 s ahead at 1.5 s: the picture takes a moment to catch up.
      {"with a seek", L" --seek-at 1.5=3000", 3, 3.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring out = ScratchDir() + L"file-end-timecode.txt";
    const int code = RunProgram(L"\"" + BinDir() + L"qhost.exe\" render --speed 1 --video --snap-every 0.5 --code-fps 25" +
                                    c.options + L" \"" + Media(L"timecode-25fps-video-only.mp4") + L"\"",
                                out, 120000);
    const std::string text = ReadTextFile(out);
    ASSERT_EQ(code, 0) << text;
    EXPECT_EQ(text.find("did not report its end"), std::string::npos) << text;
    int readable = 0, caughtUp = 0;
    for (size_t at = text.find("qhost: sample at host "); at != std::string::npos;
         at = text.find("qhost: sample at host ", at + 1)) {
      double host = 0, error = 0;
      const size_t e = text.find(", error ", at);
      if (e == std::string::npos || e > text.find('\n', at)) continue;
      host = std::atof(text.c_str() + at + std::strlen("qhost: sample at host "));
      error = std::atof(text.c_str() + e + std::strlen(", error "));
      ++readable;
      // A seek's first samples may still show the picture from before it.
      if (c.options[0] && host < 2.4) continue;
      ++caughtUp;
      EXPECT_GE(error, -(4 * kPeriod + kBlockSeconds)) << "at host " << host << "\n" << text;
      EXPECT_LE(error, 2 * kPeriod) << "at host " << host << "\n" << text;
    }
    EXPECT_GE(readable, c.minReadable) << text;
    EXPECT_GE(caughtUp, 1) << text;
    const size_t pace = text.find(" s of host time in ");
    ASSERT_NE(pace, std::string::npos) << text;
    const double hostSeconds = std::atof(text.c_str() + text.rfind("qhost: ", pace) + std::strlen("qhost: "));
    EXPECT_LE(hostSeconds, c.endsBy) << text;
  }
}
