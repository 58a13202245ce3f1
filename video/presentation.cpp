// The presentation thread: a periodic multimedia timer at the presentation
// rate, kept on an absolute schedule, and one render step per tick.
#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <ddraw.h>

#include "engine/audio/audio_manager.h"
#include "host/host_services.h"
#include "platform/exception_barrier.h"
#include "platform/microsecond_clock.h"
#include "platform/thread_stop.h"
#include "platform/threads.h"
#include "platform/unique_handle.h"
#include "video/presentation.h"
#include "video/presentation_context.h"
#include "video/video_manager.h"

namespace sonavire {

namespace {

// The system timer resolution asked for while the presentation runs.
class TimerResolution {
 public:
  TimerResolution() {
    TIMECAPS caps = {};
    timeGetDevCaps(&caps, sizeof(caps));
    ms_ = caps.wPeriodMin < caps.wPeriodMax ? caps.wPeriodMin : caps.wPeriodMax;
    timeBeginPeriod(ms_);
  }
  ~TimerResolution() { timeEndPeriod(ms_); }
  TimerResolution(const TimerResolution&) = delete;
  TimerResolution& operator=(const TimerResolution&) = delete;

  UINT Ms() const { return ms_; }

 private:
  UINT ms_ = 0;
};

// A periodic multimedia timer that sets an event at each tick; killed when
// restarted and when it goes out of scope.
class TickTimer {
 public:
  TickTimer(HANDLE tick, UINT resolution) : tick_(tick), resolution_(resolution) {}
  ~TickTimer() { Kill(); }
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;

  void Start(UINT periodMs) {
    Kill();
    id_ = timeSetEvent(periodMs, resolution_, reinterpret_cast<LPTIMECALLBACK>(tick_), 0, kTimerFlags);
  }

 private:
  static constexpr UINT kTimerFlags = TIME_PERIODIC | TIME_CALLBACK_EVENT_SET;

  void Kill() {
    if (id_) timeKillEvent(id_);
    id_ = 0;
  }

  HANDLE tick_;
  UINT resolution_;
  MMRESULT id_ = 0;
};

// The periods one render step makes up at most: a longer stall is left to
// the presentation's resynchronisation to the sound.
constexpr long long kMostPeriodsMadeUp = 8;
// While the picture waits for the sound to start, the thread looks this
// often (ms) between ticks.
constexpr DWORD kSoundPollMs = 4;
// The share of the offset between the frames' starts and the ticks' periods
// (VideoBufferingManager::tickShift) by which the schedule moves at a tick,
// and the most it moves at one (us): the offset read at a tick is off by up
// to a block of the host's, so the ticks settle over a second or so rather
// than jump.
constexpr double kTickShiftShare = 0.1;
constexpr double kMostTickShiftUs = 2000.0;

void RunPresentation(PresentationContext& c) {
  PresentationState& s = c.Presentation();
  const PlaceBinding bound(s.presentationPlace);
  VideoBufferingManager* video = c.CurrentVideo();
  if (!video || !(video->presentationRate > 0)) return;
  const UniqueHandle tick(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!tick) return;
  const double exact = 1000.0 / video->presentationRate;
  const UINT nominal = static_cast<UINT>(exact);
  s.timerPeriod = nominal;

  // Ended in the reverse order: the timer, then the resolution, then the event.
  const TimerResolution resolution;
  TickTimer timer(tick.get(), resolution.Ms());
  timer.Start(nominal);

  // The stop event as it was at the start: a stop that leaves this thread
  // running forgets the effect object's copy.
  const HANDLE stop = s.presentationStop;
  const HANDLE waits[2] = {stop, tick.get()};
  bool haveOrigin = false;
  double origin = 0;
  long long ticks = 0;
  bool waitingForSound = false;
  for (;;) {
    DWORD w;
    {
      const AtPlace at("waiting for a tick");
      w = WaitForMultipleObjects(2, waits, FALSE, waitingForSound ? kSoundPollMs : INFINITE);
    }
    if (w == WAIT_OBJECT_0) break;
    // A handle gone bad would otherwise make the loop spin.
    if (w == WAIT_FAILED) break;
    if (w == WAIT_TIMEOUT) {
      waitingForSound = RenderStep(c, exact, 0);
      continue;
    }
    if (w != WAIT_OBJECT_0 + 1) continue;
    if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) break;
    const double now = MicrosecondClock();
    int periods = 1;
    if (!haveOrigin) {
      origin = now;
      haveOrigin = true;
    } else {
      const long long due = TicksDue(exact, ticks, now - origin);
      periods = static_cast<int>(std::min<long long>(due - ticks, kMostPeriodsMadeUp));
      ticks = due;
      const UINT period = CorrectedTimerPeriod(exact, nominal, s.timerPeriod, ticks, now - origin);
      if (period > 0) {
        s.timerPeriod = period;
        timer.Start(period);
      }
    }
    waitingForSound = RenderStep(c, exact, periods);
    // The new picture shows from the end of the step, not from the tick: the
    // frame's start best lies in the middle of the time it is on screen. A
    // later origin makes the next ticks early against the schedule, and the
    // correction above then holds them back by as much.
    double shift = 0;
    if (video->TakeTickShift(&shift)) {
      const double off = shift * 1e6 - (MicrosecondClock() - now);
      origin += std::clamp(kTickShiftShare * off, -kMostTickShiftUs, kMostTickShiftUs);
    }
  }
  s.presentationPlace.Set("ending");
}

// The thread's exit codes.
constexpr DWORD kPresentationEnded = 0;
constexpr DWORD kPresentationFailed = 1;

DWORD WINAPI PresentationProc(void* argument) {
  if (!argument) return kPresentationEnded;
  return ExceptionBarrier(kPresentationFailed, [&] {
    RunPresentation(*static_cast<PresentationContext*>(argument));
    return kPresentationEnded;
  });
}

}  // namespace

