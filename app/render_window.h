// The render window: the picture's own window, and the receiver of the
// graphs' event notifications and of the transport's timers.
#pragma once

#include <windows.h>

namespace sonavire {

struct PlugIn;
class BufferingManager;

// An application message the window answers with 0 and nothing else.
inline constexpr UINT kIgnoredAppMessage = 0x8020;
// The status tick while a file plays, and the scan step (its first step
// comes after this; the later ones follow at the scan's own pace).
inline constexpr UINT_PTR kStatusTickTimer = 1678;
inline constexpr UINT kStatusTickMs = 400;
inline constexpr UINT_PTR kScanStepTimer = 12475;
inline constexpr UINT kScanFirstStepMs = 500;
// The window's size at creation.
inline constexpr int kRenderWindowWidth = 1024;
inline constexpr int kRenderWindowHeight = 768;

void CreateRenderWindow(PlugIn& p);
LRESULT CALLBACK RenderWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Takes every pending event of the manager's graph; completion sets the
// manager's end-of-stream flag.
void DrainGraphEvents(BufferingManager* manager);

}  // namespace sonavire
