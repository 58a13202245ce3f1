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

void NotifyEndOfStream(PlugIn& p) {
  NotifyHost(&p, kValueFinished);
  if (p.audioManager && p.audioManager->endOfStream) PostMainWindow(p, MSG_PLAY_NEXT);
}

// Removes the consumed nodes at the head of the queue (manager lock held).
void PurgeConsumed(AudioBufferingManager& m) {
  while (m.head && m.head->consumed) {
    QueueNode* next = m.head->next;
    if (m.current == m.head) m.current = nullptr;
    DeleteNode(m.head);
    m.head = next;
  }
  if (!m.head) m.tail = nullptr;
}

// Rounds a byte offset up to a whole 4-byte frame (offsets may be negative:
// media times before the start of a seek's segment).
long long RoundUpToFrame(long long bytes) { return bytes >= 0 ? (bytes + 3) / 4 * 4 : -((-bytes) / 4 * 4); }

void CheckEndOfStream(AudioBufferingManager& m, PlugIn& p) {
  const int flag = m.endOfStream;
  if (m.endOfStreamSeen != flag) {
    NotifyEndOfStream(p);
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
  if (!head) return false;
  const int rate = queueRate > 0 ? queueRate : effect->sampleRate;
  const long long t = static_cast<long long>(n) * effect->blockSize * 4;
  QueueNode* node = head;
  while (node && node->consumed) node = node->next;
  if (!node) {
    *currentNode = nullptr;
    return false;
  }
  for (; node; node = node->next) {
    if (node->consumed) continue;
    const double exact = node->startTime * rate;
    long long f = static_cast<long long>(exact);
    if (exact - static_cast<double>(f) > 0.00001) f += 1;
    const long long s = RoundUpToFrame(f * 4 + node->readOffset);
    const long long e = s + node->size - node->readOffset;
    if (t < s) {
      *currentNode = nullptr;
      return false;
    }
    if (t >= e) {
      node->consumed = 1;
      if (!node->next) {
        *currentNode = nullptr;
        return false;
      }
      continue;
    }
    node->readOffset += static_cast<int>(t - s);
    long long sum = 0;
    for (QueueNode* q = node; q; q = q->next) {
      if (q != node && q->consumed) continue;
      sum += q->size - q->readOffset;
      if (sum >= need) {
        *currentNode = node;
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
  if (!audioPresent || !outputConnected || block <= 0 || rate <= 0) {
    WriteSilence(channels);
    return bufferedSeconds;
  }
  if (justSeeked) {
    WriteSilence(channels);
    CAutoLock hold(&lock);
    justSeeked = 0;
    PurgeConsumed(*this);
    return bufferedSeconds;
  }
  if (p.scanDirection != 0 || seekInProgress) {
    WriteSilence(channels);
    CAutoLock hold(&lock);
    PurgeConsumed(*this);
    return bufferedSeconds;
  }
  if (paused || infoOnly) {
    WriteSilence(channels);
    return bufferedSeconds;
  }
  if (playbackState == kStatePrebuffering && callback) {
    {
      CAutoLock hold(&lock);
      bufferedSeconds = callback->manager ? callback->GetBufferedSeconds() : 0.0;
    }
    if (bufferedSeconds < kQueueTargetSeconds) {
      WriteSilence(channels);
      Advance(kQueueTargetSeconds / std::max(rate * 0.25 / block, 2.0));
      CheckEndOfStream(*this, p);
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
    QueueNode* node = current;
    if (LocateBlock(blockIndex, need, &node)) {
      current = node;
      std::memset(staging.data(), 0, need);
      stagingFilled = 0;
      position = static_cast<double>(blockIndex) * block * 1000.0 / rate;
      for (QueueNode* q = node; q && stagingFilled < need; q = q->next) {
        if (q != node && q->consumed) continue;
        const int take = std::min(need - stagingFilled, q->size - q->readOffset);
        std::memcpy(staging.data() + stagingFilled, q->data + q->readOffset, take);
        stagingFilled += take;
        q->readOffset += take;
        if (q->readOffset >= q->size) q->consumed = 1;
      }
      if (stagingFilled < need) {
        LogLine(&p, "Frame Size non completo [3.%d].", 0);
      } else {
        PurgeConsumed(*this);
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
      current = node;
      PurgeConsumed(*this);
      WriteSilence(channels);
      CheckEndOfStream(*this, p);
      if (!endOfStream) ++blockIndex;
      position = static_cast<double>(blockIndex) * block * 1000.0 / rate;
    }
    if (callback) {
      bufferedSeconds = callback->GetBufferedSeconds();
      if (kQueueTargetSeconds - bufferedSeconds > 0) Advance(kQueueTargetSeconds - bufferedSeconds);
    }
  }
  p.livePerformance.audioFillTotal += MicrosecondClock() - t0;
  return bufferedSeconds;
}

}  // namespace sonavire
