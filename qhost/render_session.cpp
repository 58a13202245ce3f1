#include "qhost/render_session.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/host_interface.h"
#include "qhost/options.h"

namespace qhost {

namespace {

// Follows which blocks have sound, on the processing thread; read once the
// pump has ended.
class SoundTracker {
 public:
  // A silence that sound ended, from the block it began in to the block the
  // sound came back in: [begin, end). A silence is a run of at least
  // kGapFrames zero frames: a seek may cut the sound and bring it back
  // within two blocks, neither of them wholly silent.
  struct Gap {
    long long begin, end;
  };
  static constexpr long long kGapFrames = 32;

  void Add(const double* left, const double* right, int frames) {
    const long long index = blocks_++;
    bool sound = false;
    for (int i = 0; i < frames; ++i) {
      if (left[i] == 0.0 && right[i] == 0.0) {
        if (zeroRun_++ == 0) zeroFrom_ = index;
        continue;
      }
      sound = true;
      if (zeroRun_ >= kGapFrames || (firstSound_ < 0 && zeroRun_ > 0)) gaps_.push_back({zeroFrom_ < 0 ? 0 : zeroFrom_, index});
      zeroRun_ = 0;
      zeroFrom_ = -1;
      if (firstSound_ < 0) firstSound_ = index;
    }
    if (sound) lastSound_ = index;
  }

  long long FirstSound() const { return firstSound_; }
  long long LastSound() const { return lastSound_; }
  // Every gap, the silence before the first sound included.
  const std::vector<Gap>& Gaps() const { return gaps_; }

 private:
  long long blocks_ = 0;
  long long firstSound_ = -1;
  long long lastSound_ = -1;
  long long zeroRun_ = 0;    // zero frames up to now
  long long zeroFrom_ = -1;  // the block the run began in
  std::vector<Gap> gaps_;
};

// Sorts the blocks by what the plug-in did in them (BlockSeen), on the
// processing thread; read once the pump has ended.
class BlockTally {
 public:
  // Silent blocks in which the plug-in did not move on along a file, ended
  // by a block it played: [begin, end).
  struct Stretch {
    long long begin, end;
  };

  void Add(const BlockSeen& s) {
    const long long index = blocks_++;
    if (!s.sound && !s.moved) {
      if (waitFrom_ < 0) waitFrom_ = index;
      return;
    }
    if (waitFrom_ >= 0 && played_) waits_.push_back({waitFrom_, index});
    waitFrom_ = -1;
    played_ |= s.sound;
    if (s.sound) return;
    if (s.underrun) ++underruns_;
    else ++fileSilence_;
  }

  long long Underruns() const { return underruns_; }
  long long FileSilence() const { return fileSilence_; }
  // The stretches after the first sound (the silence before it and after the
  // end are not gaps between files).
  const std::vector<Stretch>& Waits() const { return waits_; }

 private:
  long long blocks_ = 0;
  long long waitFrom_ = -1;
  bool played_ = false;
  long long underruns_ = 0;
  long long fileSilence_ = 0;
  std::vector<Stretch> waits_;
};

// Fills in the seeks' outcomes from the silent stretches (each seek owns the
// first one that had not ended when it was made), and the counts of
// underruns, gaps between files and the files' own silence.
void Summarise(const SoundTracker& sound, const BlockTally& tally, RenderResult* result) {
  const auto& gaps = sound.Gaps();
  for (SeekOutcome& s : result->seeks) {
    if (s.block < 0) continue;
    for (size_t i = 0; i < gaps.size(); ++i) {
      if (gaps[i].end > s.block) {
        s.blocksToSound = gaps[i].end - s.block;
        break;
      }
    }
  }
  result->firstSoundBlock = sound.FirstSound();
  result->lastSoundBlock = sound.LastSound();
  result->underrunBlocks = tally.Underruns();
  result->fileSilenceBlocks = tally.FileSilence();
  result->gapBlocks = 0;
  result->gaps = 0;
  const auto& waits = tally.Waits();
  std::vector<bool> ownedBySeek(waits.size(), false);
  for (const SeekOutcome& s : result->seeks) {
    if (s.block < 0) continue;
    for (size_t i = 0; i < waits.size(); ++i)
      if (waits[i].end > s.block) {
        ownedBySeek[i] = true;
        break;
      }
  }
  for (size_t i = 0; i < waits.size(); ++i) {
    if (ownedBySeek[i]) continue;
    result->gapBlocks += waits[i].end - waits[i].begin;
    ++result->gaps;
  }
}

}  // namespace

void PumpMessages(unsigned ms, const std::function<bool(const MSG&)>& skip) {
  const DWORD until = GetTickCount() + ms;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (skip && skip(msg)) continue;
      // The plug-in's own work on this thread, named for the hold-up report.
      const char* what = msg.message == sonavire::MSG_PLAY_NEXT ? "a change of file at the end of one"
                         : msg.message == WM_COMMAND            ? "a command in the plug-in's window"
                         : msg.message == WM_TIMER              ? "a timer of the plug-in's windows"
                                                                : "a window message";
      Activity doing(what);
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    const DWORD now = GetTickCount();
    if (static_cast<int>(until - now) <= 0) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, until - now, QS_ALLINPUT);
  }
}

