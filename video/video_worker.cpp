// The video worker thread: runs the graph and carries out seeks.
#include "host/effect_lock.h"
#include "host/plugin.h"
#include "video/frame_pool.h"
#include "video/qorvex_clock.h"
#include "video/video_capture.h"
#include "video/video_manager.h"
#include "platform/exception_barrier.h"
#include "platform/threads.h"

namespace sonavire {

namespace {

constexpr DWORD kWorkerWaitMs = 100;
// The worker thread's exit codes.
constexpr DWORD kWorkerEnded = 110;
constexpr DWORD kWorkerNoManager = 100;
constexpr DWORD kWorkerFailed = 101;

}  // namespace

int VideoBufferingManager::Start() {
  if (!PrepareGraph()) return 0;
  presentationTime = 0.0;
  lastDrawnTime = 0.0;
  clockHorizon = 0.0;
  {
    CAutoLock hold(&lock);
    lastDrawnFrame = nullptr;
    current = nullptr;
    DeleteNode(scanFrame);
    scanFrame = nullptr;
  }
  // Frames that come before the worker has run the graph are prebuffering too.
  playbackState = kStatePrebuffering;
  return StartWorker(&VideoBufferingManager::WorkerProc);
}

DWORD WINAPI VideoBufferingManager::WorkerProc(void* argument) {
  if (!argument) return kWorkerNoManager;
  auto* manager = static_cast<VideoBufferingManager*>(static_cast<BufferingManager*>(argument));
  return ExceptionBarrier(kWorkerFailed, [&] { return manager->RunWorker(); });
}

DWORD VideoBufferingManager::RunWorker() {
  ComApartment com(COINIT_MULTITHREADED);
  RunGraph(stopEvent);
  const HANDLE waits[2] = {stopEvent, seekEvent};
  for (;;) {
    const DWORD w = WaitForMultipleObjects(2, waits, FALSE, kWorkerWaitMs);
    // A wait that fails would fail again at once: end as if stopped.
    if (w == WAIT_OBJECT_0 || w == WAIT_FAILED) break;
    if (w == WAIT_OBJECT_0 + 1 && pendingSeek != -1) CarryOutSeek();
  }
  StopGraph();
  return kWorkerEnded;
}

void VideoBufferingManager::CarryOutSeek() {
  {
    EffectLock hold(*effect);
    seekInProgress = 1;
  }
  StopGraph(stopEvent);
  {
    CAutoLock hold(&lock);
    for (QueueNode* n = head; n; n = n->next) n->consumed = 1;
    flushPending = 1;
    LONGLONG at = pendingSeek;
    seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    segmentStart = pendingSeek.load();
    DeleteNode(current);
    current = nullptr;
    lastDrawnFrame = nullptr;
    lastDrawnTime = clockHorizon = static_cast<double>(pendingSeek.load()) / 10000000.0;
  }
  RunGraph(stopEvent);
  pendingSeek = -1;
  EffectLock hold(*effect);
  seekInProgress = 0;
}

int VideoBufferingManager::Seek(LONGLONG target) {
  if (!videoPresent || !outputConnected) return 0;
  if (seekInProgress || pendingSeek != -1) return 1;
  {
    EffectLock hold(*effect);
    seekInProgress = 1;
  }
  if (target != duration) {
    endOfStream = 0;
    endOfStreamSeen = 0;
  }
  pendingSeek = target;
  SetEvent(seekEvent);
  return 1;
}

double VideoBufferingManager::GetVideoBufferedSeconds() {
  if (!videoPresent || !outputConnected || !callback) return 0.0;
  return callback->GetBufferedSeconds();
}

LONGLONG VideoBufferingManager::Advance(double seconds) { return clock ? clock->Advance(seconds) : 0; }

}  // namespace sonavire
