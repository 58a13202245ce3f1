// The host's processing thread: calls Process once per block, paced at a
// multiple of real time or as fast as the plug-in delivers, and hands each
// block's two channels to a sink.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "qhost/plugin_host.h"

namespace qhost {

// What the host can tell of one block from the plug-in's values read around
// its Process call (see BlockPump::Observe).
struct BlockSeen {
  bool sound = false;  // a non-zero sample in either channel
  // The plug-in moved on along the file: its position (kValuePosition) advanced
  // by about a block, or the block had sound. Not while it prebuffers, waits
  // for the picture, is paused, has no file or has played its file out.
  bool moved = false;
  // The plug-in's queue after the block, in seconds; -1 when unknown. The
  // plug-in advances its sound graph's clock by exactly the shortfall below
  // the 0.75 s it keeps queued, so the step of the graph's position (value
  // -1024) across a block that moved tells the level; 0.75 means at least
  // that much.
  double level = -1;
  // The sound graph has completed, and the plug-in has not yet been told:
  // the graph's position jumped to the file's duration (Wine's graph gives
  // that once it has completed). The level cannot be read.
  bool atEnd = false;
  bool finished = false;  // kValueFinished after the block: the file's sound has all been decoded
  // Silent, moved on, the file not finished, and before the block the
  // queue held less than the block: the block's data had not arrived and
  // its place became silence.
  bool underrun = false;
};

// The longest time the processing thread waited for one block, as the host
// feels it: from asking for the host lock to Process returning (the host's
// own reads of the plug-in's values around the block not counted; they are
// kept apart).
struct HoldUp {
  double ms = 0;
  long long block = -1;
  const char* during = nullptr;  // what the user-interface thread was doing, or null
  double valueReadsMs = 0;       // the longest of the host's own value reads around one block
  long long over1ms = 0;         // blocks held up for longer than 1 ms
  long long over20ms = 0;        // and longer than 20 ms
};

class BlockPump {
 public:
  // Called on the processing thread after each block.
  using Sink = std::function<void(const double* left, const double* right, int frames)>;
  using Observer = std::function<void(const BlockSeen&)>;

  // Pace: speed > 0 is that multiple of real time, 0 is unpaced (blocks the
  // plug-in has not decoded in time are silence), kAsDelivered runs as fast
  // as the plug-in's queue holds sound and waits when decoding has not
  // caught up.
  static constexpr double kAsDelivered = -1.0;

  BlockPump(PluginHost& host, double speed, Sink sink);
  ~BlockPump();
  BlockPump(const BlockPump&) = delete;
  BlockPump& operator=(const BlockPump&) = delete;

  // Reads the plug-in's values around every block (as the as-delivered pace
  // always does) and reports each block to the observer. Before Begin.
  void Observe(Observer observer) { observer_ = std::move(observer); }

  void Begin();
  void End();
  long long Blocks() const { return blocks_.load(); }
  long long SilentBlocks() const { return silentBlocks_.load(); }
  double HostSeconds() const;
  // Microseconds spent in each Process call, kept when asked for.
  void KeepTimings(bool keep) { keepTimings_ = keep; }
  const std::vector<float>& Timings() const { return timings_; }
  // Read after End.
  const HoldUp& LongestHoldUp() const { return holdUp_; }
  // Wall seconds the as-delivered pace spent waiting for decoding.
  double WaitedSeconds() const { return waited_; }

 private:
  struct Reading {
    int positionMs = 0;
    int graphMs = 0;
    bool graphKnown = false;
    int durationMs = 0;
  };

  void Run();
  // Keeps the block's hold-up when it is the longest yet.
  void NoteHoldUp(double seconds, double readSeconds, const char* duringAsk);
  Reading Read();
  BlockSeen See(const Reading& before, const Reading& after, bool sound, double levelBefore);
  // The wait before the next block at the as-delivered pace, in seconds.
  double DeliveredWait(const BlockSeen& seen) const;
  // Sleeps up to `seconds`, less when the file's sound is all decoded
  // (kValueFinished) meanwhile; returns the seconds slept.
  double WaitUnlessFinished(double seconds);

  PluginHost& host_;
  double speed_;
  Sink sink_;
  Observer observer_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> blocks_{0};
  std::atomic<long long> silentBlocks_{0};
  bool keepTimings_ = false;
  std::vector<float> timings_;
  HoldUp holdUp_;
  double waited_ = 0;
};

}  // namespace qhost
