// The playlist control: the window behind the "RQWCLIST" class that shows
// the playlist model (playlist_paint.cpp), edits it (playlist_input.cpp)
// and carries out what navigation decides on the transport
// (playlist_playback.cpp), under the main window's Loop and Single Play
// options.
//
// Everything here runs on the user-interface thread that owns the window.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <unordered_map>

#include "catalogue/playlist_model.h"

namespace sonavire {

class WindowContext;
class DialogPAVO;

// Module resources the control uses.
inline constexpr int kPlayMarkBitmap = 103;    // white play triangle on grey
inline constexpr int kPauseMarkBitmap = 1015;  // white pause sign on grey
inline constexpr int kDragCursor = 104;        // shown while a row is dragged

// The play-mark bitmap for the main window's paused option.
inline int PlayMarkFor(int paused) { return paused ? kPauseMarkBitmap : kPlayMarkBitmap; }

// Row geometry.
inline constexpr int kHeaderHeight = 16;
inline constexpr int kRowHeight = 19;
inline constexpr int kRowMargin = 20;

// The text the transport takes as "unload the current file".
inline constexpr const wchar_t* kFileNotLoaded = L"file not loaded";

// What the playlist reads from and asks of the main window that owns it. The
// main window fills this in and passes it to Create; every member may be
// null (a control without a main window sees all options off, is never
// running, and has no slider, total text or add-files step).
struct PlaylistOwner {
  DialogPAVO* window = nullptr;  // passed back to the calls below
  WindowContext* effect = nullptr;  // running flag and the transport
  const int* paused = nullptr;   // the main window's option fields
  const int* loop = nullptr;
  const int* singlePlay = nullptr;
  HWND totalStatic = nullptr;    // the playlist-total static text
  // The position slider: range 0 .. maximum, and its position.
  void (*setSliderRange)(DialogPAVO* window, int maximum) = nullptr;
  void (*setSliderPosition)(DialogPAVO* window, int position) = nullptr;
  // The time display; reset 1 shows "00:00:00".
  void (*updateTimeDisplay)(DialogPAVO* window, int reset) = nullptr;
  // Probes and inserts the files of an open-dialog style selection at index
  // (-1 = at the end); used for files dropped from the shell.
  void (*addFiles)(DialogPAVO* window, const wchar_t* selection, int index) = nullptr;
};

struct PlaylistControl : PlaylistModel {
  HWND window = nullptr;  // the "RQWCLIST" window; none until created
  HWND parent = nullptr;
  HFONT font = nullptr;
  HDC backBuffer = nullptr;  // memory DC all drawing goes into
  HBRUSH selectionBrush = nullptr;
  HBRUSH backgroundBrush = nullptr;
  HPEN nullPen = nullptr;
  HPEN linePen = nullptr;
  std::unique_ptr<SCROLLINFO> scrollInfo;  // the control's copy of its scroll bar; nPos = first row shown
  int dragSourceIndex = -1;
  int dropIndex = -1;
  PlaylistOwner owner;
  // Where each row was last laid out (hit tests, the play mark's cell).
  std::unordered_map<const PlaylistEntry*, RECT> rowRects;

  // Creation and teardown (playlist_paint.cpp). Create registers "RQWCLIST"
  // and makes the child window; when that fails the object has no window
  // and the list still works.
  void Create(const PlaylistOwner& owner, HWND parent, int x, int y, int width, int height);
  void Teardown();

  // The edits, shown at once, with what they mean for the transport
  // (playlist_playback.cpp).
  // 0, or -1 when the entry cannot be allocated. Position 0 = first; at or
  // beyond the count = appended; never negative.
  int InsertEntry(MediaInfo info, int position);
  int DeleteSelected();
  int ClearAll();
  // The model's totals, and the playlist-total text that shows them.
  void UpdateTotals();

  // Carrying out navigation on the transport (playlist_playback.cpp).
  // 0 loaded, -1 nothing done, -2 the file was missing (entry marked).
  int PlayEntry(int index);
  // As PlayEntry; with open false the transport already holds the entry's
  // file and it is only made the current entry.
  int PlayEntryOpening(int index, bool open);
  // 0, or 1 when playback stopped at the end (start) of the list.
  int PlayNext();
  int PlayPrevious();
  int StartCurrent();
  // Keeps the transport's standby on the entry that comes next: made again
  // when that changed, dropped when there is none. Called whenever the
  // playlist, its options or the entry that plays change.
  void RefreshStandby();
  // After the transport joined the standby's entry to the current one; false
  // when none was joined.
  bool AdoptJoinedEntry();

  // The owner's state as the control sees it.
  bool Running() const;
  int Paused() const;
  PlayOptions Options() const;

  // Drawing (playlist_paint.cpp). All of it goes into the back buffer;
  // WM_PAINT only copies from there.
  void Refresh();
  // Selects the entry at index (none outside the list) and draws the change.
  void SelectIndex(int index);
  int DrawEntry(const PlaylistEntry* entry, bool selected, bool now);
  int DrawSelection(int index);
  int DrawPlayMark(int bitmapId);
  int ErasePlayMark();
  void ErasePlayMarkAndRefresh();
  void DrawHeader();
  void BuildEntryTexts(PlaylistEntry* entry);
  // Shows or hides the scroll bar and sets its range for the entry count.
  void UpdateScrollRange();
  // Where the entry's row was last laid out; empty before its first layout.
  RECT RowRectOf(const PlaylistEntry* entry) const;
  // Index of the first entry whose row rectangle holds the point, or -1.
  int RowAt(POINT point) const;
  // Width of column 0 for the current client width.
  int TitleColumnWidth() const;

 private:
  // The window procedure's handlers, one per message: creation, size and
  // paint in playlist_paint.cpp, the input in playlist_input.cpp.
  void OnCreate(HWND created);  // ties the window to the object, makes the back buffer
  void OnSize();
  void OnPaint();
  void OnKeyDown(WPARAM key);                  // Delete, Up and Down on the selection
  void OnScroll(UINT message, WPARAM wParam);  // WM_VSCROLL and WM_MOUSEWHEEL
  void OnMouseMove(POINT point, WPARAM keys);
  void OnLButtonDown(POINT point);
  void OnLButtonUp(POINT point);
  void OnLButtonDblClk(POINT point);
  void OnDropFiles(HDROP drop);
  // Puts the dragged row before the row let go on; row -1 is outside the rows.
  void MoveDraggedRow(POINT point, int row);
  // True when the point lies above the first row (on the header).
  bool AboveRows(POINT point) const;

  void StopAtEnd();
  void UnloadTransport();
  void ResetPositionDisplays();
  void SetSliderRangeForCurrent();
  // Plays the entries the step and the decisions after it name, one after
  // the other while their files are gone, at most a pass of the list.
  int CarryOut(PlaylistStep step, bool forward);
  friend LRESULT CALLBACK PlaylistWndProc(HWND, UINT, WPARAM, LPARAM);
};

// The window procedure of "RQWCLIST"; the object is in GWLP_USERDATA.
LRESULT CALLBACK PlaylistWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Lets the shell's drag-and-drop messages through the system's message
// filter for this window (Vista and later).
void AllowDropMessages(HWND window);

}  // namespace sonavire
