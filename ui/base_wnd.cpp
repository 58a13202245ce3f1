/*
 * Gives a C++ object its own Win32 window and turns that window's messages into calls on the
 * object. The constructor passes itself through CreateWindowExW, and WM_CREATE stores the pointer
 * in the window's user data, where the window procedure looks it up for later messages. Drawing
 * goes to a back buffer made during WM_CREATE, and painting copies from it to the screen. The
 * objects share one window class, registered on construction and unregistered when the last
 * counted object is destroyed.
 */
#include "ui/base_wnd.h"

#include "host/module.h"
#include "platform/exception_barrier.h"
#include "resources/resource_ids.h"

namespace sonavire {

namespace {

// Objects that got past class registration, including one whose window creation then failed;
// counted_ marks them, so that the destructor takes back just what the constructor added.
int g_liveWindowCount = 0;

// Runs for every object. Once the class exists RegisterClassExW fails, so a class found by
// GetClassInfoW counts as success too.
bool RegisterBaseWndClass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  // Without CS_DBLCLKS the window would get no double-click messages.
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = GuardedWindowProc<BaseWndProc>;
  wc.hInstance = g_moduleInstance;
  // Loaded per registration: icons from resources are shared, nothing to free.
  wc.hIcon = LoadIconW(g_moduleInstance, MAKEINTRESOURCEW(IDI_SONAVIRE));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kBaseWndClassName;
  if (RegisterClassExW(&wc)) return true;
  WNDCLASSW existing;
  return GetClassInfoW(g_moduleInstance, kBaseWndClassName, &existing) != 0;
}

void RaiseToTop(HWND window) { SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

}  // namespace

// The bounds are edges, not sizes: left 10 and right 110 make a window 100 wide. Whether
// construction worked shows in the window member, since nothing is returned or thrown here.
BaseWnd::BaseWnd(COLORREF background, HWND parentWindow, DWORD style, int left, int top, int right, int bottom,
                 DWORD exStyle)
    : parent(parentWindow), backgroundColour(background) {
  if (!RegisterBaseWndClass()) return;
  ++g_liveWindowCount;
  counted_ = true;
  // WM_CREATE reaches OnCreate inside this call: the operations that run
  // during creation are BaseWnd's own.
  HWND created = CreateWindowExW(exStyle, kBaseWndClassName, nullptr, style, left, top, right - left,
                                 bottom - top, parentWindow, nullptr, g_moduleInstance, this);
  // WM_CREATE may already have set the member before creation failed, so it is cleared. The object
  // stays counted, and the destructor frees whatever OnCreate made.
  if (!created) {
    window = nullptr;
    return;
  }
  if (style & WS_VISIBLE) ShowWindow(created, SW_SHOW);
  UpdateWindow(created);
}

BaseWnd::~BaseWnd() {
  if (backgroundBrush) {
    // Out of the back buffer first: a selected brush cannot be deleted.
    if (backBufferDC) SelectObject(backBufferDC, GetStockObject(NULL_BRUSH));
    DeleteObject(backgroundBrush);
    backgroundBrush = nullptr;
  }
  if (backBufferDC) {
    // The DC is the one place that holds the bitmap's handle, so it is fetched before the DC goes,
    // and deleted after, when it is no longer selected.
    HGDIOBJ bitmap = GetCurrentObject(backBufferDC, OBJ_BITMAP);
    DeleteDC(backBufferDC);
    if (bitmap) DeleteObject(bitmap);
    backBufferDC = nullptr;
  }
  // The window may already be gone, for instance destroyed along with its parent.
  if (window && IsWindow(window)) {
    // The window outlives nothing of the object: no message may reach it now.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    // With the user data cleared, the WM_DESTROY sent from here goes to the default processing and
    // OnDestroy is not called.
    DestroyWindow(window);
  }
  if (counted_) {
    counted_ = false;
    if (--g_liveWindowCount == 0) UnregisterClassW(kBaseWndClassName, g_moduleInstance);
  }
  window = nullptr;
}

int BaseWnd::LiveWindowCount() { return g_liveWindowCount; }

void BaseWnd::OnCreate(HWND w) {
  window = w;
  SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  backgroundBrush = CreateSolidBrush(backgroundColour);
  HDC screen = GetDC(w);
  RECT client;
  GetClientRect(w, &client);
  backBufferDC = CreateCompatibleDC(screen);
  // Made from the window's DC: a fresh memory DC holds a monochrome bitmap, and one compatible
  // with it would be monochrome too.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right - client.left, client.bottom - client.top);
  // The DC's initial 1 x 1 bitmap is a stock object: nothing to keep.
  SelectObject(backBufferDC, bitmap);
  SelectObject(backBufferDC, backgroundBrush);
  FillRect(backBufferDC, &client, backgroundBrush);
  SetBkMode(backBufferDC, TRANSPARENT);
  ReleaseDC(w, screen);
  Redraw(1);
}

void BaseWnd::OnPaint(HDC dc, PAINTSTRUCT paint) {
  const RECT& r = paint.rcPaint;
  BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, backBufferDC, r.left, r.top, SRCCOPY);
}

