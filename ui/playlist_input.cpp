// The playlist control's input: keys on the selection, the scroll bar and
// the wheel, clicks, dragging rows to a new place and files dropped from
// the shell, and the window procedure that hands each message to its
// handler. What the control looks like is in playlist_paint.cpp.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "engine/graph_helpers.h"
#include "host/host_interface.h"
#include "host/module.h"
#include "ui/playlist_control.h"

namespace sonavire {

namespace {

// The shell's drag-and-drop message that Windows has no name for in its headers.
constexpr UINT kCopyGlobalDataMessage = 0x49;
// The item index that asks DragQueryFileW for the number of dropped items.
constexpr UINT kDroppedItemCount = 0xFFFFFFFF;

PlaylistControl* ObjectOf(HWND window) {
  return reinterpret_cast<PlaylistControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

POINT PointOf(LPARAM lParam) {
  return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

}  // namespace

void AllowDropMessages(HWND window) {
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExW(&version) || version.dwMajorVersion < 6) return;
#pragma GCC diagnostic pop
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  if (!user32) return;
  using FilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
  auto filter = reinterpret_cast<FilterFn>(GetProcAddress(user32, "ChangeWindowMessageFilterEx"));
  if (filter) {
    const UINT messages[] = {WM_DROPFILES, WM_COPYDATA, kCopyGlobalDataMessage};
    for (UINT m : messages)
      if (!filter(window, m, MSGFLT_ALLOW, nullptr)) break;
  }
  FreeLibrary(user32);
}

void PlaylistControl::OnKeyDown(WPARAM key) {
  if (entryCount == 0 || !selectedEntry) return;
  switch (key) {
    case VK_DELETE:
      DeleteSelected();
      break;
    case VK_UP:  // from the first row to the last
      SelectIndex(selectedEntry == firstEntry ? entryCount - 1 : IndexOf(selectedEntry) - 1);
      break;
    case VK_DOWN:  // from the last row to the first
      SelectIndex(selectedEntry == lastEntry ? 0 : IndexOf(selectedEntry) + 1);
      break;
    default:
      break;
  }
}

namespace {

// The first row a scroll-bar request asks for; the bar itself keeps the
// answer in range. A page is one row, like a line.
int ScrollBarTarget(WPARAM request, const SCROLLINFO& bar) {
  switch (LOWORD(request)) {
    case SB_LINEUP:
    case SB_PAGEUP:
      return bar.nPos - 1;
    case SB_LINEDOWN:
    case SB_PAGEDOWN:
      return bar.nPos + 1;
    case SB_THUMBTRACK:
      return HIWORD(request);
    case SB_TOP:
      return bar.nMin;
    case SB_BOTTOM:
      return bar.nMax;
    default:
      return bar.nPos;
  }
}

// One row per wheel message, whatever the size of the turn.
int WheelTarget(WPARAM wParam, const SCROLLINFO& bar) {
  return static_cast<int>(static_cast<LONG>(wParam)) > 0 ? bar.nPos - 1 : bar.nPos + 1;
}

}  // namespace

void PlaylistControl::OnScroll(UINT message, WPARAM wParam) {
  SCROLLINFO* si = scrollInfo.get();
  if (!si) return;
  si->fMask = SIF_ALL;
  GetScrollInfo(window, SB_VERT, si);
  const int old = si->nPos;
  const int target = message == WM_MOUSEWHEEL ? WheelTarget(wParam, *si) : ScrollBarTarget(wParam, *si);
  si->fMask = SIF_POS;
  si->nPos = target;
  SetScrollInfo(window, SB_VERT, si, TRUE);
  // Read back where the bar put it.
  si->fMask = SIF_ALL;
  GetScrollInfo(window, SB_VERT, si);
  if (si->nPos != old) Refresh();
}

bool PlaylistControl::AboveRows(POINT point) const { return firstEntry && point.y < RowRectOf(firstEntry).top; }

void PlaylistControl::OnMouseMove(POINT point, WPARAM keys) {
  // Only the left button alone, pressed on a row, drags.
  if (keys != MK_LBUTTON || dragSourceIndex < 0) {
    dropIndex = -1;
    return;
  }
  if (HCURSOR drag = LoadCursorW(g_moduleInstance, MAKEINTRESOURCEW(kDragCursor))) SetCursor(drag);
  dropIndex = RowAt(point);
  if (dropIndex != dragSourceIndex) Refresh();
}

void PlaylistControl::OnLButtonDown(POINT point) {
  SetFocus(window);
  dragSourceIndex = RowAt(point);
}

void PlaylistControl::OnLButtonUp(POINT point) {
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  const int row = RowAt(point);
  dropIndex = row;
  if (dragSourceIndex >= 0 && row != dragSourceIndex && entryCount > 1) MoveDraggedRow(point, row);
  // A release ends the press that started it: a later press made outside
  // the list (on the main window) and let go over it must not move the row
  // clicked last.
  dragSourceIndex = -1;
  // The row let go on (or the nearest) becomes the selection.
  dropIndex = std::max(std::min(dropIndex, entryCount - 1), 0);
  SelectIndex(dropIndex);
}

void PlaylistControl::MoveDraggedRow(POINT point, int row) {
  // Let go outside the rows: above them means the top, below them the end.
  if (row == -1) dropIndex = AboveRows(point) ? 0 : entryCount;
  PlaylistEntry* moving = Find(dragSourceIndex);
  PlaylistEntry* target = Find(dropIndex);
  if (!moving || moving == target) return;
  Move(moving, target);
  dragSourceIndex = dropIndex = -1;
  Refresh();
  UpdateTotals();
  dropIndex = IndexOf(moving);
  RefreshStandby();
}

void PlaylistControl::OnLButtonDblClk(POINT point) { PlayEntry(RowAt(point)); }

void PlaylistControl::OnDropFiles(HDROP drop) {
  POINT pt = {};
  DragQueryPoint(drop, &pt);
  const UINT count = DragQueryFileW(drop, kDroppedItemCount, nullptr, 0);
  for (UINT k = 0; k < count; ++k) {
    // The path followed by the empty string: a single-file selection. The
    // path takes at most a path field, terminator included; what follows
    // stays zero.
    wchar_t path[kPathChars + 2] = {};
    DragQueryFileW(drop, k, path, kPathChars);
    if (!PathExists(path)) continue;
    // On a row: before it; above the rows: at the top; elsewhere at the end.
    int position = RowAt(pt);
    if (position < 0) position = AboveRows(pt) ? 0 : -1;
    if (owner.addFiles) owner.addFiles(owner.window, path, position);
  }
  DragFinish(drop);
}

// Every message the control handles answers 1; the rest go to the default
// processing, as do all messages before WM_CREATE has tied the object to
// the window and after Teardown has untied it.
LRESULT CALLBACK PlaylistWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    if (auto* created = static_cast<PlaylistControl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams))
      created->OnCreate(window);
    DragAcceptFiles(window, TRUE);
    return 1;
  }
  PlaylistControl* c = ObjectOf(window);
  if (!c) return DefWindowProcW(window, message, wParam, lParam);

  switch (message) {
    case WM_SIZE:
      c->OnSize();
      break;
    case WM_PAINT:
      c->OnPaint();
      break;
    case WM_KEYDOWN:
      c->OnKeyDown(wParam);
      break;
    case WM_DESTROY:
      break;
    case WM_VSCROLL:
    case WM_MOUSEWHEEL:
      c->OnScroll(message, wParam);
      break;
    case WM_MOUSEMOVE:
      c->OnMouseMove(PointOf(lParam), wParam);
      break;
    case WM_LBUTTONDOWN:
      c->OnLButtonDown(PointOf(lParam));
      break;
    case WM_LBUTTONUP:
      c->OnLButtonUp(PointOf(lParam));
      break;
    case WM_LBUTTONDBLCLK:
      c->OnLButtonDblClk(PointOf(lParam));
      break;
    case WM_DROPFILES:
      c->OnDropFiles(reinterpret_cast<HDROP>(wParam));
      break;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
  return 1;
}

}  // namespace sonavire
