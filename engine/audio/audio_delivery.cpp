// Delivery of the queue's sound into the host's blocks, addressed by block
// number, and the pacing of the audio clock.
#include <algorithm>
#include <cstring>

#include "engine/audio/audio_capture.h"
#include "engine/audio/audio_manager.h"
#include "host/host_services.h"
#include "host/plugin.h"
#include "ui/time_helpers.h"
#include "video/qorvex_clock.h"

namespace sonavire {

namespace {

constexpr double kQueueTargetSeconds = 0.75;
// Once the stream has ended, queued sound after a gap plays (the gap as
// silence) when it starts before the file's end; without a duration, when
// it starts within this many frames.
constexpr long long kGapAtEndFrames = 96000;

// Rounds a byte offset up to a whole 4-byte frame (offsets may be negative:
// media times before the start of a seek's segment).
long long RoundUpToFrame(long long bytes) { return bytes >= 0 ? (bytes + 3) / 4 * 4 : -((-bytes) / 4 * 4); }

int QueueRate(const AudioBufferingManager& m) { return m.queueRate > 0 ? m.queueRate : m.effect->sampleRate; }

// Where in the decoded stream (bytes) a node's data not yet taken starts.
long long NodeStart(const QueueNode& node, int rate) {
  return RoundUpToFrame(StreamFrame(node.startTime, rate) * 4 + node.readOffset);
}

// Whether sound is queued (after a gap) that starts before byte `limit`.
// Sound stamped beyond it is not waited for: a splitter that stamps a buffer
// with a bogus time, far past the file's end, must not hold back the end of
// the stream.
bool HasSoundBefore(const AudioBufferingManager& m, long long limit, int rate) {
  const QueueNode* first = m.queue.FirstUnconsumed();
  return first && NodeStart(*first, rate) < limit;
}

// Copies block n's bytes from `node` on into the staging buffer, each node's
// data at its place in the stream (a gap stays zero, an overlap is skipped).
// Returns the bytes written, gaps included.
int CopyBlock(AudioBufferingManager& m, QueueNode* node, long long t, int need, int rate) {
  int filled = 0;
  long long at = t;
  for (QueueNode& q : m.queue.From(node)) {
    if (filled >= need) break;
    if (&q != node && q.consumed) continue;
    const long long s = NodeStart(q, rate);
    if (s > at) {
      const int gap = static_cast<int>(std::min<long long>(s - at, need - filled));
      filled += gap;
      at += gap;
      if (filled >= need) break;
    } else if (s < at) {
      q.readOffset += static_cast<int>(std::min<long long>(at - s, q.size - q.readOffset));
      if (q.readOffset >= q.size) {
        q.consumed = 1;
        continue;
      }
    }
    const int take = std::min(need - filled, q.size - q.readOffset);
    std::memcpy(m.staging.data() + filled, q.data + q.readOffset, take);
    filled += take;
    at += take;
    q.readOffset += take;
    if (q.readOffset >= q.size) q.consumed = 1;
  }
  return filled;
}

// `flag` is the end-of-stream flag as this block read it once: the flag is
// set from another thread, and a block that found less than a whole block
// queued must not tell the end before the next block delivers the rest.
void CheckEndOfStream(AudioBufferingManager& m, int flag) {
  if (m.endOfStreamSeen != flag) {
    m.TellEnd();
    m.endOfStreamSeen = flag;
  }
}

}  // namespace

void WriteSilence(HostChannel** channels) {
  for (int c = 0; c < 2; ++c) {
    HostChannel* ch = channels[c];
    if (ch && ch->samples && ch->count > 0) std::memset(ch->samples, 0, static_cast<size_t>(ch->count) * 8);
  }
}

void AudioBufferingManager::Advance(double seconds) {
  if (clock) clock->Advance(seconds);
}

double AudioBufferingManager::GetDisplayPositionMs() {
  HostLock hold(effect);
  if (seekInProgress) return seekTarget;
  return static_cast<double>(static_cast<long long>(position));
}

bool AudioBufferingManager::LocateBlock(int n, int need, QueueNode** currentNode) {
  if (queue.Empty()) return false;
  const int rate = QueueRate(*this);
  const long long blockBytes = static_cast<long long>(effect->blockSize) * 4;
  const long long t = n * blockBytes;
  QueueNode* first = queue.FirstUnconsumed();
  if (!first) {
    *currentNode = nullptr;
    return false;
  }
  for (QueueNode& node : queue.From(first)) {
    if (node.consumed) continue;
    const long long s = NodeStart(node, rate);
    const long long e = s + node.size - node.readOffset;
    // Sound queued later in the stream than the block's start: what lies
    // between has not come and will not (buffers arrive in time order), so
    // it is a gap. A block wholly inside it is not there; a block the gap
    // ends in is delivered with silence up to where the sound resumes.
    if (t < s && s >= t + blockBytes) {
      *currentNode = nullptr;
      return false;
    }
    if (t >= e) {
      node.consumed = 1;
      if (queue.IsLast(node)) {
        *currentNode = nullptr;
        return false;
      }
      continue;
    }
    if (t > s) node.readOffset += static_cast<int>(t - s);
    // The block can be delivered once the queued sound reaches its end; a
    // gap inside it is silence at its place.
    long long reach = t;
    for (const QueueNode& q : queue.From(&node)) {
      if (&q != &node && q.consumed) continue;
      reach = std::max(reach, NodeStart(q, rate) + q.size - q.readOffset);
      if (reach >= t + need) {
        *currentNode = &node;
        return true;
      }
    }
    return false;
  }
  *currentNode = nullptr;
  return false;
}

double AudioBufferingManager::Fill(HostChannel** channels) {
  PlugIn& p = *effect;
  const int rate = p.sampleRate;
  const int block = p.blockSize;
  // A picture without a sound track plays on the host's time.
  const bool pictureAlone = !audioPresent && p.opened && PictureSeconds(p) >= 0;
  if ((!pictureAlone && (!audioPresent || !outputConnected)) || block <= 0 || rate <= 0) {
    WriteSilence(channels);
    return bufferedSeconds;
  }
  if (justSeeked) {
    WriteSilence(channels);
    CAutoLock hold(&lock);
    justSeeked = 0;
    queue.PurgeConsumed(nullptr);
    return bufferedSeconds;
  }
  if (p.scanDirection != 0 || seekInProgress) {
    WriteSilence(channels);
    CAutoLock hold(&lock);
    queue.PurgeConsumed(nullptr);
    return bufferedSeconds;
  }
  if (paused || infoOnly) {
    WriteSilence(channels);
    return bufferedSeconds;
  }
  // Read once: the flag is set from the user-interface thread when the graph
  // reports completion, after the last buffer has passed the grabber.
  const bool ended = endOfStream != 0;
  AudioCB* const cb = Callback();
  if (ended && cb) cb->FinishStream();
  if (KeepTimeWithoutSound(channels, ended)) return bufferedSeconds;
  if (playbackState == kStatePrebuffering && cb) {
    bufferedSeconds = cb->GetBufferedSeconds();
    // A stream that has ended holds all the sound it will have: a file
    // shorter than the prebuffer plays what it has.
    if (bufferedSeconds < kQueueTargetSeconds && !ended) {
      WriteSilence(channels);
      Advance(kQueueTargetSeconds / std::max(rate * 0.25 / block, 2.0));
      CheckEndOfStream(*this, ended);
      return bufferedSeconds;
    }
    playbackState = kStatePlaying;
    justStarted = 1;
  }
  if (VideoPresentAndWaiting(p)) {
    if (videoWaitCountdown > 0) {
      --videoWaitCountdown;
      WriteSilence(channels);
      return bufferedSeconds;
    }
  } else if (justStarted) {
    justStarted = 0;
    videoWaitCountdown = 0;
  }

  const double t0 = MicrosecondClock();
  if (p.livePerformance.firstBlockTime == 0.0) p.livePerformance.firstBlockTime = t0;
  {
    CAutoLock hold(&lock);
    const int need = block * 4;
    if (staging.size() < static_cast<size_t>(need)) staging.assign(need, 0);
    const int queueRate = QueueRate(*this);
    QueueNode* node = queue.Current();
    // Once the stream has ended, the last block is delivered with what is
    // left of the sound and zeros after it.
    if (LocateBlock(blockIndex, ended ? 4 : need, &node)) {
      queue.SetCurrent(node);
      std::memset(staging.data(), 0, need);
      position = static_cast<double>(blockIndex) * block * 1000.0 / rate;
      stagingFilled = CopyBlock(*this, node, static_cast<long long>(blockIndex) * need, need, queueRate);
      if (stagingFilled < need && !ended) {
        LogLine(&p, "Frame Size non completo [3.%d].", 0);
      } else {
        queue.PurgeConsumed(nullptr);
        const auto* frames = reinterpret_cast<const std::int16_t*>(staging.data());
        double* left = channels[0] ? channels[0]->samples : nullptr;
        double* right = channels[1] ? channels[1]->samples : nullptr;
        for (int i = 0; i < block; ++i) {
          if (left) left[i] = frames[2 * i] * scale;
          if (right) right[i] = frames[2 * i + 1] * scale;
        }
        ++blockIndex;
      }
    } else {
      queue.SetCurrent(node);
      queue.PurgeConsumed(nullptr);
      WriteSilence(channels);
      // The file's end, or without a duration a little after this block.
      const long long limit = duration > 0 ? StreamFrame(duration / 1e7, queueRate) * 4
                                           : (static_cast<long long>(blockIndex) * block + kGapAtEndFrames) * 4;
      if (ended && HasSoundBefore(*this, limit, queueRate)) {
        // The stream has ended with sound still queued after a gap: the gap
        // plays as silence and the sound after it before the end is told.
        ++blockIndex;
      } else {
        CheckEndOfStream(*this, ended);
        if (!ended) ++blockIndex;
      }
      position = static_cast<double>(blockIndex) * block * 1000.0 / rate;
    }
    if (cb) {
      bufferedSeconds = cb->GetBufferedSeconds();
      if (kQueueTargetSeconds - bufferedSeconds > 0) Advance(kQueueTargetSeconds - bufferedSeconds);
    }
  }
  p.livePerformance.audioFillTotal += MicrosecondClock() - t0;
  return bufferedSeconds;
}

}  // namespace sonavire