// Wipes the back buffer to the background colour, so content must be drawn again afterwards. A
// nonzero repaint also shows the blank buffer at once, as UpdateWindow sends WM_PAINT before
// returning.
void BaseWnd::Redraw(int repaint) {
  if (!window) return;
  RECT client;
  GetClientRect(window, &client);
  FillRect(backBufferDC, &client, backgroundBrush);
  if (repaint) {
    // FALSE skips erasing: the copy in OnPaint covers the whole invalid area, and erasing first
    // would flicker.
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
  }
}

void BaseWnd::OnSize(unsigned, unsigned, WPARAM) {}
void BaseWnd::OnLButtonDown(int, int, WPARAM) {}
void BaseWnd::OnLButtonUp(int, int, WPARAM) {}
void BaseWnd::OnLButtonDblClk(int, int, WPARAM) {}
void BaseWnd::OnRButtonDown(int, int, WPARAM) {}
void BaseWnd::OnRButtonUp(int, int, WPARAM) {}
void BaseWnd::OnMouseMove(int, int, WPARAM) {}
void BaseWnd::OnMouseWheel(int, int, WPARAM) {}
void BaseWnd::OnNcLButtonDblClk(WPARAM, LPARAM) {}
void BaseWnd::OnNcLButtonDown(WPARAM, LPARAM) {}
void BaseWnd::OnMouseLeave() {}
void BaseWnd::OnKillFocus() {}
void BaseWnd::OnSetFocus() {}
void BaseWnd::OnSizing(WPARAM, RECT*) {}
void BaseWnd::Reserved(int) {}
void BaseWnd::OnMouseHover(int, int) {}
// Key messages end with this result; the dispatcher does not hand them on to DefWindowProcW.
LRESULT BaseWnd::OnKeyDown(WPARAM, LPARAM) { return 0; }
LRESULT BaseWnd::OnKeyUp(WPARAM, LPARAM) { return 0; }
void BaseWnd::OnCommand(WPARAM, LPARAM) {}
void BaseWnd::OnTimer(WPARAM, LPARAM) {}
LRESULT BaseWnd::OnAppMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }
// Nonzero lets WM_CLOSE go on to DefWindowProcW, which destroys the window; 0 keeps it open.
int BaseWnd::OnClose() { return 1; }
void BaseWnd::OnShowWindow(WPARAM) {}
void BaseWnd::OnNotify(WPARAM, LPARAM) {}
void BaseWnd::OnDestroy() {}
void BaseWnd::OnEnterSizeMove() {}
void BaseWnd::OnExitSizeMove() {}
void BaseWnd::OnMove(unsigned, unsigned) {}
void BaseWnd::OnDropFiles(HDROP, LPARAM) {}

