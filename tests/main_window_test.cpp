// The plug-in's main window through the real DLL, driven by qhost's host:
// the layout of its children at two sizes, the open-file dialog with real
// clicks, the message boxes of adding and restoring, the playlist kept in
// the host's saved state across effect objects, and a multi-file render that
// follows the playlist.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qhost/block_pump.h"
#include "qhost/playlist_state.h"
#include "qhost/render_session.h"
#include "qhost/snapshot.h"
#include "qhost/wav_file.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

constexpr DWORD kWaitMs = 60000;  // a bound for things that must happen; never a measure

// Pumps this thread's messages until done() holds; false when the bound passed.
bool PumpUntil(const std::function<bool()>& done, DWORD boundMs = kWaitMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > boundMs) return false;
    qhost::PumpMessages(10);
  }
  return true;
}

// Waits (on another thread) until find() gives a window; null when the bound passed.
HWND WaitForWindow(const std::function<HWND()>& find, DWORD boundMs = kWaitMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (HWND w = find()) return w;
    if (GetTickCount() - start > boundMs) return nullptr;
    Sleep(20);
  }
}

std::wstring Full(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return std::wstring(full, n);
}

std::string Narrow(const std::wstring& w) { return qhost::Narrow(w); }

// A folder of its own for one test's files.
std::wstring Folder(const wchar_t* name) {
  const std::wstring dir = Full(ScratchDir() + name);
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir + L"\\";
}

// A stereo WAV whose every sample is `level`: files told apart by their sound.
std::wstring LevelWav(const std::wstring& path, std::int16_t level, double seconds = 1.0) {
  std::vector<std::int16_t> s(static_cast<size_t>(44100 * seconds) * 2, level);
  EXPECT_TRUE(qhost::WriteWav(path, 44100, 2, s));
  return path;
}

std::wstring TextFile(const std::wstring& path) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  std::fputs("these are not the sounds you are looking for\n", f);
  std::fclose(f);
  return path;
}

// The open-file dialog is the dialog with a file-type box (cmb1); a message
// box has none.
constexpr int kFileTypeBox = 0x470;
bool IsOpenDialog(HWND w) { return GetDlgItem(w, kFileTypeBox) != nullptr; }

HWND FindOpenDialog() {
  for (HWND w : qhost::FindMessageBoxes())
    if (IsOpenDialog(w)) return w;
  return nullptr;
}

HWND FindPlainMessageBox() {
  for (HWND w : qhost::FindMessageBoxes())
    if (!IsOpenDialog(w)) return w;
  return nullptr;
}

// The dialog's file-name edit: the edit of the file-name combo box (cmb13)
// or the plain edit (edt1).
HWND FileNameEdit(HWND dialog) {
  if (HWND combo = GetDlgItem(dialog, 0x47c)) {
    if (HWND edit = FindWindowExW(combo, nullptr, L"Edit", nullptr)) return edit;
    return combo;
  }
  return GetDlgItem(dialog, 0x480);
}

// A real click (SendInput) at a point of a window's client area.
void Click(HWND window, POINT client) {
  ClientToScreen(window, &client);
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  INPUT in[3] = {};
  for (INPUT& i : in) i.type = INPUT_MOUSE;
  in[0].mi.dx = static_cast<LONG>((client.x * 65535LL + cx / 2) / (cx - 1));
  in[0].mi.dy = static_cast<LONG>((client.y * 65535LL + cy / 2) / (cy - 1));
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(3, in, sizeof(INPUT));
}

void ClickCentre(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  Click(window, POINT{r.right / 2, r.bottom / 2});
}

// The plug-in's window shown on top at the screen's origin, as a host shows it.
struct ShownWindow {
  std::unique_ptr<qhost::PluginHost> host;
  HWND main = nullptr;

  ShownWindow() {
    host = MakeHost();
    if (!host) return;
    main = host->Ops().GetWindow(host->Effect());
    Show();
  }
  void Show() {
    if (!main) return;
    SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(main);
    PumpUntil([&] { return IsWindowVisible(main) != 0; });
    qhost::PumpMessages(200);  // let the display map and paint it
  }
  HWND Button(const wchar_t* text) const { return FindWindowExW(main, nullptr, L"Button", text); }
  HWND Playlist() const { return qhost::FindPlaylistWindow(main); }
  int Checked(const wchar_t* text) const { return static_cast<int>(SendMessageW(Button(text), BM_GETCHECK, 0, 0)); }

