// Choosing the frame for each presentation tick: prebuffering, following the
// sound, taking the frame whose time covers the presentation time, pacing the
// decoder's clock, and restarting the graph when the queue has run dry.
#include <ddraw.h>

#include <cmath>

#include "engine/audio/audio_manager.h"
#include "engine/frame_pool.h"
#include "platform/thread_stop.h"
#include "video/frame_copy.h"
#include "engine/qorvex_clock.h"
#include "video/video_capture.h"
#include "video/video_manager.h"

namespace sonavire {

namespace {

// Seconds of queued frames that end prebuffering, and that the decoder may
// run ahead of the picture on screen.
constexpr double kLeadSeconds = 0.75;
// The ticks of prebuffering in which the clock is advanced by the lead.
constexpr double kPrebufferTicks = 2.0;
// Ticks of a following prebuffer in which the queue did not grow, after
// which the clock is advanced as well.
constexpr int kStillTicksBeforeAdvancing = 3;
// The share of the distance to the sound's time that the presentation time
// moves at each tick.
constexpr double kFollowShare = 0.25;
// Frame spans within this share of the period count as the ticks' own rate.
constexpr double kSameRate = 0.001;
// A surface format no copy writes.
constexpr int kNoSuchFormat = 99;

// The work surface's pixel format, as a video format value; -1 when the
// lock does not say, which leaves the frame's own format.
int SurfaceFormat(const DDPIXELFORMAT& format) {
  if (format.dwFlags & DDPF_FOURCC) {
    if (format.dwFourCC == MAKEFOURCC('Y', 'V', '1', '2')) return kVideoYv12;
    if (format.dwFourCC == MAKEFOURCC('Y', 'U', 'Y', '2')) return kVideoYuy2;
    return kNoSuchFormat;
  }
  if (format.dwFlags & DDPF_RGB) {
    if (format.dwRGBBitCount == 32) return kVideoRgb32;
    if (format.dwRGBBitCount == 16 && format.dwRBitMask == 0xF800 && format.dwGBitMask == 0x07E0) return kVideoRgb565;
    return kNoSuchFormat;
  }
  return -1;
}

// Locks the whole work surface and copies the frame into it, converted when
// the surface is the RGB32 stand-in. A surface that cannot be locked keeps
// its old picture; one that the display took away is restored by the
// presentation before the next tick.
void CopyIntoSurface(IDirectDrawSurface7* surface, const VideoBufferingManager& m, const QueueNode& frame) {
  const AtPlace at("copying a frame into the work surface (IDirectDrawSurface7::Lock)");
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof(desc);
  const HRESULT locked = surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_SURFACEMEMORYPTR | DDLOCK_WRITEONLY, nullptr);
  if (FAILED(locked)) {
    if (locked == DDERR_SURFACELOST && m.context) m.context->MarkSurfacesLost();
    return;
  }
  if (desc.lpSurface && frame.data) {
    FrameSource source;
    source.data = frame.data;
    source.size = frame.size > 0 ? static_cast<size_t>(frame.size) : 0;
    source.width = m.frameWidth;
    source.height = m.frameHeight;
    ApplyGeometry(m.frameGeometry, &source);
    SurfaceTarget target;
    target.bits = static_cast<BYTE*>(desc.lpSurface);
    target.pitch = desc.lPitch;
    target.width = static_cast<int>(desc.dwWidth);
    target.height = static_cast<int>(desc.dwHeight);
    if (desc.ddpfPixelFormat.dwFlags & DDPF_RGB) target.bitsPerPixel = static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount);
    target.format = SurfaceFormat(desc.ddpfPixelFormat);
    CopyFrameToSurface(m.videoFormat, source, target);
  }
  surface->Unlock(nullptr);
}

// The current frame goes back to the pool; the last drawn frame is forgotten
// with it, so that whatever becomes current next is drawn (a new frame may
// come at the address of the old one).
void ReleaseCurrent(VideoBufferingManager& m, FramePool* pool) {
  m.queue.ReleaseCurrent(pool);
  m.lastDrawnFrame = nullptr;
}

// Whether the frame on display still covers the presentation time: from its
// start to its stored end, or one frame's span when it has none.
bool CoversTime(const QueueNode* frame, double p, double span) {
  if (!frame) return false;
  const double end = frame->endTime > 0 ? frame->endTime : frame->startTime + span;
  return frame->startTime <= p && p <= end;
}

}  // namespace

