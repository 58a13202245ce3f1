// Putting decoded frames on the screen in step with the sound: the DirectDraw
// surfaces, the presentation thread and its render step, frame selection,
// the blits into the target and extra windows, and the scan step.
#pragma once

#include <windows.h>

// The DirectDraw interfaces, declared as the platform header declares them.
struct IDirectDrawSurface7;

namespace sonavire {

struct PlugIn;
class VideoBufferingManager;

// DirectDraw objects for one playback; 1 on success.
int SetupDirectDraw(PlugIn& p, int width, int height);
IDirectDrawSurface7* CreateWorkSurface(PlugIn& p, int width, int height);
void ReleaseDirectDraw(PlugIn& p);
// The DirectDraw object kept across playbacks, released with the effect object.
void ReleaseKeptDirectDraw(PlugIn& p);

void StartPresentation(PlugIn& p);
void StopPresentation(PlugIn& p);
void RenderStep(PlugIn& p, double periodMs);
int BlitFrame(PlugIn& p, int width, int height, const RECT& rectangle);

// One step of fast scanning (the render window's timer 12475).
void OnScanStep(PlugIn& p);

// The rectangle of a width x height picture fitted into client, aspect kept.
RECT AspectFit(int width, int height, const RECT& client);

// The presentation timer's correction against its absolute schedule, for the
// tick that arrives elapsedUs after the schedule's first tick and n ticks
// after it: the period (ms) to restart the timer with, or 0 to leave it be.
UINT CorrectedTimerPeriod(double exactMs, UINT nominalMs, UINT currentMs, long long n, double elapsedUs);

}  // namespace sonavire
