// The audio manager's playback: its state at each start, and the seeks its
// worker carries out.
#include "engine/audio/audio_capture.h"
#include "engine/audio/audio_manager.h"
#include "host/host_services.h"

namespace sonavire {

namespace {
constexpr int kVideoWaitBlocks = 4096;
}  // namespace

void AudioBufferingManager::OnStart() {
  const double hostScale = CallHost(host, kServiceScale, 1, 0) == 2 ? 65536.0 : 1.0;
  const int block = context->BlockSize() > 0 ? context->BlockSize() : 0;
  std::vector<BYTE> fresh(static_cast<size_t>(block) * 4, 0);
  {
    // The processing call reads all of these; the old staging buffer is
    // freed once the call can no longer be using it.
    HostLock hold(host);
    scale = hostScale;
    bufferedSeconds = 0.0;
    position = 0.0;
    blockIndex = 0;
    shiftFrames = 0;
    stagingFilled = 0;
    justStarted = 0;
    videoWaitCountdown = kVideoWaitBlocks;
    framesQueued = 0;
    soundHeard = 0;
    soundFrom = 0.0;
    watchFrom = watchBlocks = watchLastIndex = quietBlocks = 0;
    watchFrames = 0;
    stallEnded = 0;
    staging.swap(fresh);
    // Blocks that come before the worker has run the graph are prebuffering
    // silence too; counted as played they would skip the file's first frames.
    playbackState = kStatePrebuffering;
  }
  if (AudioCB* cb = Callback()) cb->RestartConversion();
}

// The worker writes the seek-in-progress flag without the host lock: the
// transport may be stopping this worker while it holds the host lock itself
// (a playlist change plays the next file under it), and a worker waiting for
// that lock would never end. The flag is a single atomic word, so the block
// call reads either value whole.
void AudioBufferingManager::CarryOutSeek() {
  seekInProgress = 1;
  StopGraph(stopEvent.get());
  {
    CAutoLock hold(&lock);
    queue.MarkAllConsumed();
    justSeeked = 1;
    stagingFilled = 0;
    queue.SetCurrent(nullptr);
    const long long rate = context->SampleRate();
    const long long block = context->BlockSize() > 0 ? context->BlockSize() : 1;
    shiftFrames = 0;
    blockIndex = static_cast<int>(pendingSeek.load() / 10000 * rate / (block * 1000));
    position = static_cast<double>(blockIndex) * block * 1000.0 / rate;
    pendingSeek = static_cast<LONGLONG>(position * 10000.0);
  }
  // The graph is stopped, so no buffer arrives while it moves: the move is
  // made outside the manager lock, which the processing call takes.
  const LONGLONG target = pendingSeek;
  LONGLONG at = target;
  {
    const AtPlace place("positioning the graph (IMediaSeeking::SetPositions)");
    seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  {
    CAutoLock hold(&lock);
    segmentStart = target;
    framesQueued = 0;
    soundFrom = position / 1000.0;
    if (AudioCB* cb = Callback()) cb->RestartConversion();
    justStarted = 0;
    videoWaitCountdown = kVideoWaitBlocks;
  }
  RunGraph(stopEvent.get());
  pendingSeek = -1;
  seekInProgress = 0;
}

int AudioBufferingManager::Seek(LONGLONG target) {
  if (!audioPresent && context->PictureSeconds() >= 0) return SeekWithoutSound(target);
  if (!audioPresent || !outputConnected) return 0;
  if (!seekInProgress && pendingSeek == -1) {
    {
      HostLock hold(host);
      seekInProgress = 1;
      seekTarget = static_cast<double>(target) / 10000.0;
    }
    if (target != duration) {
      endOfStream = 0;
      endOfStreamSeen = 0;
      stallEnded = 0;
      NotifyHost(host, kValueFinished);
    }
    pendingSeek = target;
    SetEvent(seekEvent.get());
  }
  NotifyHost(host, kValuePosition);
  return 1;
}

}  // namespace sonavire