namespace {

// Where the render's blocks go, and the figures taken from them.
struct Collector {
  Collector(PluginHost& host, const RenderConfig& c, RenderResult* result)
      : pump(host, c.speed, [this, &c, result](const double* l, const double* r, int n) {
          sound.Add(l, r, n);
          if (c.keepSamples) {
            result->left.insert(result->left.end(), l, l + n);
            result->right.insert(result->right.end(), r, r + n);
          }
          if (c.sink) c.sink(l, r, n);
        }) {
    pump.KeepTimings(c.keepTimings);
    pump.Observe([this](const BlockSeen& seen) { tally.Add(seen); });
    for (const SeekAt& s : c.seeks) result->seeks.push_back({s, -1, -1});
    std::stable_sort(result->seeks.begin(), result->seeks.end(), [](const SeekOutcome& a, const SeekOutcome& b) {
      return a.request.hostSeconds < b.request.hostSeconds;
    });
  }

  // The seeks that are due at host time t.
  void Seek(PluginHost& host, double t, RenderResult* result) {
    for (; nextSeek < result->seeks.size() && t >= result->seeks[nextSeek].request.hostSeconds; ++nextSeek) {
      int ms = result->seeks[nextSeek].request.ms;
      result->seeks[nextSeek].block = pump.Blocks();
      host.SetValue(sonavire::kValuePosition, &ms);
    }
  }

  void Finish(PluginHost& host, const RenderConfig& c, RenderResult* result) {
    pump.End();
    host.Stop();
    PumpMessages(0);
    if (c.progress) std::fputs("\n", stderr);
    result->blocks = pump.Blocks();
    result->silentBlocks = pump.SilentBlocks();
    result->notifications = host.Notifications();
    if (c.keepTimings) result->timings = pump.Timings();
    result->holdUp = pump.LongestHoldUp();
    result->waitedSeconds = pump.WaitedSeconds();
    Summarise(sound, tally, result);
  }

  SoundTracker sound;
  BlockTally tally;
  BlockPump pump;
  size_t nextSeek = 0;
};

// The plug-in writes file names into its log in the system's narrow code page.
std::wstring FromAnsi(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                    static_cast<int>(wide.size()));
  wide.resize(n > 0 ? n : 0);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
  return wide;
}

// The plug-in's lines about files that did not sound as they should:
// "File WHAT: NAME".
void CollectTroubles(PluginHost& host, RenderResult* result) {
  static const char* const kinds[] = {"File without sound", "File sound incomplete", "File decoding stopped",
                                      "File stalled"};
  for (const std::string& line : host.LogLines()) {
    for (const char* kind : kinds) {
      if (line.compare(0, std::strlen(kind), kind) != 0) continue;
      const size_t colon = line.find(": ");
      if (colon == std::string::npos) continue;
      result->troubles.push_back({FromAnsi(line.substr(colon + 2)), line.substr(5, colon - 5)});
    }
  }
}

// The file the render is at, as the loop follows it.
struct FileWatch {
  bool started = false;    // a file is current
  bool sawOpened = false;  // it has been open (kValueOpened)
  bool ended = false;      // it is over: its end was told, or it did not open or got stuck
  double since = 0.0;      // host seconds at which it became current
  void Begin(double t) {
    started = true;
    sawOpened = false;
    ended = false;
    since = t;
  }
};

// How a render moves from file to file: the host names each file itself, or
// the plug-in follows its own playlist. The loop (RunFiles) is the same.
class FileSequence {
 public:
  virtual ~FileSequence() = default;
  // Gives the plug-in its files, before Start; after it, what Start told.
  virtual void Give(PluginHost& host, FileWatch* watch) = 0;
  virtual void AfterStart(PluginHost& host) = 0;
  // A message of the user-interface thread's queue that the host drops.
  virtual bool Drops(const MSG&) const { return false; }
  // One look's notices, the files the plug-in told first (their paths as
  // they were then): false once the render is over. Then, once the look has
  // seen whether the file is open, the ids told.
  virtual bool NoteFiles(const std::vector<std::wstring>& files, double t, FileWatch* watch,
                         RenderResult* result) = 0;
  virtual void NoteEnds(PluginHost& host, const std::vector<int>& ids, FileWatch* watch) = 0;
  // Moves on from the file that is over; false when nothing follows.
  virtual bool MoveOn(PluginHost& host, double t, FileWatch* watch, RenderResult* result) = 0;
  virtual const std::wstring& Current(const RenderResult& result) const = 0;
  virtual void Progress(double t, long long blocks, const RenderResult& result) const = 0;
  // What the render reports of the files once it has stopped.
  virtual void Conclude(PluginHost& host, RenderResult* result) { CollectTroubles(host, result); }
};

