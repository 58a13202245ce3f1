// The audio decoding manager: builds the chain from the file to the Sample
// Grabber, captures decoded sound into its queue and delivers it to the
// host's blocks.
#pragma once

#include <windows.h>

#include <vector>

#include "engine/audio/format_converter.h"
#include "engine/buffering_manager.h"
#include "engine/gapless_info.h"
#include "engine/free_picture.h"
#include "engine/playback_context.h"

namespace sonavire {

class AudioCB;

class AudioBufferingManager : public ManagerOf<AudioCB, PlaybackContext> {
 public:
  AudioBufferingManager(PlaybackContext* context, HWND notifyWindow, int instanceNumber);
  ~AudioBufferingManager() override;

  // Chain (graph building; the base takes it out again).
  int BuildGraph(const wchar_t* path);
  HRESULT AddAudioGrabber();
  float CountKnownFilters();

  // Playback (the base starts it, runs the worker and seeks): a seek in a
  // file whose picture plays without a sound track, where only the block
  // number moves.
  int SeekWithoutSound(LONGLONG target);

  // Delivery into the host's blocks.
  double Fill(HostChannel** channels);
  bool LocateBlock(int n, int need, QueueNode** currentNode);
  double GetDisplayPositionMs();
  // The block when the file has no sound to deliver while it is not over:
  // no sound track, or one that has ended while the picture goes on. The
  // host's blocks keep the time (silence, N moving on, the picture following
  // the position) until the picture's end, where the end is told. Also ends
  // a file that has not ended long after its duration. True when the block
  // was dealt with here.
  bool KeepTimeWithoutSound(HostChannel** channels, bool ended);
  // The end of the file is told to the host (kValueFinished, then the main
  // window's MSG_PLAY_NEXT); the log says so when the file gave no sound or
  // far less than its duration.
  void TellEnd();
  // The log line of how the file ended where it did not sound as it should.
  void LogEnd();

  int audioPresent = 0;
  // What the splitter offers on the picture stream this sound graph leaves
  // free, read when the chain is built (kNone without a picture).
  FreePicture freePicture;

  std::vector<BYTE> staging;
  int stagingFilled = 0;
  // N, the next host block from the start of the file, and the position
  // (ms): written under the manager lock (by the processing call, the
  // worker's seek, the transport's start and stop); atomic, so that the
  // presentation, the scan step and the windows read them without it.
  std::atomic<int> blockIndex{0};
  std::atomic<double> position{-1.0};
  double scale = 1.0;
  std::atomic<int> justSeeked{0};
  double bufferedSeconds = 0.0;
  int videoWaitCountdown = 0;
  int justStarted = 0;
  int queueRate = 0;  // the sample rate of the queued frames (the rate at build time)
  // Where the file's own sound lies in the decoded stream (the encoder's
  // delay and padding of an MP3 or M4A), read when the chain is built. The
  // capture drops what lies outside it, so that the stream's frame 0 and
  // position 0 are the first real frame; seeks add its lead to the graph's
  // position where the graph counts it.
  GaplessTrim trim;
  LONGLONG SeekLead() const {
    return trim.positionsCountLead ? static_cast<LONGLONG>(trim.LeadSeconds() * 1e7 + 0.5) : 0;
  }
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

  // The processing thread's own: the run of the graph whose prebuffer the
  // clock was pushed for, and what it needs to cut the sound without a
  // click: the last frame it delivered, the fall from it under way (frames
  // written of it) and the rise of the sound after the cut (frames written;
  // -1: none owed).
  int prebufferRun = 0;
  double prebufferPushed = 0.0;  // seconds the clock was moved in this run's prebuffer
  double primeLevel = -1.0;      // a standby's queue at its last prebuffer step
  int primeStill = 0;            // steps for which it did not grow
  double followLevel = -1.0;     // the queue at the last step of a following prebuffer
  int followStill = 0;           // steps for which it did not grow
  double lastOut[2] = {0.0, 0.0};
  double fallFrom[2] = {0.0, 0.0};
  int fallDone = 1 << 30;
  int riseDone = -1;
  // Silence for a block cut off by a pause, a seek, a scan, a stop or a
  // change of file: where the sound was not at rest, it falls to zero over
  // a few milliseconds from the last frame delivered instead of stepping.
  void WriteCut(HostChannel** channels);
  // The first milliseconds of sound after a cut rise from zero.
  void Rise(double* left, double* right, int frames);

  // Frames by which the blocks stand before the stream: block n holds the
  // stream's frames from n * block size - shiftFrames on. Not 0 only after a
  // join, where the entry before filled the first frames of block 0; a seek
  // or a start sets it back to 0.
  std::atomic<int> shiftFrames{0};
  long long BlockStartFrame(int n) const;
  // The processing thread's scratch copy of a join block's first frames.
  std::vector<double> joinScratch;

  // As the standby, on the processing thread once a block: one step of its
  // prebuffer (the clock moved as a playing manager's prebuffer moves it);
  // true once its sound may start.
  bool Prime();

 private:
  // The entry that comes next (the effect object's standby, ready) takes
  // over at frame `from` of this block: its sound fills the rest of the
  // block, it becomes the effect object's audio manager, and this one's end
  // is told. On the processing thread, inside the host lock.
  void JoinNext(HostChannel** channels, int from);
  // As the standby that takes over: its block 0 begins `from` frames before
  // its stream, and it plays at once.
  void TakeOver(int from);
  // One block's step of the prebuffer: moves the clock and says whether the
  // sound may start.
  bool PrebufferStep(AudioCB& cb, bool ended, bool standby);

 public:
  // Whether the clock follows what the graph waits for (QorvexClock::
  // FollowRequests); nothing without a clock.
  void FollowDecoding(bool on);
  // From the capture, `seconds` being queued now: the prebuffer's decoding
  // stops running free once the queue holds its target.
  void Queued(double seconds);

 public:

  // Turns what the grabber connected into the queue's format where the
  // platform's grabber did not enforce it. With the own resampler, whose
  // timing is exact by design: the platform's places its output a fraction
  // of a frame off (up to 3/4 of one under Wine), which sound rich in high
  // frequencies does not survive unchanged.
  AudioFormatConverter converter;
  bool convert = false;
  int convertInputRate = 0;
  int convertInputAlign = 0;

 private:
  GrabberCallback* MakeCallback() override;
  void OnStart() override;
  void CarryOutSeek() override;
  void OnChainRemoved() override;
  void OnEndPlayback() override;
  bool HasStream() const override { return audioPresent != 0; }
  bool SeekOutsideGraph(LONGLONG target) override;
  void MarkSeekStarted(LONGLONG target) override;
  void OnEndForgotten() override;
  void OnSeekAsked() override;
  void ReadConnectedFormat();
};

// Writes count x 8 bytes of zeros into each channel the host wants.
void WriteSilence(HostChannel** channels);

}  // namespace sonavire
