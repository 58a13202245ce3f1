// The plug-in under pressure through the real DLL and qhost's host: a storm
// of values and commands from the user-interface thread while the processing
// thread runs unpaced, after which the sound must still be right; and saved
// playlist states that are cut short, hold impossible counts or unterminated
// paths, which must restore what they can without holding the host.
// A watchdog thread ends the process with a failure code, naming what was
// stuck, instead of letting a hang run into ctest's time-out.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/plugin.h"
#include "ui/playlist_control.h"
#include "qhost/block_pump.h"
#include "qhost/playlist_state.h"
#include "qhost/plugin_host.h"
#include "qhost/render_session.h"
#include "qhost/wav_file.h"
#include "tests/signal_analysis.h"
#include "tests/test_support.h"
#include "ui/dialog_pavo.h"

using namespace testing_support;

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;

// Watches the user-interface thread (through Beat/Doing) and, when given one,
// the processing thread's block count. When either stands still for longer
// than the limit it prints what was going on and ends the process with exit
// code 3: a hang becomes a failure with a reason.
class Watchdog {
 public:
  Watchdog(std::string what, DWORD limitMs) : what_(std::move(what)), limitMs_(limitMs) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Watchdog() {
    stop_ = true;
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // The call the user-interface thread is about to make.
  void Doing(const std::string& call) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      doing_ = call;
    }
    ++beats_;
  }
  void Beat() { ++beats_; }
  // The processing thread's progress to watch; null: not watched.
  void WatchBlocks(const qhost::BlockPump* pump) {
    std::lock_guard<std::mutex> hold(mutex_);
    pump_ = pump;
    blocksSeen_ = -1;
  }

 private:
  void Run() {
    long long beatsSeen = -1;
    DWORD uiSince = GetTickCount(), blocksSince = GetTickCount();
    while (!stop_) {
      Sleep(200);
      const DWORD now = GetTickCount();
      std::lock_guard<std::mutex> hold(mutex_);
      const long long beats = beats_.load();
      if (beats != beatsSeen) beatsSeen = beats, uiSince = now;
      long long blocks = -1;
      if (pump_) {
        blocks = pump_->Blocks();
        if (blocks != blocksSeen_) blocksSeen_ = blocks, blocksSince = now;
      } else {
        blocksSince = now;
      }
      const char* stuck = nullptr;
      if (now - uiSince > limitMs_) stuck = "the user-interface thread made no progress";
      else if (now - blocksSince > limitMs_) stuck = "the processing thread processed no block";
      if (stuck) {
        std::fprintf(stderr, "\nWATCHDOG (%s): %s for %lu s; last call: %s; blocks processed: %lld\n", what_.c_str(),
                     stuck, static_cast<unsigned long>(limitMs_ / 1000), doing_.c_str(), blocks);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
      }
    }
  }

  std::string what_;
  DWORD limitMs_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> beats_{0};
  std::mutex mutex_;
  std::string doing_ = "(none yet)";
  const qhost::BlockPump* pump_ = nullptr;
  long long blocksSeen_ = -1;
  std::thread thread_;
};

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return n && n < MAX_PATH ? std::wstring(full, n) : path;
}

// A WAV whose every frame names its own index: left = 1 + i % 30000,
// right = -1 - i / 30000 (never zero, so silence is told apart).
std::wstring IndexWav(int frames) {
  const std::wstring path = FullPath(ScratchDir() + L"stress-index-" + std::to_wstring(frames) + L".wav");
  std::vector<std::int16_t> s(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    s[2 * i] = static_cast<std::int16_t>(1 + i % 30000);
    s[2 * i + 1] = static_cast<std::int16_t>(-1 - i / 30000);
  }
  EXPECT_TRUE(qhost::WriteWav(path, kRate, 2, s));
  return path;
}

long IndexOf(double left, double right) {
  if (left < 1 || left > 30000 || right > -1) return -1;
  return static_cast<long>(left - 1) + 30000L * static_cast<long>(-right - 1);
}

// Samples the processing thread hands over, kept on request.
struct Capture {
  std::mutex mutex;
  std::vector<double> left, right;
  std::atomic<bool> on{false};
  void Add(const double* l, const double* r, int n) {
    if (!on) return;
    std::lock_guard<std::mutex> hold(mutex);
    left.insert(left.end(), l, l + n);
    right.insert(right.end(), r, r + n);
  }
  size_t Frames() {
    std::lock_guard<std::mutex> hold(mutex);
    return left.size();
  }
};

