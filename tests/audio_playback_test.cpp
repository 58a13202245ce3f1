// The sound of real files through the real DLL, driven by qhost's host the
// way the Qorvex host drives it: the blocks the host receives, seeks, pause,
// the end of a file, and files that cannot be played.
#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host_interface.h"
#include "platform/com_ptr.h"
#include "qhost/render_session.h"
#include "qhost/wav_file.h"
#include "tests/signal_analysis.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

// A WAV whose every frame names its own index: left = 1 + i % 30000,
// right = -1 - i / 30000 (never zero, so silence is told apart).
std::wstring IndexWav(int rate, int frames) {
  const std::wstring path = ScratchDir() + L"index-" + std::to_wstring(rate) + L"-" + std::to_wstring(frames) + L".wav";
  std::vector<std::int16_t> s(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    s[2 * i] = static_cast<std::int16_t>(1 + i % 30000);
    s[2 * i + 1] = static_cast<std::int16_t>(-1 - i / 30000);
  }
  EXPECT_TRUE(qhost::WriteWav(path, rate, 2, s));
  return path;
}

// The frame index a sample pair names, or -1 when it is not one of the file's.
long IndexOf(double left, double right) {
  if (left < 1 || left > 30000 || right > -1) return -1;
  return static_cast<long>(left - 1) + 30000L * static_cast<long>(-right - 1);
}

// A cut in the sound (a seek, a pause) falls to silence and the sound after
// it rises, each over this many frames at the rate: those frames hold no
// frame of the file whole.
size_t FadeFrames(int rate) { return static_cast<size_t>(0.004 * rate); }

// The first and one past the last frame of the longest run of exact zeros
// from `from` on, before `to`.
std::pair<size_t, size_t> LongestSilence(const qhost::RenderResult& r, size_t from, size_t to = SIZE_MAX) {
  std::pair<size_t, size_t> best{0, 0};
  size_t begin = from;
  const size_t end = std::min(to, r.left.size());
  for (size_t i = from; i <= end; ++i) {
    const bool zero = i < end && r.left[i] == 0.0 && r.right[i] == 0.0;
    if (!zero) {
      if (i - begin > best.second - best.first) best = {begin, i};
      begin = i + 1;
    }
  }
  return best;
}

// The first frame of sound after the first silence (32 zero frames or more)
// that begins at or after `from`.
size_t SoundAfterSilence(const qhost::RenderResult& r, size_t from) {
  size_t zeros = 0;
  for (size_t i = from; i < r.left.size(); ++i) {
    if (r.left[i] == 0.0 && r.right[i] == 0.0) ++zeros;
    else if (zeros >= 32) return i;
    else zeros = 0;
  }
  return r.left.size();
}

size_t FirstSound(const qhost::RenderResult& r, size_t from = 0) {
  for (size_t i = from; i < r.left.size(); ++i)
    if (r.left[i] != 0.0 || r.right[i] != 0.0) return i;
  return r.left.size();
}

struct Session {
  explicit Session(int rate = 44100, int block = 512) {
    qhost::HostSettings s;
    s.sampleRate = rate;
    s.blockSize = block;
    host = MakeHost(s);
  }
  qhost::RenderResult Play(std::vector<std::wstring> files, double maxSeconds = 30, double speed = 8.0,
                           std::function<void(double)> onTick = nullptr) {
    qhost::RenderConfig c;
    c.media = std::move(files);
    c.speed = speed;
    c.maxSeconds = maxSeconds;
    c.keepSamples = true;
    c.onTick = std::move(onTick);
    return qhost::Render(*host, c);
  }
  std::unique_ptr<qhost::PluginHost> host;
};

}  // namespace

