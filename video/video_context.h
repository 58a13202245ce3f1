// What the video manager and its callback need of the effect object that
// owns them: the host's rate and block, the scan, the playback's frame
// pool, the sound the picture follows, the presentation's stop, the
// surfaces' state, the performance figures and the effect object's lock.
// The effect object implements it, as it does the audio manager's
// PlaybackContext.
#pragma once

#include <windows.h>

#include "host/host_interface.h"

namespace sonavire {

class AudioBufferingManager;
class FramePool;

class VideoContext {
 public:
  // The host whose services (its lock, its log) the manager calls.
  virtual RQEffect* Host() = 0;
  // The host's sample rate and block size (frames).
  virtual int SampleRate() const = 0;
  virtual int BlockSize() const = 0;
  // Nonzero while the transport scans (its direction).
  virtual int ScanDirection() const = 0;
  // The playback's frame pool; null without one (frames then come from the
  // heap).
  virtual FramePool* Pool() = 0;
  // The audio manager whose sound the picture follows.
  virtual AudioBufferingManager* CurrentAudio() = 0;
  // The presentation thread's stop: it interrupts the waits for the graph
  // when the presentation restarts it.
  virtual HANDLE PresentationStop() = 0;
  // A surface call reported the surfaces lost: they are restored later.
  virtual void MarkSurfacesLost() = 0;
  // Adds microseconds to one of the timings of the playback under way that
  // the host reads. Safe on any thread.
  virtual void AddPerformance(double PerformanceRecord::*total, double microseconds) = 0;
  // The effect object's lock (see EffectLock), for VideoEffectLock.
  virtual void EnterEffectLock() = 0;
  virtual void LeaveEffectLock() = 0;

 protected:
  ~VideoContext() = default;
};

// Holds the effect object's lock for a scope, through the video context.
class VideoEffectLock {
 public:
  explicit VideoEffectLock(VideoContext& context) : context_(context) { context_.EnterEffectLock(); }
  ~VideoEffectLock() { context_.LeaveEffectLock(); }
  VideoEffectLock(const VideoEffectLock&) = delete;
  VideoEffectLock& operator=(const VideoEffectLock&) = delete;

 private:
  VideoContext& context_;
};

}  // namespace sonavire
