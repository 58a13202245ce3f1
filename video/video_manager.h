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
class MemoryManager;

// Of a stream this many frames per second or faster, every second frame is
// kept at capture.
inline constexpr double kFastStreamRate = 46.0;

// The uncompressed format asked of the decoder.
enum VideoFormat : int { kVideoRgb565 = 0, kVideoRgb32 = 1, kVideoYv12 = 2, kVideoYuy2 = 3 };

class VideoBufferingManager : public BufferingManager {
 public:
  VideoBufferingManager(VideoContext* context, HWND notifyWindow, int instanceNumber);
  ~VideoBufferingManager() override;

  // Chain (graph building; the base takes it out again).
  int BuildGraph(const wchar_t* path);
  HRESULT AddVideoGrabber();

  // Playback (the base starts it and runs the worker): seeks and the clock.
  int Seek(LONGLONG position);
  double GetVideoBufferedSeconds();
  // Advances the video clock; returns the new clock time (100 ns) or 0.
  LONGLONG Advance(double seconds);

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

  // The grabber's callback of the current chain, or null.
  VideoCB* Callback() const;
  // Seconds of media time between two frames as they reach the queue (after
  // the halving of fast streams); `period` when the file's rate is unknown.
  double FrameSpan(double period) const;

  int videoPresent = 0;
  int outputConnected = 0;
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
  VideoContext* const context;
  int videoFormat = kVideoYv12;
  double lastDrawnTime = 0.0;  // seconds
  double clockHorizon = 0.0;   // seconds of media time the clock has been advanced to
  // The audio position the last tick saw (seconds), and for how many ticks
  // in a row it had not moved: the sound is still (paused, or not started).
  double lastSoundSeconds = -1.0;
  int soundStillTicks = 0;
  // The presentation has drawn the picture on screen once since it began to
  // wait for the sound (presentation thread only).
  bool drawnForSound = false;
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
  // Moves the presentation time toward the sound's position.
  void FollowSound(double audioSeconds, double period);
};

}  // namespace sonavire