TEST(AudioPlayback, WavAtHostRateIsSampleExactAfterThePrebuffer) {
  const int frames = 44100 * 2 + 123;
  const std::wstring file = IndexWav(44100, frames);
  Session s;
  ASSERT_TRUE(s.host);
  const auto r = s.Play({file});
  ASSERT_EQ(r.filesPlayed, 1);
  const size_t start = FirstSound(r);
  ASSERT_LT(start, r.left.size());
  EXPECT_EQ(start % 512, 0u) << "sound starts on a block boundary";
  EXPECT_LT(start, 44100u) << "prebuffering takes well under a second of host time";
  // Every frame of the file, in order, left and right in their places, the
  // last partial block included.
  long mismatches = 0;
  for (long i = 0; i < frames; ++i) {
    if (IndexOf(r.left[start + i], r.right[start + i]) != i && mismatches++ < 5)
      ADD_FAILURE() << "frame " << i << " reads " << r.left[start + i] << "/" << r.right[start + i];
  }
  EXPECT_EQ(mismatches, 0);
  for (size_t i = start + frames; i < r.left.size(); ++i) {
    ASSERT_EQ(r.left[i], 0.0) << "silence after the end";
    ASSERT_EQ(r.right[i], 0.0) << "silence after the end";
  }
}

TEST(AudioPlayback, OtherRatesAndFormatsKeepPitchAndDuration) {
  const struct {
    const wchar_t* file;
    int hostRate;
    double seconds;
    double leftHz, rightHz;
  } cases[] = {
      {L"tone-1k-1k5-44k1.wav", 48000, 3.0, 1000.0, 1500.0},
      {L"tone-1k-u8-22k05-mono.wav", 44100, 3.0, 1000.0, 1000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file, c.file + wcslen(c.file)) + " at " + std::to_string(c.hostRate));
    Session s(c.hostRate);
    ASSERT_TRUE(s.host);
    const auto r = s.Play({Media(c.file)});
    const size_t start = FirstSound(r);
    size_t end = r.left.size();
    while (end > start && r.left[end - 1] == 0.0 && r.right[end - 1] == 0.0) --end;
    const double expected = c.seconds * c.hostRate;
    EXPECT_NEAR(static_cast<double>(end - start), expected, 512.0) << "duration within one block";
    ASSERT_GT(end - start, static_cast<size_t>(c.hostRate));
    const std::vector<double> left(r.left.begin() + start + 2000, r.left.begin() + end - 2000);
    const std::vector<double> right(r.right.begin() + start + 2000, r.right.begin() + end - 2000);
    EXPECT_NEAR(EstimateFrequency(left, c.hostRate), c.leftHz, c.leftHz * 0.001);
    EXPECT_NEAR(EstimateFrequency(right, c.hostRate), c.rightHz, c.rightHz * 0.001);
  }
}

TEST(AudioPlayback, ResampledToneIsClean) {
  Session s(48000);
  ASSERT_TRUE(s.host);
  const auto r = s.Play({Media(L"tone-1k-1k5-44k1.wav")});
  const size_t start = FirstSound(r);
  ASSERT_GT(r.left.size(), start + 48000 * 2);
  const std::vector<double> left(r.left.begin() + start + 4800, r.left.begin() + start + 4800 + 96000);
  EXPECT_LT(ThdPlusNoiseDb(left, 48000, 1000.0), -75.0);
}

TEST(AudioPlayback, Mp3MatchesAReferenceDecode) {
  qhost::WavData ref;
  ASSERT_TRUE(qhost::ReadWav(Media(L"arpeggio-reference.wav"), &ref));
  ASSERT_EQ(ref.channels, 2);
  Session s;
  ASSERT_TRUE(s.host);
  const auto r = s.Play({Media(L"arpeggio.mp3")});
  const size_t start = FirstSound(r);
  ASSERT_GT(r.left.size(), start + 44100 * 3);
  std::vector<double> ours(r.left.begin() + start + 4410, r.left.begin() + start + 4410 + 88200);
  std::vector<double> theirs;
  for (size_t i = 0; i < ref.samples.size(); i += 2) theirs.push_back(ref.samples[i]);
  theirs.resize(std::min<size_t>(theirs.size(), 44100 * 4));
  int lag = 0;
  EXPECT_GT(BestCorrelation(theirs, ours, 8820, &lag), 0.99) << "lag " << lag;
}

