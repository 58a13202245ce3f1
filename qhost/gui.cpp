// qhost gui: shows the plug-in's main window as a host does and runs the host
// in real time, the sound going to the default wave output when the machine
// has one (otherwise it is processed and dropped), until the window is
// closed, Ctrl+C (or Ctrl+Break, or closing the console) arrives, or
// --max-seconds of host time have passed. Each of these ends the same way:
// the host stops and --state gets the plug-in's saved state (its playlist
// and options). MEDIA are dropped onto the playlist.
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/unique_handle.h"
#include "qhost/verb_host.h"
#include "qhost/block_pump.h"
#include "qhost/options.h"
#include "qhost/playlist_state.h"
#include "qhost/plugin_host.h"
#include "qhost/render_session.h"
#include "qhost/snapshot.h"

namespace qhost {

namespace {

std::int16_t Clamp16(double v) {
  if (v > 32767.0) return 32767;
  if (v < -32768.0) return -32768;
  return static_cast<std::int16_t>(v);
}

// The default wave output, fed from the processing thread. Blocks are
// gathered into chunks of about 50 ms; output begins once a few chunks are
// queued, and a block that finds every chunk still queued is dropped.
class WaveOutput {
 public:
  bool Open(int rate) {
    if (waveOutGetNumDevs() == 0) return false;
    WAVEFORMATEX f = {};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = f.nSamplesPerSec * 4;
    if (waveOutOpen(&device_, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
      device_ = nullptr;
      return false;
    }
    chunkFrames_ = rate / 20;
    for (Chunk& c : chunks_) {
      c.samples.assign(static_cast<size_t>(chunkFrames_) * 2, 0);
      c.header = {};
      c.header.lpData = reinterpret_cast<LPSTR>(c.samples.data());
      c.header.dwBufferLength = static_cast<DWORD>(chunkFrames_ * 4);
      waveOutPrepareHeader(device_, &c.header, sizeof c.header);
      c.header.dwFlags |= WHDR_DONE;  // free to fill
    }
    waveOutPause(device_);
    return true;
  }

  void Close() {
    if (!device_) return;
    waveOutReset(device_);
    for (Chunk& c : chunks_) waveOutUnprepareHeader(device_, &c.header, sizeof c.header);
    waveOutClose(device_);
    device_ = nullptr;
  }

  // On the processing thread.
  void Write(const double* left, const double* right, int frames) {
    if (!device_) return;
    for (int i = 0; i < frames; ++i) {
      Chunk& c = chunks_[next_];
      if (filled_ == 0 && !(static_cast<volatile DWORD&>(c.header.dwFlags) & WHDR_DONE)) {
        ++dropped_;
        return;
      }
      c.samples[2 * filled_] = Clamp16(left[i]);
      c.samples[2 * filled_ + 1] = Clamp16(right[i]);
      if (++filled_ == chunkFrames_) {
        c.header.dwFlags &= ~WHDR_DONE;
        waveOutWrite(device_, &c.header, sizeof c.header);
        filled_ = 0;
        next_ = (next_ + 1) % kChunks;
        if (++written_ == kPrime) waveOutRestart(device_);
      }
    }
  }

  long long Dropped() const { return dropped_; }

 private:
  static constexpr int kChunks = 16;
  static constexpr int kPrime = 4;
  struct Chunk {
    std::vector<std::int16_t> samples;
    WAVEHDR header;
  };
  HWAVEOUT device_ = nullptr;
  Chunk chunks_[kChunks];
  int chunkFrames_ = 0;
  int filled_ = 0;
  int next_ = 0;
  long long written_ = 0;
  long long dropped_ = 0;
};

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH * 2];
  const DWORD n = GetFullPathNameW(path.c_str(), std::size(full), full, nullptr);
  return n > 0 && n < std::size(full) ? std::wstring(full, n) : path;
}

// The console's requests to end (Ctrl+C, Ctrl+Break, the console closing).
// The handler runs on a thread of its own: it only asks the host's loop to
// end, and for a closing console (after which the system ends the process
// once the handler returns) it waits until the loop has saved the state.
class ConsoleStop {
 public:
  ConsoleStop() {
    instance_ = this;
    SetConsoleCtrlHandler(&ConsoleStop::Handler, TRUE);
  }
  ~ConsoleStop() {
    SetConsoleCtrlHandler(&ConsoleStop::Handler, FALSE);
    instance_ = nullptr;
  }
  ConsoleStop(const ConsoleStop&) = delete;
  ConsoleStop& operator=(const ConsoleStop&) = delete;

  // The request that arrived, or null.
  const char* Requested() const { return requested_.load(); }
  // The state is saved: a closing console may take the process now.
  void Finished() { SetEvent(finished_.get()); }

