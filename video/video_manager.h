// The video decoding manager: builds the chain from the file to the video
// Sample Grabber, captures decoded frames into its queue through the frame
// pool, and keeps the presentation's per-file state.
#pragma once

#include <windows.h>

#include "engine/buffering_manager.h"
#include "video/frame_copy.h"
#include "video/video_context.h"

// The DirectDraw interfaces, declared as the platform header declares them.
struct IDirectDrawSurface7;

namespace sonavire {

class VideoCB;
class FramePool;

// Of a stream this many frames per second or faster, every second frame is
// kept at capture.
inline constexpr double kFastStreamRate = 46.0;

// The uncompressed format asked of the decoder.
enum VideoFormat : int { kVideoRgb565 = 0, kVideoRgb32 = 1, kVideoYv12 = 2, kVideoYuy2 = 3 };

class VideoBufferingManager : public ManagerOf<VideoCB, VideoContext> {
 public:
  VideoBufferingManager(VideoContext* context, HWND notifyWindow, int instanceNumber);
  ~VideoBufferingManager() override;

  // Chain (graph building; the base takes it out again).
  int BuildGraph(const wchar_t* path);
  HRESULT AddVideoGrabber();

  // Playback (the base starts it, runs the worker, seeks and advances the
  // clock): the seconds of pictures queued.
  double GetVideoBufferedSeconds();
  // From the capture, `seconds` of frames being queued now: the prebuffer's
  // decoding stops running free once the queue holds the lead.
  void Queued(double seconds);

  // Presentation (run by the presentation thread under the effect object's
  // lock): 1 when the work surface holds the picture to show this tick.
  // periods: the presentation periods since the step before, more than 1
  // when the timer lost ticks (they are made up at this one), 0 for a step
  // between ticks.
  int SelectFrame(IDirectDrawSurface7* workSurface, double audioSeconds, double periodMs, int periods = 1);
  int ShowScanFrame(IDirectDrawSurface7* workSurface);
  // The picture is ready and the sound still prebuffering: no new picture
  // is shown until the sound starts.
  bool WaitsForSound() const;

  // How far the frame drawn at the last tick starts after the middle of the
  // tick's period (seconds; see tickShift), taken once; false when that tick
  // gave none.
  bool TakeTickShift(double* shift);

  // Seconds of media time between two frames as they reach the queue (after
  // the halving of fast streams); `period` when the file's rate is unknown.
  double FrameSpan(double period) const;

  int videoPresent = 0;
  int frameHeight = 9;
  int frameWidth = 16;
  // Where the picture lies in each decoded frame's buffer (its rows may be
  // longer and more than the picture's); frame width and height are the
  // picture's size.
  FrameGeometry frameGeometry;
  double presentationRate = 25.0;  // frames per second: min(25, file rate)
  double fileRate = 25.0;
  DWORD fourCC = 0;
  double presentationTime = 0.0;  // seconds, media time
  // The frame last drawn, only compared with the current one (never
  // followed): the queue owns it while it is current.
  QueueNode* lastDrawnFrame = nullptr;
  QueueNode* scanFrame = nullptr;  // owned; guarded by `lock`
  int videoFormat = kVideoYv12;
  double lastDrawnTime = 0.0;  // seconds
  double clockHorizon = 0.0;   // seconds of media time the clock has been advanced to
  // While the prebuffer lets the clock follow the decoder (presentation
  // thread only): the clock's time and the horizon when it began, and the
  // graph's run then; -1: not following. The frames queued at the last tick
  // and for how many ticks they did not grow.
  LONGLONG followFrom = -1;
  double followHorizon = 0.0;
  int followRun = 0;
  double followLevel = -1.0;
  int followStill = 0;
  // The audio position the last tick saw (seconds), and for how many ticks
  // in a row it had not moved: the sound is still (paused, or not started).
  double lastSoundSeconds = -1.0;
  int soundStillTicks = 0;
  // The presentation has drawn the picture on screen once since it began to
  // wait for the sound (presentation thread only).
  bool drawnForSound = false;
  // Where the ticks come at the rate of the frames, each tick shows the
  // next frame, and how well a frame matches the sound over its period
  // depends only on where the ticks fall between the frames' starts, which
  // the timer's start left to chance: up to half a period early or late for
  // the whole playback. So each tick that shows a new frame notes how far
  // (seconds) the frame starts after the middle of the tick's period, and
  // the presentation thread takes it (TakeTickShift) to move its ticks by a
  // share of it. 0 where ticks and frames go at different rates, whose
  // offsets pass through every value anyway (presentation thread only).
  double tickShift = 0.0;
  bool tickShiftNoted = false;
  // The presentation has taken its first step of this playback, which draws
  // the picture (when a window shows it).
  std::atomic<bool> pictureShown{false};
  std::atomic<int> flushPending{0};
  // Media seconds before which no frame will be shown: a seek's or
  // restart's target. The splitter decodes from the keyframe before it, and
  // the frames that end before it are dropped at capture, not queued.
  std::atomic<double> earliestFrame{0.0};

 private:
  GrabberCallback* MakeCallback() override;
  void OnStart() override;
  void CarryOutSeek() override;
  void OnChainRemoved() override;
  bool HasStream() const override { return videoPresent != 0; }
  void MarkSeekStarted(LONGLONG target) override;
  // Moves the presentation time toward the sound's position.
  void FollowSound(double audioSeconds, double period);
  // The prebuffer's clock follows what the graph waits for, or stops doing
  // so; stopping moves the clock horizon on by as far as the clock went,
  // unless the graph has been run again since (a seek set the horizon
  // afresh).
  void FollowDecoder();
  void EndFollowing();
};

}  // namespace sonavire