TEST(AudioPlayback, SeekLandsOnTheComputedBlockAndPlaysFromThere) {
  const std::wstring file = IndexWav(48000, 48000 * 8);
  Session s(48000, 512);
  ASSERT_TRUE(s.host);
  bool sought = false;
  size_t seekAt = 0;
  const auto r = s.Play({file}, 30, 4.0, [&](double t) {
    if (!sought && t > 2.0) {
      int ms = 5000;
      s.host->SetValue(sonavire::kValuePosition, &ms);
      sought = true;
      seekAt = static_cast<size_t>(t * 48000);
    }
  });
  ASSERT_TRUE(sought);
  // 5000 ms at 48 kHz with 512-frame blocks: N = 468, the sound resumes at frame 468 * 512.
  const long expectedFrame = 5000L * 48000 / (512 * 1000) * 512;
  // Silence comes between the old and the new sound; the sound resumes
  // after it, rising over its first few milliseconds. (The silence after the
  // file's end may be longer than the seek's.)
  const auto silence = LongestSilence(r, seekAt > 48000 ? seekAt - 48000 : 0, seekAt + 48000);
  ASSERT_GT(silence.second, silence.first);
  const size_t fade = FadeFrames(48000);
  const size_t resume = silence.second + fade;
  ASSERT_LT(resume, r.left.size());
  EXPECT_EQ(IndexOf(r.left[resume], r.right[resume]), expectedFrame + static_cast<long>(fade));
  for (long k = 0; k < 48000 && resume + k < r.left.size(); ++k)
    ASSERT_EQ(IndexOf(r.left[resume + k], r.right[resume + k]), expectedFrame + static_cast<long>(fade) + k)
        << "frame " << k << " after the seek's fade";
}

TEST(AudioPlayback, PauseIsSilenceAndResumesInPlace) {
  const std::wstring file = IndexWav(44100, 44100 * 6);
  Session s;
  ASSERT_TRUE(s.host);
  int phase = 0;
  const auto r = s.Play({file}, 30, 4.0, [&](double t) {
    std::uint8_t on = 1, off = 0;
    if (phase == 0 && t > 1.5) {
      s.host->SetValue(sonavire::kValuePause, &on);
      phase = 1;
    } else if (phase == 1 && t > 3.0) {
      s.host->SetValue(sonavire::kValuePause, &off);
      phase = 2;
    }
  });
  ASSERT_EQ(phase, 2);
  // The file's frames appear once each and in order; a stretch of silence
  // (the pause) sits in the middle. The sound falls into it over a few
  // milliseconds of its own, and rises out of it over the file's next frames.
  const size_t start = FirstSound(r);
  const auto pause = LongestSilence(r, start);
  EXPECT_GT(pause.second - pause.first, 44100u);
  const size_t fade = FadeFrames(44100);
  ASSERT_GT(pause.first, start + fade);
  long expect = 0;
  size_t i = start;
  for (; i < pause.first && IndexOf(r.left[i], r.right[i]) == expect; ++i) ++expect;
  EXPECT_GE(i + fade, pause.first) << "the file's frames in order up to the fall into the pause";
  expect += static_cast<long>(fade);
  for (i = pause.second + fade; i < r.left.size() && expect < 44100 * 6; ++i) {
    const long idx = IndexOf(r.left[i], r.right[i]);
    if (idx < 0) break;
    ASSERT_EQ(idx, expect) << "at output frame " << i;
    ++expect;
  }
  EXPECT_EQ(expect, 44100L * 6) << "every frame, the last partial block included";
}

TEST(AudioPlayback, EndOfFileNotifiesFinishedOnce) {
  const std::wstring file = IndexWav(44100, 44100);
  Session s;
  ASSERT_TRUE(s.host);
  const auto r = s.Play({file}, 30, 8.0);
  ASSERT_EQ(r.filesPlayed, 1);
  // Start, the end of the stream and the stop each tell the host once.
  EXPECT_EQ(s.host->NotificationsOf(sonavire::kValueFinished), 3);
}

