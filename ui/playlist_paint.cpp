// The playlist control: the "RQWCLIST" window and its look (a header strip
// and one rounded row per entry with the play mark before the current
// entry), laid out for the scroll position. All drawing goes into the back
// buffer; WM_PAINT only copies from it. Input is in playlist_input.cpp.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <new>

#include "ui/playlist_control.h"
#include "host/module.h"
#include "platform/exception_barrier.h"
#include "ui/time_helpers.h"

namespace sonavire {

namespace {

constexpr const wchar_t* kClassName = L"RQWCLIST";
constexpr COLORREF kSelectionColour = RGB(185, 185, 185);
constexpr COLORREF kBackgroundColour = RGB(130, 130, 130);
constexpr COLORREF kDarkColour = RGB(15, 15, 15);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kMissingColour = RGB(255, 204, 0);
constexpr COLORREF kMarkerColour = RGB(190, 190, 192);
constexpr int kMarkSize = 16;

const wchar_t* const kHeaders[kPlaylistColumns] = {L"Title", L"Time", L"Ch", L"Type", L"SampleRate", L"BitRate",
                                                   L"Video"};

SIZE ClientSize(HWND window) {
  RECT r = {};
  if (window) GetClientRect(window, &r);
  return {r.right - r.left, r.bottom - r.top};
}

// Appends src to an empty buffer of capacity characters, cut to fit.
void PutText(wchar_t* dst, int capacity, const wchar_t* src) {
  dst[0] = 0;
  // wcsncat adds the terminator on top of its count, hence the one less: a capacity of 5 keeps
  // four characters. The capacity must be at least 1.
  std::wcsncat(dst, src, static_cast<size_t>(capacity - 1));
}

bool RegisterListClass() {
  // The background brush stays null, so the default handling of WM_ERASEBKGND paints nothing and
  // OnPaint alone covers the client area. A brush here would flash through before each copy from
  // the back buffer.
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK, and a double click could not play
  // a row.
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = GuardedWindowProc<PlaylistWndProc>;
  wc.hInstance = g_moduleInstance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  if (RegisterClassExW(&wc)) return true;
  // Registration also fails when the class exists already, as it does for a second control in the
  // same module. Finding it under this name then counts as success.
  WNDCLASSEXW existing = {};
  existing.cbSize = sizeof existing;
  return GetClassInfoExW(g_moduleInstance, kClassName, &existing) != 0;
}

// Gives the back buffer a new bitmap of the window's client size.
void NewBackBitmap(HWND window, HDC backBuffer) {
  const SIZE s = ClientSize(window);
  HDC dc = GetDC(window);
  // A zero-sized client area still gets a bitmap of one pixel by one. The window's DC serves as
  // the model because a fresh memory DC holds a monochrome bitmap, and one made to match that
  // would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max(1L, s.cx), std::max(1L, s.cy));
  ReleaseDC(window, dc);
  // On failure the DC keeps its previous bitmap. After success the new one has no defined contents
  // until Refresh draws into it.
  if (!bitmap) return;
  HGDIOBJ old = SelectObject(backBuffer, bitmap);
  // The DC's own initial bitmap is a stock object, which DeleteObject ignores.
  if (old) DeleteObject(old);
}

}  // namespace

// 48 bytes is twelve fields of four, the size with 32-bit pointers, so a 64-bit build stops here.
static_assert(sizeof(WNDCLASSEXW) == 48);
static_assert(sizeof(SCROLLINFO) == 28);

// The fields, brushes and font must be ready before CreateWindowExW: WM_CREATE and WM_SIZE arrive
// inside that call, and OnSize already runs a full Refresh. The fields are overwritten without
// freeing what they held, so a control used before must have gone through Teardown.
void PlaylistControl::Create(const PlaylistOwner& ownerInfo, HWND parentWindow, int x, int y, int width, int height) {
  owner = ownerInfo;
  window = nullptr;
  parent = parentWindow;

  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // The negative height asks for 8-point characters rather than an 8-point cell: at 96 dpi, 8 * 96
  // / 72 rounds to 11, so the height is -11.
  font = CreateFontW(-MulDiv(8, dpi, 72), 0, 0, 0, 1, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Courier New");
  selectionBrush = CreateSolidBrush(kSelectionColour);
  backgroundBrush = CreateSolidBrush(kBackgroundColour);
  nullPen = CreatePen(PS_NULL, 1, 0);
  linePen = CreatePen(PS_SOLID, 1, kDarkColour);
  dragSourceIndex = dropIndex = -1;
  backBuffer = nullptr;
  playlistTotal = entryCount = 0;
  firstEntry = lastEntry = selectedEntry = currentEntry = nullptr;
  std::copy(kColumnCapacities, kColumnCapacities + kPlaylistColumns, columnCapacities);
  scrollInfo.reset(new (std::nothrow) SCROLLINFO{});
  if (scrollInfo) {
    scrollInfo->cbSize = sizeof(SCROLLINFO);
    scrollInfo->fMask = SIF_ALL;
    scrollInfo->nPage = 1;
  }

  if (!RegisterListClass()) return;
  CreateWindowExW(0, kClassName, nullptr,
                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER | WS_VSCROLL, x, y, width,
                  height, parent, nullptr, g_moduleInstance, this);
  // WM_CREATE stored the handle in the object.
  if (!window) return;
  ShowWindow(window, SW_SHOW);
  ShowScrollBar(window, SB_VERT, FALSE);
  UpdateWindow(window);
  AllowDropMessages(window);
}

// Entries go first, and their rectangles with them, because rowRects is keyed by entry address and
// a later entry could reuse one.
void PlaylistControl::Teardown() {
  FreeAll();
  rowRects.clear();
  if (window) {
    // DestroyWindow sends its messages before it returns. With the pointer cleared, they take the
    // default path instead of reaching this object.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    window = nullptr;
  }
  if (backBuffer) {
    // The bitmap has to be fetched while the DC exists and deleted after it, since GDI does not
    // delete a bitmap that is still selected into a DC.
    HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(backBuffer, OBJ_BITMAP));
    DeleteDC(backBuffer);
    if (bitmap) DeleteObject(bitmap);
    backBuffer = nullptr;
  }
  for (HGDIOBJ* o : {reinterpret_cast<HGDIOBJ*>(&font), reinterpret_cast<HGDIOBJ*>(&selectionBrush),
                     reinterpret_cast<HGDIOBJ*>(&backgroundBrush), reinterpret_cast<HGDIOBJ*>(&nullPen),
                     reinterpret_cast<HGDIOBJ*>(&linePen)}) {
    if (*o) DeleteObject(*o);
    *o = nullptr;
  }
  scrollInfo.reset();
}

// The title takes what the fixed columns and the two side margins leave. The control's
// columnCapacities are pixel widths here, while the array of the same name in an entry counts
// characters.
int PlaylistControl::TitleColumnWidth() const {
  int rest = 0;
  for (int c = 1; c < kPlaylistColumns; ++c) rest += columnCapacities[c];
  return (ClientSize(window).cx - 2 * kRowMargin) - rest;
}

// An entry that Refresh has not laid out yet gets an empty rectangle, which PtInRect never
// matches.
RECT PlaylistControl::RowRectOf(const PlaylistEntry* entry) const {
  const auto laidOut = rowRects.find(entry);
  return laidOut != rowRects.end() ? laidOut->second : RECT{};
}

// The result is an index into the list, not a row on screen, or -1 for the header, the margins and
// the space below the last row. PtInRect leaves out the bottom edge, so a point on the border of
// two rows belongs to the lower one.
int PlaylistControl::RowAt(POINT point) const {
  int i = 0;
  for (const PlaylistEntry* e = firstEntry; e; e = e->next, ++i)
    if (const RECT r = RowRectOf(e); PtInRect(&r, point)) return i;
  return -1;
}

void PlaylistControl::UpdateScrollRange() {
  if (!window || !scrollInfo) return;
  const int rows = (ClientSize(window).cy - kHeaderHeight) / kRowHeight;
  // Showing or hiding the bar changes the client width, so Windows may send WM_SIZE from inside
  // this call and OnSize may run nested in it.
  ShowScrollBar(window, SB_VERT, rows < entryCount);
  // The highest position is the one that still fills the window: 10 entries with room for 4 whole
  // rows give 6, which shows rows 6 to 9.
  scrollInfo->nMax = std::max(0, entryCount - rows);
  // The copy carries the SIF_RANGE mask, so the bar's position is left alone and the shared
  // structure keeps its own mask.
  SCROLLINFO range = *scrollInfo;
  range.fMask = SIF_RANGE;
  SetScrollInfo(window, SB_VERT, &range, TRUE);
}

// The texts are built completely or not at all: columnTexts is set only after every buffer exists,
// and InsertEntry takes a null there as failure and frees the entry. An array already in place
// would be replaced without being freed, so this runs once per entry.
void PlaylistControl::BuildEntryTexts(PlaylistEntry* entry) {
  auto** texts = new (std::nothrow) wchar_t*[kPlaylistColumns]();
  if (!texts) return;
  for (int c = 0; c < kPlaylistColumns; ++c) {
    texts[c] = new (std::nothrow) wchar_t[entry->columnCapacities[c]];
    if (!texts[c]) {
      for (int k = 0; k < c; ++k) delete[] texts[k];
      delete[] texts;
      return;
    }
    texts[c][0] = 0;
  }
  entry->columnTexts = texts;
  const MediaInfo& m = entry->mediaInfo;
  const int* cap = entry->columnCapacities;
  PutText(texts[0], cap[0], m.title);
  if (m.duration == 0) {
    PutText(texts[1], cap[1], L"!!unsupported!!");
  } else {
    // The clock text with the seconds cut, not rounded.
    wchar_t clock[24] = {};
    FormatClockMs(static_cast<int>(m.duration), clock);
    PutText(texts[1], cap[1], clock);
  }
  wchar_t channels[16];
  std::swprintf(channels, std::size(channels), L"%d", m.channels);
  PutText(texts[2], cap[2], channels);
  PutText(texts[3], cap[3], m.typeText);
  PutText(texts[4], cap[4], m.sampleRateText);
  PutText(texts[5], cap[5], m.bitRateText);
  PutText(texts[6], cap[6], m.videoFlag ? L"y" : L"");
}

void PlaylistControl::DrawHeader() {
  if (!backBuffer) return;
  const SIZE s = ClientSize(window);
  RECT strip = {0, 0, s.cx, kHeaderHeight};
  FillRect(backBuffer, &strip, backgroundBrush);
  // Each drawing routine puts the previous object back, so none of the control's pens, brushes or
  // fonts is still selected when Teardown deletes them.
  HGDIOBJ oldPen = SelectObject(backBuffer, linePen);
  MoveToEx(backBuffer, 0, kHeaderHeight - 1, nullptr);
  LineTo(backBuffer, s.cx, kHeaderHeight - 1);
  SelectObject(backBuffer, oldPen);
  HGDIOBJ oldFont = SelectObject(backBuffer, font);
  SetTextColor(backBuffer, kDarkColour);
  int x = kRowMargin;
  const int w0 = TitleColumnWidth();
  RECT cell = {x, 0, x + w0, kHeaderHeight};
  DrawTextW(backBuffer, kHeaders[0], -1, &cell, DT_WORD_ELLIPSIS);
  x += w0;
  for (int c = 1; c < kPlaylistColumns; ++c) {
    cell = {x, 0, x + columnCapacities[c], kHeaderHeight};
    DrawTextW(backBuffer, kHeaders[c], -1, &cell, DT_CENTER);
    x += columnCapacities[c];
  }
  SelectObject(backBuffer, oldFont);
  RECT dirty = {17, -1, s.cx - 17, kHeaderHeight};
  InvalidateRect(window, &dirty, FALSE);
  UpdateWindow(window);
}

namespace {

// The row's rounded shape and its column texts, in the given colours.
RECT DrawRowBody(PlaylistControl& c, const PlaylistEntry* e, HBRUSH brush, COLORREF text) {
  // Returns the rectangle of the rounded shape, which is what callers invalidate. It starts two
  // pixels below the row's top and reaches three pixels past its sides.
  const RECT r = c.RowRectOf(e);
  HDC dc = c.backBuffer;
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, c.nullPen);
  RoundRect(dc, r.left - 3, r.top + 2, r.right + 3, r.bottom - 3, 5, 8);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  HGDIOBJ oldFont = SelectObject(dc, c.font);
  SetTextColor(dc, text);
  int x = r.left;
  const int w0 = c.TitleColumnWidth();
  RECT cell = {x, r.top, x + w0, r.bottom};
  if (e->columnTexts) DrawTextW(dc, e->columnTexts[0], -1, &cell, DT_WORD_ELLIPSIS);
  x += w0;
  for (int k = 1; k < kPlaylistColumns; ++k) {
    cell = {x, r.top, x + c.ColumnCapacity(k), r.bottom};
    if (e->columnTexts) DrawTextW(dc, e->columnTexts[k], -1, &cell, DT_CENTER);
    x += c.ColumnCapacity(k);
  }
  SelectObject(dc, oldFont);
  return {r.left - 3, r.top + 2, r.right + 3, r.bottom - 3};
}

// Copies a mark-sized picture into the cell before the current row (the
// play mark's place) and invalidates the cell.
void CopyIntoMarkCell(const PlaylistControl& c, HDC source) {
  const RECT r = c.RowRectOf(c.Current());
  BitBlt(c.backBuffer, r.left - kRowMargin, r.top, kMarkSize, kMarkSize, source, 0, 0, SRCCOPY);
  // The invalidated part ends at r.left - 4, just before the row's shape begins at r.left - 3.
  RECT cell = {r.left - kRowMargin, r.top, r.left - 4, r.top + kMarkSize};
  InvalidateRect(c.window, &cell, FALSE);
}

}  // namespace

