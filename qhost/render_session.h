// One render: the host's user-interface thread gives the plug-in its files,
// starts it, runs the message loop while the processing thread calls Process,
// moves to the next file when one has ended, and stops at the end.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "qhost/block_pump.h"
#include "qhost/options.h"
#include "qhost/playlist_state.h"
#include "qhost/plugin_host.h"

namespace qhost {

struct RenderConfig {
  // Without followPlaylist the host gives the plug-in one file after the
  // other by name (value 3) and moves on itself when one has ended.
  // With it, the files become the plug-in's playlist through its restore
  // path (the playlist state record given to RestoreState) and the plug-in
  // moves from entry to entry by itself, under playlistOptions' Loop and
  // Single Play; the render ends when the playlist has run out. With
  // followPlaylist and no media, the saved state the host holds is restored
  // and its playlist plays.
  std::vector<std::wstring> media;
  bool followPlaylist = false;
  PlaylistOptions playlistOptions;
  double speed = 1.0;  // BlockPump's pace: a multiple of real time, 0 unpaced, or BlockPump::kAsDelivered
  double maxSeconds = 0;  // 0: no bound
  bool keepSamples = false;
  bool progress = false;
  bool keepTimings = false;  // keep the microseconds of each Process call
  // Seeks (kValuePosition) made on the user-interface thread when the host time
  // reaches each one's host seconds.
  std::vector<SeekAt> seeks;
  // Called on the user-interface thread about every 10 ms with the host time.
  std::function<void(double hostSeconds)> onTick;
  // Called on the processing thread after each block.
  BlockPump::Sink sink;
};

// What followed one seek of RenderConfig::seeks.
struct SeekOutcome {
  SeekAt request;
  long long block = -1;          // the number of blocks processed when the seek was made
  long long blocksToSound = -1;  // blocks from then to the first block with sound after its silence; -1: none
};

struct RenderResult {
  long long blocks = 0;
  long long silentBlocks = 0;
  int filesPlayed = 0;
  int notifications = 0;
  // A block "with sound" has a non-zero sample in either channel. Blocks are
  // counted from Start, the first one being block 0.
  long long firstSoundBlock = -1;  // -1: no block had sound
  long long lastSoundBlock = -1;
  // Blocks the plug-in had no data for while a file played: silent, the
  // plug-in moved on along the file, and its queue held less than the block
  // before it (BlockSeen::underrun).
  long long underrunBlocks = 0;
  // Silent blocks between the first and the last block with sound in which
  // the plug-in did not move on along a file: the change from one file to
  // the next, the new file's prebuffer, the wait for its picture, a pause.
  // The silence after each seek is not counted here but in its SeekOutcome.
  long long gapBlocks = 0;
  int gaps = 0;
  // Silent blocks the plug-in played from a file: the file's own silence.
  long long fileSilenceBlocks = 0;
  // Wall seconds the pace waited for decoding (as-delivered pace only).
  double waitedSeconds = 0;
  // Files that did not open, by their name (followPlaylist: also those the
  // plug-in refused or did not find when they were added, from its log).
  std::vector<std::wstring> refused;
  int filesOpened = 0;  // files that opened and started playing
  // Files that opened but did not sound as they should, as the plug-in's
  // log told: no sound, sound that ended early, decoding that gave up, a
  // stall. Each with what the log said of it ("without sound (...)").
  struct Trouble {
    std::wstring name;
    std::string what;
  };
  std::vector<Trouble> troubles;
  std::vector<SeekOutcome> seeks;
  // followPlaylist: the files the plug-in loaded, in order, and the message
  // boxes it showed (answered with OK by the host).
  std::vector<std::wstring> filesStarted;
  std::vector<MessageBoxSeen> messageBoxes;
  std::vector<float> timings;       // microseconds per Process call, when keepTimings
  HoldUp holdUp;                    // the longest wait of the processing thread for one block
  std::vector<double> left, right;  // when keepSamples
};

// Runs the render on the calling thread (the host's user-interface thread).
// The effect object must exist and be configured; it is started and stopped here.
RenderResult Render(PluginHost& host, const RenderConfig& config);

// Runs the user-interface thread's message loop for up to ms milliseconds.
// A message for which skip returns true is taken from the queue and dropped.
void PumpMessages(unsigned ms, const std::function<bool(const MSG&)>& skip = nullptr);

}  // namespace qhost
