// Stretching the work surface onto the screen: into the target window and
// into each enabled extra window, the picture's shape kept.
#include <ddraw.h>

#include "host/plugin.h"
#include "video/presentation.h"

namespace sonavire {

namespace {

RECT ToScreen(HWND window, const RECT& r) {
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  RECT s = r;
  OffsetRect(&s, origin.x, origin.y);
  return s;
}

// Points the primary's clipper at a window. The clipper is detached from the
// primary and attached again as well: Wine's DirectDraw takes the window it
// presents the primary into from the clipper when the clipper is attached
// (attaching the one already attached changes nothing), not when the
// clipper's window changes, so without this the picture blitted for an
// extra window never reaches the screen.
HRESULT BindClipper(IDirectDrawSurface7* primary, IDirectDrawClipper* clipper, HWND window) {
  const HRESULT bound = clipper->SetHWnd(0, window);
  if (FAILED(bound)) return bound;
  primary->SetClipper(nullptr);
  return primary->SetClipper(clipper);
}

}  // namespace

RECT AspectFit(int width, int height, const RECT& client) {
  const int cw = client.right - client.left;
  const int ch = client.bottom - client.top;
  const double aspect = static_cast<double>(width) / height;
  int x, y, w, h;
  if (ch >= cw / aspect) {
    w = cw;
    h = static_cast<int>(cw / aspect);
    x = client.left;
    y = client.top + (ch - h) / 2;
  } else {
    h = ch;
    w = static_cast<int>(ch * aspect);
    y = client.top;
    x = client.left + (cw - w) / 2;
  }
  return RECT{x, y, x + w, y + h};
}

int BlitFrame(PlugIn& p, int width, int height, const RECT& rectangle) {
  RECT destination = ToScreen(p.targetWindow, rectangle);
  RECT source = {0, 0, width, height};
  IDirectDrawSurface7* primary = p.primarySurface;
  IDirectDrawSurface7* work = p.workSurface;
  IDirectDrawClipper* clipper = p.clipper;
  if (!primary || !work) return 1;

  HRESULT last = DD_OK;
  // The primary's clipper keeps the blit to the visible part of its window.
  if (p.drawIntoTarget) last = primary->Blt(&destination, work, &source, DDBLT_WAIT, nullptr);

  bool drewExtra = false;
  for (int i = 0; i < kExtraWindows; ++i) {
    HWND extra = p.extraWindow[i];
    if (extra && IsWindow(extra) && p.extraEnable[i] && clipper) {
      RECT client;
      GetClientRect(extra, &client);
      RECT fitted = ToScreen(extra, AspectFit(width, height, client));
      BindClipper(primary, clipper, extra);
      last = primary->Blt(&fitted, work, &source, DDBLT_WAIT, nullptr);
      last = BindClipper(primary, clipper, p.targetWindow);
      drewExtra = true;
    } else if (drewExtra && clipper) {
      last = BindClipper(primary, clipper, p.targetWindow);
    }
  }
  return SUCCEEDED(last) ? 1 : 0;
}

}  // namespace sonavire
