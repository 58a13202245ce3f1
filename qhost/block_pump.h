// The host's processing thread: calls Process once per block, paced at a
// multiple of real time, and hands each block's two channels to a sink.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "qhost/plugin_host.h"

namespace qhost {

class BlockPump {
 public:
  // Called on the processing thread after each block.
  using Sink = std::function<void(const double* left, const double* right, int frames)>;

  BlockPump(PluginHost& host, double speed, Sink sink);
  ~BlockPump();
  BlockPump(const BlockPump&) = delete;
  BlockPump& operator=(const BlockPump&) = delete;

  void Begin();
  void End();
  long long Blocks() const { return blocks_.load(); }
  long long SilentBlocks() const { return silentBlocks_.load(); }
  double HostSeconds() const;
  // Microseconds spent in each Process call, kept when asked for.
  void KeepTimings(bool keep) { keepTimings_ = keep; }
  const std::vector<float>& Timings() const { return timings_; }

 private:
  void Run();

  PluginHost& host_;
  double speed_;
  Sink sink_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> blocks_{0};
  std::atomic<long long> silentBlocks_{0};
  bool keepTimings_ = false;
  std::vector<float> timings_;
};

}  // namespace qhost