  // The saved state as the plug-in writes it now.
  bool Saved(std::vector<std::wstring>* paths, qhost::PlaylistOptions* options) {
    host->SaveState();
    return qhost::ReadPlaylistStateRecord(host->StateItems(), paths, options);
  }
  int EntryCount() {
    std::vector<std::wstring> paths;
    qhost::PlaylistOptions o;
    return Saved(&paths, &o) ? static_cast<int>(paths.size()) : -1;
  }
};

// Where a child sits in its parent's client area.
RECT ChildRect(HWND child, HWND parent) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace

TEST(MainWindow, CreatedHiddenWithItsStyleAndSize) {
  auto host = MakeHost();
  ASSERT_TRUE(host);
  HWND main = host->Ops().GetWindow(host->Effect());
  ASSERT_TRUE(main && IsWindow(main));
  EXPECT_FALSE(IsWindowVisible(main)) << "the plug-in never shows its window itself";
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(main, GWL_STYLE)) & ~WS_VISIBLE, 0x86CC0000u);
  wchar_t cls[64] = {};
  GetClassNameW(main, cls, 64);
  EXPECT_STREQ(cls, L"RQ_MYBASEWND");
  RECT r;
  GetWindowRect(main, &r);
  EXPECT_EQ(r.right - r.left, 550);
  EXPECT_EQ(r.bottom - r.top, 350);
}

