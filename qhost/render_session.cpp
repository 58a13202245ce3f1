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

void CollectTroubles(PluginHost& host, RenderResult* result);

// The host sequences the files itself, by name.
RenderResult RenderByName(PluginHost& host, const RenderConfig& c) {
  RenderResult result;
  Collector run(host, c, &result);
  size_t fileIndex = 0;
  auto playFile = [&](size_t index) {
    std::wstring path = c.media[index].substr(0, sonavire::kPathChars - 1);
    host.SetValue(sonavire::kValueFileName, &path[0]);
  };
  if (!c.media.empty()) playFile(0);
  // The plug-in's own playlist is empty here: its request to move on at the
  // end of a file (MSG_PLAY_NEXT to its main window) would only unload the
  // file the host gave it. The host moves on itself instead.
  HWND mainWindow = host.Ops().GetWindow(host.Effect());
  auto skip = [mainWindow](const MSG& m) { return mainWindow && m.hwnd == mainWindow && m.message == sonavire::MSG_PLAY_NEXT; };
  // What a file's start and the stop of the one before tell (value 25
  // among them) comes before its end: only a later value-25 notice with the
  // flag set is the end of the file, however soon its graph has completed.
  auto dropStartNotices = [&] { host.TakeNotifications(); };
  host.Start();
  dropStartNotices();
  run.pump.Begin();

  double fileStart = 0.0;
  bool fileEnded = c.media.empty();
  bool sawOpened = false;
  DWORD lastProgress = GetTickCount();
  for (;;) {
    PumpMessages(10, skip);
    const double t = run.pump.HostSeconds();
    if (c.onTick) c.onTick(t);
    run.Seek(host, t, &result);
    if (c.maxSeconds > 0 && t >= c.maxSeconds) break;
    const bool opened = host.GetInt(sonavire::kValueOpened) != 0;
    if (opened && !sawOpened) ++result.filesOpened;
    sawOpened |= opened;
    for (int id : host.TakeNotifications()) {
      if (id == sonavire::kValueFinished && sawOpened && host.GetFlag(sonavire::kValueFinished)) fileEnded = true;
    }
    // A file that should have ended long ago: the plug-in's end-of-stream
    // report did not arrive. Move on.
    const double duration = host.GetInt(sonavire::kValueDuration) / 1000.0;
    if (opened && !fileEnded && duration > 0 && t - fileStart > duration * 1.5 + kUnopenedFileSeconds * 4) {
      std::fprintf(stderr, "qhost: %ls did not report its end; moving on\n", c.media[fileIndex].c_str());
      fileEnded = true;
    }
    if (!sawOpened && t - fileStart >= kUnopenedFileSeconds) {
      if (!fileEnded && fileIndex < c.media.size()) {
        std::fprintf(stderr, "qhost: %ls did not open\n", c.media[fileIndex].c_str());
        result.refused.push_back(c.media[fileIndex]);
      }
      fileEnded = true;
    }
    if (fileEnded) {
      if (fileIndex < c.media.size()) ++result.filesPlayed;
      if (++fileIndex >= c.media.size()) break;
      playFile(fileIndex);
      dropStartNotices();
      fileStart = run.pump.HostSeconds();
      fileEnded = false;
      sawOpened = false;
    }
    if (c.progress && GetTickCount() - lastProgress >= 500) {
      lastProgress = GetTickCount();
      std::fprintf(stderr, "\r  file %u/%u  %8.1f s host time  %lld blocks", unsigned(fileIndex + 1),
                   unsigned(c.media.size()), t, run.pump.Blocks());
    }
  }
  run.Finish(host, c, &result);
  CollectTroubles(host, &result);
  return result;
}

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

// The main window's child button with this text, or null.
HWND FindButton(HWND mainWindow, const wchar_t* text) {
  if (!mainWindow) return nullptr;
  return FindWindowExW(mainWindow, nullptr, L"Button", text);
}