LRESULT CALLBACK BaseWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<BaseWnd*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message >= WM_APP && self) {
    // Application messages never reach the default processing.
    return self->OnAppMessage(window, message, wParam, lParam);
  }
  // Handled before the null check below, because the user data is still empty until OnCreate fills
  // it.
  if (message == WM_CREATE) {
    auto* created = static_cast<BaseWnd*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    if (created) created->OnCreate(window);
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (!self) return DefWindowProcW(window, message, wParam, lParam);

  // The cast keeps the sign: a captured mouse 5 pixels left of the client area gives the word
  // 65531, read as -5.
  const int x = static_cast<short>(LOWORD(lParam));
  const int y = static_cast<short>(HIWORD(lParam));
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      // BeginPaint and EndPaint run even when nothing is drawn; an area left invalid would bring
      // WM_PAINT back endlessly.
      if (self->window) self->OnPaint(dc, paint);
      EndPaint(window, &paint);
      break;
    }
    case WM_SIZE:
      self->OnSize(LOWORD(lParam), HIWORD(lParam), wParam);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // Focus moves before the handler runs, so a handler that sets focus elsewhere has the last
      // word. A disabled window does not take it.
      if (GetFocus() != window && IsWindowEnabled(window)) {
        SetFocus(window);
        RaiseToTop(window);
      }
      if (message == WM_LBUTTONDOWN)
        self->OnLButtonDown(x, y, wParam);
      else
        self->OnRButtonDown(x, y, wParam);
      break;
    case WM_LBUTTONUP:
      self->OnLButtonUp(x, y, wParam);
      break;
    // Replaces the second WM_LBUTTONDOWN of a double click, so OnLButtonDown sees just the first
    // press.
    case WM_LBUTTONDBLCLK:
      self->OnLButtonDblClk(x, y, wParam);
      break;
    case WM_RBUTTONUP:
      self->OnRButtonUp(x, y, wParam);
      break;
    case WM_MOUSEMOVE:
      self->OnMouseMove(x, y, wParam);
      break;
    case WM_MOUSEWHEEL: {
      // Wheel positions come in screen coordinates: with the client origin at (300, 200), (320,
      // 230) becomes (20, 30).
      POINT at = {x, y};
      ScreenToClient(window, &at);
      self->OnMouseWheel(at.x, at.y, wParam);
      break;
    }
    case WM_NCLBUTTONDBLCLK:
      self->OnNcLButtonDblClk(wParam, lParam);
      break;
    case WM_NCLBUTTONDOWN:
      self->OnNcLButtonDown(wParam, lParam);
      break;
    case WM_MOUSELEAVE:
      self->OnMouseLeave();
      break;
    case WM_KILLFOCUS:
      self->OnKillFocus();
      break;
    case WM_SETFOCUS:
      RaiseToTop(window);
      self->OnSetFocus();
      break;
    case WM_SIZING:
      self->OnSizing(wParam, reinterpret_cast<RECT*>(lParam));
      break;
    case WM_MOUSEHOVER:
      self->OnMouseHover(x, y);
      break;
    case WM_KEYDOWN:
      return self->OnKeyDown(wParam, lParam);
    case WM_KEYUP:
      return self->OnKeyUp(wParam, lParam);
    case WM_COMMAND:
      self->OnCommand(wParam, lParam);
      break;
    case WM_TIMER:
      self->OnTimer(wParam, lParam);
      break;
    case WM_GETDLGCODE:
      // Keeps a dialog's keyboard handling from taking Tab, Enter and the arrows, so they reach
      // OnKeyDown.
      return DLGC_WANTALLKEYS;
    case WM_CLOSE:
      if (!self->OnClose()) return 0;
      break;
    case WM_SHOWWINDOW:
      self->OnShowWindow(wParam);
      break;
    case WM_NOTIFY:
      self->OnNotify(wParam, lParam);
      break;
    case WM_DESTROY:
      self->OnDestroy();
      break;
    case WM_ENTERSIZEMOVE:
      self->OnEnterSizeMove();
      break;
    case WM_EXITSIZEMOVE:
      self->OnExitSizeMove();
      break;
    case WM_MOVE:
      self->OnMove(LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_DROPFILES:
      self->OnDropFiles(reinterpret_cast<HDROP>(wParam), lParam);
      break;
    default:
      break;
  }
  // Cases that break get the default processing after their handler; it passes an unused wheel
  // message to the parent, for example.
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace sonavire