TEST(MainWindow, ChildrenFollowTheLayoutAtTwoSizes) {
  ShownWindow w;
  ASSERT_TRUE(w.main);
  // Each child by its class and text, and its rectangle for a client area W x H.
  struct Child {
    const wchar_t* cls;
    const wchar_t* text;  // null: the only child of its class
    std::function<RECT(int W, int H)> rect;
  };
  auto at = [](int x, int y, int width, int height) { return RECT{x, y, x + width, y + height}; };
  const Child children[] = {
      {L"Button", L"|<<", [&](int W, int H) { return at(W / 2 - 58, H - 29, 35, 20); }},
      {L"Button", L"Pause", [&](int W, int H) { return at(W / 2 - 23, H - 29, 46, 20); }},
      {L"Button", L">>|", [&](int W, int H) { return at(W / 2 + 23, H - 29, 35, 20); }},
      {L"Button", L"Delete File", [&](int W, int H) { return at(W - 177, H - 105, 54, 20); }},
      {L"Button", L"Clear List", [&](int W, int H) { return at(W - 123, H - 105, 54, 20); }},
      {L"Button", L"Add File(s)", [&](int W, int H) { return at(W - 69, H - 105, 63, 20); }},
      {L"RQ_MYBASEWND", nullptr, [&](int, int H) { return at(9, H - 83, 85, 24); }},
      {L"Static", L"Elapsed time", [&](int, int H) { return at(100, H - 77, 100, 14); }},
      {L"Static", L"00:00:00", [&](int W, int H) { return at(W - 57, H - 77, 50, 12); }},
      {L"Static", L"PlayList Total:", [&](int W, int H) { return at(W - 127, H - 77, 70, 12); }},
      {L"Button", L"Loop", [&](int, int H) { return at(9, H - 102, 50, 14); }},
      {L"Button", L"Single Play", [&](int, int H) { return at(63, H - 102, 75, 14); }},
      {L"Button", L"Video", [&](int W, int H) { return at(W - 69, H - 29, 63, 20); }},
      {L"RQWCSLDBAR", nullptr, [&](int W, int H) { return at(9, H - 54, W - 18, 8); }},
      {L"RQWCLIST", nullptr, [&](int W, int H) { return at(9, 15, W - 18, H - 133); }},
  };
  const SIZE sizes[] = {{550, 350}, {790, 530}};
  for (const SIZE& size : sizes) {
    SCOPED_TRACE(std::to_string(size.cx) + " x " + std::to_string(size.cy));
    SetWindowPos(w.main, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    qhost::PumpMessages(50);
    RECT client;
    GetClientRect(w.main, &client);
    ASSERT_GT(client.right, 0);
    for (const Child& c : children) {
      SCOPED_TRACE(Narrow(c.cls) + " " + (c.text ? Narrow(c.text) : std::string()));
      HWND child = FindWindowExW(w.main, nullptr, c.cls, c.text);
      ASSERT_TRUE(child);
      EXPECT_TRUE(IsWindowVisible(child));
      const RECT want = c.rect(client.right, client.bottom), got = ChildRect(child, w.main);
      EXPECT_EQ(got.left, want.left);
      EXPECT_EQ(got.top, want.top);
      EXPECT_EQ(got.right - got.left, want.right - want.left);
      EXPECT_EQ(got.bottom - got.top, want.bottom - want.top);
    }
  }
}

TEST(MainWindow, DraggingAnEdgeKeepsTheMinimumSize) {
  auto host = MakeHost();
  ASSERT_TRUE(host);
  HWND main = host->Ops().GetWindow(host->Effect());
  ASSERT_TRUE(main);
  const struct {
    WPARAM edge;
    RECT proposed, expected;
  } cases[] = {
      {WMSZ_LEFT, {200, 100, 600, 500}, {129, 100, 600, 500}},        // 400 wide: the right edge stays, 471
      {WMSZ_RIGHT, {100, 100, 400, 500}, {100, 100, 571, 500}},
      {WMSZ_BOTTOM, {100, 100, 700, 300}, {100, 100, 700, 371}},
      {WMSZ_TOP, {100, 100, 700, 300}, {100, 29, 700, 300}},
      {WMSZ_TOP, {100, 100, 300, 300}, {100, 29, 300, 300}},           // width is not fixed from the top
      {WMSZ_TOPLEFT, {100, 100, 300, 300}, {-171, 29, 300, 300}},
      {WMSZ_TOPRIGHT, {100, 100, 300, 300}, {100, 29, 571, 300}},
      {WMSZ_BOTTOMLEFT, {100, 100, 300, 300}, {-171, 100, 300, 371}},
      {WMSZ_BOTTOMRIGHT, {100, 100, 570, 370}, {100, 100, 571, 371}},  // exactly 470 x 270 is too small
      {WMSZ_BOTTOMRIGHT, {100, 100, 571, 371}, {100, 100, 571, 371}},  // 471 x 271 is large enough
      {WMSZ_LEFT, {100, 100, 900, 200}, {100, 100, 900, 200}},         // only the height is small: not fixed from the left
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("edge " + std::to_string(c.edge));
    RECT r = c.proposed;
    SendMessageW(main, WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

TEST(OpenDialog, CancelShowsNoMessageAndClosesTheModalBracket) {
  ShownWindow w;
  ASSERT_TRUE(w.main);
  HWND add = w.Button(L"Add File(s)");
  ASSERT_TRUE(add);
  std::atomic<bool> done{false};
  std::atomic<int> depthWhileOpen{-1};
  std::vector<qhost::MessageBoxSeen> others;
  std::wstring firstFilter;
  std::thread watcher([&] {
    HWND dialog = WaitForWindow(FindOpenDialog);
    if (dialog) {
      depthWhileOpen = w.host->ModalDepth();
      wchar_t text[256] = {};
      GetWindowTextW(GetDlgItem(dialog, kFileTypeBox), text, 256);
      firstFilter = text;
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      // Whatever shows before the host hears that the dialog is over.
      const DWORD start = GetTickCount();
      while (w.host->ModalDepth() != 0 && GetTickCount() - start < kWaitMs) {
        if (HWND box = FindPlainMessageBox()) {
          others.push_back(qhost::ReadMessageBox(box));
          PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        Sleep(20);
      }
    }
    done = true;
  });
  ClickCentre(add);
  const bool finished = PumpUntil([&] { return done.load(); });
  watcher.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(depthWhileOpen.load(), 1) << "service 128 (0, 0) before the dialog";
  EXPECT_EQ(w.host->ModalDepth(), 0) << "service 128 (1, 0) after it";
  EXPECT_TRUE(others.empty()) << Narrow(others.empty() ? L"" : others[0].caption + L": " + others[0].text);
  EXPECT_EQ(firstFilter, L"Audio file (*.wav;*.mp3*;*.m4a;*.flac;*.wma;*.ac3;*.aac)") << "a new window starts with the first filter";
  EXPECT_EQ(w.EntryCount(), 0);
}

TEST(OpenDialog, ChosenFilesAreAddedAndARefusedOneGivesTheWarningBox) {
  ShownWindow w;
  ASSERT_TRUE(w.main);
  const std::wstring dir = Folder(L"mw-open");
  LevelWav(dir + L"good.wav", 3000);
  TextFile(dir + L"notes.wav");
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  // The dialog opens in the current directory (its initial directory is empty).
  SetCurrentDirectoryW(dir.c_str());
  std::atomic<bool> done{false};
  std::vector<qhost::MessageBoxSeen> boxes;
  std::thread watcher([&] {
    if (HWND dialog = WaitForWindow(FindOpenDialog)) {
      // Two names of one folder: the selection comes back as the folder and the names.
      SetWindowTextW(FileNameEdit(dialog), L"\"good.wav\" \"notes.wav\"");
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      const DWORD start = GetTickCount();
      while (w.host->ModalDepth() != 0 && GetTickCount() - start < kWaitMs) {
        if (HWND box = FindPlainMessageBox()) {
          boxes.push_back(qhost::ReadMessageBox(box));
          PostMessageW(box, WM_COMMAND, IDOK, 0);
          while (IsWindow(box)) Sleep(20);
        }
        Sleep(20);
      }
    }
    done = true;
  });
  ClickCentre(w.Button(L"Add File(s)"));
  const bool finished = PumpUntil([&] { return done.load(); });
  watcher.join();
  SetCurrentDirectoryW(previous);
  ASSERT_TRUE(finished);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"warning");
  // The dialog's folder may or may not end in a backslash: the name is joined as it is.
  std::wstring folder = dir.substr(0, dir.size() - 1);
  EXPECT_EQ(boxes[0].text, folder + L"\\notes.wav\nFile(s) not supported or codec not found.");
  std::vector<std::wstring> paths;
  qhost::PlaylistOptions o;
  ASSERT_TRUE(w.Saved(&paths, &o));
  EXPECT_EQ(paths, (std::vector<std::wstring>{folder + L"\\good.wav"}));
  bool logged = false;
  for (const std::string& line : w.host->LogLines()) logged |= line == "File not supported: " + Narrow(folder) + "\\notes.wav";
  EXPECT_TRUE(logged);
}

TEST(Restore, AMissingFileGivesTheWarningBoxAndTheRestComeBack) {
  ShownWindow w;
  ASSERT_TRUE(w.main);
  const std::wstring dir = Folder(L"mw-restore");
  const std::vector<std::wstring> files = {LevelWav(dir + L"one.wav", 1000), dir + L"gone.wav",
                                           LevelWav(dir + L"three.wav", 3000)};
  DeleteFileW(files[1].c_str());
  qhost::PlaylistOptions saved;
  saved.loop = 1;
  saved.selected = 1;
  saved.current = 1;
  w.host->SetStateItems(qhost::PlaylistStateRecord(files, saved));
  std::vector<qhost::MessageBoxSeen> boxes;
  std::atomic<bool> restoring{true};
  std::thread watcher([&] {
    while (restoring) {
      if (HWND box = FindPlainMessageBox()) {
        boxes.push_back(qhost::ReadMessageBox(box));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        while (IsWindow(box)) Sleep(20);
      }
      Sleep(20);
    }
  });
  w.host->RestoreState();  // the message box is modal: it returns once the box is answered
  restoring = false;
  watcher.join();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"Warning");
  EXPECT_EQ(boxes[0].text, L"1 File(s) not found.\nPlease see Output tab for details.");
  bool logged = false;
  for (const std::string& line : w.host->LogLines()) logged |= line == "File not found: " + Narrow(files[1]);
  EXPECT_TRUE(logged);
  // The saved indices apply unchanged to the two entries that came back.
  std::vector<std::wstring> paths;
  qhost::PlaylistOptions now;
  ASSERT_TRUE(w.Saved(&paths, &now));
  EXPECT_EQ(paths, (std::vector<std::wstring>{files[0], files[2]}));
  EXPECT_EQ(now.selected, 1);
  EXPECT_EQ(now.current, 1);
  EXPECT_EQ(now.loop, 1);
  EXPECT_EQ(w.Checked(L"Loop"), BST_CHECKED);
}

TEST(Persistence, AnEmptyListSavesAsWritten) {
  auto host = MakeHost();
  ASSERT_TRUE(host);
  host->SaveState();
  const auto& items = host->StateItems();
  ASSERT_EQ(items.size(), 6u) << "three options, two indices, the count, no paths";
  const std::int32_t expected[6] = {0, 0, 0, -1, -1, 0};
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(items[i].size(), 4u);
    std::int32_t v;
    std::memcpy(&v, items[i].data(), 4);
    EXPECT_EQ(v, expected[i]) << "item " << i + 1;
  }
}

TEST(Persistence, PlaylistOptionsSelectionAndCurrentSurviveANewEffectObject) {
  ShownWindow w;
  ASSERT_TRUE(w.main);
  const std::wstring dir = Folder(L"mw-persist");
  const std::vector<std::wstring> files = {LevelWav(dir + L"a.wav", 1000), LevelWav(dir + L"b.wav", 2000),
                                           LevelWav(dir + L"c.wav", 3000)};
  // Dropped from the shell below the rows: appended in their order.
  HWND list = w.Playlist();
  ASSERT_TRUE(list);
  RECT lc;
  GetClientRect(list, &lc);
  ASSERT_TRUE(qhost::PostDroppedFiles(list, files, POINT{lc.right / 2, lc.bottom - 2}));
  ASSERT_TRUE(PumpUntil([&] { return w.EntryCount() == 3; }));
  // The options by real clicks.
  for (const wchar_t* box : {L"Loop", L"Pause"}) {
    ClickCentre(w.Button(box));
    ASSERT_TRUE(PumpUntil([&] { return w.Checked(box) == BST_CHECKED; })) << Narrow(box);
  }
  // Row 2 selected by a click; playing makes it current; then row 0 is selected.
  auto clickRow = [&](int row) { Click(list, POINT{40, 16 + 19 * row + 9}); };
  std::vector<std::wstring> paths;
  qhost::PlaylistOptions o;
  clickRow(2);
  ASSERT_TRUE(PumpUntil([&] { return w.Saved(&paths, &o) && o.selected == 2; }));
  w.host->Start();
  w.host->Stop();
  clickRow(0);
  ASSERT_TRUE(PumpUntil([&] { return w.Saved(&paths, &o) && o.selected == 0; }));
  const auto record = w.host->StateItems();
  EXPECT_EQ(paths, files);
  EXPECT_EQ(o.loop, 1);
  EXPECT_EQ(o.singlePlay, 0);
  EXPECT_EQ(o.paused, 1);
  EXPECT_EQ(o.current, 2);

  // A new effect object of the same host gets the saved state back.
  w.host->DestroyEffect();
  ASSERT_TRUE(w.host->CreateEffect());
  w.host->Configure();
  w.main = w.host->Ops().GetWindow(w.host->Effect());
  w.Show();
  w.host->SetStateItems(record);
  w.host->RestoreState();
  EXPECT_EQ(w.Checked(L"Loop"), BST_CHECKED);
  EXPECT_EQ(w.Checked(L"Single Play"), BST_UNCHECKED);
  EXPECT_EQ(w.Checked(L"Pause"), BST_CHECKED);
  w.host->SaveState();
  EXPECT_EQ(w.host->StateItems(), record) << "the same entries, options, selection and current entry";

  // On screen: the selected row (0) in the selection colour, the others not.
  qhost::PumpMessages(100);
  qhost::Image shot;
  std::string error;
  ASSERT_TRUE(qhost::CaptureClient(w.Playlist(), &shot, &error)) << error;
  auto rowColour = [&](int row) {
    const std::uint32_t p = shot.At(24, 16 + 19 * row + 10);
    return RGB(qhost::Red(p), qhost::Green(p), qhost::Blue(p));
  };
  EXPECT_EQ(rowColour(0), RGB(185, 185, 185));
  EXPECT_EQ(rowColour(1), RGB(130, 130, 130));
  EXPECT_EQ(rowColour(2), RGB(130, 130, 130));
}

// Stop while an entry plays and another is selected: the slider and the time
// display are back at their first look, the play mark is gone and the entry
// that played is the selected one.
TEST(Transport, StopPutsTheDisplaysBackAndSelectsTheEntryThatPlayed) {
  ShownWindow w;
  ASSERT_TRUE(w.main);
  const std::wstring dir = Folder(L"mw-stop");
  const std::vector<std::wstring> files = {LevelWav(dir + L"a.wav", 1000, 20.0), LevelWav(dir + L"b.wav", 2000, 20.0)};
  qhost::PlaylistOptions start;
  w.host->SetStateItems(qhost::PlaylistStateRecord(files, start));
  w.host->RestoreState();
  HWND list = w.Playlist();
  HWND slider = FindWindowExW(w.main, nullptr, L"RQWCSLDBAR", nullptr);
  HWND clock = FindWindowExW(w.main, nullptr, L"RQ_MYBASEWND", nullptr);
  ASSERT_TRUE(list && slider && clock);

  auto capture = [](HWND window) {
    qhost::Image image;
    std::string error;
    EXPECT_TRUE(qhost::CaptureClient(window, &image, &error)) << error;
    return image;
  };
  auto same = [](const qhost::Image& a, const qhost::Image& b) {
    return a.width > 0 && a.width == b.width && a.height == b.height && a.pixels == b.pixels;
  };
  // White pixels of the play-mark cell before the first row.
  auto markPixels = [&] {
    const qhost::Image shot = capture(list);
    int n = 0;
    for (int y = 16; y < 16 + 16 && y < shot.height; ++y)
      for (int x = 0; x < 16 && x < shot.width; ++x) n += (shot.At(x, y) & 0xFFFFFF) == 0xFFFFFF;
    return n;
  };
  qhost::PumpMessages(200);
  const qhost::Image sliderAtRest = capture(slider);
  const qhost::Image clockAtRest = capture(clock);

  qhost::BlockPump pump(*w.host, 1.0, [](const double*, const double*, int) {});
  w.host->Start();
  pump.Begin();
  // Playing entry 0: the bar grows, the clock shows a second and the mark is drawn.
  ASSERT_TRUE(PumpUntil([&] { return !same(capture(slider), sliderAtRest) && !same(capture(clock), clockAtRest); }))
      << "the displays do not follow the playback";
  EXPECT_GT(markPixels(), 0) << "no play mark";
  std::vector<std::wstring> paths;
  qhost::PlaylistOptions o;
  Click(list, POINT{40, 16 + 19 * 1 + 9});
  ASSERT_TRUE(PumpUntil([&] { return w.Saved(&paths, &o) && o.selected == 1; }));
  EXPECT_EQ(o.current, 0);
  pump.End();
  w.host->Stop();

  ASSERT_TRUE(w.Saved(&paths, &o));
  EXPECT_EQ(o.selected, 0);
  EXPECT_EQ(o.current, 0);
  EXPECT_TRUE(PumpUntil([&] { return same(capture(slider), sliderAtRest); }, 5000)) << "the slider is not back at 0";
  EXPECT_TRUE(PumpUntil([&] { return same(capture(clock), clockAtRest); }, 5000)) << "the clock is not back at 00:00:00";
  EXPECT_TRUE(PumpUntil([&] { return markPixels() == 0; }, 5000)) << "the play mark stayed";
}

TEST(Render, AMultiFileRenderFollowsThePlaylist) {
  const std::wstring dir = Folder(L"mw-render");
  const std::vector<std::wstring> files = {LevelWav(dir + L"first.wav", 1000), LevelWav(dir + L"second.wav", 2000),
                                           LevelWav(dir + L"third.wav", 3000)};
  const struct {
    const wchar_t* options;
    // The files' levels heard, in order (a prefix when the playlist loops:
    // the host-time bound leaves room for more than the prefix), and the
    // seconds of sound at least (a file that repeats joins itself).
    std::vector<int> levels;
    bool prefix;
    double seconds;
  } cases[] = {
      {L"", {1000, 2000, 3000}, false, 3.0},
      {L"--single-play", {1000}, false, 1.0},
      {L"--loop --max-seconds 14", {1000, 2000, 3000, 1000}, true, 4.0},
      {L"--loop --single-play --max-seconds 6", {1000}, true, 4.0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.options));
    const std::wstring wav = dir + L"out" + std::to_wstring(n++) + L".wav";
    std::wstring cmd = L"\"" + BinDir() + L"qhost.exe\" render --speed 2 " + c.options + L" --out \"" + wav + L"\"";
    for (const auto& f : files) cmd += L" \"" + f + L"\"";
    const std::wstring out = dir + L"render-output.txt";
    ASSERT_EQ(RunProgram(cmd, out, 120000), 0) << ReadTextFile(out);
    qhost::WavData data;
    ASSERT_TRUE(qhost::ReadWav(wav, &data));
    // Runs of sound, told apart by their level and by the silence between files.
    std::vector<int> runs;
    int last = 0;
    long sounding = 0;
    for (size_t i = 0; i < data.samples.size(); i += 2) {
      const int v = data.samples[i];
      if (v != 0 && (last == 0 || v != last)) runs.push_back(v);
      sounding += v != 0;
      last = v;
    }
    EXPECT_GE(sounding, static_cast<long>(c.seconds * 44100) - 512) << ReadTextFile(out);
    if (c.prefix) {
      ASSERT_GE(runs.size(), c.levels.size()) << ReadTextFile(out);
      runs.resize(c.levels.size());
    }
    EXPECT_EQ(runs, c.levels) << ReadTextFile(out);
  }
}
