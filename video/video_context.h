// What the video manager and its callback need of the effect object that
// owns them, beyond what both managers need (ManagerContext): the
// playback's frame pool, the presentation's stop, the surfaces' state and
// the effect object's lock. The effect object implements it, as it does
// the audio manager's PlaybackContext.
#pragma once

#include <windows.h>

#include "engine/manager_context.h"

namespace sonavire {

class FramePool;

class VideoContext : public ManagerContext {
 public:
  // The playback's frame pool; null without one (frames then come from the
  // heap).
  virtual FramePool* Pool() = 0;
  // The presentation thread's stop: it interrupts the waits for the graph
  // when the presentation restarts it.
  virtual HANDLE PresentationStop() = 0;
  // A surface call reported the surfaces lost: they are restored later.
  virtual void MarkSurfacesLost() = 0;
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
