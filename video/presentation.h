// Putting decoded frames on the screen in step with the sound: the DirectDraw
// surfaces, the presentation thread and its render step, frame selection,
// the blits into the target and extra windows, and the scan step.
#pragma once

#include <windows.h>

#include "platform/thread_stop.h"

// The DirectDraw interfaces, declared as the platform header declares them.
struct IDirectDrawSurface7;

namespace sonavire {

class PresentationContext;
struct PresentationState;
class VideoBufferingManager;

// DirectDraw objects for one playback; 1 when the picture can be drawn.
// The work surface is of the frame's own format where the display can make
// it, else 32-bit RGB in system memory; 0 (nothing kept) when not even that
// works, and the file then plays its sound without a picture. One line in
// the host's log says what was chosen.
int SetupDirectDraw(PresentationContext& c, int width, int height);
// The work surface of the frame's format, as the display is first asked for it.
IDirectDrawSurface7* CreateWorkSurface(PresentationContext& c, int width, int height);
// A presentation thread left running at the stop still uses them: then they
// are forgotten, not released.
void ReleaseDirectDraw(PresentationContext& c);
// Replaces a work surface that the display cannot blit (why: the blit's
// error) with the system-memory RGB32 one; 1 when that was done.
int UseStandInSurface(PresentationContext& c, HRESULT why);
// Restores the primary and work surfaces after the display took them away,
// or makes them again; 1 when both are usable, 0 to try again later. The
// frame on screen is drawn again afterwards.
int RestoreLostSurfaces(PresentationContext& c);
// The DirectDraw object kept across playbacks, released with the effect object.
void ReleaseKeptDirectDraw(PresentationState& s);
// Deletes the effect object's frame pool at the end of a playback, or, when
// a thread left running may still take from it (the presentation, or the
// streaming threads of a retired video manager's graph), only forgets it.
void ReleaseFramePool(PresentationContext& c);

void StartPresentation(PresentationContext& c);
// Tells the presentation thread to end and waits for it until the stop's
// deadline. A thread that has not ended by then is left running with what it
// uses (see LeavePresentationRunning in the source) and the host's log says
// where it was.
void StopPresentation(PresentationContext& c, const StopDeadline& deadline = StopDeadline());
// periods: the presentation periods since the step before (more than 1 when
// the timer lost ticks, 0 for a step between ticks). True while the picture
// waits for the sound to start: a step soon after draws the first picture
// as close to the sound as the thread is woken.
bool RenderStep(PresentationContext& c, double periodMs, int periods = 1);
int BlitFrame(PresentationContext& c, int width, int height, const RECT& rectangle);

// The windows a picture goes to, one bit each: the target window, then extra
// windows 0 to 14.
inline constexpr unsigned kTargetWindowBit = 1u;
inline constexpr unsigned ExtraWindowBit(int index) { return 2u << index; }
inline constexpr unsigned kAllPictureWindows = 0xFFFFu;

// What one round of blits did: the last DirectDraw call's result and the
// first blit that failed (S_OK if none).
struct PictureBlit {
  HRESULT last = S_OK;
  HRESULT failed = S_OK;
};
// Blits the work surface into the given windows (those drawn into at all:
// the target when the draw-into-target flag is set, enabled extra windows).
PictureBlit BlitToWindows(PresentationContext& c, int width, int height, const RECT& rectangle, unsigned windows);
// The windows the picture goes to that can be seen now.
unsigned SeenWindows(PresentationContext& c);
// True when some of the window's client area shows on the screen: it is
// visible, not minimised, and not covered all over.
bool CanBeSeen(HWND window);

// The rectangle of a width x height picture fitted into client, aspect kept.
RECT AspectFit(int width, int height, const RECT& client);

// The presentation timer's correction against its absolute schedule, for the
// tick that arrives elapsedUs after the schedule's first tick and n ticks
// after it: the period (ms) to restart the timer with, or 0 to leave it be.
UINT CorrectedTimerPeriod(double exactMs, UINT nominalMs, UINT currentMs, long long n, double elapsedUs);
// The count of the schedule's ticks due at a tick elapsedUs after its first,
// when `counted` ticks came before: one more than counted, or more when the
// timer lost some (its event, set twice before the thread waited, wakes it
// once). The schedule counts them, so that the correction above does not
// take the lost ones for lateness.
long long TicksDue(double exactMs, long long counted, double elapsedUs);

}  // namespace sonavire
