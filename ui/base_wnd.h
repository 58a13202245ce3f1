// The small window framework under the plug-in's own windows (the main
// window and the time display): one native window per object, one shared
// window class "RQ_MYBASEWND" and window procedure, messages routed to
// virtual operations, and a per-window off-screen bitmap (the back buffer)
// into which all drawing goes; painting only copies from it.
#pragma once

#include <windows.h>
#include <shellapi.h>

namespace sonavire {

inline constexpr wchar_t kBaseWndClassName[] = L"RQ_MYBASEWND";

class BaseWnd {
 public:
  // The rectangle is in the parent's client coordinates (screen coordinates
  // for a pop-up); the window gets width right - left and height bottom - top.
  BaseWnd(COLORREF background, HWND parent, DWORD style, int left, int top, int right, int bottom,
          DWORD exStyle);
  BaseWnd(const BaseWnd&) = delete;
  BaseWnd& operator=(const BaseWnd&) = delete;

  // The operations, in table order. Coordinates are client coordinates.
  virtual void OnCreate(HWND window);                        // 1  WM_CREATE
  virtual void OnPaint(HDC dc, PAINTSTRUCT paint);           // 2  WM_PAINT
  virtual void OnSize(unsigned width, unsigned height, WPARAM type);  // 3  WM_SIZE
  virtual void OnLButtonDown(int x, int y, WPARAM keys);     // 4
  virtual void OnLButtonUp(int x, int y, WPARAM keys);       // 5
  virtual void OnLButtonDblClk(int x, int y, WPARAM keys);   // 6
  virtual void OnRButtonDown(int x, int y, WPARAM keys);     // 7
  virtual void OnRButtonUp(int x, int y, WPARAM keys);       // 8
  virtual void OnMouseMove(int x, int y, WPARAM keys);       // 9
  virtual void OnMouseWheel(int x, int y, WPARAM wParam);    // 10 (already in client coordinates)
  virtual void OnNcLButtonDblClk(WPARAM wParam, LPARAM lParam);  // 11
  virtual void OnNcLButtonDown(WPARAM wParam, LPARAM lParam);    // 12
  virtual void OnMouseLeave();                               // 13
  virtual void OnKillFocus();                                // 14
  virtual void OnSetFocus();                                 // 15
  virtual void OnSizing(WPARAM edge, RECT* windowRect);      // 16 WM_SIZING
  virtual void Reserved(int value);                          // 17 never dispatched
  virtual void OnMouseHover(int x, int y);                   // 18
  virtual LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam);   // 19 returns the message result
  virtual LRESULT OnKeyUp(WPARAM wParam, LPARAM lParam);     // 20 returns the message result
  virtual void OnCommand(WPARAM wParam, LPARAM lParam);      // 21
  virtual void OnTimer(WPARAM timerId, LPARAM lParam);       // 22
  // Every message from WM_APP (0x8000) up; its result is the message result.
  virtual LRESULT OnAppMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);  // 23
  virtual int OnClose();                                     // 24 non-zero allows closing
  virtual void OnShowWindow(WPARAM wParam);                  // 25
  virtual void OnNotify(WPARAM wParam, LPARAM lParam);       // 26
  virtual void OnDestroy();                                  // 27
  virtual void OnEnterSizeMove();                            // 28
  virtual void OnExitSizeMove();                             // 29
  virtual void OnMove(unsigned x, unsigned y);               // 30
  virtual void OnDropFiles(HDROP drop, LPARAM lParam);       // 31
  // Rebuilds the back buffer (the default fills it with the background) and,
  // when repaint is non-zero, invalidates the window and updates it at once.
  virtual void Redraw(int repaint);                          // 32

  // Teardown: brush, back buffer, window; the last live window unregisters
  // the class.
  virtual ~BaseWnd();

  // The number of objects that found the class registered and are not torn down.
  static int LiveWindowCount();

  // Available to derived classes, which draw into the back buffer and then
  // call Redraw or invalidate the window.
  HWND window = nullptr;
  HWND parent = nullptr;
  HDC backBufferDC = nullptr;
  COLORREF backgroundColour = 0;
  HBRUSH backgroundBrush = nullptr;

 private:
  bool counted_ = false;  // this object is part of the live window count
};

LRESULT CALLBACK BaseWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace sonavire
