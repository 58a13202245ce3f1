// The video manager's playback: its state at each start, the seeks its
// worker carries out, and the clock.
#include "engine/frame_pool.h"
#include "engine/graph_helpers.h"
#include "engine/qorvex_clock.h"
#include "video/video_capture.h"
#include "video/video_manager.h"

namespace sonavire {

void VideoBufferingManager::OnStart() {
  presentationTime = 0.0;
  lastSoundSeconds = -1.0;
  soundStillTicks = 0;
  drawnForSound = false;
  tickShift = 0.0;
  tickShiftNoted = false;
  pictureShown = false;
  earliestFrame = 0.0;
  lastDrawnTime = 0.0;
  clockHorizon = 0.0;
  {
    CAutoLock hold(&lock);
    lastDrawnFrame = nullptr;
    queue.ReleaseCurrent(nullptr);
    ReleaseFrame(nullptr, scanFrame);
    scanFrame = nullptr;
  }
  // Frames that come before the worker has run the graph are prebuffering too.
  playbackState = kStatePrebuffering;
}

void VideoBufferingManager::CarryOutSeek() {
  {
    VideoEffectLock hold(*context);
    seekInProgress = 1;
  }
  StopGraph(stopEvent.get());
  {
    CAutoLock hold(&lock);
    queue.MarkAllConsumed();
    flushPending = 1;
    // Freed, not pooled.
    queue.ReleaseCurrent(nullptr);
    lastDrawnFrame = nullptr;
    lastDrawnTime = clockHorizon = static_cast<double>(pendingSeek.load()) / 10000000.0;
    earliestFrame = lastDrawnTime;
  }
  // The graph is stopped, so no frame arrives while it moves: the move is
  // made outside the manager lock, which the processing call and the
  // presentation take.
  {
    const AtPlace place("positioning the graph (IMediaSeeking::SetPositions)");
    PositionGraph(pendingSeek);
  }
  segmentStart = pendingSeek.load();
  RunGraph(stopEvent.get());
  pendingSeek = -1;
  VideoEffectLock hold(*context);
  seekInProgress = 0;
}

// The presentation reads the flag inside the effect lock, once a tick.
void VideoBufferingManager::MarkSeekStarted(LONGLONG) {
  VideoEffectLock hold(*context);
  seekInProgress = 1;
}

double VideoBufferingManager::GetVideoBufferedSeconds() {
  VideoCB* const cb = Callback();
  if (!videoPresent || !outputConnected || !cb) return 0.0;
  return cb->GetBufferedSeconds();
}


}  // namespace sonavire
