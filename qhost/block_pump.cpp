#include "qhost/block_pump.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <climits>

#include "host/host_interface.h"

namespace qhost {

namespace {

// What the plug-in keeps queued while it plays: after each block it
// advances its sound graph's clock by the shortfall below this.
constexpr double kPluginQueueSeconds = 0.75;
// The as-delivered pace runs free while the queue holds at least this, and
// slows down as it falls below, so that a stall of the decoder is met by a
// slower host rather than by silence.
constexpr double kFreeLevelSeconds = 0.25;
// The longest wait before one block.
constexpr double kMaxWaitSeconds = 0.25;
// How fast the host runs (x real time) at half the free level.
constexpr double kEasedSpeed = 20;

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

void BlockPump::NoteHoldUp(double seconds, double readSeconds, const char* duringAsk) {
  const double ms = seconds * 1000.0;
  if (ms > 1.0) ++holdUp_.over1ms;
  if (ms > 20.0) ++holdUp_.over20ms;
  holdUp_.valueReadsMs = std::max(holdUp_.valueReadsMs, readSeconds * 1000.0);
  if (ms <= holdUp_.ms) return;
  holdUp_.ms = ms;
  holdUp_.block = blocks_.load();
  holdUp_.during = duringAsk ? duringAsk : CurrentActivity();
}

double BlockPump::HostSeconds() const {
  const auto& s = host_.Settings();
  return static_cast<double>(blocks_.load()) * s.blockSize / s.sampleRate;
}

BlockPump::Reading BlockPump::Read() {
  Reading r;
  r.positionMs = host_.GetInt(sonavire::kValuePosition, 0);
  int graph = INT_MIN;
  host_.GetValue(sonavire::kValueAudioPositionMs, &graph);
  r.graphKnown = graph != INT_MIN;
  r.graphMs = graph;
  r.durationMs = host_.GetInt(sonavire::kValueDuration, 0);
  return r;
}

BlockSeen BlockPump::See(const Reading& before, const Reading& after, bool sound, double levelBefore) {
  const double blockSeconds = static_cast<double>(host_.Settings().blockSize) / host_.Settings().sampleRate;
  BlockSeen s;
  s.sound = sound;
  s.finished = host_.GetFlag(sonavire::kValueFinished);
  // The position names the block delivered, or after a block without data
  // the next one: it moves by up to two blocks. A larger step is a seek.
  const int step = after.positionMs - before.positionMs;
  s.moved = sound || (step > 0 && step <= 2 * 1000.0 * blockSeconds + 1);
  // Once its graph has completed, Wine's graph gives the file's duration as
  // its position (from wherever its clock had got to): the level cannot be
  // read, and the plug-in is about to be told that its stream has ended.
  const bool graphs = before.graphKnown && after.graphKnown;
  s.atEnd = !s.finished && graphs &&
            ((after.durationMs > 0 && after.graphMs == after.durationMs) || after.graphMs < before.graphMs);
  if (s.moved && !s.atEnd && graphs && after.graphMs >= before.graphMs) {
    const double advance = (after.graphMs - before.graphMs) / 1000.0;
    s.level = advance > 0 ? std::max(0.0, kPluginQueueSeconds - advance) : kPluginQueueSeconds;
  }
  s.underrun = !sound && s.moved && !s.finished && levelBefore >= 0 && levelBefore < blockSeconds;
  return s;
}

double BlockPump::DeliveredWait(const BlockSeen& seen) const {
  const double blockSeconds = static_cast<double>(host_.Settings().blockSize) / host_.Settings().sampleRate;
  if (seen.finished) return 0;  // all of the file's sound is queued
  // The graph has completed: the plug-in learns it within milliseconds
  // (through its window), and until then takes a block that is not whole as
  // one whose data has not come. Wait for that.
  if (seen.atEnd) return kMaxWaitSeconds;
  if (seen.level < 0) return blockSeconds;  // no reading: real time
  if (seen.level >= kFreeLevelSeconds) return 0;
  // Less than the next block queued: taken now, it would be silence and its
  // sound lost. Wait as long as decoding may stall.
  if (seen.level < blockSeconds) return kMaxWaitSeconds;
  // Otherwise the next block is there. At the free level no wait, and the
  // lower the level the longer, so that the host settles at the speed
  // decoding keeps up with, a little below the free level; at half of it
  // the host runs at most kEasedSpeed times real time, so that the last of
  // the queue lasts while the decoder is between two bursts.
  const double wait = blockSeconds * (kFreeLevelSeconds / seen.level - 1.0) / kEasedSpeed;
  return std::min(kMaxWaitSeconds, wait);
}

double BlockPump::WaitUnlessFinished(double seconds) {
  const double start = Now();
  for (;;) {
    const double waited = Now() - start;
    if (waited >= seconds || host_.GetFlag(sonavire::kValueFinished)) return waited;
    Sleep(1);
  }
}

void BlockPump::Run() {
  timeBeginPeriod(1);
  const int frames = host_.Settings().blockSize;
  const double blockSeconds = static_cast<double>(frames) / host_.Settings().sampleRate;
  std::vector<double> left(frames), right(frames);
  HostChannel channels[2] = {{left.data(), 0, 0, frames}, {right.data(), 0, 0, frames}};
  HostChannel* table[2] = {&channels[0], &channels[1]};
  const bool asDelivered = speed_ == kAsDelivered;
  const bool observe = asDelivered || observer_;
  const double period = speed_ > 0 ? blockSeconds / speed_ : 0.0;
  double deadline = Now();
  double level = -1;  // the queue after the previous block
  double owed = 0;    // wait time not yet slept (sleeps come in whole milliseconds)
  bool waitedLow = false, stalled = false;

  while (!stop_) {
    // Each block starts as zeros: a block the plug-in leaves unwritten is silence.
    std::fill(left.begin(), left.end(), 0.0);
    std::fill(right.begin(), right.end(), 0.0);
    // The values are read under the host lock, as the block itself runs:
    // the plug-in changes files under it.
    Reading before, after;
    const char* duringAsk = CurrentActivity();
    const double asked = Now();
    host_.EnterHostLock();
    const double locked = Now();
    if (observe) before = Read();
    const double t0 = Now();
    host_.ProcessBlock(table);
    const double t1 = Now();
    if (keepTimings_) timings_.push_back(static_cast<float>((t1 - t0) * 1e6));
    bool silent = true;
    for (int i = 0; i < frames && silent; ++i) silent = left[i] == 0.0 && right[i] == 0.0;
    BlockSeen seen;
    if (observe) {
      after = Read();
      seen = See(before, after, !silent, level);
    }
    const double t2 = Now();
    host_.LeaveHostLock();
    if (observe) level = seen.level;
    NoteHoldUp((locked - asked) + (t1 - t0), (t0 - locked) + (t2 - t1), duringAsk);
    if (silent) ++silentBlocks_;
    if (sink_) sink_(left.data(), right.data(), frames);
    ++blocks_;
    if (observer_) observer_(seen);
    if (asDelivered && seen.moved) {
      deadline = Now();
      const double wait = DeliveredWait(seen);
      if (wait <= 0) {
        owed = std::min(owed, 0.0);
        waitedLow = stalled = false;
        continue;
      }
      owed += wait;
      // Less than a block left, or the level unknown: the whole wait now,
      // before the next block, cut short once the file's sound is all decoded.
      // A decoder that a whole wait did not bring back has stalled: from then
      // on real time until the queue holds a block again, as a real-time host
      // would run (its lost blocks are counted as underruns).
      const bool low = seen.level < blockSeconds;
      stalled = low && (stalled || waitedLow);
      waitedLow = low;
      if (low) owed = stalled ? std::min(wait, blockSeconds) : std::max(owed, wait);
      if (owed >= 0.001) {
        double slept;
        if (low) {
          slept = WaitUnlessFinished(owed);
        } else {
          const double w0 = Now();
          Sleep(static_cast<DWORD>(owed * 1000.0));
          slept = Now() - w0;
        }
        waited_ += slept;
        owed = low ? 0.0 : std::max(owed - slept, -0.002);
      }
      continue;
    }
    // Fixed pace, or a block in which the plug-in did not move on along the
    // file (the start of a file, a change of file, a pause): real time, so
    // that those waits last as long in host time as they would.
    const double step = asDelivered ? blockSeconds : period;
    if (step > 0) {
      deadline += step;
      const double wait = deadline - Now();
      if (wait > 0.002) Sleep(static_cast<DWORD>(wait * 1000.0));
      else if (wait < -0.5) deadline = Now();  // fell far behind: do not try to catch up in a burst
    }
  }
  timeEndPeriod(1);
}

}  // namespace qhost