long long TicksDue(double exactMs, long long counted, double elapsedUs) {
  // A tick later than three quarters of a period has let the one after it pass.
  const long long due = static_cast<long long>(std::floor(elapsedUs / (exactMs * 1000.0) + 0.25));
  return due > counted ? due : counted + 1;
}

UINT CorrectedTimerPeriod(double exactMs, UINT nominalMs, UINT currentMs, long long n, double elapsedUs) {
  // Positive when the tick came early.
  const double error = (static_cast<double>(n) * exactMs * 1000.0 - elapsedUs) / 1000.0;
  if (std::fabs(error) > 1.0) {
    const double corrected = std::trunc(exactMs + error);
    return corrected > 0 ? static_cast<UINT>(corrected) : 0;
  }
  if (static_cast<double>(currentMs) != exactMs) return nominalMs;
  return 0;
}

namespace {

UniqueHandle StartPresentationThread(PresentationContext& c) {
  if (!c.TimeCritical()) return UniqueHandle(CreateOwnThread(PresentationProc, &c));
  UniqueHandle thread(CreateOwnThread(PresentationProc, &c, CREATE_SUSPENDED));
  if (thread) {
    SetThreadPriority(thread.get(), THREAD_PRIORITY_TIME_CRITICAL);
    ResumeThread(thread.get());
  }
  return thread;
}

}  // namespace

void StartPresentation(PresentationContext& c) {
  PresentationState& s = c.Presentation();
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop) return;
  // The thread waits on the event from its start.
  s.presentationStop = stop.get();
  UniqueHandle thread = StartPresentationThread(c);
  // No thread will wait on the event, and StopPresentation only closes a thread's.
  if (!thread) {
    s.presentationStop = nullptr;
    return;
  }
  s.presentationThread = thread.release();
  s.presentationStop = stop.release();
}

namespace {

// The thread did not end: it is left to itself with what it uses. Its stop
// event stays open (it waits on it); the DirectDraw objects and the frame
// pool are kept when the playback ends (ReleaseDirectDraw,
// ReleaseFramePool); the video manager, whose lock, queue, clock and graph
// it uses, is retired and replaced at the end of the stop.
void LeavePresentationRunning(PresentationContext& c) {
  PresentationState& s = c.Presentation();
  KeepModuleLoaded();
  LogLine(c.Host(),
          "Sonavire: the presentation thread did not end within %lu ms of the stop; it is left running, in: %s. Its "
          "surfaces, frame pool and video manager are kept for it.",
          static_cast<unsigned long>(kStopBoundMs), s.presentationPlace.Get());
  s.presentationLeft = 1;
  c.KeepForThread();
  if (VideoBufferingManager* video = c.CurrentVideo()) video->Retire();
  const UniqueHandle thread(std::exchange(s.presentationThread, nullptr));
  s.presentationStop = nullptr;
}

}  // namespace

// The thread touches the DirectDraw objects, the frame pool and the video
// clock, which stop frees next: it is waited for to its end, until the
// stop's deadline. Whatever it waits on (the tick, a restart's graph stop
// and run) gives way to the stop event, so that end comes within one of its
// waits unless a platform call it is in does not return.
void StopPresentation(PresentationContext& c, const StopDeadline& deadline) {
  PresentationState& s = c.Presentation();
  if (!s.presentationThread || !s.presentationStop) return;
  SetEvent(s.presentationStop);
  if (!AwaitThreadEnd(s.presentationThread, deadline)) {
    LeavePresentationRunning(c);
    return;
  }
  // Ended: both handles are closed here.
  const UniqueHandle thread(std::exchange(s.presentationThread, nullptr));
  ResetEvent(s.presentationStop);
  const UniqueHandle stop(std::exchange(s.presentationStop, nullptr));
}

