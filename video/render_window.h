// The render window: the picture's own window, and the receiver of the
// graphs' event notifications and of the transport's timers.
#pragma once

#include <windows.h>

namespace sonavire {

struct PlugIn;
class BufferingManager;

inline constexpr UINT kGraphEventMessage = 0x8010;
inline constexpr UINT_PTR kStatusTickTimer = 1678;
inline constexpr UINT_PTR kScanStepTimer = 12475;

void CreateRenderWindow(PlugIn& p);
LRESULT CALLBACK RenderWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Takes every pending event of the manager's graph; completion sets the
// manager's end-of-stream flag.
void DrainGraphEvents(BufferingManager* manager);

}  // namespace sonavire