// Runs the paced processing thread until the capture holds `seconds` of host
// time, pumping this thread's messages; false when the bound passed.
bool CaptureSeconds(qhost::PluginHost& host, Capture& cap, double seconds, Watchdog& dog) {
  qhost::BlockPump pump(host, 4.0, [&cap](const double* l, const double* r, int n) { cap.Add(l, r, n); });
  dog.WatchBlocks(&pump);
  cap.on = true;
  pump.Begin();
  const DWORD start = GetTickCount();
  bool done = false;
  while (!(done = cap.Frames() >= static_cast<size_t>(seconds * kRate)) && GetTickCount() - start < 60000) {
    qhost::PumpMessages(10);
    dog.Beat();
  }
  dog.WatchBlocks(nullptr);
  pump.End();
  cap.on = false;
  return done;
}

// The 1 kHz / 1.5 kHz tone file heard whole: from its first sound, two
// seconds without a silent block and at the right pitch on each side.
void ExpectTone(Capture& cap, const char* when) {
  std::lock_guard<std::mutex> hold(cap.mutex);
  size_t first = 0;
  while (first < cap.left.size() && cap.left[first] == 0.0 && cap.right[first] == 0.0) ++first;
  const size_t from = first + kRate / 5, to = from + 2 * kRate;
  ASSERT_LE(to, cap.left.size()) << when << ": the tone's sound began too late (frame " << first << ")";
  long silentBlocks = 0;
  for (size_t b = from; b + kBlock <= to; b += kBlock) {
    bool silent = true;
    for (size_t i = b; i < b + kBlock && silent; ++i) silent = cap.left[i] == 0.0 && cap.right[i] == 0.0;
    silentBlocks += silent;
  }
  EXPECT_EQ(silentBlocks, 0) << when << ": gaps inside the tone";
  const std::vector<double> l(cap.left.begin() + from, cap.left.begin() + to),
      r(cap.right.begin() + from, cap.right.begin() + to);
  EXPECT_NEAR(EstimateFrequency(l, kRate), 1000.0, 1.0) << when;
  EXPECT_NEAR(EstimateFrequency(r, kRate), 1500.0, 1.5) << when;
  EXPECT_LT(ThdPlusNoiseDb(l, kRate, 1000.0), -60.0) << when;
}

std::string Narrow(const std::wstring& w) { return qhost::Narrow(w); }

sonavire::PlugIn* Plug(qhost::PluginHost& host) { return static_cast<sonavire::PlugIn*>(host.Effect()); }

// A few top-level windows to name as picture outputs.
struct OutputWindows {
  OutputWindows() {
    for (int i = 0; i < 3; ++i)
      windows.push_back(CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 600 + 40 * i, 400 + 30 * i, 160, 120,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
  }
  ~OutputWindows() {
    for (HWND w : windows) DestroyWindow(w);
  }
  std::vector<HWND> windows;
};

}  // namespace

// ------------------------------------------------------------- the storm