TEST(AudioPlayback, BrokenInputNeverHangsOrCrashes) {
  // Files that cannot be opened leave the transport running without a file:
  // silence. Damaged files that still open play what they hold and end.
  const struct {
    const wchar_t* file;
    bool mayOpen;
  } cases[] = {{L"missing.wav", false}, {L"empty.wav", false},    {L"a-directory.wav", false},
               {L"truncated.wav", true}, {L"truncated.mp3", true}, {L"random.mp3", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file, c.file + wcslen(c.file)));
    Session s;
    ASSERT_TRUE(s.host);
    bool sawOpened = false;
    const auto r = s.Play({Media(c.file)}, 20, 8.0, [&](double) { sawOpened |= s.host->GetInt(sonavire::kValueOpened) != 0; });
    EXPECT_EQ(r.filesPlayed, 1) << "the render ended by itself";
    EXPECT_LT(r.blocks, 20 * 44100 / 512) << "well before the time limit";
    if (!c.mayOpen) {
      EXPECT_FALSE(sawOpened);
      EXPECT_EQ(r.silentBlocks, r.blocks);
    }
  }
}

namespace {

// Display names of the running object table's entries, read in this process.
std::vector<std::wstring> RunningObjectNames() {
  std::vector<std::wstring> names;
  for (const RunningEntry& e : RunningObjects()) names.push_back(e.name);
  return names;
}

}  // namespace

// Both managers' graphs stand in the table from the effect object's creation.
TEST(Graphs, RegisteredForGraphViewersInAnotherProcess) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring file = IndexWav(44100, 44100 * 8);
  PROCESS_INFORMATION pi = {};
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  std::wstring cmd = L"\"" + BinDir() + L"qhost.exe\" render --instance 3 --max-seconds 8 \"" + file + L"\"";
  ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  wchar_t pid[16];
  swprintf(pid, 16, L"pid %08x", static_cast<unsigned>(pi.dwProcessId));
  const std::wstring suffixes[2] = {L"- Sonavire(3) Audio", L"- Sonavire(3) Video"};
  std::wstring found[2];
  for (int i = 0; i < 100 && (found[0].empty() || found[1].empty()); ++i) {
    for (const auto& n : RunningObjectNames())
      for (int k = 0; k < 2; ++k)
        if (n.find(pid) != std::wstring::npos && n.size() > suffixes[k].size() &&
            n.compare(n.size() - suffixes[k].size(), suffixes[k].size(), suffixes[k]) == 0)
          found[k] = n;
    if (found[0].empty() || found[1].empty()) Sleep(100);
  }
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(std::string(suffixes[k].begin(), suffixes[k].end()));
    EXPECT_FALSE(found[k].empty()) << "no such graph of that process in the running object table";
    EXPECT_EQ(found[k].rfind(L"!FilterGraph ", 0) == 0 || found[k].rfind(L"FilterGraph ", 0) == 0, true)
        << std::string(found[k].begin(), found[k].end());
  }
  CoUninitialize();
}

TEST(AudioValues, CodecCensusAndAudioPresence) {
  Session s;
  ASSERT_TRUE(s.host);
  char text[128] = {};
  s.host->GetValue(sonavire::kValueCodecsFound, text);
  const std::string census(text);
  ASSERT_GE(census.size(), 6u);
  EXPECT_EQ(census.substr(census.size() - 2), " %");
  const double percent = std::atof(census.c_str());
  // The count is a whole number of the twelve filters.
  const double twelfths = percent * 12.0 / 100.0;
  EXPECT_NEAR(twelfths, std::round(twelfths), 0.001) << census;
  EXPECT_GT(percent, 0.0) << "Wine has at least its own MPEG splitter";
}

// Wine's own filters, without the project's splitter mapping: these run in
// the second prefix (see tests/CMakeLists.txt).
namespace {

// The names of the filters in this process's audio graph, found through the
// running object table as a graph viewer finds them.
std::vector<std::wstring> AudioGraphFilterNames() {
  std::vector<std::wstring> names;
  for (const RunningEntry& e : RunningObjects(ThisProcessTag()))
    if (e.graph && e.name.find(L"Audio") != std::wstring::npos)
      names.insert(names.end(), e.filters.begin(), e.filters.end());
  return names;
}

// These tests mean something only in the prefix with Wine's own filters.
bool InPlainWine() { return std::getenv("SONAVIRE_PLAIN_WINE") != nullptr; }

}  // namespace

