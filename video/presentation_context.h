// What the presentation (its thread, the DirectDraw objects, the blits)
// needs of the effect object beyond what the video manager does: the
// presentation's own state, the video manager whose frames it shows, the
// render window, the current file's name, the thread's priority, and the
// kept things a thread left running takes. The effect object implements it
// (app/effect_context.h).
#pragma once

#include <windows.h>

#include "video/presentation_state.h"
#include "video/video_context.h"

namespace sonavire {

class FramePool;
class VideoBufferingManager;

class PresentationContext : public VideoContext {
 public:
  virtual PresentationState& Presentation() = 0;
  // The video manager whose frames are shown; null without one.
  virtual VideoBufferingManager* CurrentVideo() = 0;
  // The render window: the picture's window when the host gives none.
  virtual HWND RenderWindow() const = 0;
  // The current file's path.
  virtual const wchar_t* FileName() const = 0;
  // Whether the presentation thread runs at time-critical priority.
  virtual bool TimeCritical() const = 0;
  // A stop left a thread running that keeps what it uses: the effect object
  // is kept with it when the host destroys it.
  virtual void KeepForThread() = 0;
  // The playback's frame pool, taken from the effect object (null without
  // one).
  virtual FramePool* TakePool() = 0;

 protected:
  ~PresentationContext() = default;
};

}  // namespace sonavire
