// qhost soak: many load/start/stop/destroy cycles in one process, with the
// process's handle count and private bytes printed along the way, so that a
// leak shows as a rising figure.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "host/host_interface.h"
#include "qhost/verb_host.h"
#include "qhost/block_pump.h"
#include "qhost/options.h"
#include "qhost/plugin_host.h"

namespace qhost {

namespace {

struct Footprint {
  DWORD handles = 0;
  SIZE_T privateBytes = 0;
  SIZE_T addressSpace = 0;  // every region not free, reserved or committed
};

// Counted directly rather than through the process-information calls, which
// Wine answers with zeros: every handle value that names an open handle, and
// every committed private page of the address space.
DWORD CountHandles() {
  DWORD count = 0, flags;
  for (UINT_PTR h = 4; h < 0x8000; h += 4)
    if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) ++count;
  return count;
}

// Committed private pages, and all address space in use: a 32-bit process
// runs out of the latter (thread stacks fail first) long before memory.
void CountPages(SIZE_T* committedPrivate, SIZE_T* inUse) {
  *committedPrivate = *inUse = 0;
  MEMORY_BASIC_INFORMATION mbi;
  for (BYTE* p = nullptr; VirtualQuery(p, &mbi, sizeof mbi) == sizeof mbi; p = static_cast<BYTE*>(mbi.BaseAddress) + mbi.RegionSize) {
    if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) *committedPrivate += mbi.RegionSize;
    if (mbi.State != MEM_FREE) *inUse += mbi.RegionSize;
    if (static_cast<BYTE*>(mbi.BaseAddress) + mbi.RegionSize < p) break;
  }
}

Footprint Measure() {
  Footprint f;
  f.handles = CountHandles();
  CountPages(&f.privateBytes, &f.addressSpace);
  return f;
}

void Drain() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Ends the process when the soak stops making progress: a deadlock must not
// hang the caller. The step that was running is printed.
class Watchdog {
 public:
  explicit Watchdog(DWORD limitMs) : limitMs_(limitMs), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }
  void Step(const char* name) {
    step_ = name;
    last_ = GetTickCount();
  }

 private:
  void Watch() {
    while (!done_) {
      Sleep(200);
      if (GetTickCount() - last_.load() > limitMs_) {
        std::fprintf(stderr, "soak: no progress for %lu ms during \"%s\": stuck\n", limitMs_, step_.load());
        std::fflush(stderr);
        ExitProcess(3);
      }
    }
  }
  const DWORD limitMs_;
  std::atomic<const char*> step_{"start"};
  std::atomic<DWORD> last_{GetTickCount()};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Runs blocks as fast as the plug-in takes them while the user-interface
// thread keeps handling messages (timers, graph events).
void PumpBlocks(PluginHost& host, long long blocks) {
  BlockPump pump(host, 0.0, nullptr);
  pump.Begin();
  while (pump.Blocks() < blocks) {
    Drain();
    Sleep(1);
  }
  pump.End();
  Drain();
}

void PrintFootprint(int cycle, const Footprint& now) {
  std::printf("cycle %4d: handles %lu, private bytes %lu, address space %lu\n", cycle, now.handles,
              static_cast<unsigned long>(now.privateBytes), static_cast<unsigned long>(now.addressSpace));
}

void PrintGrowth(int cycles, const Footprint& now, const Footprint& base, int baseCycle) {
  std::printf("soak: %d cycles, handles %+ld, private bytes %+ld, address space %+ld since cycle %d\n", cycles,
              static_cast<long>(now.handles) - static_cast<long>(base.handles),
              static_cast<long>(now.privateBytes) - static_cast<long>(base.privateBytes),
              static_cast<long>(now.addressSpace) - static_cast<long>(base.addressSpace), baseCycle);
}

