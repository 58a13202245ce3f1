// Stretching the work surface onto the screen: into the target window and
// into each enabled extra window, the picture's shape kept. A window that
// cannot be seen (hidden, minimised, or covered all over) is not blitted
// into; it is owed the picture, which it gets at the first tick it shows.
#include <ddraw.h>

#include "video/presentation.h"
#include "video/presentation_context.h"

namespace sonavire {

static_assert(kAllPictureWindows == (2u << kExtraWindows) - 1, "one bit for the target and each extra window");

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

// A window's device context, given back when it goes out of scope.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;

  HDC Get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// Keeps the first blit that failed.
void NoteBlit(HRESULT hr, PictureBlit* result) {
  result->last = hr;
  if (FAILED(hr) && SUCCEEDED(result->failed)) result->failed = hr;
}

}  // namespace

bool CanBeSeen(HWND window) {
  if (!IsWindowVisible(window) || IsIconic(window)) return false;
  // A window DC is clipped to what of the client area shows on the screen.
  const WindowDc dc(window);
  if (!dc.Get()) return true;
  RECT box;
  return GetClipBox(dc.Get(), &box) != NULLREGION;
}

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

unsigned SeenWindows(PresentationContext& c) {
  PresentationState& s = c.Presentation();
  unsigned seen = 0;
  if (s.drawIntoTarget && s.targetWindow && CanBeSeen(s.targetWindow)) seen |= kTargetWindowBit;
  for (int i = 0; i < kExtraWindows; ++i) {
    HWND extra = s.extraWindow[i];
    if (extra && s.extraEnable[i] && IsWindow(extra) && CanBeSeen(extra)) seen |= ExtraWindowBit(i);
  }
  return seen;
}

PictureBlit BlitToWindows(PresentationContext& c, int width, int height, const RECT& rectangle, unsigned windows) {
  PresentationState& s = c.Presentation();
  PictureBlit result;
  IDirectDrawSurface7* primary = s.primarySurface;
  IDirectDrawSurface7* work = s.workSurface;
  IDirectDrawClipper* clipper = s.clipper;
  if (!primary || !work) return result;
  RECT source = {0, 0, width, height};

  // The primary's clipper keeps the blit to the visible part of its window.
  if (s.drawIntoTarget && (windows & kTargetWindowBit)) {
    RECT destination = ToScreen(s.targetWindow, rectangle);
    NoteBlit(primary->Blt(&destination, work, &source, DDBLT_WAIT, nullptr), &result);
  }

  bool drewExtra = false;
  for (int i = 0; i < kExtraWindows; ++i) {
    HWND extra = s.extraWindow[i];
    const bool wanted = (windows & ExtraWindowBit(i)) != 0;
    if (wanted && extra && IsWindow(extra) && s.extraEnable[i] && clipper) {
      RECT client;
      GetClientRect(extra, &client);
      RECT fitted = ToScreen(extra, AspectFit(width, height, client));
      BindClipper(primary, clipper, extra);
      NoteBlit(primary->Blt(&fitted, work, &source, DDBLT_WAIT, nullptr), &result);
      result.last = BindClipper(primary, clipper, s.targetWindow);
      drewExtra = true;
    } else if (drewExtra && clipper) {
      result.last = BindClipper(primary, clipper, s.targetWindow);
    }
  }
  return result;
}

int BlitFrame(PresentationContext& c, int width, int height, const RECT& rectangle) {
  PresentationState& s = c.Presentation();
  const unsigned seen = SeenWindows(c);
  s.pictureOwed |= kAllPictureWindows & ~seen;
  return SUCCEEDED(BlitToWindows(c, width, height, rectangle, seen).last) ? 1 : 0;
}

}  // namespace sonavire
