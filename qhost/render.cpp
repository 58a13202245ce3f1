// qhost render: plays media through the plug-in as the host does, and writes
// the host's two channels to a WAV file.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "host/host_interface.h"
#include "qhost/verb_host.h"
#include "qhost/frame_code.h"
#include "qhost/render_session.h"
#include "qhost/options.h"
#include "qhost/plugin_host.h"
#include "qhost/snapshot.h"
#include "qhost/wav_file.h"

namespace qhost {

std::wstring DefaultPluginPath() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, std::size(path));
  std::wstring dir(path, n);
  const size_t slash = dir.find_last_of(L"\\/");
  dir = slash == std::wstring::npos ? L"" : dir.substr(0, slash + 1);
  return dir + L"sonavire.dll";
}

namespace {

bool IsConsole(FILE* f) { return GetFileType(GetStdHandle(f == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR; }

// The sound figures: underruns, the first block with sound, the silence
// between files and within them, and each seek's wait for sound.
void PrintSound(const RenderResult& r, int rate, int block) {
  const double blockSeconds = static_cast<double>(block) / rate;
  if (r.firstSoundBlock >= 0)
    std::printf(
        "qhost: underrun blocks %lld; first sound at block %lld (%.3f s host time), last at block %lld (%.3f s)\n",
        r.underrunBlocks, r.firstSoundBlock, r.firstSoundBlock * blockSeconds, r.lastSoundBlock,
        r.lastSoundBlock * blockSeconds);
  else
    std::printf("qhost: underrun blocks %lld; no block had sound\n", r.underrunBlocks);
  std::printf("qhost: between files %lld silent blocks (%.3f s) in %d gaps; the files' own silence %lld blocks\n",
              r.gapBlocks, r.gapBlocks * blockSeconds, r.gaps, r.fileSilenceBlocks);
  for (const SeekOutcome& s : r.seeks) {
    if (s.block < 0) {
      std::printf("qhost: seek at %.3f s to %d ms: not reached\n", s.request.hostSeconds, s.request.ms);
    } else if (s.blocksToSound < 0) {
      std::printf("qhost: seek at block %lld (%.3f s) to %d ms: no sound after it\n", s.block, s.block * blockSeconds,
                  s.request.ms);
    } else {
      std::printf("qhost: seek at block %lld (%.3f s) to %d ms: sound after %lld blocks (%.3f s host time)\n", s.block,
                  s.block * blockSeconds, s.request.ms, s.blocksToSound, s.blocksToSound * blockSeconds);
    }
  }
}

// render's exit code when no file of the playlist opened.
constexpr int kExitNothingPlayed = 3;

double WallSeconds() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// How fast the render ran, and how long the as-delivered pace waited for
// decoding.
void PrintPace(const RenderResult& r, const Options& o, double wall) {
  const double hostSeconds = static_cast<double>(r.blocks) * o.block / o.rate;
  std::printf("qhost: %.3f s of host time in %.3f s of wall time (%.1fx real time)", hostSeconds, wall,
              wall > 0 ? hostSeconds / wall : 0.0);
  if (o.speed == BlockPump::kAsDelivered)
    std::printf(", as fast as the plug-in delivered; %.3f s waiting for decoding", r.waitedSeconds);
  std::printf("\n");
}

// Process's cost per block: median, 99th percentile and maximum, also as a
// share of one block's duration.
void PrintTimings(std::vector<float> t, int rate, int block) {
  if (t.empty()) {
    std::printf("qhost: Process per block: no blocks\n");
    return;
  }
  std::sort(t.begin(), t.end());
  const size_t n = t.size();
  const double median = n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2.0;
  const size_t p99Index = std::min(n - 1, static_cast<size_t>(std::ceil(0.99 * static_cast<double>(n))) - 1);
  const double p99 = t[p99Index];
  const double period = 1e6 * block / rate;
  std::printf(
      "qhost: Process per block: median %.1f us, p99 %.1f us, max %.1f us over %zu blocks; "
      "block period %.1f us (median %.2f %%, p99 %.2f %%)\n",
      median, p99, static_cast<double>(t.back()), n, period, 100.0 * median / period, 100.0 * p99 / period);
}

// The longest wait of the processing thread, from asking for the host lock
// to Process returning, and what the user-interface thread was doing then.
void PrintHoldUp(const HoldUp& h) {
  std::printf("qhost: longest hold-up %.3f ms at block %lld (during %s); blocks over 1 ms: %lld, over 20 ms: %lld; "
              "the host's own value reads: longest %.3f ms\n",
              h.ms, h.block, h.during ? h.during : "playback", h.over1ms, h.over20ms, h.valueReadsMs);
}

// The plug-in's record of its last playback (kValuePerformance); on entry the
// first word is the buffer's size.
sonavire::PerformanceRecord ReadPerformance(PluginHost& host) {
  sonavire::PerformanceRecord record;
  record.size = sizeof record;
  host.GetValue(sonavire::kValuePerformance, &record);
  return record;
}

// The audio queue's levels over the playback.
void PrintLevels(const sonavire::PerformanceRecord& record, int rate) {
  std::printf("qhost: audio queue level: max %.3f s (%.0f bytes), min %.3f s, smoothed %.3f s\n",
              record.audioLevelMax, record.audioLevelMax * rate * 4.0, record.audioLevelMin,
              record.audioLevelSmoothed);
}

// The rate the presentation ticks at for a clip of `fps` frames per second:
// streams of 46 or more are halved at capture, and no more than 25 are shown.
double PresentationRate(double fps) {
  if (fps >= 46) fps /= 2;
  return std::min(25.0, fps);
}

// The picture's side of the record: the frame queue's levels (seconds of
// decoded frames) and the presentation's render steps and blits, in total
// and, when the clip's frame rate is known, per presentation tick.
void PrintVideoTimings(const sonavire::PerformanceRecord& record, double codeFps) {
  std::printf("qhost: video queue level: max %.3f s, min %.3f s, smoothed %.3f s\n", record.videoLevelMax,
              record.videoLevelMin, record.videoLevelSmoothed);
  const double span = (record.stopTime - record.firstBlockTime) / 1e6;
  std::printf("qhost: video render steps %.0f us, blits %.0f us in all; %.3f s from the first block to stop",
              record.videoRenderTotal, record.blitTotal, span);
  if (codeFps > 0 && span > 0) {
    const double rate = PresentationRate(codeFps), ticks = span * rate;
    std::printf(" (%.2f ticks/s, about %.0f ticks: render step %.1f us, blit %.1f us per tick)", rate, ticks,
                record.videoRenderTotal / ticks, record.blitTotal / ticks);
  }
  std::printf("\n");
}

// --video and --snap: the render window shown on top while playing, and its
// picture taken when the plug-in's audio position first reaches each
// snapshot's time. The audio position is kValuePosition: the media time, in
// milliseconds, of the block the host is being given, which is what the
// picture follows. (Value -1024 is the sound graph's own position, which runs
// the decoding lead, about 0.75 s, ahead of it.) The pictures are kept
// in memory and written after the render, so that encoding them does not
// hold up the user-interface thread while the plug-in plays.
class VideoWatch {
 public:
  struct Taken {
    Snapshot request;
    int positionBefore = -1, positionAfter = -1;  // audio position around the capture, ms
    bool captured = false;
    std::string error;
    Image image;
  };

  // One picture read for its frame code (--snap-every).
  struct Sample {
    double hostSeconds = 0;
    int positionBefore = -1, positionAfter = -1;  // audio position around the capture, ms
    int code = -1;                                // -1: none readable
    std::string why;
  };

  VideoWatch(PluginHost& host, const std::vector<Snapshot>& snaps, double every, double codeFps)
      : host_(host), every_(every), codeFps_(codeFps) {
    for (const Snapshot& s : snaps) {
      Taken t;
      t.request = s;
      taken_.push_back(std::move(t));
    }
    std::stable_sort(taken_.begin(), taken_.end(),
                     [](const Taken& a, const Taken& b) { return a.request.seconds < b.request.seconds; });
  }

  // Before Start: the presentation binds its drawing to the window then.
  bool Show() {
    window_ = FindRenderWindow();
    if (!window_) return false;
    ShowOnTop(window_);
    PumpMessages(0);
    return true;
  }

  // On the user-interface thread, about every 10 ms.
  void Tick(double hostSeconds) {
    if (every_ > 0 && hostSeconds >= nextSample_) {
      TakeSample(hostSeconds);
      // A late tick moves the schedule on rather than sampling in a burst.
      nextSample_ = std::max(nextSample_ + every_, hostSeconds + every_ / 2);
    }
    if (next_ >= taken_.size()) return;
    const int position = AudioPositionMs();
    for (; next_ < taken_.size() && position >= 0 && position >= taken_[next_].request.seconds * 1000.0; ++next_) {
      Taken& t = taken_[next_];
      t.positionBefore = position;
      t.captured = CaptureClient(window_, &t.image, &t.error);
      t.positionAfter = AudioPositionMs();
    }
  }

  // Writes the pictures and says what became of each; false when any is missing.
  bool Finish() {
    bool all = true;
    for (Taken& t : taken_) {
      const double at = t.request.seconds;
      if (t.positionBefore < 0) {
        std::printf("qhost: snapshot at %.3f s: the audio position never reached it\n", at);
        all = false;
        continue;
      }
      if (t.captured && !SavePng(t.image, t.request.path, &t.error)) t.captured = false;
      if (!t.captured) {
        std::printf("qhost: snapshot at %.3f s: %s\n", at, t.error.c_str());
        all = false;
        continue;
      }
      std::printf("qhost: snapshot at %.3f s: audio position %d-%d ms, %dx%d -> %ls\n", at, t.positionBefore,
                  t.positionAfter, t.image.width, t.image.height, t.request.path.c_str());
    }
    PrintSamples();
    return all;
  }

 private:
  // Any value but -999 on entry asks for the position itself rather than
  // the one shown to the user.
  int AudioPositionMs() { return host_.GetInt(sonavire::kValuePosition, 0); }

  static double MicrosecondsNow() {
    static LARGE_INTEGER frequency = [] {
      LARGE_INTEGER f;
      QueryPerformanceFrequency(&f);
      return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1e6 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
  }

  // Reads the code at once: only the number is kept, not the picture.
  void TakeSample(double hostSeconds) {
    const double start = MicrosecondsNow();
    Sample s;
    s.hostSeconds = hostSeconds;
    s.positionBefore = AudioPositionMs();
    const bool captured = frame_code::CaptureCodeRows(window_, &sampleRows_, &s.why);
    s.positionAfter = AudioPositionMs();
    if (captured) s.code = frame_code::ReadFrameCode(sampleRows_, &s.why);
    samples_.push_back(std::move(s));
    const double took = MicrosecondsNow() - start;
    sampleMicros_ += took;
    sampleMicrosMax_ = std::max(sampleMicrosMax_, took);
  }

  // One line per sample; with the clip's frame rate, the whole frame number
  // (the code wraps every 256 frames: taken nearest the audio position), its
  // start time and how far that is from the audio position (the mean of
  // the readings before and after the capture).
  void PrintSamples() const {
    if (every_ <= 0) return;
    int readable = 0;
    for (const Sample& s : samples_) {
      std::printf("qhost: sample at host %.3f s: audio position %d-%d ms, ", s.hostSeconds, s.positionBefore,
                  s.positionAfter);
      if (s.code < 0) {
        std::printf("no code (%s)\n", s.why.c_str());
        continue;
      }
      ++readable;
      if (codeFps_ <= 0 || s.positionBefore < 0) {
        std::printf("code %d\n", s.code);
        continue;
      }
      const double audio = (s.positionBefore + s.positionAfter) / 2000.0;
      const long long frame = frame_code::UnwrapFrameCode(s.code, audio * codeFps_);
      const double frameTime = static_cast<double>(frame) / codeFps_;
      std::printf("code %d, frame %lld (%.3f s), error %+.3f s\n", s.code, frame, frameTime, frameTime - audio);
    }
    std::printf("qhost: %zu samples every %.3f s, %d with a readable code; capture and read %.2f ms mean, %.2f ms max\n",
                samples_.size(), every_, readable, samples_.empty() ? 0.0 : sampleMicros_ / 1000.0 / samples_.size(),
                sampleMicrosMax_ / 1000.0);
  }

  PluginHost& host_;
  HWND window_ = nullptr;
  std::vector<Taken> taken_;
  size_t next_ = 0;
  double every_ = 0, codeFps_ = 0;
  double nextSample_ = 0;
  std::vector<Sample> samples_;
  frame_code::CodeRows sampleRows_;  // reused between samples
  double sampleMicros_ = 0, sampleMicrosMax_ = 0;
};

}  // namespace

int RunRender(const Options& o) {
  PluginHost host(SettingsFrom(o));
  if (!LoadAndCreateEffect(host, o)) return 1;
  // Without MEDIA the saved playlist plays; the render restores it.
  if (o.media.empty() && !o.state.empty() && GetFileAttributesW(o.state.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (!host.ReadStateFile(o.state))
      std::fprintf(stderr, "qhost: %ls is not a saved state; ignored\n", o.state.c_str());
  }

  WavWriter wav;
  if (!o.out.empty() && !wav.Open(o.out, o.rate)) {
    std::fprintf(stderr, "qhost: cannot write %ls\n", o.out.c_str());
    host.DestroyEffect();
    return 1;
  }
  RenderConfig config;
  config.media = o.media;
  config.followPlaylist = true;
  config.playlistOptions.loop = o.loop;
  config.playlistOptions.singlePlay = o.singlePlay;
  config.speed = o.speed;
  config.maxSeconds = o.maxSeconds;
  config.progress = IsConsole(stderr);
  config.keepTimings = o.timings;
  config.seeks = o.seeks;
  config.sink = [&wav](const double* l, const double* r, int n) { wav.Write(l, r, n); };
  VideoWatch watch(host, o.snaps, o.snapEvery, o.codeFps);
  if (o.video) {
    if (!watch.Show()) {
      std::fprintf(stderr, "qhost: the plug-in has no render window (class %ls)\n", kRenderWindowClass);
      host.DestroyEffect();
      return 1;
    }
    config.onTick = [&watch](double t) { watch.Tick(t); };
  }
  const double wallStart = WallSeconds();
  const RenderResult r = Render(host, config);
  const double wall = WallSeconds() - wallStart;
  for (const MessageBoxSeen& box : r.messageBoxes)
    std::printf("qhost: message box \"%ls\": %ls\n", box.caption.c_str(), box.text.c_str());
  // Render ends with Stop: the record is that of the playback just ended.
  const sonavire::PerformanceRecord performance = ReadPerformance(host);
  if (!o.state.empty()) {
    host.SaveState();
    if (!host.WriteStateFile(o.state)) std::fprintf(stderr, "qhost: cannot write %ls\n", o.state.c_str());
  }
  host.DestroyEffect();
  const bool wrote = wav.Close();
  std::printf("qhost: %lld blocks (%lld of silence), %d files, %d notifications%s%ls\n", r.blocks, r.silentBlocks,
              r.filesPlayed, r.notifications, o.out.empty() ? "" : " -> ", o.out.c_str());
  PrintSound(r, o.rate, o.block);
  PrintPace(r, o, wall);
  for (const std::wstring& name : r.refused) std::printf("qhost: refused: %ls\n", name.c_str());
  for (const RenderResult::Trouble& t : r.troubles) std::printf("qhost: %ls: %s\n", t.name.c_str(), t.what.c_str());
  if (o.timings) {
    PrintTimings(r.timings, o.rate, o.block);
    PrintHoldUp(r.holdUp);
    PrintLevels(performance, o.rate);
    if (o.video || performance.videoRenderTotal > 0) PrintVideoTimings(performance, o.codeFps);
  }
  const bool snapped = watch.Finish();
  if (!snapped) {
    std::fprintf(stderr, "qhost: not every snapshot was saved\n");
    return 1;
  }
  if (!wrote) {
    std::fprintf(stderr, "qhost: writing %ls failed\n", o.out.c_str());
    return 1;
  }
  // A script must be able to tell a render in which no file played.
  if (r.filesOpened == 0) {
    std::printf("qhost: nothing played\n");
    return kExitNothingPlayed;
  }
  return 0;
}

}  // namespace qhost
