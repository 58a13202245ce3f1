// The end of a file as the host hears it: the time the host's blocks keep
// where the file has no sound to deliver (no sound track, or sound that ended
// before the picture), the end told at the picture's end, a file that does
// not end long after its duration ended here, and the log lines that say
// why a file did not sound.
#include <algorithm>
#include <cstdio>

#include "engine/audio/audio_manager.h"
#include "host/host_services.h"

namespace sonavire {

namespace {

// A file still going this long (host time) after its duration, with no
// sound decoded meanwhile, has stalled.
constexpr double kStallSeconds = 5.0;
// Sound that ends this much before the duration the graph gave (and a
// tenth of it) is told in the log.
constexpr double kShortfallSeconds = 0.5;
constexpr double kShortfallShare = 0.1;

}  // namespace

void AudioBufferingManager::TellEnd() {
  LogEnd();
  NotifyHost(host, kValueFinished);
  if (endOfStream) context->PostPlayNext();
}

void AudioBufferingManager::LogEnd() {
  if (endOfStream && !stallEnded) {
    char what[96];
    const double from = soundFrom;
    const double expected = duration > 0 ? static_cast<double>(duration) / 1e7 - from : 0.0;
    const double got = queueRate > 0 ? static_cast<double>(framesQueued) / queueRate : 0.0;
    if (!audioPresent) {
      context->LogFileLine("File without sound (no sound stream opened), its picture played alone");
    } else if (framesQueued == 0) {
      context->LogFileLine("File without sound (its sound stream decoded to nothing)");
    } else if (!soundHeard && soundFrom == 0.0) {
      context->LogFileLine("File without sound (its sound stream decoded to silence only)");
    } else if (expected > 0 && expected - got > std::max(kShortfallSeconds, kShortfallShare * expected)) {
      std::snprintf(what, sizeof what, "File sound incomplete (%.2f s of %.2f s decoded)", got, expected);
      context->LogFileLine(what);
    }
  }
}

bool AudioBufferingManager::KeepTimeWithoutSound(HostChannel** channels, bool ended) {
  PlaybackContext& p = *context;
  const double blockSeconds = static_cast<double>(p.BlockSize()) / p.SampleRate();
  // The block number is the worker's too (a seek sets it).
  CAutoLock hold(&lock);
  if (stallEnded) {
    WriteSilence(channels);
    return true;
  }

  // The stall watch counts the host's blocks from where N last jumped (the
  // start, a seek, a scan), and how many of them passed with no sound decoded.
  if (blockIndex != watchLastIndex && blockIndex != watchLastIndex + 1) {
    watchFrom = blockIndex;
    watchBlocks = 0;
  }
  watchLastIndex = blockIndex;
  ++watchBlocks;
  const long long frames = framesQueued;
  if (frames != watchFrames) quietBlocks = 0;
  else ++quietBlocks;
  watchFrames = frames;
  const double longest = p.MediaDurationMs() / 1000.0;
  const double reached = (watchFrom + watchBlocks) * blockSeconds;
  if (!endOfStreamSeen && longest > 0 && reached > longest + kStallSeconds && quietBlocks * blockSeconds > kStallSeconds) {
    char what[96];
    std::snprintf(what, sizeof what, "File stalled (no end %.0f s after its %.2f s), ended", kStallSeconds, longest);
    context->LogFileLine(what);
    stallEnded = 1;
    endOfStream = 1;
    WriteSilence(channels);
    TellEnd();
    endOfStreamSeen = 1;
    return true;
  }

  // Only a file with a picture keeps time without sound; an audio file's
  // end is the end of its sound.
  const double picture = p.PictureSeconds();
  if (picture < 0) return false;
  const bool sound = audioPresent && outputConnected;
  if (sound && !ended) return false;
  // What is left of the sound plays first.
  if (sound && queue.FirstUnconsumed()) return false;
  WriteSilence(channels);
  // The sound has ended where it ended: a cut later (a stop, a pause) has
  // nothing left to fall from.
  lastOut[0] = lastOut[1] = 0.0;
  // The picture is waited for, as the sound would wait for it.
  if (p.PictureWaiting() && videoWaitCountdown > 0) {
    --videoWaitCountdown;
    return true;
  }
  videoWaitCountdown = 0;
  const double now = blockIndex * blockSeconds;
  const bool over = picture > 0 ? now >= picture : p.PictureStreamEnded();
  if (!over) {
    ++blockIndex;
    position = blockIndex * blockSeconds * 1000.0;
    return true;
  }
  if (!endOfStreamSeen) {
    endOfStream = 1;
    TellEnd();
    endOfStreamSeen = 1;
  }
  return true;
}

int AudioBufferingManager::SeekWithoutSound(LONGLONG target) {
  PlaybackContext& p = *context;
  const int block = p.BlockSize() > 0 ? p.BlockSize() : 1;
  {
    HostLock hold(host);
    CAutoLock queueHold(&lock);
    blockIndex = static_cast<int>(target / 10000 * p.SampleRate() / (block * 1000LL));
    position = static_cast<double>(blockIndex) * block * 1000.0 / p.SampleRate();
    endOfStream = 0;
    endOfStreamSeen = 0;
    stallEnded = 0;
  }
  NotifyHost(host, kValueFinished);
  NotifyHost(host, kValuePosition);
  return 1;
}

}  // namespace sonavire