TEST(Stress, CommandStormWhileProcessingUnpacedThenTheSoundIsStillRight) {
  auto hostPtr = MakeHost();
  ASSERT_TRUE(hostPtr);
  qhost::PluginHost& host = *hostPtr;
  qhost::MessageBoxAnswerer answerer;
  OutputWindows outputs;
  for (HWND w : outputs.windows) ASSERT_TRUE(w);
  Watchdog dog("command storm", 30000);

  struct StormFile {
    std::wstring path;
    bool exists;
  };
  const std::vector<StormFile> files = {{FullPath(Media(L"tone-1k-1k5-44k1.wav")), true},
                                        {FullPath(Media(L"quads-320x240-h264.mp4")), true},
                                        {FullPath(Media(L"arpeggio.mp3")), true},
                                        {FullPath(Media(L"timecode-fifths-160x120-40s.mp4")), true},
                                        {FullPath(Media(L"no-such-file-here.wav")), false}};
  for (const StormFile& f : files)
    ASSERT_EQ(GetFileAttributesW(f.path.c_str()) != INVALID_FILE_ATTRIBUTES, f.exists) << Narrow(f.path);

  // The values the storm reads; each with the value found in data on entry.
  const std::vector<std::pair<int, int>> reads = {
      {3, 0},     {4, 0},     {8, 0},     {10, 0},    {25, 0},    {30, 0},    {124, -999}, {124, 0},
      {125, 0},   {254, 0},   {255, 0},   {256, 0},   {-1023, 0}, {-1024, 0}, {-1025, 0},  {-1026, 0},
      {-1027, 0}, {-1920, 0}, {-2048, 0}, {-2062, 0}, {-3048, 0}, {-3062, 0}, {-4096, 112}, {-4096, 40}};
  std::vector<HWND> windowChoices = {nullptr};
  for (HWND w : outputs.windows) windowChoices.push_back(w);

  std::mt19937 rng(20260101);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::map<std::string, long> calls;
  long fileMismatches = 0, fileChanges = 0;
  char doing[160];

  // Start on the tone, then the processing thread runs as fast as it can.
  {
    std::wstring first = files[0].path;
    host.SetValue(sonavire::kValueFilePath, &first[0]);
  }
  host.Start();
  qhost::BlockPump pump(host, 0.0, nullptr);
  dog.WatchBlocks(&pump);
  pump.Begin();

  const DWORD stormMs = 25000, start = GetTickCount();
  long iteration = 0;
  while (GetTickCount() - start < stormMs) {
    ++iteration;
    const int kind = pick(100);
    if (kind < 18) {  // seek, mostly inside the files, now and then beyond either end
      static const int odd[] = {-1, 0, INT_MAX, -100000, 3000};
      int ms = pick(8) == 0 ? odd[pick(5)] : pick(45000);
      std::snprintf(doing, sizeof doing, "SetValue(124, %d)", ms);
      dog.Doing(doing);
      host.SetValue(sonavire::kValuePosition, &ms);
      ++calls["seek"];
    } else if (kind < 28) {
      unsigned char paused = static_cast<unsigned char>(pick(2));
      std::snprintf(doing, sizeof doing, "SetValue(30, %d)", paused);
      dog.Doing(doing);
      host.SetValue(sonavire::kValuePause, &paused);
      ++calls["pause"];
    } else if (kind < 38) {
      int direction = pick(3) - 1;
      std::snprintf(doing, sizeof doing, "SetValue(-1026, %d)", direction);
      dog.Doing(doing);
      host.SetValue(sonavire::kValueScan, &direction);
      ++calls["scan"];
    } else if (kind < 42) {  // file names, by both commands in turn
      const StormFile& f = files[pick(static_cast<int>(files.size()))];
      const int id = fileChanges % 2 ? sonavire::kValueFileName : sonavire::kValueFilePath;
      std::snprintf(doing, sizeof doing, "SetValue(%d, %s)", id, Narrow(f.path).c_str());
      dog.Doing(doing);
      std::wstring path = f.path;
      host.SetValue(id, &path[0]);
      ++fileChanges;
      ++calls["file name"];
      // The name is taken at once, and the file is open exactly when it exists.
      wchar_t now[sonavire::kPathChars + 2] = {};
      dog.Doing("GetValue(4) after a file change");
      host.GetValue(sonavire::kValueFilePath, now);
      const int opened = host.GetInt(sonavire::kValueOpened);
      if ((now != f.path || (opened != 0) != f.exists) && fileMismatches++ < 5)
        ADD_FAILURE() << "after " << doing << ": name " << Narrow(now) << ", opened " << opened;
    } else if (kind < 52) {
      const int k = pick(15);
      HWND w = windowChoices[pick(static_cast<int>(windowChoices.size()))];
      std::snprintf(doing, sizeof doing, "SetValue(%d, window %p)", sonavire::kValueExtraWindowBase - k,
                    static_cast<void*>(w));
      dog.Doing(doing);
      host.SetValue(sonavire::kValueExtraWindowBase - k, &w);
      ++calls["extra window"];
    } else if (kind < 60) {
      const int k = pick(15);
      int enable = pick(2);
      std::snprintf(doing, sizeof doing, "SetValue(%d, %d)", sonavire::kValueExtraEnableBase - k, enable);
      dog.Doing(doing);
      host.SetValue(sonavire::kValueExtraEnableBase - k, &enable);
      ++calls["extra enable"];
    } else if (kind < 65) {
      int draw = pick(2);
      std::snprintf(doing, sizeof doing, "SetValue(-1920, %d)", draw);
      dog.Doing(doing);
      host.SetValue(sonavire::kValueDrawIntoTarget, &draw);
      ++calls["draw flag"];
    } else if (kind < 69) {
      HWND w = windowChoices[pick(static_cast<int>(windowChoices.size()))];
      std::snprintf(doing, sizeof doing, "SetValue(8, window %p)", static_cast<void*>(w));
      dog.Doing(doing);
      host.SetValue(sonavire::kValueTargetWindow, &w);
      ++calls["target window"];
    } else if (kind < 72) {
      int format = pick(4);
      std::snprintf(doing, sizeof doing, "SetValue(-1025, %d)", format);
      dog.Doing(doing);
      host.SetValue(sonavire::kValueVideoFormat, &format);
      ++calls["video format"];
    } else if (kind < 95) {
      const auto& r = reads[pick(static_cast<int>(reads.size()))];
      alignas(8) unsigned char data[1024] = {};
      std::memcpy(data, &r.second, 4);
      std::snprintf(doing, sizeof doing, "GetValue(%d) with %d", r.first, r.second);
      dog.Doing(doing);
      host.GetValue(r.first, data);
      ++calls["read"];
    } else {
      dog.Doing("pumping messages");
      qhost::PumpMessages(static_cast<unsigned>(pick(30)));
      ++calls["message pump"];
    }
    dog.Doing("pumping messages");
    qhost::PumpMessages(0);
  }
  const long long stormBlocks = pump.Blocks();
  EXPECT_EQ(fileMismatches, 0);
  EXPECT_GT(stormBlocks, 0);

  // Calm again: no scan, not paused; the tone from its start at a paced rate.
  dog.WatchBlocks(nullptr);
  pump.End();
  int stopScan = 0;
  unsigned char unpause = 0;
  dog.Doing("after the storm: stop scanning, unpause, play the tone");
  host.SetValue(sonavire::kValueScan, &stopScan);
  host.SetValue(sonavire::kValuePause, &unpause);
  {
    std::wstring tone = files[0].path;
    host.SetValue(sonavire::kValueFilePath, &tone[0]);
  }
  EXPECT_EQ(host.GetInt(sonavire::kValueOpened), 1);
  EXPECT_EQ(host.GetInt(sonavire::kValueScan, 7), 0);
  unsigned char pausedNow = 1;
  host.GetValue(sonavire::kValuePause, &pausedNow);
  EXPECT_EQ(pausedNow, 0);
  Capture cap;
  ASSERT_TRUE(CaptureSeconds(host, cap, 3.5, dog)) << "the tone did not play through";
  ExpectTone(cap, "the tone after the storm");

  // Stopped and started again, a file of frame indices comes back sample-exact.
  dog.Doing("Stop after the storm");
  host.Stop();
  const int frames = kRate * 2 + 123;
  const std::wstring indexFile = IndexWav(frames);
  qhost::RenderConfig c;
  c.media = {indexFile};
  c.speed = 8.0;
  c.maxSeconds = 30;
  c.keepSamples = true;
  dog.Doing("render of the index file after the storm");
  // Render pumps this thread itself; the watchdog is fed from its tick.
  c.onTick = [&dog](double) { dog.Beat(); };
  const qhost::RenderResult r = qhost::Render(host, c);
  ASSERT_EQ(r.filesPlayed, 1);
  size_t first = 0;
  while (first < r.left.size() && r.left[first] == 0.0 && r.right[first] == 0.0) ++first;
  ASSERT_LT(first, r.left.size()) << "no sound from the index file";
  const long whole = frames / kBlock * kBlock;
  ASSERT_LE(first + whole, r.left.size());
  long mismatches = 0;
  for (long i = 0; i < whole; ++i)
    if (IndexOf(r.left[first + i], r.right[first + i]) != i && mismatches++ < 5)
      ADD_FAILURE() << "frame " << i << " reads " << r.left[first + i] << "/" << r.right[first + i];
  EXPECT_EQ(mismatches, 0);

  long total = 0;
  std::string summary;
  for (const auto& kv : calls) {
    total += kv.second;
    summary += " " + kv.first + "=" + std::to_string(kv.second);
  }
  std::printf("storm: %ld calls in %lu ms (%s), %lld blocks processed unpaced (%.1f s of host time), %u message boxes\n",
              total, static_cast<unsigned long>(stormMs), summary.c_str() + 1, stormBlocks,
              static_cast<double>(stormBlocks) * kBlock / kRate, static_cast<unsigned>(answerer.Seen().size()));
  RecordProperty("storm_calls", static_cast<int>(total));
  RecordProperty("storm_blocks", static_cast<int>(stormBlocks));
  EXPECT_GT(calls["file name"], 10) << "the storm changed files too rarely to mean much";
}