// The footprint after the first cycle and after the tenth (once the
// platform's caches are warm); growth is reported against the latter when
// the run reaches it, at the last cycle.
struct Baseline {
  Footprint first, warm;
  void Note(int cycle, int cycles, const Footprint& now) {
    if (cycle == 1) first = now;
    if (cycle == 10) warm = now;
    if (cycle == cycles) PrintGrowth(cycles, now, Of(cycles), cycles >= 10 ? 10 : 1);
  }
  const Footprint& Of(int cycles) const { return cycles >= 10 ? warm : first; }
};

// One effect object through many transport cycles: start, a file change
// while running, a seek, pause and resume, a scan forward and its end, stop.
int RunTransportSoak(const Options& o, PluginHost& host) {
  if (!host.CreateEffect()) {
    std::fprintf(stderr, "qhost: LoadEffect failed\n");
    return 1;
  }
  host.Configure();
  Watchdog watchdog(60000);
  Baseline baseline;
  for (int cycle = 1; cycle <= o.cycles; ++cycle) {
    std::wstring a = o.media[(2 * cycle - 2) % o.media.size()];
    std::wstring b = o.media[(2 * cycle - 1) % o.media.size()];
    watchdog.Step("start");
    host.SetValue(sonavire::kValueFileName, &a[0]);
    host.Start();
    PumpBlocks(host, 20);
    watchdog.Step("file change");
    host.SetValue(sonavire::kValueFilePath, &b[0]);
    PumpBlocks(host, 20);
    watchdog.Step("seek");
    int ms = 1000;
    host.SetValue(sonavire::kValuePosition, &ms);
    PumpBlocks(host, 20);
    watchdog.Step("pause");
    std::uint8_t on = 1, off = 0;
    host.SetValue(sonavire::kValuePause, &on);
    PumpBlocks(host, 5);
    host.SetValue(sonavire::kValuePause, &off);
    watchdog.Step("scan");
    int forward = 1, none = 0;
    host.SetValue(sonavire::kValueScan, &forward);
    PumpBlocks(host, 20);
    host.SetValue(sonavire::kValueScan, &none);
    watchdog.Step("stop");
    host.Stop();
    Drain();
    host.TakeNotifications();
    const Footprint now = Measure();
    if (cycle == 1 || cycle == 10 || cycle % 20 == 0 || cycle == o.cycles) PrintFootprint(cycle, now);
    baseline.Note(cycle, o.cycles, now);
  }
  watchdog.Step("destroy");
  host.DestroyEffect();
  // One effect object holds its graphs for its whole life, so after warming
  // up nothing may grow: allow a little slack for the platform's caches.
  const Footprint now = Measure();
  const Footprint& base = baseline.Of(o.cycles);
  constexpr long kHandleSlack = 16;
  constexpr long kByteSlack = 8L << 20;
  const long handles = static_cast<long>(now.handles) - static_cast<long>(base.handles);
  const long bytes = static_cast<long>(now.privateBytes) - static_cast<long>(base.privateBytes);
  if (handles > kHandleSlack || bytes > kByteSlack) {
    std::printf("soak: growth beyond %ld handles or %ld bytes: a leak\n", kHandleSlack, kByteSlack);
    return 4;
  }
  return 0;
}