// The host sequences the files itself, by name.
class ByName : public FileSequence {
 public:
  ByName(PluginHost& host, const RenderConfig& c) : media_(c.media), mainWindow_(nullptr) {
    // The plug-in's own playlist is empty here: its request to move on at
    // the end of a file (MSG_PLAY_NEXT to its main window) would only unload
    // the file the host gave it. The host moves on itself instead.
    mainWindow_ = host.Ops().GetWindow(host.Effect());
  }
  void Give(PluginHost& host, FileWatch* watch) override {
    if (media_.empty()) {
      watch->ended = true;
      return;
    }
    Play(host, 0);
    watch->Begin(0.0);
  }
  // What a file's start and the stop of the one before tell (kValueFinished
  // among them) comes before its end: only a later kValueFinished notice
  // with the flag set is the end of the file, however soon its graph has
  // completed.
  void AfterStart(PluginHost& host) override { host.TakeNotifications(); }
  bool Drops(const MSG& m) const override {
    return mainWindow_ && m.hwnd == mainWindow_ && m.message == sonavire::MSG_PLAY_NEXT;
  }
  bool NoteFiles(const std::vector<std::wstring>&, double, FileWatch*, RenderResult*) override { return true; }
  void NoteEnds(PluginHost& host, const std::vector<int>& ids, FileWatch* watch) override {
    for (int id : ids)
      if (id == sonavire::kValueFinished && watch->sawOpened && host.GetFlag(sonavire::kValueFinished))
        watch->ended = true;
  }
  bool MoveOn(PluginHost& host, double t, FileWatch* watch, RenderResult* result) override {
    if (index_ < media_.size()) ++result->filesPlayed;
    if (++index_ >= media_.size()) return false;
    Play(host, index_);
    AfterStart(host);
    watch->Begin(t);
    return true;
  }
  const std::wstring& Current(const RenderResult&) const override { return media_[index_]; }
  void Progress(double t, long long blocks, const RenderResult&) const override {
    std::fprintf(stderr, "\r  file %u/%u  %8.1f s host time  %lld blocks", unsigned(index_ + 1),
                 unsigned(media_.size()), t, blocks);
  }

 private:
  void Play(PluginHost& host, size_t index) {
    std::wstring path = media_[index].substr(0, sonavire::kPathChars - 1);
    host.SetValue(sonavire::kValueFileName, &path[0]);
  }
  const std::vector<std::wstring>& media_;
  HWND mainWindow_;
  size_t index_ = 0;
};

