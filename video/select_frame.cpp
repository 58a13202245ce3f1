// Choosing the frame for each presentation tick: prebuffering, following the
// sound, taking the frame whose time covers the presentation time, pacing the
// decoder's clock, and restarting the graph when the queue has run dry.
#include <ddraw.h>

#include <cmath>

#include "host/plugin.h"
#include "platform/thread_stop.h"
#include "video/frame_copy.h"
#include "video/frame_pool.h"
#include "video/video_capture.h"
#include "video/video_manager.h"

namespace sonavire {

namespace {

// Seconds of queued frames that end prebuffering, and that the decoder may
// run ahead of the picture on screen.
constexpr double kLeadSeconds = 0.75;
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
    if (locked == DDERR_SURFACELOST && m.effect) m.effect->surfacesLost = 1;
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
void ReleaseCurrent(VideoBufferingManager& m, MemoryManager* pool) {
  m.queue.ReleaseCurrent(pool);
  m.lastDrawnFrame = nullptr;
}

// Whether the frame on display still covers the presentation time: from its
// start to its stored end, or one period when it has none.
bool CoversTime(const QueueNode* frame, double p, double period) {
  if (!frame) return false;
  const double end = frame->endTime > 0 ? frame->endTime : frame->startTime + period;
  return frame->startTime <= p && p <= end;
}

}  // namespace

int VideoBufferingManager::ShowScanFrame(IDirectDrawSurface7* workSurface) {
  if (!effect || !videoPresent || !outputConnected) return 0;
  int result = 0;
  CAutoLock hold(&lock);
  if (workSurface && scanFrame) {
    CopyIntoSurface(workSurface, *this, *scanFrame);
    result = 1;
  }
  ReleaseFrame(effect->framePool, scanFrame);
  scanFrame = nullptr;
  return result;
}

int VideoBufferingManager::SelectFrame(IDirectDrawSurface7* workSurface, double audioSeconds, double periodMs) {
  // Without a work surface frames are still selected and the clock paced:
  // nothing is copied.
  if (!videoPresent || !outputConnected || !(periodMs > 0)) return 0;
  const double T = periodMs / 1000.0;
  MemoryManager* pool = effect ? effect->framePool : nullptr;

  // A seek or restart discarded the queue: show the old picture again.
  if (flushPending) {
    CAutoLock hold(&lock);
    flushPending = 0;
    queue.PurgeConsumed(nullptr);
    return 1;
  }
  if ((effect && effect->scanDirection != 0) || seekInProgress) {
    CAutoLock hold(&lock);
    queue.PurgeConsumed(nullptr);
    return 1;
  }

  // Prebuffering: let the decoder fill the queue, faster than real time but
  // in at least two ticks; nothing is shown and the presentation time stays.
  if (playbackState == kStatePrebuffering && callback) {
    if (callback->GetBufferedSeconds() < kLeadSeconds) {
      const double s = kLeadSeconds / std::fmax(2.0, presentationRate * 0.5);
      Advance(s);
      clockHorizon += s;
      return 0;
    }
    playbackState = kStatePlaying;
  }

  // Follow the sound: when the picture has drifted two ticks or more away,
  // jump to the first tick boundary after the audio position.
  if (audioSeconds != -1.0 && std::fabs(presentationTime - audioSeconds) >= 2 * T)
    presentationTime = (std::trunc(audioSeconds / T) + 1) * T;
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
      if (!CoversTime(queue.Current(), P, T) && queue.TakeCurrent(P, T, pool)) lastDrawnFrame = nullptr;
      queue.PurgeConsumed(pool);
      QueueNode* current = queue.Current();
      if (current && current->size > 0 && current != lastDrawnFrame) {
        lastDrawnFrame = current;
        lastDrawnTime = current->startTime;
        result = 1;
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
    StopGraph(effect->presentationStop);
    {
      CAutoLock hold(&lock);
      queue.MarkAllConsumed();
      flushPending = 1;
      queue.PurgeConsumed(pool);
      clockHorizon = P;
      ReleaseCurrent(*this, pool);
      lastDrawnTime = P;
    }
    // The stopped graph delivers nothing while it moves; the move is made
    // outside the manager lock.
    LONGLONG at = static_cast<LONGLONG>(P * 10000000.0);
    if (seeking) seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    // The platform's grabber reports times from the segment's start.
    segmentStart = at;
    RunGraph(effect->presentationStop);
  }

  presentationTime = P + T;
  return result;
}

}  // namespace sonavire
