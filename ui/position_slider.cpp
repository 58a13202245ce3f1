/*
 * Draws a two-colour progress bar and turns clicks on it into seeks. Paint changes an off-screen
 * bitmap, records the new pixel position and forces a repaint, and WM_PAINT only copies that
 * bitmap to the screen. Playback moves the bar through RefreshPosition, SetPosition and
 * SliderPixelFor, while a click goes from the window procedure to OnClick and on to the owner. The
 * window procedure finds its object in the window's user data, which is filled in WM_CREATE and
 * cleared again by the destructor.
 */
#include "ui/position_slider.h"

#include <cmath>

#include "ui/window_context.h"
#include "host/host_services.h"
#include "host/module.h"
#include "platform/exception_barrier.h"

namespace sonavire {

namespace {

// Registering fails when the class already exists, for instance from an earlier slider. The lookup
// that follows counts that case as success.
bool RegisterSliderClass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = GuardedWindowProc<PositionSliderProc>;
  wc.hInstance = g_moduleInstance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kSliderClassName;
  if (RegisterClassExW(&wc)) return true;
  WNDCLASSW existing;
  return GetClassInfoW(g_moduleInstance, kSliderClassName, &existing) != 0;
}

// Floor of a / b for b > 0, in 64 bits so that ms ranges times pixels do not overflow.
long long FloorDiv(long long a, long long b) {
  // Division truncates towards zero, so a negative quotient with a remainder has to go one lower:
  // -7 / 2 gives -3 with remainder -1, and the floor is -4.
  long long q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

// The column at to is not painted, because FillRect leaves out the right edge. Equal bounds
// therefore paint nothing.
void FillColumns(HDC dc, const RECT& client, int from, int to, HBRUSH brush) {
  RECT r = {from, client.top, to, client.bottom};
  FillRect(dc, &r, brush);
}

// WM_CREATE: the memory DC with a bitmap of the client size, filled grey.
void SetUpWindow(PositionSlider* s, HWND window) {
  // This runs inside CreateWindowExW, before the constructor has the handle back, so the window
  // field is set here.
  s->window = window;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
  HDC dc = GetDC(window);
  RECT client;
  GetClientRect(window, &client);
  s->memoryDC = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
  // The brush stays selected in the memory DC, which is why the destructor swaps it out before
  // deleting it.
  SelectObject(s->memoryDC, s->unplayedBrush);
  SelectObject(s->memoryDC, bitmap);
  ReleaseDC(window, dc);
  FillRect(s->memoryDC, &client, s->unplayedBrush);
  HRGN region = CreateRectRgnIndirect(&client);
  InvalidateRgn(window, region, FALSE);
  DeleteObject(region);
  UpdateWindow(window);
}

// WM_SIZE: a new bitmap of the client size, painted in full at the unchanged pixel position.
void Resize(PositionSlider* s) {
  if (!s->memoryDC) return;
  HDC dc = GetDC(s->window);
  RECT client;
  GetClientRect(s->window, &client);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
  ReleaseDC(s->window, dc);
  // The new bitmap goes in first, since a bitmap still selected into a DC cannot be deleted. If
  // its creation failed, SelectObject returns null and the old bitmap stays in use.
  HGDIOBJ old = SelectObject(s->memoryDC, bitmap);
  if (old && old != bitmap) DeleteObject(old);
  s->Paint(s->pixelPosition, 0);
}

}  // namespace

// With a width of 400 and a maximum of 120,000, the value 30,000 lands on pixel 100. A negative
// maximum takes the floating-point path because FloorDiv needs a positive divisor.
int SliderPixelFor(int value, int rangeMaximum, int clientWidth) {
  if (rangeMaximum == 0) return 0;
  if (rangeMaximum < 0) return static_cast<int>(std::floor(static_cast<double>(clientWidth) * value / rangeMaximum));
  return static_cast<int>(FloorDiv(static_cast<long long>(clientWidth) * value, rangeMaximum));
}

// The reverse of SliderPixelFor: pixel 100 of 400 with a maximum of 120,000 gives 30,000. Both
// round down, so a round trip may return a slightly smaller value.
int SliderValueAt(int x, int rangeMaximum, int clientWidth) {
  if (clientWidth <= 0) return 0;
  return static_cast<int>(FloorDiv(static_cast<long long>(rangeMaximum) * x, clientWidth));
}

int SeekTargetMs(unsigned entryDurationMs, double fraction) {
  return static_cast<int>(std::floor(static_cast<double>(entryDurationMs) * fraction));
}

// Scales a playback position to the slider's range: 30,000 ms of 240,000 with a maximum of 200
// gives 25. The product is formed as a double, so it cannot overflow an int.
int RefreshValue(int positionMs, int durationMs, int rangeMaximum) {
  if (durationMs <= 0) return 0;
  return static_cast<int>(std::floor(static_cast<double>(positionMs) * rangeMaximum / durationMs));
}

PositionSlider::PositionSlider(PositionSliderOwner* ownerWindow, HWND parentWindow, int x, int y, int width,
                               int height)
    : parent(parentWindow), owner(ownerWindow) {
  // The brushes must exist before the window is created, because WM_CREATE arrives during that
  // call and already fills the bitmap with the grey one.
  playedBrush = CreateSolidBrush(kSliderPlayedColour);
  unplayedBrush = CreateSolidBrush(kSliderUnplayedColour);
  if (!RegisterSliderClass()) return;
  // The last argument hands this object to WM_CREATE, which reads it back from lpCreateParams.
  HWND created = CreateWindowExW(0, kSliderClassName, nullptr,
                                 WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER, x, y,
                                 width, height, parentWindow, nullptr, g_moduleInstance, this);
  if (!created) {
    window = nullptr;
    return;
  }
  ShowWindow(created, SW_SHOW);
  UpdateWindow(created);
}

PositionSlider::~PositionSlider() {
  // The parent may have destroyed its child window already. Clearing the user data first means
  // that messages sent during DestroyWindow no longer reach this object.
  if (window && IsWindow(window)) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
  window = nullptr;
  // The brushes leave the memory DC before they are deleted.
  if (memoryDC) SelectObject(memoryDC, GetStockObject(NULL_BRUSH));
  if (playedBrush) DeleteObject(playedBrush);
  if (unplayedBrush) DeleteObject(unplayedBrush);
  playedBrush = unplayedBrush = nullptr;
  if (memoryDC) {
    // The bitmap handle is read while the DC still exists, but deleted only after the DC that
    // holds it is gone.
    HGDIOBJ bitmap = GetCurrentObject(memoryDC, OBJ_BITMAP);
    DeleteDC(memoryDC);
    if (bitmap) DeleteObject(bitmap);
    memoryDC = nullptr;
  }
}

int PositionSlider::ClientWidth() const {
  if (!window) return 0;
  RECT client;
  GetClientRect(window, &client);
  return client.right - client.left;
}

void PositionSlider::Paint(int pixel, int incremental) {
  if (!window || !memoryDC) return;
  RECT client;
  GetClientRect(window, &client);
  if (incremental) {
    // Moving from 100 to 130 paints columns 100 to 129 white; moving back from 130 to 90 paints 90
    // to 129 grey. This relies on the bitmap already being right up to pixelPosition.
    if (pixelPosition > pixel)
      FillColumns(memoryDC, client, pixel, pixelPosition, unplayedBrush);
    else
      FillColumns(memoryDC, client, pixelPosition, pixel, playedBrush);
  } else {
    FillRect(memoryDC, &client, unplayedBrush);
    FillColumns(memoryDC, client, 0, pixel, playedBrush);
  }
  pixelPosition = pixel;
  // Nothing is erased first, since the bitmap covers the whole client area. UpdateWindow has
  // WM_PAINT handled before Paint returns.
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
}

void PositionSlider::SetPosition(int value) { Paint(SliderPixelFor(value, rangeMaximum, ClientWidth()), 1); }

void PositionSlider::OnClick(LPARAM lParam) {
  // The low word is a signed coordinate, so the cast through short keeps a negative x negative.
  const int x = static_cast<short>(LOWORD(lParam));
  const int value = SliderValueAt(x, rangeMaximum, ClientWidth());
  if (!owner || !owner->CanSeekFromSlider()) return;
  // The owner gets a fraction rather than a range value, so it need not know the slider's range. A
  // maximum of 0 seeks to the start.
  owner->SeekToFraction(rangeMaximum ? static_cast<double>(value) / rangeMaximum : 0.0);
  // The bar moves to the clicked column at once instead of waiting for the next RefreshPosition.
  Paint(x, 1);
}

LRESULT CALLBACK PositionSliderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The pointer is null before WM_CREATE has stored it and after the destructor has cleared it, so
  // the handlers test it.
  auto* self = reinterpret_cast<PositionSlider*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE: {
      auto* created = static_cast<PositionSlider*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      if (created) SetUpWindow(created, window);
      // Any result but -1 lets the window creation go on.
      return 1;
    }
    case WM_SIZE:
      if (self) Resize(self);
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint and EndPaint run even without a bitmap, because they validate the window;
      // otherwise WM_PAINT would keep coming.
      HDC dc = BeginPaint(window, &paint);
      if (self && self->memoryDC) {
        const RECT& r = paint.rcPaint;
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, self->memoryDC, r.left, r.top, SRCCOPY);
      }
      EndPaint(window, &paint);
      return 1;
    }
    case WM_LBUTTONDOWN:
      if (self) self->OnClick(lParam);
      return 1;
    case WM_LBUTTONUP:
      return 1;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void SeekTransportToFraction(WindowContext& effect, unsigned entryDurationMs, double fraction) {
  const int target = SeekTargetMs(entryDurationMs, fraction);
  // The seek takes the host lock itself, for moments only.
  effect.SeekMs(target);
}

void RefreshPosition(WindowContext& effect, PositionSlider* slider, bool hasCurrentEntry) {
  if (!slider || !effect.Running() || !hasCurrentEntry) return;
  const int position = effect.DisplayPositionMs();
  const int duration = effect.MediaDurationMs();
  // RefreshValue would return 0 here and throw the bar back to the start, so the call is skipped.
  if (duration <= 0) return;
  slider->SetPosition(RefreshValue(position, duration, slider->RangeMaximum()));
}

}  // namespace sonavire