// The plug-in sequences its playlist itself.
class ByPlaylist : public FileSequence {
 public:
  explicit ByPlaylist(const RenderConfig& c) : config_(c) {}
  void Give(PluginHost& host, FileWatch*) override {
    if (!config_.media.empty()) host.SetStateItems(PlaylistStateRecord(config_.media, config_.playlistOptions));
    host.RestoreState();
    mainWindow_ = host.Ops().GetWindow(host.Effect());
    host.TakeNotifications();
  }
  void AfterStart(PluginHost&) override {}
  // Each file the plug-in moved to, with its path as it was then: a short
  // file can start and end between two looks. The same file told twice in a
  // row within one look is one start: at Start the plug-in opens the
  // current file, and its main window then starts that entry again. An
  // empty path (the plug-in has no file loaded) after a start is the end of
  // the playlist.
  bool NoteFiles(const std::vector<std::wstring>& told, double t, FileWatch* watch,
                 RenderResult* result) override {
    std::vector<std::wstring> files = told;
    files.erase(std::unique(files.begin(), files.end()), files.end());
    bool ranOut = false;
    for (const std::wstring& path : files) {
      if (path.empty()) {
        ranOut = watch->started;
      } else {
        watch->Begin(t);
        result->filesStarted.push_back(path);
        ++result->filesPlayed;
      }
    }
    if (ranOut) return false;
    if (!watch->started && t >= kUnopenedFileSeconds) {
      std::fprintf(stderr, "qhost: the playlist has nothing to play\n");
      return false;
    }
    return true;
  }
  // The plug-in moves on at a file's end by itself.
  void NoteEnds(PluginHost&, const std::vector<int>&, FileWatch*) override {}
  // A file that does not play: the plug-in is asked to move on as at the
  // end of one (MSG_PLAY_NEXT to its main window).
  bool MoveOn(PluginHost&, double t, FileWatch* watch, RenderResult*) override {
    watch->ended = false;
    watch->since = t;
    return mainWindow_ && PostMessageW(mainWindow_, sonavire::MSG_PLAY_NEXT, 0, 0);
  }
  const std::wstring& Current(const RenderResult& result) const override { return result.filesStarted.back(); }
  void Progress(double t, long long blocks, const RenderResult& result) const override {
    std::fprintf(stderr, "\r  entry %u  %8.1f s host time  %lld blocks", unsigned(result.filesStarted.size()), t,
                 blocks);
  }
  void Conclude(PluginHost& host, RenderResult* result) override {
    CollectTroubles(host, result);
    result->messageBoxes = answers_.Seen();
    // The files the plug-in turned away when they were added to its playlist.
    for (const std::string& line : host.LogLines()) {
      for (const char* reason : {"File not supported: ", "File not found: "}) {
        const size_t n = std::strlen(reason);
        if (line.compare(0, n, reason) == 0) result->refused.push_back(FromAnsi(line.substr(n)));
      }
    }
    // Each file once, in the order first met.
    std::vector<std::wstring> once;
    for (const std::wstring& name : result->refused)
      if (std::find(once.begin(), once.end(), name) == once.end()) once.push_back(name);
    result->refused = std::move(once);
  }

 private:
  const RenderConfig& config_;
  HWND mainWindow_ = nullptr;
  // Nobody is at the screen: the plug-in's messages about files it refuses
  // or cannot find are answered here and reported.
  MessageBoxAnswerer answers_;
};

// The render's loop: messages, the host's time, seeks, and each look at what
// the plug-in tells (its notices and its values), until the files are over
// or the time bound is reached.
RenderResult RunFiles(PluginHost& host, const RenderConfig& c, FileSequence& sequence) {
  RenderResult result;
  Collector run(host, c, &result);
  FileWatch watch;
  sequence.Give(host, &watch);
  host.Start();
  sequence.AfterStart(host);
  run.pump.Begin();
  auto drops = [&sequence](const MSG& m) { return sequence.Drops(m); };
  DWORD lastProgress = GetTickCount();
  for (;;) {
    PumpMessages(10, drops);
    const double t = run.pump.HostSeconds();
    if (c.onTick) c.onTick(t);
    run.Seek(host, t, &result);
    if (c.maxSeconds > 0 && t >= c.maxSeconds) break;
    std::vector<std::wstring> files;
    const std::vector<int> ids = host.TakeNotifications(&files);
    const bool opened = host.GetInt(sonavire::kValueOpened) != 0;
    if (!sequence.NoteFiles(files, t, &watch, &result)) break;
    if (watch.started && opened && !watch.sawOpened) ++result.filesOpened;
    watch.sawOpened |= opened;
    sequence.NoteEnds(host, ids, &watch);
    // A file that should have ended long ago (the plug-in's end-of-stream
    // report did not arrive), or one that did not open: move on.
    const double duration = host.GetInt(sonavire::kValueDuration) / 1000.0;
    const bool stuck =
        watch.sawOpened && duration > 0 && t - watch.since > duration * 1.5 + kUnopenedFileSeconds * 4;
    const bool unopened = !watch.sawOpened && t - watch.since >= kUnopenedFileSeconds;
    if (watch.started && !watch.ended && (stuck || unopened)) {
      const std::wstring& name = sequence.Current(result);
      std::fprintf(stderr, stuck ? "qhost: %ls did not report its end; moving on\n" : "qhost: %ls did not open\n",
                   name.c_str());
      if (!stuck) result.refused.push_back(name);
      watch.ended = true;
    }
    if (watch.ended && !sequence.MoveOn(host, run.pump.HostSeconds(), &watch, &result)) break;
    if (c.progress && GetTickCount() - lastProgress >= 500) {
      lastProgress = GetTickCount();
      sequence.Progress(t, run.pump.Blocks(), result);
    }
  }
  run.Finish(host, c, &result);
  sequence.Conclude(host, &result);
  return result;
}

}  // namespace

RenderResult Render(PluginHost& host, const RenderConfig& c) {
  if (c.followPlaylist) {
    ByPlaylist sequence(c);
    return RunFiles(host, c, sequence);
  }
  ByName sequence(host, c);
  return RunFiles(host, c, sequence);
}

}  // namespace qhost
