// What the audio manager needs of the effect object that owns it, beyond
// what both managers need (ManagerContext): the state of the transport and
// of the picture beside the sound, the standby that joins the current
// file's end, and the first block's mark. The effect object
// implements it; the managers and their callbacks see only this, so that
// the engine does not depend on the pieces built on it.
#pragma once

#include "engine/manager_context.h"

namespace sonavire {

class AudioBufferingManager;

class PlaybackContext : public ManagerContext {
 public:
  // Whether a file is open.
  virtual bool FileOpened() const = 0;

  // The picture of the current file: the seconds it lasts (0 when it ends
  // with its stream, -1 without one), whether the sound waits for it to
  // start, whether its stream has been decoded to its end, and the file's
  // duration, the longer of the two streams', in whole ms.
  virtual double PictureSeconds() const = 0;
  virtual bool PictureWaiting() const = 0;
  // Whether the sound must stay in its prebuffer for the picture: it is not
  // playing yet, or has not been drawn once.
  virtual bool PictureNotReadyToStart() const = 0;
  virtual bool PictureStreamEnded() const = 0;
  virtual int MediaDurationMs() const = 0;

  // Sends "WHAT: NAME" to the host's log, NAME being the current file's
  // name without its folder.
  virtual void LogFileLine(const char* what) = 0;
  // Asks the main window to move on to the next entry.
  virtual void PostPlayNext() = 0;

  // The standby, when it is ready to join the current file's end and no
  // manager a join left waits to be taken apart; else null. Inside the
  // host lock.
  virtual AudioBufferingManager* ReadyStandby() = 0;
  // The standby becomes the audio manager (see the effect object's
  // standby). Inside the host lock.
  virtual void SwapInStandby() = 0;

  // Marks when the first block of the playback under way was filled (once),
  // for the figures the host reads. Safe on any thread.
  virtual void MarkFirstBlock(double microseconds) = 0;

 protected:
  ~PlaybackContext() = default;
};

}  // namespace sonavire
