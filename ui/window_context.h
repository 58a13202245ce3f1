// What the main window and its controls need of the effect object that
// owns them: the host whose services they call, the transport (play, pause,
// seek, the position and duration shown), the scratch record of the media
// probe, and the standby and joins behind the playlist's playback. The
// effect object implements it (app/effect_context.h); the windows see only
// this.
#pragma once

#include <windows.h>

#include "catalogue/media_info.h"
#include "host/host_interface.h"

namespace sonavire {

class WindowContext {
 public:
  // The host whose services (saved items, the modal state, the log) the
  // windows call.
  virtual RQEffect* Host() = 0;
  // Whether the transport runs.
  virtual bool Running() const = 0;
  // The host's sample rate.
  virtual int SampleRate() const = 0;
  // The render window: the picture's window when the host gives none.
  virtual HWND RenderWindow() const = 0;
  // The path of the file open now.
  virtual const wchar_t* FileName() const = 0;
  // The scratch record of the media probe (files being added).
  virtual MediaInfo& ProbeRecord() = 0;

  // The transport: the file to play (kFileNotLoaded for none), the pause,
  // a seek, and the position and duration the user sees, in whole ms.
  virtual void PlayFile(const wchar_t* path) = 0;
  virtual void SetPauseState(int state) = 0;
  virtual void SeekMs(int ms) = 0;
  virtual int DisplayPositionMs() const = 0;
  virtual int MediaDurationMs() const = 0;

  // The standby that opens the entry that comes next, and the joins of its
  // sound to the current one's end (the effect object's functions of the
  // same names, app/plugin.h). On the user-interface thread.
  virtual void PrepareStandby(const wchar_t* path, bool hasPicture) = 0;
  virtual void DropStandby() = 0;
  virtual bool StandbyHolds(const wchar_t* path) const = 0;
  virtual bool PromoteStandby() = 0;
  virtual bool JoinPending() = 0;
  virtual bool AdoptJoin() = 0;
  virtual void RetireJoined() = 0;

 protected:
  ~WindowContext() = default;
};

}  // namespace sonavire
