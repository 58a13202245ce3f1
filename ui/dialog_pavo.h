// The plug-in's own window inside the host: a resizable pop-up holding the
// playlist control, the option check boxes and list buttons, the time
// display, the position slider and the transport buttons. It turns clicks
// into operations on the playlist, the transport and the render window,
// keeps the user's play options (paused, loop, single play) and refreshes
// the time display once a second while playing.
#pragma once

#include <windows.h>

#include <memory>

#include "ui/base_wnd.h"
#include "ui/position_slider.h"
#include "video/transport_listener.h"

namespace sonavire {

class WindowContext;
struct PlaylistControl;
class TextLineWnd;

// The window's style: a hidden, resizable pop-up without a title.
inline constexpr DWORD kMainWindowStyle =
    WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_SYSMENU | WS_THICKFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
static_assert(kMainWindowStyle == 0x86CC0000);

// The rectangle the effect object creates the window with.
inline constexpr int kMainWindowWidth = 550;
inline constexpr int kMainWindowHeight = 350;
// The window is kept larger than this (outer size) while it is dragged.
inline constexpr int kMainWindowMinWidth = 470;
inline constexpr int kMainWindowMinHeight = 270;

inline constexpr UINT_PTR kClockTimer = 5;
inline constexpr UINT kClockTimerMs = 1000;

// The open dialog's file buffer, in wide characters.
inline constexpr DWORD kOpenFileBufferChars = 66820;
// OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR.
inline constexpr DWORD kOpenFileFlags = 0x00080A08;

// The child controls, in the order of the layout table.
enum ChildControlIndex : int {
  kChildPrevious,
  kChildPause,
  kChildNext,
  kChildDeleteFile,
  kChildClearList,
  kChildAddFiles,
  kChildTimeDisplay,
  kChildTimeModeLabel,
  kChildPlaylistTotal,
  kChildTotalLabel,
  kChildLoop,
  kChildSinglePlay,
  kChildVideo,
  kChildSlider,
  kChildPlaylist,
  kChildCount
};

struct ChildControl {
  HWND window;
  int x, y, width, height;
};

// The 15 layout rectangles for a client area of width x height.
void ComputeLayout(int width, int height, ChildControl (&children)[kChildCount]);

// The proposed outer rectangle corrected so that the window stays larger
// than the minimum, by the edge being dragged (WMSZ_*).
void KeepMinimumSize(WPARAM edge, RECT* windowRect);

class DialogPAVO : public BaseWnd, public PositionSliderOwner, public TransportListener {
 public:
  // Creates the hidden window and all its children.
  DialogPAVO(WindowContext* effect, HWND parent, int left, int top, int right, int bottom, COLORREF background);
  ~DialogPAVO() override;

  // Called by the effect object's start operation once it is running.
  void OnTransportStart() override;
  // Called by the effect object's stop operation once playback has stopped:
  // the displays back to zero, the entry that played selected, no clock.
  void OnTransportStop() override;
  // Slider to 0 and time display to "00:00:00".
  void ResetPositionDisplays();
  void SetPause(int state);
  void UpdateTimeDisplay(int reset);
  // The next time mode, its label and a refreshed time text.
  void CycleTimeMode();
  // The slider follows the audio position (every 400 ms while playing).
  void RefreshPosition() override;
  void SeekToFraction(double fraction) override;
  bool CanSeekFromSlider() override;

  // Adding files and the playlist in the host's saved state (add_files.cpp).
  void AddFiles(const wchar_t* selection, int insertionIndex);
  void SavePlaylist();
  void RestorePlaylist();

  // Computes the 15 rectangles for the current client area; moves nothing.
  void Layout();
  // The Add File(s) button: the open-file dialog, then AddFiles.
  void OpenFileDialog();
  // The play mark of the current entry for the paused option (while running).
  void DrawCurrentPlayMark() override;
  int PauseWanted() const override { return paused; }

  HWND ChildWindow(int index) const { return children[index].window; }

  void OnSize(unsigned width, unsigned height, WPARAM type) override;
  void OnSizing(WPARAM edge, RECT* windowRect) override;
  void OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnTimer(WPARAM timerId, LPARAM lParam) override;
  LRESULT OnAppMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  WindowContext* effect = nullptr;  // the owner; not owned
  // The child controls the window owns; they go with it, the playlist
  // after its Teardown.
  std::unique_ptr<PlaylistControl> playlist;
  std::unique_ptr<PositionSlider> slider;
  int paused = 0;
  int loop = 0;
  int singlePlay = 0;
  int timeMode = 0;
  ChildControl children[kChildCount] = {};
  std::unique_ptr<TextLineWnd> timeDisplay;
  HFONT controlFont = nullptr;
  int filterIndex = 0;

 private:
  void CreateChildren();
  bool Running() const;
  bool HasCurrentEntry() const;
};

}  // namespace sonavire