namespace {

// Blits the work surface into the windows given, and deals with what the
// blit reports: surfaces the display took away are restored at the next
// tick; a work surface the display cannot blit gives way to the stand-in,
// which shows the same frame at the next tick.
void DrawPicture(PresentationContext& c, const VideoBufferingManager& video, unsigned windows) {
  PresentationState& s = c.Presentation();
  const int w = video.frameWidth;
  const int h = video.frameHeight;
  HWND target = s.targetWindow;
  if (!target || !IsWindow(target)) s.targetWindow = target = c.RenderWindow();
  RECT client = {};
  GetClientRect(target, &client);
  const RECT fitted = AspectFit(w, h, client);
  const double blitStart = MicrosecondClock();
  const PictureBlit blit = BlitToWindows(c, w, h, fitted, windows);
  c.AddPerformance(&PerformanceRecord::blitTotal, MicrosecondClock() - blitStart);
  if (blit.failed == DDERR_SURFACELOST) {
    s.surfacesLost = 1;
  } else if (FAILED(blit.failed) && blit.failed != DDERR_WASSTILLDRAWING && blit.failed != DDERR_SURFACEBUSY) {
    UseStandInSurface(c, blit.failed);
  }
}

}  // namespace

bool RenderStep(PresentationContext& c, double periodMs, int periods) {
  PresentationState& s = c.Presentation();
  const double stepStart = MicrosecondClock();
  double audioSeconds = -1.0;
  // The position the host's blocks have reached, with or without sound
  // (-1 while stopped).
  if (AudioBufferingManager* audio = c.CurrentAudio(); audio && audio->position >= 0.0) {
    const AtPlace at("reading the sound's position (audio manager lock)");
    CAutoLock hold(&audio->lock);
    audioSeconds = std::trunc(audio->position) / 1000.0;
  }
  VideoBufferingManager* video = c.CurrentVideo();
  bool waitForSound = false;
  // Frames are selected, and the video clock paced, whether or not there is
  // a picture to draw them into: the sound waits for the video otherwise.
  if (video && video->videoPresent) {
    if (s.surfacesLost) {
      const AtPlace at("restoring lost surfaces");
      RestoreLostSurfaces(c);
    }
    IDirectDrawSurface7* work = s.surfacesLost ? nullptr : s.workSurface;
    // While no window of the picture shows, frames are neither copied nor
    // blitted (each surface call costs the display's driver, and Wine's a
    // whole core); the first tick a window shows copies the frame of the
    // moment and draws it.
    const unsigned seen = work ? SeenWindows(c) : 0;
    bool refresh = false;
    if (!seen) {
      if (work) s.workStale = 1;
      work = nullptr;
    } else if (s.workStale) {
      s.workStale = 0;
      refresh = true;
    }
    int drawn;
    {
      const AtPlace at("selecting the frame (effect lock)");
      VideoEffectLock hold(c);
      if (refresh) video->lastDrawnFrame = nullptr;
      drawn = c.ScanDirection() != 0 ? video->ShowScanFrame(work)
                                     : video->SelectFrame(work, audioSeconds, periodMs, periods);
      waitForSound = c.ScanDirection() == 0 && video->WaitsForSound();
    }
    const unsigned owed = s.pictureOwed.exchange(0);
    unsigned wanted = drawn == 1 ? kAllPictureWindows : owed;
    // The first step of a playback, and the first that waits for the sound,
    // draw the picture on screen again: the display sets up its path at a
    // playback's first blit, which would otherwise hold the first picture
    // back past the sound. The sound does not start before the first step
    // has drawn (pictureShown), and that step comes while the picture still
    // prebuffers.
    if ((waitForSound && !video->drawnForSound) || !video->pictureShown) wanted = kAllPictureWindows;
    video->drawnForSound = waitForSound;
    if (wanted & seen) {
      const AtPlace at("drawing the picture (IDirectDrawSurface7::Blt)");
      DrawPicture(c, *video, wanted & seen);
    }
    video->pictureShown = true;
    s.pictureOwed |= wanted & ~seen;
  }
  c.AddPerformance(&PerformanceRecord::videoRenderTotal, MicrosecondClock() - stepStart);
  return waitForSound;
}

}  // namespace sonavire