 private:
  static BOOL WINAPI Handler(DWORD event) {
    ConsoleStop* self = instance_;
    if (!self) return FALSE;
    const char* what = event == CTRL_C_EVENT ? "Ctrl+C" : event == CTRL_BREAK_EVENT ? "Ctrl+Break" : "the console closing";
    const char* none = nullptr;
    self->requested_.compare_exchange_strong(none, what);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
      WaitForSingleObject(self->finished_.get(), 4500);
    return TRUE;
  }

  static ConsoleStop* instance_;
  std::atomic<const char*> requested_{nullptr};
  sonavire::UniqueHandle finished_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};
ConsoleStop* ConsoleStop::instance_ = nullptr;

// --snap: pictures of the main window as it shows once the host time has
// reached each one's seconds.
class WindowSnaps {
 public:
  explicit WindowSnaps(std::vector<Snapshot> snaps) : due_(std::move(snaps)) {}

  void Take(HWND window, double hostSeconds) {
    for (auto s = due_.begin(); s != due_.end();) {
      if (hostSeconds < s->seconds) {
        ++s;
        continue;
      }
      Image image;
      std::string error;
      if (CaptureClient(window, &image, &error) && SavePng(image, s->path, &error)) {
        std::printf("qhost: snapshot at %.3f s: %dx%d -> %ls\n", s->seconds, image.width, image.height,
                    s->path.c_str());
      } else {
        std::printf("qhost: snapshot at %.3f s: %s\n", s->seconds, error.c_str());
        failed_ = true;
      }
      s = due_.erase(s);
    }
  }

  // Says which were never taken; false when any is missing.
  bool Finish() const {
    for (const Snapshot& s : due_)
      std::printf("qhost: snapshot at %.3f s: the host time never reached it\n", s.seconds);
    return !failed_ && due_.empty();
  }

 private:
  std::vector<Snapshot> due_;
  bool failed_ = false;
};

}  // namespace

int RunGui(const Options& o) {
  PluginHost host(SettingsFrom(o));
  if (!LoadAndCreateEffect(host, o)) return 1;
  HWND window = host.Ops().GetWindow(host.Effect());
  if (!window) {
    std::fprintf(stderr, "qhost: the plug-in has no window\n");
    host.DestroyEffect();
    return 1;
  }
  ConsoleStop console;
  // The title a window manager shows in the frame it draws (without one the
  // window shows without a frame): the plug-in's name.
  const std::wstring title = Widen(host.PluginName()) + L" - qhost";
  SetWindowTextW(window, title.c_str());
  // The plug-in's window first, so that the restore's messages have it to sit on.
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  SetForegroundWindow(window);
  if (!o.state.empty() && GetFileAttributesW(o.state.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (host.ReadStateFile(o.state)) host.RestoreState();
    else std::fprintf(stderr, "qhost: %ls is not a saved state; ignored\n", o.state.c_str());
  }

  WaveOutput out;
  const bool sound = out.Open(o.rate);
  if (!sound) std::fprintf(stderr, "qhost: no wave output; the sound is processed and dropped\n");
  BlockPump pump(host, 1.0, [&out](const double* l, const double* r, int n) { out.Write(l, r, n); });
  host.Start();
  pump.Begin();

  if (!o.media.empty()) {
    // As the shell drops files: below the rows, so that they are appended.
    HWND list = FindPlaylistWindow(window);
    std::vector<std::wstring> paths;
    for (const std::wstring& m : o.media) paths.push_back(FullPath(m));
    RECT client = {};
    if (list) GetClientRect(list, &client);
    if (!list || !PostDroppedFiles(list, paths, POINT{client.right / 2, client.bottom - 1}))
      std::fprintf(stderr, "qhost: the plug-in's playlist took no files\n");
  }
  // Until the window is closed (its default processing destroys it), the
  // console asks to end, or the host time is up.
  const char* why = "the window was closed";
  WindowSnaps snaps(o.snaps);
  while (IsWindow(window)) {
    PumpMessages(50);
    snaps.Take(window, pump.HostSeconds());
    if (const char* requested = console.Requested()) {
      why = requested;
      break;
    }
    if (o.maxSeconds > 0 && pump.HostSeconds() >= o.maxSeconds) {
      why = "--max-seconds";
      break;
    }
  }
  std::fprintf(stderr, "qhost: stopping (%s)\n", why);

  pump.End();
  host.Stop();
  PumpMessages(0);
  out.Close();
  bool saved = false;
  if (!o.state.empty()) {
    host.SaveState();
    saved = host.WriteStateFile(o.state);
    if (!saved) std::fprintf(stderr, "qhost: cannot write %ls\n", o.state.c_str());
  }
  host.DestroyEffect();
  std::printf("qhost: %lld blocks (%lld of silence)%s%s%ls\n", pump.Blocks(), pump.SilentBlocks(),
              sound ? "" : ", not played: no wave output", saved ? "; state saved to " : "",
              saved ? o.state.c_str() : L"");
  std::fflush(stdout);
  console.Finished();
  const bool snapped = snaps.Finish();
  return (o.state.empty() || saved) && snapped ? 0 : 1;
}

}  // namespace qhost
