// Broken and awkward input never crashes or hangs the host: every file type
// the open dialog offers, empty, cut after its header, truncated and made of
// random bytes, a directory, the longest path a file name field holds, and a
// name of per-cent signs and non-ASCII letters. Each qhost run is bounded by
// a watchdog time-out. Nor does a filter stuck in a state change, nor a host
// that destroys the effect object while it plays.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/plugin.h"
#include "engine/audio/audio_manager.h"
#include "platform/com_ptr.h"
#include "platform/thread_stop.h"
#include "platform/unique_handle.h"
#include "qhost/render_session.h"
#include "tests/blocking_filter.h"
#include "tests/test_support.h"
#include "video/video_manager.h"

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

// ------------------------------------------------ threads that do not end

namespace {

using sonavire::BufferingManager;
using sonavire::ComPtr;
using sonavire::PlugIn;
using sonavire::UniqueHandle;
using testing_support::BlockingFilter;

// A file long enough to be seeking and scanning in, with sound and picture.
constexpr const wchar_t* kLongFile = L"timecode-fifths-160x120-40s.mp4";
// What a stop may take beyond its bound: the work it does besides waiting.
constexpr DWORD kStopSlackMs = 2000;
// The worker's exit code when it ends by its stop (not through a fault or
// the exception barrier).
constexpr DWORD kWorkerEndedCode = 110;

// This process's threads, as the system lists them.
int CountThreads() {
  const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return -1;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  return count;
}

// Waits a while for the count to come down to `wanted` (the platform ends
// some of its threads a moment after the graph that used them is freed).
int ThreadsAfterSettling(int wanted) {
  int now = CountThreads();
  for (int i = 0; i < 100 && now > wanted; ++i) {
    Sleep(100);
    now = CountThreads();
  }
  return now;
}

UniqueHandle Duplicate(HANDLE thread) {
  HANDLE copy = nullptr;
  if (thread)
    DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, SYNCHRONIZE | THREAD_QUERY_INFORMATION,
                    FALSE, 0);
  return UniqueHandle(copy);
}

PlugIn& Self(qhost::PluginHost& host) { return *static_cast<PlugIn*>(host.Effect()); }

BufferingManager* Manager(qhost::PluginHost& host, int kind) {
  PlugIn& p = Self(host);
  if (kind == sonavire::kAudioKind) return p.audioManager;
  return p.videoManager;
}

// Plays the host's blocks for a while, delivering the plug-in's window
// messages between them; true when one of them had sound.
bool PlayBlocks(qhost::PluginHost& host, int blocks) {
  std::vector<double> left(512), right(512);
  sonavire::HostChannel channels[2] = {{left.data(), 0, 0, 512}, {right.data(), 0, 0, 512}};
  sonavire::HostChannel* table[2] = {&channels[0], &channels[1]};
  bool sound = false;
  for (int i = 0; i < blocks; ++i) {
    host.ProcessBlock(table);
    sound = sound || std::any_of(left.begin(), left.end(), [](double v) { return v != 0.0; });
    qhost::PumpMessages(2);
  }
  return sound;
}

// Waits until the graph runs (its worker has started it).
bool AwaitRunning(BufferingManager& m) {
  for (int i = 0; i < 200; ++i) {
    OAFilterState state = State_Stopped;
    if (m.control->GetState(50, &state) == S_OK && state == State_Running) return true;
    Sleep(25);
  }
  return false;
}

std::string LineWith(const std::vector<std::string>& lines, const std::string& a, const std::string& b) {
  for (const auto& line : lines)
    if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) return line;
  return {};
}

std::string AllLines(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return all;
}

}  // namespace