// Draws one row into the back buffer at the place the last Refresh gave it. With now set the row
// is also painted at once; Refresh passes false and paints once after the whole list.
int PlaylistControl::DrawEntry(const PlaylistEntry* entry, bool selected, bool now) {
  if (!entry) return -1;
  if (!backBuffer) return 0;
  COLORREF text = selected ? kDarkColour : kWhite;
  // An empty path overrides the selection's text colour, so a missing entry stands out whether
  // selected or not.
  if (entry->mediaInfo.path[0] == 0) text = kMissingColour;
  const RECT shape = DrawRowBody(*this, entry, selected ? selectionBrush : backgroundBrush, text);
  if (!selected && dropIndex >= 0 && dropIndex == IndexOf(entry)) {
    // Where a dragged row would land: before this one.
    HPEN dotted = CreatePen(PS_DOT, 1, kMarkerColour);
    HGDIOBJ old = SelectObject(backBuffer, dotted);
    const RECT row = RowRectOf(entry);
    // The line lies at top + 1, outside the shape that starts at top + 2. Redrawing this row alone
    // therefore neither wipes nor invalidates it, while Refresh does both.
    MoveToEx(backBuffer, row.left + 10, row.top + 1, nullptr);
    LineTo(backBuffer, row.left + TitleColumnWidth() - 20, row.top + 1);
    SelectObject(backBuffer, old);
    DeleteObject(dotted);
  }
  if (now) {
    InvalidateRect(window, &shape, FALSE);
    UpdateWindow(window);
  }
  return 0;
}

