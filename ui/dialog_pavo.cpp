// The main window: its children and their layout, the buttons' actions, the
// open-file dialog, the clock timer and the two application messages.
#include "ui/dialog_pavo.h"

#include <commdlg.h>

#include <cwchar>
#include <initializer_list>
#include <iterator>
#include <memory>

#include "ui/window_context.h"
#include "ui/playlist_control.h"
#include "host/host_services.h"
#include "host/module.h"
#include "ui/position_slider.h"
#include "ui/text_line_wnd.h"
#include "ui/time_display.h"

namespace sonavire {

static_assert(sizeof(OPENFILENAMEW) == 88, "the open dialog's record as the platform lays it out");
static_assert(kOpenFileFlags == (OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR));

namespace {

constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kPushButton = BS_NOTIFY | BS_CENTER;

// The filter pairs of the open dialog (display text, pattern), ended by an
// empty pair as the dialog expects.
constexpr wchar_t kOpenFilters[] =
    L"Audio file (*.wav;*.mp3*;*.m4a;*.flac;*.wma;*.ac3;*.aac)\0*.wav;*.mp3*;*.m4a;*.flac;*.wma;*.ac3;*.aac\0"
    L"Video file (*.avi;*.mpg;*.wmv;*.mp4;*.ogv)\0*.avi;*.mpg;*.wmv;*.mp4;*.ogv\0"
    L"All Files\0*.*\0";

HFONT CreateControlFont() {
  return CreateFontW(14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Palatino");
}

// The playlist's view of this window, handed to the control at creation.
void SetSliderRange(DialogPAVO* w, int maximum) {
  if (w && w->slider) w->slider->SetRangeMaximum(maximum);
}
void SetSliderPosition(DialogPAVO* w, int position) {
  if (w && w->slider) w->slider->SetPosition(position);
}
void UpdateTimeDisplayOf(DialogPAVO* w, int reset) {
  if (w) w->UpdateTimeDisplay(reset);
}
void AddFilesTo(DialogPAVO* w, const wchar_t* selection, int index) {
  if (w) w->AddFiles(selection, index);
}

}  // namespace

void ComputeLayout(int W, int H, ChildControl (&c)[kChildCount]) {
  const int M = W / 2;
  auto put = [&](int i, int x, int y, int width, int height) {
    c[i].x = x;
    c[i].y = y;
    c[i].width = width;
    c[i].height = height;
  };
  put(kChildPrevious, M - 58, H - 29, 35, 20);
  put(kChildPause, M - 23, H - 29, 46, 20);
  put(kChildNext, M + 23, H - 29, 35, 20);
  put(kChildDeleteFile, W - 177, H - 105, 54, 20);
  put(kChildClearList, W - 123, H - 105, 54, 20);
  put(kChildAddFiles, W - 69, H - 105, 63, 20);
  put(kChildTimeDisplay, 9, H - 83, 85, 24);
  put(kChildTimeModeLabel, 100, H - 77, 100, 14);
  put(kChildPlaylistTotal, W - 57, H - 77, 50, 12);
  put(kChildTotalLabel, W - 127, H - 77, 70, 12);
  put(kChildLoop, 9, H - 102, 50, 14);
  put(kChildSinglePlay, 63, H - 102, 75, 14);
  put(kChildVideo, W - 69, H - 29, 63, 20);
  put(kChildSlider, 9, H - 54, W - 18, 8);
  put(kChildPlaylist, 9, 15, W - 18, H - 133);
}

void KeepMinimumSize(WPARAM edge, RECT* r) {
  if (!r) return;
  const int w = r->right - r->left, h = r->bottom - r->top;
  if (w > kMainWindowMinWidth && h > kMainWindowMinHeight) return;
  const bool fixHeight = h <= kMainWindowMinHeight, fixWidth = w <= kMainWindowMinWidth;
  const int H = kMainWindowMinHeight + 1, Wd = kMainWindowMinWidth + 1;
  switch (edge) {
    case WMSZ_BOTTOM:
    case WMSZ_RIGHT:
    case WMSZ_BOTTOMRIGHT:
      if (fixHeight) r->bottom = r->top + H;
      if (fixWidth) r->right = r->left + Wd;
      break;
    case WMSZ_TOP:
      if (fixHeight) r->top = r->bottom - H;
      break;
    case WMSZ_LEFT:
      if (fixWidth) r->left = r->right - Wd;
      break;
    case WMSZ_TOPLEFT:
      if (fixHeight) r->top = r->bottom - H;
      if (fixWidth) r->left = r->right - Wd;
      break;
    case WMSZ_TOPRIGHT:
      if (fixHeight) r->top = r->bottom - H;
      if (fixWidth) r->right = r->left + Wd;
      break;
    case WMSZ_BOTTOMLEFT:
      if (fixHeight) r->bottom = r->top + H;
      if (fixWidth) r->left = r->right - Wd;
      break;
    default:
      break;
  }
}

DialogPAVO::DialogPAVO(WindowContext* owner, HWND parentWindow, int left, int top, int right, int bottom,
                       COLORREF background)
    : BaseWnd(background, parentWindow, kMainWindowStyle, left, top, right, bottom, 0) {
  effect = owner;
  controlFont = CreateControlFont();
  // The transport starts out of pause, as the Pause button does.
  if (effect) effect->SetPauseState(0);
  Layout();
  CreateChildren();
}

void DialogPAVO::CreateChildren() {
  if (!window) return;
  auto button = [&](int i, const wchar_t* text, DWORD extra) {
    const ChildControl& c = children[i];
    HWND w = CreateWindowExW(0, L"BUTTON", text, kChildStyle | extra, c.x, c.y, c.width, c.height, window, nullptr,
                             g_moduleInstance, nullptr);
    children[i].window = w;
    if (w) SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(controlFont), TRUE);
  };
  button(kChildPrevious, L"|<<", kPushButton);
  button(kChildNext, L">>|", kPushButton);
  button(kChildPause, L"Pause", BS_AUTOCHECKBOX | BS_PUSHLIKE | BS_CENTER);
  button(kChildDeleteFile, L"Delete File", kPushButton);
  button(kChildClearList, L"Clear List", kPushButton);
  button(kChildAddFiles, L"Add File(s)", kPushButton);
  button(kChildVideo, L"Video", kPushButton);
  button(kChildLoop, L"Loop", BS_AUTOCHECKBOX);
  button(kChildSinglePlay, L"Single Play", BS_AUTOCHECKBOX);