int VideoBufferingManager::ShowScanFrame(IDirectDrawSurface7* workSurface) {
  if (!context || !videoPresent || !outputConnected) return 0;
  int result = 0;
  CAutoLock hold(&lock);
  if (workSurface && scanFrame) {
    CopyIntoSurface(workSurface, *this, *scanFrame);
    result = 1;
  }
  ReleaseFrame(context->Pool(), scanFrame);
  scanFrame = nullptr;
  return result;
}

bool VideoBufferingManager::WaitsForSound() const {
  const AudioBufferingManager* audio = context ? context->CurrentAudio() : nullptr;
  return playbackState == kStatePlaying && audio && audio->audioPresent && audio->playbackState == kStatePrebuffering;
}

bool VideoBufferingManager::TakeTickShift(double* shift) {
  const bool noted = tickShiftNoted;
  *shift = tickShift;
  tickShift = 0.0;
  tickShiftNoted = false;
  return noted;
}

double VideoBufferingManager::FrameSpan(double period) const {
  if (!(fileRate > 0)) return period;
  return fileRate >= kFastStreamRate ? 2.0 / fileRate : 1.0 / fileRate;
}

// The picture drawn at a tick stays on screen for one period, while the
// sound moves on by as much: the frame that best matches it is the one whose
// start lies nearest the sound's time half a period after the tick, which
// is the frame covering that time plus half a frame's span. The presentation
// time is drawn toward it a share at a time, so that the audio position's
// steps of a block do not jitter the picture, and snapped to it when further
// away than those steps explain, or when the sound stands still (paused, or
// waiting for the picture to start), so that a still sound holds the picture.
void VideoBufferingManager::FollowSound(double audioSeconds, double T) {
  const double target = audioSeconds + T / 2 + FrameSpan(T) / 2;
  soundStillTicks = audioSeconds == lastSoundSeconds ? soundStillTicks + 1 : 0;
  lastSoundSeconds = audioSeconds;
  // The host moves the position once a block: a block longer than a period
  // leaves it unmoved over some ticks while the sound plays.
  const double block =
      context && context->SampleRate() > 0 ? static_cast<double>(context->BlockSize()) / context->SampleRate() : 0;
  const bool still = soundStillTicks > 0 && soundStillTicks * T >= block;
  // Beyond the position's own steps the picture is off: a seek, a stall, a
  // late tick.
  const double snap = std::fmax(T / 2, block + T / 4);
  const double error = target - presentationTime;
  if (still || std::fabs(error) >= snap) presentationTime = target;
  else presentationTime += kFollowShare * error;
}

void VideoBufferingManager::Queued(double seconds) {
  if (clock && seconds >= kLeadSeconds) clock->FollowRequests(false);
}

void VideoBufferingManager::FollowDecoder() {
  if (!clock) return;
  if (followFrom < 0 || followRun != runs.load()) {
    followFrom = clock->Time();
    followHorizon = clockHorizon;
    followRun = runs.load();
  }
  clock->FollowRequests(true);
}

void VideoBufferingManager::EndFollowing() {
  if (!clock) return;
  clock->FollowRequests(false);
  // The advances made meanwhile moved the horizon as well as the clock.
  if (followFrom >= 0 && followRun == runs.load())
    clockHorizon = followHorizon + static_cast<double>(clock->Time() - followFrom) / 1e7;
  followFrom = -1;
}