int PlaylistControl::DrawSelection(int index) {
  const PlaylistEntry* e = EntryAt(index);
  if (!e) return -1;
  if (!backBuffer) return 0;
  const RECT shape = DrawRowBody(*this, e, selectionBrush, kDarkColour);
  InvalidateRect(window, &shape, FALSE);
  return 0;
}

// Just two rows are redrawn. The old one comes first, while selectedEntry still names it, and
// choosing the selected row again does nothing.
void PlaylistControl::SelectIndex(int index) {
  const PlaylistEntry* e = EntryAt(index);
  if (e == selectedEntry) return;
  if (selectedEntry) DrawEntry(selectedEntry, false, true);
  Select(e);
  DrawSelection(index);
}

int PlaylistControl::DrawPlayMark(int bitmapId) {
  if (!currentEntry || !Running()) return -1;
  if (!backBuffer) return 0;
  HBITMAP bitmap = LoadBitmapW(g_moduleInstance, MAKEINTRESOURCEW(bitmapId));
  if (!bitmap) return 0;
  HDC source = CreateCompatibleDC(backBuffer);
  HGDIOBJ old = SelectObject(source, bitmap);
  CopyIntoMarkCell(*this, source);
  SelectObject(source, old);
  DeleteDC(source);
  DeleteObject(bitmap);
  return 0;
}

