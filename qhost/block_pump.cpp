#include "qhost/block_pump.h"

#include <windows.h>
#include <mmsystem.h>

namespace qhost {

namespace {
double Now() {
  static LARGE_INTEGER f = [] {
    LARGE_INTEGER v;
    QueryPerformanceFrequency(&v);
    return v;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}
}  // namespace

BlockPump::BlockPump(PluginHost& host, double speed, Sink sink) : host_(host), speed_(speed), sink_(std::move(sink)) {}

BlockPump::~BlockPump() { End(); }

void BlockPump::Begin() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void BlockPump::End() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

double BlockPump::HostSeconds() const {
  const auto& s = host_.Settings();
  return static_cast<double>(blocks_.load()) * s.blockSize / s.sampleRate;
}

void BlockPump::Run() {
  timeBeginPeriod(1);
  const int frames = host_.Settings().blockSize;
  std::vector<double> left(frames), right(frames);
  HostChannel channels[2] = {{left.data(), 0, 0, frames}, {right.data(), 0, 0, frames}};
  HostChannel* table[2] = {&channels[0], &channels[1]};
  const double period = speed_ > 0 ? static_cast<double>(frames) / host_.Settings().sampleRate / speed_ : 0.0;
  double deadline = Now();
  while (!stop_) {
    // Each block starts as zeros: a block the plug-in leaves unwritten is silence.
    std::fill(left.begin(), left.end(), 0.0);
    std::fill(right.begin(), right.end(), 0.0);
    const double t0 = keepTimings_ ? Now() : 0.0;
    host_.ProcessBlock(table);
    if (keepTimings_) timings_.push_back(static_cast<float>((Now() - t0) * 1e6));
    bool silent = true;
    for (int i = 0; i < frames && silent; ++i) silent = left[i] == 0.0 && right[i] == 0.0;
    if (silent) ++silentBlocks_;
    if (sink_) sink_(left.data(), right.data(), frames);
    ++blocks_;
    if (period > 0) {
      deadline += period;
      const double wait = deadline - Now();
      if (wait > 0.002) Sleep(static_cast<DWORD>(wait * 1000.0));
      else if (wait < -0.5) deadline = Now();  // fell far behind: do not try to catch up in a burst
    }
  }
  timeEndPeriod(1);
}

}  // namespace qhost
