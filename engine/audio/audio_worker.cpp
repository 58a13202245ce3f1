// The audio worker thread: runs the graph and carries out seeks.
#include "engine/audio/audio_capture.h"
#include "engine/audio/audio_manager.h"
#include "host/host_services.h"
#include "host/plugin.h"

namespace sonavire {

namespace {
constexpr int kVideoWaitBlocks = 4096;
constexpr DWORD kWorkerWaitMs = 100;
}  // namespace

int AudioBufferingManager::Start() {
  if (!PrepareGraph()) return 0;
  scale = CallHost(effect, kServiceScale, 1, 0) == 2 ? 65536.0 : 1.0;
  bufferedSeconds = 0.0;
  position = 0.0;
  blockIndex = 0;
  stagingFilled = 0;
  justStarted = 0;
  videoWaitCountdown = kVideoWaitBlocks;
  const int block = effect->blockSize > 0 ? effect->blockSize : 0;
  staging.assign(static_cast<size_t>(block) * 4, 0);
  if (callback) callback->RestartConversion();
  // Blocks that come before the worker has run the graph are prebuffering
  // silence too; counted as played they would skip the file's first frames.
  playbackState = kStatePrebuffering;
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  seekEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  worker = CreateThread(nullptr, 0, &AudioBufferingManager::WorkerProc, this, 0, nullptr);
  return stopEvent && seekEvent && worker ? 1 : 0;
}

DWORD WINAPI AudioBufferingManager::WorkerProc(void* argument) {
  if (!argument) return 100;
  return static_cast<AudioBufferingManager*>(argument)->RunWorker();
}

DWORD AudioBufferingManager::RunWorker() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  RunGraph();
  const HANDLE waits[2] = {stopEvent, seekEvent};
  for (;;) {
    const DWORD w = WaitForMultipleObjects(2, waits, FALSE, kWorkerWaitMs);
    if (w == WAIT_OBJECT_0) {
      StopGraph();
      break;
    }
    if (w == WAIT_OBJECT_0 + 1 && pendingSeek != -1) CarryOutSeek();
  }
  CoUninitialize();
  return 110;
}

// The worker writes the seek-in-progress flag without the host lock: the
// transport may be stopping this worker while it holds the host lock itself
// (a playlist change plays the next file under it), and a worker waiting for
// that lock would never end. The flag is a single atomic word, so the block
// call reads either value whole.
void AudioBufferingManager::CarryOutSeek() {
  seekInProgress = 1;
  StopGraph();
  {
    CAutoLock hold(&lock);
    for (QueueNode* n = head; n; n = n->next) n->consumed = 1;
    justSeeked = 1;
    stagingFilled = 0;
    current = nullptr;
    const long long rate = effect->sampleRate;
    const long long block = effect->blockSize > 0 ? effect->blockSize : 1;
    blockIndex = static_cast<int>(pendingSeek.load() / 10000 * rate / (block * 1000));
    position = static_cast<double>(blockIndex) * block * 1000.0 / rate;
    const LONGLONG target = static_cast<LONGLONG>(position * 10000.0);
    pendingSeek = target;
    LONGLONG at = target;
    seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    segmentStart = target;
    if (callback) callback->RestartConversion();
    justStarted = 0;
    videoWaitCountdown = kVideoWaitBlocks;
  }
  RunGraph();
  pendingSeek = -1;
  seekInProgress = 0;
}

int AudioBufferingManager::Seek(LONGLONG target) {
  if (!audioPresent || !outputConnected) return 0;
  if (!seekInProgress && pendingSeek == -1) {
    {
      HostLock hold(effect);
      seekInProgress = 1;
      seekTarget = static_cast<double>(target) / 10000.0;
    }
    if (target != duration) {
      endOfStream = 0;
      endOfStreamSeen = 0;
      NotifyHost(effect, kValueFinished);
    }
    pendingSeek = target;
    SetEvent(seekEvent);
  }
  NotifyHost(effect, kValuePosition);
  return 1;
}

}  // namespace sonavire