// Unlike DrawPlayMark this does not ask whether the transport is running, so the mark can still be
// removed after a stop.
int PlaylistControl::ErasePlayMark() {
  if (!currentEntry) return -1;
  if (!backBuffer) return 0;
  HDC blank = CreateCompatibleDC(backBuffer);
  // The bitmap is modelled on the back buffer because the new DC still holds a monochrome one.
  HBITMAP bitmap = CreateCompatibleBitmap(backBuffer, kMarkSize, kMarkSize);
  HGDIOBJ old = SelectObject(blank, bitmap);
  RECT all = {0, 0, kMarkSize, kMarkSize};
  FillRect(blank, &all, backgroundBrush);
  CopyIntoMarkCell(*this, blank);
  SelectObject(blank, old);
  DeleteObject(bitmap);
  DeleteDC(blank);
  return 0;
}

// While an entry is current and the transport runs, Refresh draws the mark again. StopAtEnd
// therefore clears currentEntry before its last call here.
void PlaylistControl::ErasePlayMarkAndRefresh() {
  ErasePlayMark();
  Refresh();
}

// Lays out and redraws the whole list from the scroll position. RowAt, AboveRows and the drawing
// of single rows rely on the rectangles stored here, so a change of order, size or position needs
// a Refresh before they are right.
void PlaylistControl::Refresh() {
  if (!window || !backBuffer) return;
  const SIZE s = ClientSize(window);
  RECT below = {0, kHeaderHeight, s.cx, s.cy};
  FillRect(backBuffer, &below, backgroundBrush);
  InvalidateRect(window, &below, FALSE);
  const int p = scrollInfo ? scrollInfo->nPos : 0;
  int i = 0;
  for (PlaylistEntry* e = firstEntry; e; e = e->next, ++i) {
    // Rows scrolled off leave out the header height, so they end at or above the window's top
    // edge. With p = 2, row 1 runs from -kRowHeight to 0; with the header added it would overlap
    // the strip and catch clicks there.
    const int top = i >= p ? kHeaderHeight + (i - p) * kRowHeight : (i - p) * kRowHeight;
    rowRects[e] = {kRowMargin, top, s.cx - kRowMargin, top + kRowHeight};
    DrawEntry(e, e == selectedEntry, false);
  }
  // The fill above has wiped the mark's cell, so the mark is drawn again after the rows have their
  // new places.
  if (Running()) DrawPlayMark(PlayMarkFor(Paused()));
  DrawHeader();
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
}