  const ChildControl& t = children[kChildTimeDisplay];
  timeDisplay = std::make_unique<TextLineWnd>(window, t.x, t.y, t.x + t.width, t.y + t.height, backgroundColour);
  timeDisplay->SelectDisplayFont();
  children[kChildTimeDisplay].window = timeDisplay->window;

  auto label = [&](int i, const wchar_t* text, DWORD extra) {
    const ChildControl& c = children[i];
    HWND w = CreateWindowExW(0, L"STATIC", text, kChildStyle | extra, c.x, c.y, c.width, c.height, window, nullptr,
                             g_moduleInstance, nullptr);
    children[i].window = w;
    if (w) SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(controlFont), TRUE);
  };
  label(kChildTimeModeLabel, TimeModeLabel(kTimeElapsed), SS_LEFT);
  label(kChildPlaylistTotal, L"00:00:00", SS_CENTER);
  label(kChildTotalLabel, L"PlayList Total:", SS_CENTER);

  PlaylistOwner owner;
  owner.window = this;
  owner.effect = effect;
  owner.paused = &paused;
  owner.loop = &loop;
  owner.singlePlay = &singlePlay;
  owner.totalStatic = children[kChildPlaylistTotal].window;
  owner.setSliderRange = SetSliderRange;
  owner.setSliderPosition = SetSliderPosition;
  owner.updateTimeDisplay = UpdateTimeDisplayOf;
  owner.addFiles = AddFilesTo;
  const ChildControl& l = children[kChildPlaylist];
  playlist = std::make_unique<PlaylistControl>();
  playlist->Create(owner, window, l.x, l.y, l.width, l.height);
  children[kChildPlaylist].window = playlist->window;

  const ChildControl& s = children[kChildSlider];
  slider = std::make_unique<PositionSlider>(this, window, s.x, s.y, s.width, s.height);
  slider->SetRangeMaximum(s.width);
  children[kChildSlider].window = slider->window;
}

