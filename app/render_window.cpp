/*
 * Creates the hidden window that serves an effect object on the user-interface thread, and handles
 * its messages. The object travels through the creation parameter into the window's user data,
 * from where each later message fetches it. Timer messages drive the position display and the scan
 * steps, and graph event messages drain the managers' events and log decoding that gave up.
 */
#include "app/render_window.h"

#include <atomic>
#include <cstdio>

#include "app/plugin.h"
#include "engine/audio/audio_manager.h"
#include "engine/buffering_manager.h"
#include "host/host_services.h"
#include "platform/exception_barrier.h"
#include "video/presentation.h"
#include "video/transport_listener.h"
#include "video/video_manager.h"

namespace sonavire {

namespace {

// Counts status ticks over the process's life.
std::atomic<int> g_statusTicks{0};

void OnStatusTick(PlugIn& p) {
  // What the processing call took of the graphs' events is logged here too.
  DrainGraphEvents(p.audioManager);
  NotifyHost(&p, kValuePosition);
  if (TransportListener* main = p.transportListener) main->RefreshPosition();
  // Tested before the count is raised, so with a single effect object the millisecond positions go
  // out at ticks 0, 4, 8 and so on.
  if (g_statusTicks % 4 == 0) {
    NotifyHost(&p, kValueVideoPositionMs);
    NotifyHost(&p, kValueAudioPositionMs);
  }
  ++g_statusTicks;
}

void LogGiveUp(BufferingManager& manager, const char* what, LONG_PTR hr) {
  if (!manager.host) return;
  char line[128];
  // The cast keeps the low 32 bits: a sign-extended 0xFFFFFFFF80004005 is printed as 0x80004005.
  std::snprintf(line, sizeof line, "File decoding stopped (%s: %s, error 0x%08lX)",
                manager.kind == kAudioKind ? "sound" : "picture", what, static_cast<unsigned long>(hr));
  LogFileLine(*static_cast<PlugIn*>(manager.host), line);
}

}  // namespace

// Accepts null, so callers can pass managers that may not exist. Draining comes before TakeGiveUp
// so that a failure found among these events is logged in the same call.
void DrainGraphEvents(BufferingManager* manager) {
  if (!manager) return;
  manager->DrainEvents();
  // Decoding that gave up, told by the graph and taken by this thread or by
  // the processing call.
  const char* what = nullptr;
  LONG_PTR hr = 0;
  if (manager->TakeGiveUp(&what, &hr)) LogGiveUp(*manager, what, hr);
}

void CreateRenderWindow(PlugIn& p) {
  WNDCLASSW wc = {};
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = GuardedWindowProc<RenderWndProc>;
  wc.hInstance = p.renderClassInstance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_WINDOWTEXT);
  wc.lpszClassName = p.renderClassName;
  // The class name is the same for each effect object, so a later one finds it registered already
  // and goes on to create its window.
  if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
  HWND w = CreateWindowExW(0, p.renderClassName, nullptr,
                           WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_SYSMENU | WS_THICKFRAME | WS_CLIPSIBLINGS |
                               WS_CLIPCHILDREN,
                           0, 0, kRenderWindowWidth, kRenderWindowHeight, p.parentWindow, nullptr,
                           p.renderClassInstance, &p);
  if (w) {
    ShowWindow(w, SW_HIDE);
    UpdateWindow(w);
  } else {
    // WM_CREATE stores the handle before CreateWindowExW returns, so success needs no assignment
    // here, and a failure clears whatever was stored.
    p.renderWindow = nullptr;
  }
}

LRESULT CALLBACK RenderWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages that arrive before WM_CREATE has stored the object, hence the tests of p
  // below.
  auto* p = reinterpret_cast<PlugIn*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      p = static_cast<PlugIn*>(cs->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(p));
      if (p) {
        p->renderWindow = window;
        RECT wr, cr;
        GetWindowRect(window, &wr);
        GetClientRect(window, &cr);
        const int width = wr.right - wr.left, height = wr.bottom - wr.top;
        // Adds the frame's thickness to the outer size so that the client area gets the size first
        // asked for. With an outer width of 400 and a client width of 384, 2 * 400 - 384 gives
        // 416, whose client width is 400.
        SetWindowPos(window, nullptr, 0, 0, 2 * width - cr.right, 2 * height - cr.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    }
    case WM_CLOSE:
      // Hiding instead of destroying keeps renderWindow valid for the managers built with it; the
      // effect object destroys the window at its own end.
      ShowWindow(window, SW_HIDE);
      return 0;
    case WM_CHAR: {
      HWND owner = GetWindow(window, GW_OWNER);
      if (owner) SendMessageW(owner, message, wParam, lParam);
      return 0;
    }
    case WM_TIMER:
      if (p && wParam == kStatusTickTimer) OnStatusTick(*p);
      if (p && wParam == kScanStepTimer) OnScanStep(*p);
      return 0;
    case WM_SIZING:
      return TRUE;
    case kGraphEventMessage:
      if (p) {
        // The message is not traced to one graph: each manager that may have a graph is drained,
        // including the one a join left behind until it is taken apart.
        DrainGraphEvents(p->audioManager);
        DrainGraphEvents(p->standbyAudio);
        DrainGraphEvents(p->joinedFrom);
        DrainGraphEvents(p->videoManager);
      }
      return 0;
    case WM_PAINT:
      // Painting erases the client area (to the class's black): the picture
      // is blitted in again at the next tick, also while it stands still.
      if (p && p->presentation.targetWindow == window) p->presentation.pictureOwed |= kTargetWindowBit;
      return DefWindowProcW(window, message, wParam, lParam);
    case kIgnoredAppMessage:
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace sonavire
