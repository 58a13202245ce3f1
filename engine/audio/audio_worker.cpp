// The audio manager's playback: its state at each start, and the seeks its
// worker carries out.
#include "engine/audio/audio_capture.h"
#include "engine/audio/audio_manager.h"
#include "engine/graph_helpers.h"
#include "host/host_services.h"

namespace sonavire {

namespace {
constexpr int kVideoWaitBlocks = 4096;
// 100 ns: a file's own account of its sound's length is taken for the
// duration where it is within this of the graph's (which counts the
// encoder's delay and padding, or an edit rounded to milliseconds); further
// off, the graph's duration is that of something else (a longer picture) or
// the file's account is wrong.
constexpr LONGLONG kTrimAgreesWithGraph = 1000000;
}  // namespace

void AudioBufferingManager::OnStart() {
  const double hostScale = CallHost(host, kServiceScale, 1, 0) == 2 ? 65536.0 : 1.0;
  const int block = context->BlockSize() > 0 ? context->BlockSize() : 0;
  std::vector<BYTE> fresh(static_cast<size_t>(block) * 4, 0);
  {
    // The processing call reads all of these; the old staging buffer is
    // freed once the call can no longer be using it.
    HostLock hold(host);
    CAutoLock queueHold(&lock);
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
    // The duration is the real sound's where the file tells it.
    if (trim.Known()) {
      const auto real = static_cast<LONGLONG>(trim.LengthSeconds() * 1e7 + 0.5);
      if (duration <= 0 || (real < duration + kTrimAgreesWithGraph && duration < real + kTrimAgreesWithGraph))
        duration = real;
    }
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
  // Positions count from the file's first real frame; the graph's may
  // count from its decoded stream's first frame.
  const LONGLONG target = pendingSeek + SeekLead();
  {
    const AtPlace place("positioning the graph (IMediaSeeking::SetPositions)");
    PositionGraph(target);
  }
  // The conversion lock comes before the manager lock.
  if (AudioCB* cb = Callback()) cb->RestartConversion();
  {
    CAutoLock hold(&lock);
    segmentStart = target;
    framesQueued = 0;
    soundFrom = position / 1000.0;
    justStarted = 0;
    videoWaitCountdown = kVideoWaitBlocks;
  }
  RunGraph(stopEvent.get());
  pendingSeek = -1;
  seekInProgress = 0;
}

bool AudioBufferingManager::SeekOutsideGraph(LONGLONG target) {
  if (audioPresent || context->PictureSeconds() < 0) return false;
  SeekWithoutSound(target);
  return true;
}

// The processing call reads the flag and the target together (the position
// the user sees).
void AudioBufferingManager::MarkSeekStarted(LONGLONG target) {
  HostLock hold(host);
  seekInProgress = 1;
  seekTarget = static_cast<double>(target) / 10000.0;
}

void AudioBufferingManager::OnEndForgotten() {
  stallEnded = 0;
  NotifyHost(host, kValueFinished);
}

void AudioBufferingManager::OnSeekAsked() { NotifyHost(host, kValuePosition); }

void AudioBufferingManager::OnEndPlayback() {
  // The processing call reads these: they change under the host lock, and
  // the staging buffer is freed after it.
  std::vector<BYTE> old;
  {
    HostLock hold(host);
    CAutoLock queueHold(&lock);
    bufferedSeconds = 0.0;
    blockIndex = 0;
    position = -1.0;
    old.swap(staging);
  }
}

}  // namespace sonavire