DialogPAVO::~DialogPAVO() {
  if (controlFont) DeleteObject(controlFont);
  controlFont = nullptr;
  static constexpr int kDestroyOrder[] = {kChildPrevious,      kChildPause,         kChildNext,
                                          kChildDeleteFile,    kChildClearList,     kChildAddFiles,
                                          kChildTimeDisplay,   kChildTimeModeLabel, kChildPlaylistTotal,
                                          kChildTotalLabel,    kChildLoop,          kChildSinglePlay,
                                          kChildVideo};
  for (int i : kDestroyOrder) {
    if (children[i].window && IsWindow(children[i].window)) DestroyWindow(children[i].window);
    children[i].window = nullptr;
  }
  timeDisplay.reset();
  if (playlist) playlist->Teardown();
  playlist.reset();
  slider.reset();
}

void DialogPAVO::Layout() {
  RECT client = {};
  if (window) GetClientRect(window, &client);
  ComputeLayout(client.right - client.left, client.bottom - client.top, children);
}

bool DialogPAVO::Running() const { return effect && effect->Running(); }

bool DialogPAVO::HasCurrentEntry() const { return playlist && playlist->Current(); }

void DialogPAVO::OnSize(unsigned width, unsigned height, WPARAM) {
  if (backBufferDC && window) {
    HDC screen = GetDC(window);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, static_cast<int>(width), static_cast<int>(height));
    ReleaseDC(window, screen);
    HGDIOBJ old = SelectObject(backBufferDC, bitmap);
    if (old) DeleteObject(old);
    SetBkMode(backBufferDC, TRANSPARENT);
    SelectObject(backBufferDC, backgroundBrush);
  }
  Layout();
  if (backBufferDC) {
    RECT client = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    FillRect(backBufferDC, &client, backgroundBrush);
  }
  for (int i = kChildPrevious; i <= kChildVideo; ++i) {
    const ChildControl& c = children[i];
    if (c.window) SetWindowPos(c.window, nullptr, c.x, c.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  for (int i : {kChildSlider, kChildPlaylist}) {
    const ChildControl& c = children[i];
    if (c.window) SetWindowPos(c.window, nullptr, c.x, c.y, c.width, c.height, SWP_NOZORDER);
  }
}

void DialogPAVO::OnSizing(WPARAM edge, RECT* windowRect) { KeepMinimumSize(edge, windowRect); }

void DialogPAVO::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) != BN_CLICKED) return;
  HWND from = reinterpret_cast<HWND>(lParam);
  if (!from) return;
  auto is = [&](int i) { return from == children[i].window; };
  auto checked = [&](int i) { return static_cast<int>(SendMessageW(children[i].window, BM_GETCHECK, 0, 0)); };
  if (is(kChildLoop)) {
    loop = checked(kChildLoop);
    if (playlist) playlist->RefreshStandby();
  } else if (is(kChildSinglePlay)) {
    singlePlay = checked(kChildSinglePlay);
    if (playlist) playlist->RefreshStandby();
  } else if (is(kChildPause)) {
    SetPause(checked(kChildPause));
  } else if (is(kChildAddFiles)) {
    OpenFileDialog();
  } else if (is(kChildClearList)) {
    if (playlist) playlist->ClearAll();
    ResetPositionDisplays();
  } else if (is(kChildDeleteFile)) {
    if (playlist) playlist->DeleteSelected();
  } else if (is(kChildVideo)) {
    HWND render = effect ? effect->RenderWindow() : nullptr;
    if (render && IsWindow(render)) {
      if (IsWindowVisible(render)) SetWindowPos(render, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      else ShowWindow(render, SW_SHOW);
    }
  } else if (is(kChildNext)) {
    if (Running() && HasCurrentEntry()) {
      playlist->ErasePlayMark();
      playlist->PlayNext();
      playlist->DrawPlayMark(PlayMarkFor(paused));
    }
    ResetPositionDisplays();
  } else if (is(kChildPrevious)) {
    if (Running() && HasCurrentEntry()) {
      playlist->ErasePlayMark();
      playlist->PlayPrevious();
      playlist->DrawPlayMark(PlayMarkFor(paused));
      ResetPositionDisplays();
    }
  }
}

