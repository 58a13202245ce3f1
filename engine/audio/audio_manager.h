// The audio decoding manager: builds the chain from the file to the Sample
// Grabber, captures decoded sound into its queue and delivers it to the
// host's blocks.
#pragma once

#include <windows.h>

#include <vector>

#include "engine/audio/format_converter.h"
#include "engine/buffering_manager.h"
#include "host/rq_effect.h"

namespace sonavire {

struct PlugIn;
class AudioCB;

class AudioBufferingManager : public BufferingManager {
 public:
  AudioBufferingManager(PlugIn* effect, HWND notifyWindow, int instanceNumber);
  ~AudioBufferingManager() override;

  // Chain (graph building; the base takes it out again).
  int BuildGraph(const wchar_t* path);
  HRESULT AddAudioGrabber();
  float CountKnownFilters();

  // Playback (the base starts it and runs the worker): seeks.
  int Seek(LONGLONG position);
  // A seek in a file whose picture plays without a sound track: only the
  // block number moves.
  int SeekWithoutSound(LONGLONG target);

  // Delivery into the host's blocks.
  double Fill(HostChannel** channels);
  bool LocateBlock(int n, int need, QueueNode** currentNode);
  double GetDisplayPositionMs();
  void Advance(double seconds);
  // The block when the file has no sound to deliver while it is not over:
  // no sound track, or one that has ended while the picture goes on. The
  // host's blocks keep the time (silence, N moving on, the picture following
  // the position) until the picture's end, where the end is told. Also ends
  // a file that has not ended long after its duration. True when the block
  // was dealt with here.
  bool KeepTimeWithoutSound(HostChannel** channels, bool ended);
  // The end of the file is told to the host (value 25, then the main
  // window's MSG_PLAY_NEXT); the log says so when the file gave no sound or
  // far less than its duration.
  void TellEnd();

  // The grabber's callback of the current chain, or null.
  AudioCB* Callback() const;

  int audioPresent = 0;
  int outputConnected = 0;
  PlugIn* effect;

  std::vector<BYTE> staging;
  int stagingFilled = 0;
  int blockIndex = 0;       // N: the next host block, from the start of the file
  double position = -1.0;   // ms
  double scale = 1.0;
  std::atomic<int> justSeeked{0};
  double bufferedSeconds = 0.0;
  int videoWaitCountdown = 0;
  int justStarted = 0;
  int queueRate = 0;  // the sample rate of the queued frames (the rate at build time)
  // Decoded frames queued since the start or the last seek (at media time
  // soundFrom, seconds): none at the end is a file that did not sound.
  std::atomic<long long> framesQueued{0};
  std::atomic<int> soundHeard{0};  // a frame queued was not silence
  double soundFrom = 0.0;
  // The stall watch (the processing call's, under the manager lock): host
  // blocks counted from block `watchFrom` on, without a jump of N (a seek or
  // a scan starts the count again), and how many of them passed with no
  // sound queued.
  int watchFrom = 0;
  int watchBlocks = 0;
  int watchLastIndex = 0;
  long long watchFrames = 0;
  int quietBlocks = 0;
  std::atomic<int> stallEnded{0};

  // Turns what the grabber connected into the queue's format where the
  // platform's grabber did not enforce it. With the own resampler, whose
  // timing is exact by design: the platform's places its output a fraction
  // of a frame off (up to 3/4 of one under Wine), which sound rich in high
  // frequencies does not survive unchanged.
  AudioFormatConverter converter{ResamplerChoice::kOwnOnly};
  bool convert = false;
  int convertInputRate = 0;
  int convertInputAlign = 0;

 private:
  GrabberCallback* MakeCallback() override;
  void OnStart() override;
  void CarryOutSeek() override;
  void OnChainRemoved() override;
  void ReadConnectedFormat();
};

// Writes count x 8 bytes of zeros into each channel the host wants.
void WriteSilence(HostChannel** channels);

}  // namespace sonavire