// The plug-in sequences its playlist itself.
RenderResult RenderPlaylist(PluginHost& host, const RenderConfig& c) {
  RenderResult result;
  Collector run(host, c, &result);
  // Nobody is at the screen: the plug-in's messages about files it refuses
  // or cannot find are answered here and reported.
  MessageBoxAnswerer answers;
  if (!c.media.empty()) host.SetStateItems(PlaylistStateRecord(c.media, c.playlistOptions));
  host.RestoreState();
  HWND mainWindow = host.Ops().GetWindow(host.Effect());
  // Moving on from a file that does not play, as the user would: the next button.
  auto pressNext = [&] {
    HWND next = FindButton(mainWindow, L">>|");
    if (next) SendMessageW(mainWindow, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(next));
    return next != nullptr;
  };
  host.TakeNotifications();
  host.Start();
  run.pump.Begin();

  double fileStart = 0.0;
  bool started = false, sawOpened = false, ranOut = false;
  DWORD lastProgress = GetTickCount();
  for (;;) {
    PumpMessages(10);
    const double t = run.pump.HostSeconds();
    if (c.onTick) c.onTick(t);
    run.Seek(host, t, &result);
    if (c.maxSeconds > 0 && t >= c.maxSeconds) break;
    // Each file the plug-in moved to, with its path as it was then: a short
    // file can start and end between two looks. The same file told twice in
    // a row within one look is one start: at Start the plug-in opens the
    // current file, and its main window then starts that entry again.
    std::vector<std::wstring> fileNames;
    host.TakeNotifications(&fileNames);
    fileNames.erase(std::unique(fileNames.begin(), fileNames.end()), fileNames.end());
    const bool opened = host.GetInt(sonavire::kValueOpened) != 0;
    for (const std::wstring& path : fileNames) {
      // The path stays untouched while the plug-in has no file loaded.
      if (path.empty()) {
        ranOut = started;
      } else {
        started = true;
        result.filesStarted.push_back(path);
        ++result.filesPlayed;
        fileStart = t;
        sawOpened = false;
      }
    }
    if (ranOut) break;
    if (started && opened && !sawOpened) ++result.filesOpened;
    sawOpened |= opened;
    if (!started && t >= kUnopenedFileSeconds) {
      std::fprintf(stderr, "qhost: the playlist has nothing to play\n");
      break;
    }
    const double duration = host.GetInt(sonavire::kValueDuration) / 1000.0;
    const bool stuck = sawOpened && duration > 0 && t - fileStart > duration * 1.5 + kUnopenedFileSeconds * 4;
    if (started && ((!sawOpened && t - fileStart >= kUnopenedFileSeconds) || stuck)) {
      const std::wstring& name = result.filesStarted.back();
      std::fprintf(stderr, stuck ? "qhost: %ls did not report its end; moving on\n" : "qhost: %ls did not open\n",
                   name.c_str());
      if (!stuck) result.refused.push_back(name);
      fileStart = t;
      if (!pressNext()) break;
    }
    if (c.progress && GetTickCount() - lastProgress >= 500) {
      lastProgress = GetTickCount();
      std::fprintf(stderr, "\r  entry %u  %8.1f s host time  %lld blocks", unsigned(result.filesStarted.size()), t,
                   run.pump.Blocks());
    }
  }
  run.Finish(host, c, &result);
  CollectTroubles(host, &result);
  result.messageBoxes = answers.Seen();
  // The files the plug-in turned away when they were added to its playlist.
  for (const std::string& line : host.LogLines()) {
    for (const char* reason : {"File not supported: ", "File not found: "}) {
      const size_t n = std::strlen(reason);
      if (line.compare(0, n, reason) == 0) result.refused.push_back(FromAnsi(line.substr(n)));
    }
  }
  // Each file once, in the order first met.
  std::vector<std::wstring> once;
  for (const std::wstring& name : result.refused)
    if (std::find(once.begin(), once.end(), name) == once.end()) once.push_back(name);
  result.refused = std::move(once);
  return result;
}

}  // namespace

RenderResult Render(PluginHost& host, const RenderConfig& c) {
  return c.followPlaylist ? RenderPlaylist(host, c) : RenderByName(host, c);
}

}  // namespace qhost