void DialogPAVO::OpenFileDialog() {
  // The selection of a multiple choice: the directory, then one name per
  // string, then an empty string.
  std::unique_ptr<wchar_t[]> files(new wchar_t[kOpenFileBufferChars]());
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = window;
  ofn.lpstrFilter = kOpenFilters;
  ofn.nFilterIndex = static_cast<DWORD>(filterIndex);
  ofn.lpstrFile = files.get();
  ofn.nMaxFile = kOpenFileBufferChars;
  ofn.lpstrInitialDir = L"";
  ofn.Flags = kOpenFileFlags;
  if (effect) CallHost(effect->Host(), kServiceModal, 0, 0);
  if (GetOpenFileNameW(&ofn)) {
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    filterIndex = static_cast<int>(ofn.nFilterIndex);
    AddFiles(files.get(), -1);
  } else if (const DWORD error = CommDlgExtendedError()) {
    wchar_t text[64];
    std::swprintf(text, std::size(text), L"Error while loading file.\nError [0x%4X]", static_cast<unsigned>(error));
    MessageBoxW(window, text, L"Error", MB_ICONERROR | MB_OK);
  }
  if (effect) CallHost(effect->Host(), kServiceModal, 1, 0);
}

void DialogPAVO::DrawCurrentPlayMark() {
  if (playlist && Running()) playlist->DrawPlayMark(PlayMarkFor(paused));
}

void DialogPAVO::SetPause(int state) {
  paused = state;
  DrawCurrentPlayMark();
  if (effect) effect->SetPauseState(state);
}

void DialogPAVO::ResetPositionDisplays() {
  if (slider) slider->SetPosition(0);
  UpdateTimeDisplay(1);
}

void DialogPAVO::UpdateTimeDisplay(int reset) {
  if (!timeDisplay) return;
  if (!effect) {
    if (reset) timeDisplay->SetText(L"00:00:00");
    return;
  }
  PlaylistTimes times;
  if (playlist) {
    const PlaylistEntry* current = playlist->Current();
    times.hasCurrentEntry = current != nullptr;
    times.entryStartSeconds = current ? current->mediaInfo.startOffset : 0;
    times.listTotalSeconds = playlist->TotalSeconds();
  }
  sonavire::UpdateTimeDisplay(timeDisplay.get(), reset, timeMode, *effect, singlePlay, times);
}

void DialogPAVO::CycleTimeMode() {
  timeMode = NextTimeMode(timeMode);
  if (children[kChildTimeModeLabel].window) SetWindowTextW(children[kChildTimeModeLabel].window, TimeModeLabel(timeMode));
  UpdateTimeDisplay(0);
}

void DialogPAVO::RefreshPosition() {
  if (effect) sonavire::RefreshPosition(*effect, slider.get(), HasCurrentEntry());
}

bool DialogPAVO::CanSeekFromSlider() { return HasCurrentEntry() && Running(); }

void DialogPAVO::SeekToFraction(double fraction) {
  if (effect && HasCurrentEntry())
    SeekTransportToFraction(*effect, playlist->Current()->mediaInfo.duration, fraction);
}

void DialogPAVO::OnTransportStart() {
  if (playlist && playlist->Count() > 0) {
    if (paused && effect) effect->SetPauseState(paused);
    playlist->StartCurrent();
    if (!playlist->Selected()) playlist->Select(playlist->First());
  }
  if (window) SetTimer(window, kClockTimer, kClockTimerMs, nullptr);
}

void DialogPAVO::OnTransportStop() {
  if (HasCurrentEntry()) {
    ResetPositionDisplays();
    playlist->ErasePlayMark();
    // The entry that was playing stays where the user sees it: selected.
    playlist->Select(playlist->Current());
    playlist->Refresh();
  }
  if (window) KillTimer(window, kClockTimer);
}

void DialogPAVO::OnTimer(WPARAM timerId, LPARAM) {
  if (timerId != kClockTimer) return;
  KillTimer(window, kClockTimer);
  UpdateTimeDisplay(0);
  MSG waiting;
  if (!PeekMessageW(&waiting, window, WM_TIMER, WM_TIMER, PM_NOREMOVE)) SetTimer(window, kClockTimer, kClockTimerMs, nullptr);
}

LRESULT DialogPAVO::OnAppMessage(HWND, UINT message, WPARAM, LPARAM lParam) {
  if (message == MSG_PLAY_NEXT) {
    if (playlist) playlist->PlayNext();
  } else if (message == MSG_TIME_CLICK) {
    if (timeDisplay && reinterpret_cast<HWND>(lParam) == timeDisplay->window) CycleTimeMode();
  }
  return 0;
}

}  // namespace sonavire