// A filter in one of the graphs blocks in a state change and never returns
// by itself, on the way in (the worker's run of the graph) or on the way out
// (the worker's stop of it). Stop, and Destroy with no Stop before it, each
// return within the stop's bound; the host's log names the thread left
// running and the call it is in; after a Stop the object plays again, on a
// new graph. Once the filter lets go, the thread finishes with what was kept
// for it and ends as a worker ends: nothing it used had been freed.
TEST(StuckThreads, StopAndDestroyReturnWithinTheBound) {
  using Blocks = BlockingFilter::Blocks;
  const struct {
    const char* what;
    int kind;
    Blocks blocks;
    bool stop;  // Stop, then Destroy; else Destroy alone
    const char* line;
    const char* where;
  } cases[] = {
      {"audio graph, stuck stopping, Stop", sonavire::kAudioKind, Blocks::kInStop, true, "the audio worker did not end",
       "in: stopping the graph (IMediaControl::Stop)"},
      {"video graph, stuck starting, Stop", sonavire::kVideoKind, Blocks::kInStart, true,
       "the video worker did not end", "in: running the graph (IMediaControl::Run)"},
      {"video graph, stuck stopping, Destroy", sonavire::kVideoKind, Blocks::kInStop, false,
       "the video worker did not end", "(IMediaControl::"},
      {"audio graph, stuck starting, Destroy", sonavire::kAudioKind, Blocks::kInStart, false,
       "the audio worker did not end", "in: running the graph (IMediaControl::Run)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto host = testing_support::MakeHost();
    ASSERT_TRUE(host);
    std::wstring file = testing_support::Media(kLongFile);
    host->SetValue(sonavire::kValueFilePath, &file[0]);
    BufferingManager* stuck = Manager(*host, c.kind);
    ASSERT_NE(stuck, nullptr);
    const ComPtr<BlockingFilter> blocker = ComPtr<BlockingFilter>::Share(new BlockingFilter(c.blocks));
    if (c.blocks == Blocks::kInStart) ASSERT_EQ(stuck->graph->AddFilter(blocker.Get(), L"Blocking"), S_OK);
    host->Start();
    ASSERT_EQ(Self(*host).opened, 1);
    const UniqueHandle worker = Duplicate(stuck->worker.get());
    ASSERT_NE(worker.get(), nullptr);
    if (c.blocks == Blocks::kInStart) {
      ASSERT_EQ(WaitForSingleObject(blocker->Entered(), 10000), WAIT_OBJECT_0) << "the worker never ran the graph";
    } else {
      ASSERT_TRUE(AwaitRunning(*stuck));
      PlayBlocks(*host, 20);
      ASSERT_EQ(stuck->graph->AddFilter(blocker.Get(), L"Blocking"), S_OK);
    }

    const DWORD start = GetTickCount();
    if (c.stop) {
      host->Stop();
    } else {
      host->DestroyEffect();
    }
    const DWORD took = GetTickCount() - start;
    EXPECT_LT(took, sonavire::kStopBoundMs + kStopSlackMs);
    EXPECT_EQ(WaitForSingleObject(blocker->Entered(), 0), WAIT_OBJECT_0) << "the filter was never held";
    EXPECT_EQ(WaitForSingleObject(worker.get(), 0), WAIT_TIMEOUT) << "the worker was not held by the filter";
    const std::vector<std::string> lines = host->LogLines();
    EXPECT_NE(LineWith(lines, c.line, c.where), "") << AllLines(lines);

    if (c.stop) {
      // The next playback has a graph of its own, and sound.
      EXPECT_NE(Manager(*host, c.kind), stuck);
      host->Start();
      EXPECT_TRUE(PlayBlocks(*host, 400)) << "no sound after the stuck stop";
      const DWORD again = GetTickCount();
      host->Stop();
      host->DestroyEffect();
      EXPECT_LT(GetTickCount() - again, sonavire::kStopBoundMs)
          << "the new playback's stop waited for the stuck thread";
    }
    host.reset();  // the library is freed as far as the host is concerned

    blocker->LetGo();
    ASSERT_EQ(WaitForSingleObject(worker.get(), 20000), WAIT_OBJECT_0) << "the worker did not end once let go";
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(worker.get(), &code));
    EXPECT_EQ(code, kWorkerEndedCode);
  }
}

// The host destroys the effect object while a file plays, without a Stop:
// right after the start, after a seek, after a change of file, and while it
// scans. Destroy stops the playback first, so that when it returns every
// thread the playback made has ended (the process has as many threads as
// before the object was made) and none is left using what was freed.
TEST(DestroyWhilePlaying, EndsEveryThreadOfThePlayback) {
  const struct {
    const char* what;
    std::function<void(qhost::PluginHost&)> act;
  } cases[] = {
      {"after the start", [](qhost::PluginHost& host) { PlayBlocks(host, 50); }},
      {"after a seek",
       [](qhost::PluginHost& host) {
         PlayBlocks(host, 50);
         int at = 20000;
         host.SetValue(sonavire::kValuePosition, &at);
         PlayBlocks(host, 30);
       }},
      {"after a change of file",
       [](qhost::PluginHost& host) {
         PlayBlocks(host, 50);
         std::wstring other = testing_support::Media(L"quads-320x240-h264.mp4");
         host.SetValue(sonavire::kValueFilePath, &other[0]);
         PlayBlocks(host, 30);
       }},
      {"while scanning",
       [](qhost::PluginHost& host) {
         PlayBlocks(host, 50);
         int forward = 1;
         host.SetValue(sonavire::kValueScan, &forward);
         PlayBlocks(host, 150);
         EXPECT_NE(Self(host).scanDirection, 0) << "the scan ended before the object was destroyed";
       }},
  };
  auto cycle = [](const std::function<void(qhost::PluginHost&)>& act, bool stop) {
    auto host = testing_support::MakeHost();
    if (!host) return std::string("no host");
    std::wstring file = testing_support::Media(kLongFile);
    host->SetValue(sonavire::kValueFilePath, &file[0]);
    host->Start();
    if (!Self(*host).opened) return std::string("the file did not open");
    act(*host);
    if (stop) host->Stop();
    host->DestroyEffect();
    return AllLines(host->LogLines());
  };
  // The platform's lasting threads (its thread pools, the multimedia
  // timer's) are made by a first playback.
  cycle([](qhost::PluginHost& host) { PlayBlocks(host, 50); }, true);
  const int before = ThreadsAfterSettling(0);
  ASSERT_GT(before, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = cycle(c.act, false);
    EXPECT_EQ(log.find("did not end"), std::string::npos) << log;
    EXPECT_LE(ThreadsAfterSettling(before), before) << "threads of the playback outlived Destroy";
  }
}

// The graphs kept for threads that were stuck at a stop are never released
// (nothing may free what such a thread still uses), and the platform's COM
// teardown at the end of a process faults now and then on a graph still
// alive. The test process ends with the tests' result without that teardown.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
  return result;
}
