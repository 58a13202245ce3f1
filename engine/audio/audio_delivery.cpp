// Delivery of the queue's sound into the host's blocks, addressed by block
// number, and the pacing of the audio clock.
#include <algorithm>
#include <cstring>

#include "engine/audio/audio_capture.h"
#include "engine/audio/audio_manager.h"
#include "engine/playback_context.h"
#include "engine/qorvex_clock.h"
#include "host/host_services.h"
#include "platform/microsecond_clock.h"

namespace sonavire {

namespace {

constexpr double kQueueTargetSeconds = 0.75;
// Blocks of a following prebuffer in which the queue did not grow, after
// which the clock steps on by itself (kPrebufferStepSeconds a block): a
// stream whose first sound is stamped beyond the clock's reach still comes.
constexpr int kStillBlocksBeforeStepping = 8;
// The sound starts once this much is queued; the rest of the prebuffer is
// decoded behind it. The first block's advance then moves the clock by what
// is still missing, and samples that far late the platform's WMA decoder
// takes (it drops sound when told of lateness much beyond that).
constexpr double kStartSeconds = kQueueTargetSeconds - 0.2;
// The graph starts its stream this long after the clock's time at Run (as
// measured on the platform's graph): the prebuffer's sound is due at the
// clock's time then plus this plus the queue target.
constexpr double kRunLatencySeconds = 0.2;
// The prebuffer's first step of the clock: to where this much sound is due.
constexpr double kFirstStepSeconds = 0.05;
// Its further steps, one a block: a decoder that the renderer tells of
// samples late against the clock drops sound to catch up (the platform's WMA
// decoder does), so the clock never runs far beyond the sound queued.
constexpr double kPrebufferStepSeconds = 0.1;
// A picture that lasts longer than this after the sound's end plays out
// before the next entry joins.
constexpr double kPictureAfterSoundSeconds = 0.1;
// Below this much queued, the processing call takes the graph's events.
constexpr double kDrainEventsBelowSeconds = 0.2;
// A cut falls to zero, and the sound after it rises, over this long.
constexpr double kRampSeconds = 0.004;
// Once the stream has ended, queued sound after a gap plays (the gap as
// silence) when it starts before the file's end; without a duration, when
// it starts within this many frames.
constexpr long long kGapAtEndFrames = 96000;

// Rounds a byte offset up to a whole 4-byte frame (offsets may be negative:
// media times before the start of a seek's segment).
long long RoundUpToFrame(long long bytes) { return bytes >= 0 ? (bytes + 3) / 4 * 4 : -((-bytes) / 4 * 4); }

int QueueRate(const AudioBufferingManager& m) { return m.queueRate > 0 ? m.queueRate : m.context->SampleRate(); }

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

namespace {
int RampFrames(int rate) { return std::max(1, static_cast<int>(kRampSeconds * (rate > 0 ? rate : 44100))); }
}  // namespace

void AudioBufferingManager::WriteCut(HostChannel** channels) {
  WriteSilence(channels);
  const int ramp = RampFrames(context->SampleRate());
  if (lastOut[0] != 0.0 || lastOut[1] != 0.0) {
    // The sound was cut where it stood: it falls from there, over as many
    // blocks as the fall takes, and rises again when it resumes.
    fallFrom[0] = lastOut[0];
    fallFrom[1] = lastOut[1];
    lastOut[0] = lastOut[1] = 0.0;
    fallDone = 0;
    riseDone = 0;
  }
  if (fallDone >= ramp) return;
  int written = 0;
  for (int c = 0; c < 2; ++c) {
    HostChannel* ch = channels[c];
    if (!ch || !ch->samples || fallFrom[c] == 0.0) continue;
    const int n = std::min(ramp - fallDone, ch->count);
    for (int i = 0; i < n; ++i) ch->samples[i] = fallFrom[c] * (1.0 - static_cast<double>(fallDone + i + 1) / ramp);
    written = std::max(written, n);
  }
  fallDone = written > 0 ? fallDone + written : ramp;
}

void AudioBufferingManager::Rise(double* left, double* right, int frames) {
  const int ramp = RampFrames(context->SampleRate());
  fallDone = ramp;  // a fall still under way ends where the sound comes back
  if (riseDone < 0) return;
  const int n = std::min(frames, ramp - riseDone);
  for (int i = 0; i < n; ++i) {
    const double g = static_cast<double>(riseDone + i + 1) / ramp;
    if (left) left[i] *= g;
    if (right) right[i] *= g;
  }
  riseDone = riseDone + n >= ramp ? -1 : riseDone + n;
}

void AudioBufferingManager::FollowDecoding(bool on) {
  if (clock) clock->FollowRequests(on);
}

void AudioBufferingManager::Queued(double seconds) {
  if (seconds >= kQueueTargetSeconds) FollowDecoding(false);
}

long long AudioBufferingManager::BlockStartFrame(int n) const {
  return static_cast<long long>(n) * context->BlockSize() - shiftFrames.load();
}

void AudioBufferingManager::TakeOver(int from) {
  CAutoLock hold(&lock);
  shiftFrames = from;
  blockIndex = 0;
  playbackState = kStatePlaying;
  justStarted = 0;
  videoWaitCountdown = 0;
  riseDone = -1;
  lastOut[0] = lastOut[1] = 0.0;
}

void AudioBufferingManager::JoinNext(HostChannel** channels, int from) {
  PlaybackContext& p = *context;
  AudioBufferingManager* next = p.ReadyStandby();
  const int block = p.BlockSize();
  // The frames of this entry in the block stay as they are, whatever the
  // next entry's first block writes.
  if (joinScratch.size() < static_cast<size_t>(2 * block)) joinScratch.assign(2 * block, 0.0);
  for (int c = 0; c < 2; ++c)
    if (channels[c] && channels[c]->samples)
      std::copy(channels[c]->samples, channels[c]->samples + from, joinScratch.begin() + c * block);
  next->TakeOver(from);
  endOfStreamSeen = 1;
  p.SwapInStandby();
  next->Fill(channels);
  for (int c = 0; c < 2; ++c)
    if (channels[c] && channels[c]->samples)
      std::copy(joinScratch.begin() + c * block, joinScratch.begin() + c * block + from, channels[c]->samples);
  // This entry's end, told as at any end: the playlist moves on to the
  // entry that now plays.
  LogEnd();
  NotifyHost(host, kValueFinished);
  p.PostPlayNext();
}

bool AudioBufferingManager::PrebufferStep(AudioCB& cb, bool ended, bool standby) {
  const int rate = context->SampleRate();
  const int block = context->BlockSize();
  bufferedSeconds = cb.GetBufferedSeconds();
  if (!standby && clock) {
    // Decoding fills the prebuffer as fast as it can: the clock goes to
    // each time the graph's renderer waits for, so that no sample is late,
    // until the capture finds the queue at its target.
    if (bufferedSeconds < kQueueTargetSeconds) FollowDecoding(true);
    followStill = bufferedSeconds == followLevel ? followStill + 1 : 0;
    followLevel = bufferedSeconds;
    if (followStill >= kStillBlocksBeforeStepping && bufferedSeconds < kStartSeconds) Advance(kPrebufferStepSeconds);
    if (!(bufferedSeconds >= kStartSeconds || ended)) return false;
    // A file's picture: the sound stays in its prebuffer until the picture
    // is ready and drawn once (the display is slow to make a playback's
    // first draw), for as many blocks as the sound would wait for it, so
    // that the two start together. A stream that has ended goes on to the
    // picture wait of a playing sound, which does not tell its end.
    if (!ended && context->PictureNotReadyToStart() && videoWaitCountdown > 0) {
      --videoWaitCountdown;
      return false;
    }
    return true;
  }
  // Once the graph runs, the clock goes at once to where the start's sound
  // is due and then on in steps of a tenth of a second, so that decoding
  // fills the prebuffer as fast as it can; before that (or when the graph
  // was already running) it steps as the blocks come, as fast as a quarter
  // of a second of blocks fills it.
  const int run = runs.load();
  if (run != prebufferRun) {
    prebufferRun = run;
    prebufferPushed = 0.0;
  }
  const double whole = kRunLatencySeconds + kQueueTargetSeconds;
  double step = kQueueTargetSeconds / std::max(rate * 0.25 / block, 2.0);
  if (run > 0 && prebufferPushed == 0.0) step = kRunLatencySeconds + kFirstStepSeconds;
  else if (run > 0 && prebufferPushed < whole) step = std::min(kPrebufferStepSeconds, whole - prebufferPushed);
  const bool stepping = run > 0 && prebufferPushed < whole;
  // Past the whole prebuffer the clock moves on while the queue holds less
  // than it. A standby's blocks may come far faster than decoding (primed
  // while a file renders into a file): its clock goes only as far as a
  // graph slower to start would need, so that its queue stays near its
  // target, and it is ready once decoding has caught up with its clock.
  const double standbyLimit = whole + kRunLatencySeconds;
  const bool more = bufferedSeconds < kQueueTargetSeconds && (!standby || run == 0 || prebufferPushed < standbyLimit);
  if (stepping || more) {
    Advance(step);
    prebufferPushed += step;
  }
  if (standby) {
    primeStill = bufferedSeconds == primeLevel ? primeStill + 1 : 0;
    primeLevel = bufferedSeconds;
    const double twoBlocks = 2.0 * block / (rate > 0 ? rate : 44100);
    if (prebufferPushed >= standbyLimit && primeStill >= 3 && bufferedSeconds >= twoBlocks) return true;
  }
  // The sound starts once the clock has reached where the whole prebuffer is
  // due and decoding has filled most of it (the last steps' sound comes
  // within the next blocks); a stream that has ended holds all the sound it
  // will have: a file shorter than the prebuffer plays what it has.
  const bool ready = run > 0 ? !stepping && bufferedSeconds >= kQueueTargetSeconds - 2 * kPrebufferStepSeconds
                             : bufferedSeconds >= kQueueTargetSeconds;
  return ready || ended;
}

bool AudioBufferingManager::Prime() {
  AudioCB* const cb = Callback();
  return cb && PrebufferStep(*cb, endOfStream != 0, true);
}

double AudioBufferingManager::GetDisplayPositionMs() {
  HostLock hold(host);
  if (seekInProgress) return seekTarget;
  return static_cast<double>(static_cast<long long>(position));
}

bool AudioBufferingManager::LocateBlock(int n, int need, QueueNode** currentNode) {
  if (queue.Empty()) return false;
  const int rate = QueueRate(*this);
  const long long blockBytes = static_cast<long long>(context->BlockSize()) * 4;
  const long long t = BlockStartFrame(n) * 4;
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
  PlaybackContext& p = *context;
  const int rate = p.SampleRate();
  const int block = p.BlockSize();
  // A picture without a sound track plays on the host's time.
  const bool pictureAlone = !audioPresent && p.FileOpened() && p.PictureSeconds() >= 0;
  if ((!pictureAlone && (!audioPresent || !outputConnected)) || block <= 0 || rate <= 0) {
    WriteCut(channels);
    return bufferedSeconds;
  }
  if (justSeeked) {
    WriteCut(channels);
    CAutoLock hold(&lock);
    justSeeked = 0;
    queue.PurgeConsumed(nullptr);
    return bufferedSeconds;
  }
  if (p.ScanDirection() != 0 || seekInProgress) {
    // What the graph decodes now is dropped: it must not run free.
    FollowDecoding(false);
    WriteCut(channels);
    CAutoLock hold(&lock);
    queue.PurgeConsumed(nullptr);
    return bufferedSeconds;
  }
  if (paused || infoOnly) {
    WriteCut(channels);
    return bufferedSeconds;
  }
  // A fall under way ends before any sound is played again: a seek that
  // lands within the fall's few blocks (blocks that come in a burst after
  // the processing thread was held up) would otherwise step from where the
  // fall stands down to the rise's first frame.
  if (fallDone < RampFrames(rate)) {
    WriteCut(channels);
    return bufferedSeconds;
  }
  // The graph tells of its completion some 0.75 s before its sound has all
  // been played (the clock runs that far ahead); the user-interface thread
  // takes the event, but may be busy then (opening the next file), so once
  // the queue runs low the processing call takes it itself.
  if (!endOfStream && bufferedSeconds < kDrainEventsBelowSeconds) DrainEvents();
  // Read once: the flag is set when the graph reports completion, after the
  // last buffer has passed the grabber.
  const bool ended = endOfStream != 0;
  AudioCB* const cb = Callback();
  if (ended && cb) cb->FinishStream();
  if (KeepTimeWithoutSound(channels, ended)) return bufferedSeconds;
  if (playbackState == kStatePrebuffering && cb) {
    if (!PrebufferStep(*cb, ended, false)) {
      WriteSilence(channels);
      CheckEndOfStream(*this, ended);
      return bufferedSeconds;
    }
    FollowDecoding(false);
    playbackState = kStatePlaying;
    justStarted = 1;
  }
  if (p.PictureWaiting()) {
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
  p.MarkFirstBlock(t0);
  int joinAt = -1;  // the frame of this block at which the next entry takes over
  {
    CAutoLock hold(&lock);
    const int need = block * 4;
    if (staging.size() < static_cast<size_t>(need)) staging.assign(need, 0);
    const int queueRate = QueueRate(*this);
    QueueNode* node = queue.Current();
    const long long at = BlockStartFrame(blockIndex);
    // The file's end, or without a duration a little after this block.
    const long long limit = duration > 0 ? StreamFrame(duration / 1e7, queueRate) * 4 : (at + kGapAtEndFrames) * 4;
    // The entry that comes next is ready to join this one's end.
    // The entry that comes next is ready to join this one's end; where this
    // file's picture goes on after its sound, the picture plays out first.
    const double picture = p.PictureSeconds();
    const bool pictureGoesOn = picture > 0 && static_cast<double>(at) / queueRate < picture - kPictureAfterSoundSeconds;
    // Not while the manager the last join left is still being taken apart:
    // the join leaves this one in its place.
    const bool join = ended && !pictureGoesOn && p.ReadyStandby() && p.ReadyStandby() != this;
    // Once the stream has ended, the last block is delivered with what is
    // left of the sound and zeros after it.
    if (LocateBlock(blockIndex, ended ? 4 : need, &node)) {
      queue.SetCurrent(node);
      std::memset(staging.data(), 0, need);
      position = static_cast<double>(at) * 1000.0 / rate;
      stagingFilled = CopyBlock(*this, node, at * 4, need, queueRate);
      if (stagingFilled < need && !ended) {
        LogLine(host, "Frame Size non completo [3.%d].", 0);
      } else {
        queue.PurgeConsumed(nullptr);
        const auto* frames = reinterpret_cast<const std::int16_t*>(staging.data());
        double* left = channels[0] ? channels[0]->samples : nullptr;
        double* right = channels[1] ? channels[1]->samples : nullptr;
        // A block that begins before the stream (where this entry joined
        // the one before) leaves that one's frames alone.
        for (int i = static_cast<int>(std::clamp<long long>(-at, 0, block)); i < block; ++i) {
          if (left) left[i] = frames[2 * i] * scale;
          if (right) right[i] = frames[2 * i + 1] * scale;
        }
        // Sound resuming after a cut inside the file rises over a few
        // milliseconds; a file's own start is played as it is.
        if (blockIndex > 0) Rise(left, right, block);
        else riseDone = -1;
        lastOut[0] = frames[2 * (block - 1)] * scale;
        lastOut[1] = frames[2 * (block - 1) + 1] * scale;
        ++blockIndex;
        // The file's last frame is in this block: the next entry's first
        // frame follows it.
        if (join && stagingFilled < need && !HasSoundBefore(*this, limit, queueRate)) joinAt = stagingFilled / 4;
      }
    } else {
      queue.SetCurrent(node);
      queue.PurgeConsumed(nullptr);
      // No sound for this block: a gap, an underrun or the file's end, all
      // the file's own silence, played as they are (a rise owed to a cut
      // before them is still owed when the sound comes back).
      WriteSilence(channels);
      lastOut[0] = lastOut[1] = 0.0;
      if (ended && HasSoundBefore(*this, limit, queueRate)) {
        // The stream has ended with sound still queued after a gap: the gap
        // plays as silence and the sound after it before the end is told.
        ++blockIndex;
      } else if (join && !endOfStreamSeen) {
        // The file ended with the block before: the next entry fills this one.
        joinAt = 0;
      } else {
        CheckEndOfStream(*this, ended);
        if (!ended) ++blockIndex;
      }
      position = static_cast<double>(BlockStartFrame(blockIndex)) * 1000.0 / rate;
    }
    if (cb) {
      bufferedSeconds = cb->GetBufferedSeconds();
      if (kQueueTargetSeconds - bufferedSeconds > 0) Advance(kQueueTargetSeconds - bufferedSeconds);
    }
  }
  p.AddPerformance(&PerformanceRecord::audioFillTotal, MicrosecondClock() - t0);
  if (joinAt >= 0) {
    JoinNext(channels, joinAt);
    return p.CurrentAudio()->bufferedSeconds;
  }
  return bufferedSeconds;
}

}  // namespace sonavire
