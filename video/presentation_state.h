// What the presentation owns for the effect object: the DirectDraw library,
// object and surfaces, the windows the picture is drawn into, the
// presentation thread and its timer, and how the current playback draws.
// The effect object holds one as its `presentation`; the presentation's
// functions reach the rest of the effect object through PresentationContext.
#pragma once

#include <windows.h>

#include <atomic>

#include "host/host_interface.h"
#include "platform/thread_stop.h"

// The DirectDraw interfaces, declared as the platform header declares them.
struct IDirectDraw7;
struct IDirectDrawSurface7;
struct IDirectDrawClipper;

namespace sonavire {

struct PresentationState {
  HMODULE ddrawLibrary = nullptr;
  FARPROC directDrawCreateEx = nullptr;
  HANDLE presentationStop = nullptr;
  HANDLE presentationThread = nullptr;
  // Where the presentation thread is (its marks), for the log when it does
  // not end.
  ThreadPlace presentationPlace;
  // From a stop that left the presentation thread running to the end of
  // that stop: what it uses is kept, not released.
  int presentationLeft = 0;
  IDirectDraw7* directDraw = nullptr;
  IDirectDrawSurface7* primarySurface = nullptr;
  IDirectDrawClipper* clipper = nullptr;
  IDirectDrawSurface7* workSurface = nullptr;
  // The host's window for the picture: set on the user-interface thread
  // (only while there is no DirectDraw), put back to the render window by
  // the presentation when it is gone; read by the blits.
  std::atomic<HWND> targetWindow{nullptr};
  UINT timerPeriod = 0;
  // The windows the picture is drawn into: written on the user-interface
  // thread under the effect lock, read by the presentation's blits without
  // it (atomic words).
  std::atomic<int> drawIntoTarget{1};
  std::atomic<HWND> extraWindow[kExtraWindows] = {};
  std::atomic<int> extraEnable[kExtraWindows] = {};

  // The DirectDraw object kept between playbacks: under Wine every new one
  // costs about 1 MB of address space that is never given back, which a
  // 32-bit process runs out of after a few hundred video files. Each playback
  // takes its own reference as `directDraw`; this one goes with the object.
  IDirectDraw7* directDrawKept = nullptr;

  // How the current playback draws: the work surface's kind, a surface call
  // that reported the surfaces lost, and a picture owed to windows that
  // could not be seen or were repainted.
  int workFormat = -1;       // VideoFormat of the work surface; -1 without one
  int workSystemMemory = 0;  // 1 for the system-memory RGB32 stand-in
  int surfacesLost = 0;
  int workStale = 0;                     // frames were chosen while no window showed: copy the current one again
  std::atomic<unsigned> pictureOwed{0};  // bit 0 the target window, bit k extra window k
  // The last line logged about the work surface: a file opened again with
  // the same outcome is not logged again.
  char lastSurfaceLine[kLogLineBytes] = {};
};

}  // namespace sonavire
