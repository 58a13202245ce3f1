/*
 * Makes the hidden popup window that can show the picture, and handles the messages sent to it.
 * The window keeps its effect object in its user data from WM_CREATE on, and the handlers that
 * need the object test for null first. Timer messages become host notifications or scan steps, and
 * graph messages empty the event queues of both managers. Completion and fatal decoding errors
 * both end up as a manager's endOfStream flag.
 */
#include "video/render_window.h"

#include <cstdio>

#include "engine/audio/audio_manager.h"
#include "engine/buffering_manager.h"
#include "host/host_services.h"
#include "host/plugin.h"
#include "platform/exception_barrier.h"
#include "ui/dialog_pavo.h"
#include "video/presentation.h"
#include "video/video_manager.h"

namespace sonavire {

namespace {

// Counts status ticks over the process's life.
int g_statusTicks = 0;

// The playing position goes out at each tick, the two millisecond positions only when the count
// divides by four (0, 4, 8).
void OnStatusTick(PlugIn& p) {
  NotifyHost(&p, kValuePosition);
  if (p.mainWindow) p.mainWindow->RefreshPosition();
  if (g_statusTicks % 4 == 0) {
    NotifyHost(&p, kValueVideoPositionMs);
    NotifyHost(&p, kValueAudioPositionMs);
  }
  ++g_statusTicks;
}

// What the graph's event says of decoding that gave up: "stopped" when the
// stream has ended with it, "goes on" when the graph plays on; null for
// every other event.
const char* GiveUpEvent(long code, bool* ended) {
  *ended = true;
  // The flag is already true here and stays so for unrelated events, so it means something only
  // with a non-null result.
  switch (code) {
    case EC_ERRORABORT:
    case EC_ERRORABORTEX:
      return "the graph aborted";
    case EC_STREAM_ERROR_STOPPED:
      return "a stream stopped on an error";
    case EC_FILE_CLOSED:
      return "the source file was closed";
    case EC_STREAM_ERROR_STILLPLAYING:
    case EC_ERROR_STILLPLAYING:
      *ended = false;
      return "a stream had an error and goes on";
    default:
      return nullptr;
  }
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

void DrainGraphEvents(BufferingManager* manager) {
  if (!manager || !manager->events) return;
  long code;
  LONG_PTR a, b;
  // The zero timeout makes GetEvent return at once when the queue is empty, so the window's thread
  // never waits here.
  while (manager->events->GetEvent(&code, &a, &b, 0) == S_OK) {
    bool ended = false;
    if (code == EC_COMPLETE) {
      manager->endOfStream = 1;
    } else if (const char* what = GiveUpEvent(code, &ended)) {
      // The stream ends where decoding gave up: what was decoded plays, and
      // the end follows.
      LogGiveUp(*manager, what, a);
      if (ended) manager->endOfStream = 1;
    }
    // Each event fetched is freed, the ignored ones too, and only after its parameters were
    // logged, since they may own memory or references.
    manager->events->FreeEventParams(code, a, b);
  }
}

void CreateRenderWindow(PlugIn& p) {
  WNDCLASSW wc = {};
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = GuardedWindowProc<RenderWndProc>;
  wc.hInstance = p.renderClassInstance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_WINDOWTEXT);
  wc.lpszClassName = p.renderClassName;
  // A class left registered by an earlier call is used as it is.
  if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
  HWND w = CreateWindowExW(0, p.renderClassName, nullptr,
                           WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_SYSMENU | WS_THICKFRAME | WS_CLIPSIBLINGS |
                               WS_CLIPCHILDREN,
                           0, 0, kRenderWindowWidth, kRenderWindowHeight, p.parentWindow, nullptr,
                           p.renderClassInstance, &p);
  // WM_CREATE has already stored the handle in renderWindow by the time CreateWindowExW returns.
  if (w) {
    ShowWindow(w, SW_HIDE);
    UpdateWindow(w);
  } else {
    p.renderWindow = nullptr;
  }
}

LRESULT CALLBACK RenderWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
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
        // Adds the frame's thickness so that the client area gets the size asked for: 320 wide
        // with a client width of 304 becomes 336.
        SetWindowPos(window, nullptr, 0, 0, 2 * width - cr.right, 2 * height - cr.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    }
    case WM_CLOSE:
      // Hiding instead of destroying keeps the handle, the timers and the graph messages working.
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
        DrainGraphEvents(p->audioManager);
        DrainGraphEvents(p->videoManager);
      }
      return 0;
    case WM_PAINT:
      // Painting erases the client area (to the class's black): the picture
      // is blitted in again at the next tick, also while it stands still.
      if (p && p->targetWindow == window) p->pictureOwed |= kTargetWindowBit;
      // The default handling validates the painted area; without it WM_PAINT would keep coming.
      return DefWindowProcW(window, message, wParam, lParam);
    case kIgnoredAppMessage:
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace sonavire