int VideoBufferingManager::SelectFrame(IDirectDrawSurface7* workSurface, double audioSeconds, double periodMs,
                                       int periods) {
  // Without a work surface frames are still selected and the clock paced:
  // nothing is copied.
  if (!videoPresent || !outputConnected || !(periodMs > 0)) return 0;
  const double T = periodMs / 1000.0;
  FramePool* pool = context ? context->Pool() : nullptr;

  // A seek or restart discarded the queue: show the old picture again.
  if (flushPending) {
    CAutoLock hold(&lock);
    flushPending = 0;
    queue.PurgeConsumed(nullptr);
    return 1;
  }
  if ((context && context->ScanDirection() != 0) || seekInProgress) {
    // What the graph decodes now is dropped or decoded anew: it must not
    // run free, and a seek sets the horizon afresh.
    if (clock) clock->FollowRequests(false);
    followFrom = -1;
    CAutoLock hold(&lock);
    queue.PurgeConsumed(nullptr);
    return 1;
  }

  // Prebuffering: the clock follows the decoder, going to each frame's time
  // as the graph waits for it, so that the queue fills as fast as frames are
  // decoded and none is late (without a clock of its own, the graph runs on
  // the system's); nothing is shown and the presentation time stays.
  if (playbackState == kStatePrebuffering && callback) {
    const double level = callback->GetBufferedSeconds();
    followStill = level == followLevel ? followStill + 1 : 0;
    followLevel = level;
    // Frames stamped beyond the clock's reach (a file whose picture starts
    // late) come as the clock is advanced, once the queue stops growing.
    if (level < kLeadSeconds && clock && followStill < kStillTicksBeforeAdvancing) {
      FollowDecoder();
      return 0;
    }
    if (level < kLeadSeconds) {
      if (clock) FollowDecoder();
      // Once the clock is the lead past the frame last drawn, the decoder
      // may still be catching up with it: beyond that the clock goes on at
      // 1.5 times real time (a file whose frames start late still fills the
      // queue), so that the queue does not overshoot the lead by much.
      const double toLead = lastDrawnTime + kLeadSeconds - clockHorizon;
      const double s = toLead > 0 ? std::fmin(kLeadSeconds / kPrebufferTicks, toLead)
                                  : kLeadSeconds / std::fmax(2.0, presentationRate * 0.5);
      Advance(s);
      clockHorizon += s;
      return 0;
    }
    EndFollowing();
    playbackState = kStatePlaying;
  }
  // The picture is ready and the sound not yet (at the start, after a
  // seek): the picture on screen stays, so that the first new one comes
  // with the sound rather than ahead of it.
  if (WaitsForSound()) return 0;

  // Ticks the timer lost are made up here, so that none becomes a lasting lag.
  if (periods > 1) presentationTime += (periods - 1) * T;
  if (audioSeconds != -1.0) FollowSound(audioSeconds, T);
  const double P = presentationTime;
  if (P < 0) return 0;

  int result = 0;
  bool restart = false;
  {
    CAutoLock hold(&lock);
    if (queue.Empty()) {
      restart = true;
    } else {
      // A frame taken for the time replaces the current one, pooled.
      const double span = FrameSpan(T);
      if (!CoversTime(queue.Current(), P, span) && queue.TakeCurrent(P, span, pool)) lastDrawnFrame = nullptr;
      queue.PurgeConsumed(pool);
      QueueNode* current = queue.Current();
      if (current && current->size > 0 && current != lastDrawnFrame) {
        lastDrawnFrame = current;
        lastDrawnTime = current->startTime;
        result = 1;
        if (periods > 0 && audioSeconds >= 0 && std::fabs(span - T) <= kSameRate * T) {
          tickShift = current->startTime - (audioSeconds + T / 2);
          tickShiftNoted = true;
        }
        if (current->data && workSurface) CopyIntoSurface(workSurface, *this, *current);
      }
    }
  }

  // Pace the decoder: it may run up to the lead beyond the frame last drawn.
  if (callback && lastDrawnTime + kLeadSeconds > clockHorizon) {
    const double d = (lastDrawnTime + kLeadSeconds) - clockHorizon;
    if (d > 0) {
      Advance(d);
      clockHorizon += d;
    }
  }

  // The queue ran dry: start the graph again from the presentation time.
  // The presentation's stop interrupts the waits for the graph.
  if (restart) {
    const AtPlace place("restarting the graph");
    StopGraph(context->PresentationStop());
    {
      CAutoLock hold(&lock);
      queue.MarkAllConsumed();
      flushPending = 1;
      queue.PurgeConsumed(pool);
      clockHorizon = P;
      earliestFrame = P;
      ReleaseCurrent(*this, pool);
      lastDrawnTime = P;
    }
    // The stopped graph delivers nothing while it moves; the move is made
    // outside the manager lock.
    const LONGLONG at = static_cast<LONGLONG>(P * 10000000.0);
    PositionGraph(at);
    // The platform's grabber reports times from the segment's start.
    segmentStart = at;
    RunGraph(context->PresentationStop());
  }

  // A step between ticks leaves the time for the next tick to move on.
  presentationTime = periods > 0 ? P + T : P;
  return result;
}

}  // namespace sonavire
