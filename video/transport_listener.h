// What the transport and the render window tell the window that shows the
// transport (the main window), without depending on it: the main window
// implements this, and the effect object hands it out as its
// `transportListener`. All calls come on the user-interface thread.
#pragma once

namespace sonavire {

class TransportListener {
 public:
  // The effect object's start operation has the transport running.
  virtual void OnTransportStart() = 0;
  // The effect object's stop operation has stopped playback.
  virtual void OnTransportStop() = 0;
  // The position moved on (each status tick while a file plays).
  virtual void RefreshPosition() = 0;
  // A file was started (or failed to): the current entry's play mark again.
  virtual void DrawCurrentPlayMark() = 0;
  // Whether the user asked for the pause the transport then follows.
  virtual int PauseWanted() const = 0;

 protected:
  ~TransportListener() = default;
};

}  // namespace sonavire