// One effect object playing MEDIA one file after another, as in a host's
// session: each cycle names the next file, starts, runs blocks at --speed
// until the file has sounded for --max-seconds of host time (default 1), and
// stops. The footprint is printed, and flushed, at cycles 1 and 10 and every
// tenth; the pause after it lets an outside observer (the benchmark reading
// Wine's process from Linux) take its own figures at the same point.
int RunFilesSoak(const Options& o, PluginHost& host) {
  if (!host.CreateEffect()) {
    std::fprintf(stderr, "qhost: LoadEffect failed\n");
    return 1;
  }
  host.Configure();
  Watchdog watchdog(60000);
  const auto& s = host.Settings();
  const double soundSeconds = o.maxSeconds > 0 ? o.maxSeconds : 1.0;
  const long long soundBlocks = static_cast<long long>(soundSeconds * s.sampleRate / s.blockSize) + 1;
  // A file that never sounds (unopened, or silent) is given up on after this.
  const long long limitBlocks = soundBlocks + static_cast<long long>(10.0 * s.sampleRate / s.blockSize);
  int sounded = 0;
  std::vector<double> stopMs;
  Baseline baseline;
  for (int cycle = 1; cycle <= o.cycles; ++cycle) {
    std::wstring path = o.media[(cycle - 1) % o.media.size()];
    watchdog.Step("start");
    host.SetValue(sonavire::kValueFileName, &path[0]);
    host.Start();
    {
      BlockPump pump(host, o.speed, nullptr);
      pump.Begin();
      watchdog.Step("play");
      while (pump.Blocks() - pump.SilentBlocks() < soundBlocks && pump.Blocks() < limitBlocks) {
        Drain();
        Sleep(5);
      }
      pump.End();
      if (pump.Blocks() - pump.SilentBlocks() >= soundBlocks) ++sounded;
    }
    watchdog.Step("stop");
    const ULONGLONG stopStart = GetTickCount64();
    host.Stop();
    stopMs.push_back(static_cast<double>(GetTickCount64() - stopStart));
    Drain();
    host.TakeNotifications();
    const Footprint now = Measure();
    if (cycle == 1 || cycle % 10 == 0 || cycle == o.cycles) {
      PrintFootprint(cycle, now);
      std::fflush(stdout);
      watchdog.Step("observer's pause");
      Sleep(300);
    }
    baseline.Note(cycle, o.cycles, now);
  }
  std::printf("soak: %d of %d files sounded for %.2f s\n", sounded, o.cycles, soundSeconds);
  // What stopping a file costs the thread that stops it (the transport's
  // stop, the chains taken out included).
  if (!stopMs.empty()) {
    std::sort(stopMs.begin(), stopMs.end());
    std::printf("soak: stop took median %.0f ms, max %.0f ms\n", stopMs[stopMs.size() / 2], stopMs.back());
  }
  watchdog.Step("destroy");
  host.DestroyEffect();
  return 0;
}

}  // namespace

int RunSoak(const Options& o) {
  PluginHost host(SettingsFrom(o));
  if (!LoadPlugin(host, o)) return 1;
  if (o.soakTransport) {
    if (o.media.empty()) {
      std::fprintf(stderr, "qhost: soak --transport needs media files\n");
      return 2;
    }
    return RunTransportSoak(o, host);
  }
  if (o.soakFiles) {
    if (o.media.empty()) {
      std::fprintf(stderr, "qhost: soak --files needs media files\n");
      return 2;
    }
    return RunFilesSoak(o, host);
  }
  constexpr long long kBlocksPerCycle = 40;
  Baseline baseline;
  for (int cycle = 1; cycle <= o.cycles; ++cycle) {
    if (!host.CreateEffect()) {
      std::fprintf(stderr, "qhost: LoadEffect failed in cycle %d\n", cycle);
      return 1;
    }
    host.Configure();
    if (!o.media.empty()) {
      std::wstring path = o.media[(cycle - 1) % o.media.size()];
      host.SetValue(sonavire::kValueFileName, &path[0]);
    }
    host.Start();
    {
      BlockPump pump(host, 0.0, nullptr);
      pump.Begin();
      while (pump.Blocks() < kBlocksPerCycle) {
        Drain();
        Sleep(1);
      }
      pump.End();
    }
    host.Stop();
    Drain();
    host.DestroyEffect();
    Drain();
    const Footprint now = Measure();
    if (cycle == 1 || cycle == 10 || cycle % 50 == 0 || cycle == o.cycles) PrintFootprint(cycle, now);
    baseline.Note(cycle, o.cycles, now);
  }
  return 0;
}

}  // namespace qhost