TEST(PlainWine, WavThroughTheWaveParserIsSampleExact) {
  if (!InPlainWine()) GTEST_SKIP() << "runs in the prefix with Wine's own filters";
  const int frames = 44100 + 1000;
  const std::wstring file = IndexWav(44100, frames);
  Session s;
  ASSERT_TRUE(s.host);
  const auto r = s.Play({file});
  const size_t start = FirstSound(r);
  ASSERT_LT(start, r.left.size());
  for (long i = 0; i < frames; ++i)
    ASSERT_EQ(IndexOf(r.left[start + i], r.right[start + i]), i) << "frame " << i;
}

TEST(PlainWine, Mp3NeedsASplitterAndADecoder) {
  if (!InPlainWine()) GTEST_SKIP() << "runs in the prefix with Wine's own filters";
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Session s;
  ASSERT_TRUE(s.host);
  std::vector<std::wstring> names;
  const auto r = s.Play({Media(L"arpeggio.mp3")}, 30, 8.0, [&](double t) {
    if (names.empty() && t > 1.0) names = AudioGraphFilterNames();
  });
  EXPECT_EQ(r.filesPlayed, 1);
  auto has = [&](const wchar_t* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  EXPECT_TRUE(has(L"MPEG1 Splitter"));
  EXPECT_TRUE(has(L"MPEG Audio Codec") || has(L"MPEG Layer 3 Decoder"));
  EXPECT_TRUE(has(L"Audio Sample Grabber"));
  EXPECT_TRUE(has(L"Null Audio Renderer"));
  EXPECT_FALSE(has(L"Avi Splitter")) << "splitters tried before the one that connected are gone";
  const size_t start = FirstSound(r);
  EXPECT_GT(r.left.size() - start, 44100u * 3) << "most of the 4 s file played";
  CoUninitialize();
}

TEST(PlainWine, NoSplitterForTheFileLeavesOnlyTheSource) {
  if (!InPlainWine()) GTEST_SKIP() << "runs in the prefix with Wine's own filters";
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Session s;
  ASSERT_TRUE(s.host);
  std::vector<std::wstring> names;
  bool sawOpened = false;
  const auto r = s.Play({Media(L"arpeggio.ogg")}, 10, 8.0, [&](double t) {
    sawOpened |= s.host->GetInt(sonavire::kValueOpened) != 0;
    if (names.empty() && t > 0.5) names = AudioGraphFilterNames();
  });
  EXPECT_FALSE(sawOpened);
  EXPECT_EQ(r.silentBlocks, r.blocks);
  // While the transport runs without a file, the failed build has left only
  // the file source in the graph.
  EXPECT_EQ(names, std::vector<std::wstring>{L"Source"});
  CoUninitialize();
}

TEST(AudioPlayback, EveryContainerPlaysAndSeeks) {
  // Frames by which the sound after a seek may stray from the seek's block:
  // Wine's AVI demuxer places MP3 audio after a seek only to within tens of
  // milliseconds, and not the same way twice.
  const struct {
    const wchar_t* ext;
    int tolerance;
    double correlation;
  } cases[] = {{L"mp3", 220, 0.85}, {L"ogg", 220, 0.85}, {L"flac", 220, 0.85},
               {L"m4a", 220, 0.85}, {L"wma", 220, 0.85}, {L"avi", 4410, 0.5}};
  for (const auto& c : cases) {
    const std::wstring e(c.ext);
    SCOPED_TRACE(std::string(e.begin(), e.end()));
    const std::wstring reference = e == L"mp3" ? L"arpeggio-reference.wav" : L"arpeggio-" + e + L"-reference.wav";
    qhost::WavData ref;
    ASSERT_TRUE(qhost::ReadWav(Media(reference.c_str()), &ref));
    std::vector<double> refLeft;
    for (size_t i = 0; i < ref.samples.size(); i += 2) refLeft.push_back(ref.samples[i]);
    Session s;
    ASSERT_TRUE(s.host);
    bool sought = false;
    long long seekBlock = -1;
    std::vector<double> afterSeek;
    const auto r = s.Play({Media((L"arpeggio." + e).c_str())}, 30, 8.0, [&](double t) {
      if (!sought && t > 1.0) {
        int ms = 2000;
        s.host->SetValue(sonavire::kValuePosition, &ms);
        sought = true;
        seekBlock = static_cast<long long>(t * 44100 / 512);
      }
    });
    ASSERT_TRUE(sought);
    EXPECT_EQ(r.filesPlayed, 1);
    // Where this platform's decoder puts the file's sound on the timeline
    // (decoders differ in the encoder delay they trim): the lag of the first
    // sound against the reference decode.
    const size_t start = FirstSound(r);
    ASSERT_LT(start + 44100, r.left.size());
    const std::vector<double> opening(r.left.begin() + start + 4410, r.left.begin() + start + 4410 + 22050);
    const std::vector<double> refOpening(refLeft.begin(), refLeft.begin() + 4410 + 22050 + 4410);
    int startLag = 0;
    // Lossy decoders differ in detail; a wrong place would correlate far lower.
    EXPECT_GT(BestCorrelation(opening, refOpening, 4410, &startLag), 0.85);
    // After the seek, the first sound is the file's sound from the block that
    // holds 2000 ms, on the same timeline, within 5 ms (Wine's AVI demuxer
    // stamps MP3 audio after a seek a few milliseconds early).
    const size_t resume = SoundAfterSilence(r, static_cast<size_t>(std::max(0LL, seekBlock - 1)) * 512);
    ASSERT_LT(resume + 44100, r.left.size()) << "sound after the seek";
    const std::vector<double> ours(r.left.begin() + resume, r.left.begin() + resume + 44100);
    const long from = 2000L * 44100 / (512 * 1000) * 512;
    const std::vector<double> theirs(refLeft.begin() + from - 4410, refLeft.begin() + from + 44100 + 4410);
    int lag = 0;
    EXPECT_GT(BestCorrelation(ours, theirs, 4410, &lag), c.correlation);
    EXPECT_NEAR(lag - 4410, startLag - 4410, c.tolerance) << "frames between where the sound resumed and the seek's block";
  }
}

namespace {
DWORD WINAPI HangWatchdog(void*) {
  Sleep(30000);
  std::fprintf(stderr, "file change under the host lock did not return\n");
  ExitProcess(3);
}
}  // namespace

// The playlist changes files while holding the host lock; a seek the audio
// worker is still carrying out must not keep the stop that comes with the
// change waiting for ever.
TEST(AudioTransport, FileChangeUnderTheHostLockDuringASeekDoesNotHang) {
  Session s;
  ASSERT_TRUE(s.host);
  std::wstring first = Media(L"arpeggio.mp3"), second = Media(L"tone-1k-1k5-44k1.wav");
  int changes = 0;
  bool done = false;
  const auto r = s.Play({first}, 6, 4.0, [&](double t) {
    if (done || t < 1.0) return;
    // Ends the process instead of hanging ctest when the change deadlocks.
    HANDLE watchdog = CreateThread(nullptr, 0, HangWatchdog, nullptr, 0, nullptr);
    for (int i = 0; i < 5; ++i) {
      s.host->EnterHostLock();
      int ms = 500 * i;
      s.host->SetValue(sonavire::kValuePosition, &ms);
      s.host->SetValue(sonavire::kValueFilePath, i % 2 ? &first[0] : &second[0]);
      s.host->LeaveHostLock();
      ++changes;
    }
    TerminateThread(watchdog, 0);
    CloseHandle(watchdog);
    done = true;
  });
  EXPECT_EQ(changes, 5);
  EXPECT_LT(FirstSound(r), r.left.size()) << "the last file plays";
}