// ------------------------------------------------------ damaged saved states

namespace {

using Item = std::vector<std::uint8_t>;

Item Int(std::int32_t v) {
  Item b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

// A path as its 520-byte field: 260 UTF-16 code units, zero-padded.
Item PathField(const std::wstring& path) {
  Item b(sonavire::kPathChars * 2, 0);
  std::memcpy(b.data(), path.data(), std::min(path.size(), static_cast<size_t>(sonavire::kPathChars)) * 2);
  return b;
}

// The path's characters only: no terminator, no padding.
Item BarePath(const std::wstring& path) {
  Item b(path.size() * 2);
  std::memcpy(b.data(), path.data(), b.size());
  return b;
}

// Options loop 0, single play 0, paused 0, the selected and current indices
// (the first entry unless said), then the count.
std::vector<Item> Head(std::int32_t count, std::int32_t selected = 0, std::int32_t current = 0) {
  return {Int(0), Int(0), Int(0), Int(selected), Int(current), Int(count)};
}

std::vector<Item> Join(std::vector<Item> a, const std::vector<Item>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Restored {
  std::vector<std::wstring> paths;
  int selected = -1, current = -1;
};

// The playlist control's entries, walked from the first.
Restored ReadPlaylist(qhost::PluginHost& host) {
  Restored out;
  sonavire::PlugIn* p = Plug(host);
  if (!p || !p->mainWindow || !p->mainWindow->playlist) return out;
  const sonavire::PlaylistControl* list = p->mainWindow->playlist.get();
  int i = 0;
  for (const sonavire::PlaylistEntry* e = list->First(); e && i <= list->Count(); e = e->next, ++i) {
    if (e == list->Selected()) out.selected = i;
    if (e == list->Current()) out.current = i;
    out.paths.push_back(e->mediaInfo.path);
  }
  return out;
}

}  // namespace

TEST(Stress, DamagedSavedStatesRestoreWhatTheyHoldAndNeverHoldTheHost) {
  const std::wstring tone = FullPath(Media(L"tone-1k-1k5-44k1.wav"));
  const std::wstring mp3 = FullPath(Media(L"arpeggio.mp3"));
  const std::wstring gone = FullPath(Media(L"no-such-entry.wav"));
  ASSERT_NE(GetFileAttributesW(tone.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_NE(GetFileAttributesW(mp3.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(GetFileAttributesW(gone.c_str()), INVALID_FILE_ATTRIBUTES);

  // 260 characters and no terminator: a field full of text.
  const std::wstring filler(sonavire::kPathChars, L'a');
  std::wstring mp3ThenFiller = mp3;
  mp3ThenFiller.resize(sonavire::kPathChars, L'x');
  Item longerThanField = PathField(tone);
  longerThanField.resize(1000, 0x41);
  // Noise in a path field: every code unit above 0x7FFF, so no separators,
  // wild cards or dots that could name something by chance.
  std::mt19937 rng(777);
  Item noise(sonavire::kPathChars * 2);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(rng() | (i % 2 ? 0x80 : 0));
  // Option items of the wrong sizes: loop 1 byte (1), single play 8 bytes
  // (0 in the four read), paused empty, selected 2 bytes (65535: none),
  // current empty (0), the count in 3 bytes (2).
  const std::vector<Item> oddOptions = {{1}, {0, 0, 0, 0, 7, 7, 7, 7}, {}, {0xFF, 0xFF}, {}, {2, 0, 0}};

  const struct {
    const char* name;
    std::vector<Item> items;
    std::vector<std::wstring> entries;  // what must come back, in order
    int missing;                        // the count of the not-found box; 0: no box
  } cases[] = {
      {"empty", {}, {}, 0},
      {"options cut short", {Int(1), Int(0)}, {}, 0},
      // A record cut short reads as empty paths: entries marked missing.
      {"cut after the count", Head(3), {}, 3},
      {"cut among the paths, indices beyond the list", Join(Head(3, 7, -1), {PathField(tone), PathField(mp3)}), {tone, mp3}, 1},
      {"an entry marked missing between two files", Join(Head(3), {PathField(tone), PathField(L""), PathField(mp3)}),
       {tone, mp3}, 1},
      {"count 2^31-1", Join(Head(INT_MAX), {PathField(tone), PathField(mp3)}), {tone, mp3}, 0},
      {"count 2^31-1, a missing file first", Join(Head(INT_MAX), {PathField(gone), PathField(tone)}), {tone}, 1},
      {"count 2^31-1, a marked entry first", Join(Head(INT_MAX), {PathField(L""), PathField(tone)}), {tone}, 1},
      {"count -5", Join(Head(-5), {PathField(tone), PathField(mp3)}), {}, 0},
      {"count -2^31", Join(Head(INT_MIN), {PathField(tone)}), {}, 0},
      {"unterminated path filling its field", Join(Head(3), {PathField(filler), PathField(tone), PathField(mp3)}),
       {tone, mp3}, 1},
      {"real path run on to the field's end", Join(Head(2), {PathField(mp3ThenFiller), PathField(tone)}), {tone}, 1},
      {"path item without terminator or padding", Join(Head(2), {BarePath(tone), PathField(mp3)}), {tone, mp3}, 0},
      {"path item longer than its field", Join(Head(1), {longerThanField}), {tone}, 0},
      {"garbage bytes", Join(oddOptions, {noise, PathField(tone)}), {tone}, 1},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Watchdog dog(std::string("restore: ") + c.name, 60000);
    auto host = MakeHost();
    ASSERT_TRUE(host);
    Restored got;
    std::vector<qhost::MessageBoxSeen> boxes;
    {
      qhost::MessageBoxAnswerer answerer;
      host->SetStateItems(c.items);
      dog.Doing("RestoreState");
      host->RestoreState();
      dog.Doing("reading the playlist");
      qhost::PumpMessages(50);
      got = ReadPlaylist(*host);
      boxes = answerer.Seen();
    }
    EXPECT_EQ(got.paths.size(), c.entries.size());
    for (size_t i = 0; i < std::min(got.paths.size(), c.entries.size()); ++i)
      EXPECT_EQ(Narrow(got.paths[i]), Narrow(c.entries[i])) << "entry " << i;
    EXPECT_EQ(Plug(*host)->mainWindow->playlist->Count(), static_cast<int>(c.entries.size()));
    if (!c.entries.empty()) {
      // Index 0 applies as saved; an index outside the list as it came back
      // (7, -1, 65535) falls back to the first entry.
      EXPECT_EQ(got.selected, 0);
      EXPECT_EQ(got.current, 0);
    }
    if (c.missing) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, L"Warning");
      EXPECT_EQ(boxes[0].text,
                std::to_wstring(c.missing) + L" File(s) not found.\nPlease see Output tab for details.");
    } else {
      EXPECT_TRUE(boxes.empty()) << "first box: " << (boxes.empty() ? "" : Narrow(boxes[0].text));
    }
    // The plug-in's own save gives the same entries back.
    dog.Doing("SaveState");
    host->SaveState();
    std::vector<std::wstring> saved;
    qhost::PlaylistOptions options;
    ASSERT_TRUE(qhost::ReadPlaylistStateRecord(host->StateItems(), &saved, &options));
    EXPECT_EQ(saved, got.paths);

    // And the object still plays: its current entry (the tone) when it has
    // entries, else the tone by name.
    if (c.entries.empty()) {
      std::wstring path = tone;
      host->SetValue(sonavire::kValueFilePath, &path[0]);
    }
    dog.Doing("Start after the restore");
    host->Start();
    Capture cap;
    const bool played = CaptureSeconds(*host, cap, 3.5, dog);
    dog.Doing("Stop after the restore");
    host->Stop();
    ASSERT_TRUE(played);
    ExpectTone(cap, c.name);
    dog.Doing("destroying the effect object");
  }
}