// ------------------------------------------ creation, size and paint messages

void PlaylistControl::OnCreate(HWND created) {
  // This runs while CreateWindowExW is still working. Create reads the handle from here, and the
  // stored pointer lets the messages that follow find the object.
  window = created;
  SetWindowLongPtrW(created, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  HDC dc = GetDC(created);
  backBuffer = CreateCompatibleDC(dc);
  ReleaseDC(created, dc);
  NewBackBitmap(created, backBuffer);
  // The mode stays with the DC, so later texts are drawn over the row shapes without a box behind
  // them.
  SetBkMode(backBuffer, TRANSPARENT);
}

// The new bitmap comes first because Refresh draws into it.
void PlaylistControl::OnSize() {
  NewBackBitmap(window, backBuffer);
  UpdateScrollRange();
  if (SCROLLINFO* si = scrollInfo.get()) {
    // A taller window shortens the range: with 10 entries at position 6, growing from 4 to 8 rows
    // makes nMax 2, and the list moves to position 2. The bar limits its own position in the same
    // way when it gets the range.
    if (si->nPos > si->nMax) si->nPos = si->nMax;
    if (si->nPos < si->nMin) si->nPos = si->nMin;
    SCROLLINFO range = *si;
    range.fMask = SIF_RANGE;
    SetScrollInfo(window, SB_VERT, &range, TRUE);
  }
  Refresh();
}

void PlaylistControl::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  const RECT& r = ps.rcPaint;
  // Buffer and client area share their coordinates, so the invalid rectangle serves as source and
  // target alike.
  BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, backBuffer, r.left, r.top, SRCCOPY);
  EndPaint(window, &ps);
}

}  // namespace sonavire
