// The window framework, the time display and the position slider in real
// windows on the test display (what is on the screen is read back from it,
// clicks are real input), and the module's resources in the built library.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <functional>
#include <string>
#include <vector>

#include "app/plugin.h"
#include "host/host_services.h"
#include "qhost/block_pump.h"
#include "qhost/playlist_state.h"
#include "qhost/snapshot.h"
#include "qhost/wav_file.h"
#include "resources/resource_ids.h"
#include "test_support.h"
#include "ui/base_wnd.h"
#include "ui/position_slider.h"
#include "ui/text_line_wnd.h"
#include "ui/time_display.h"

using qhost::Image;
using namespace sonavire;

namespace {

// The framework registers its classes with the module instance: in this
// executable that is the executable itself.
class ModuleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_moduleInstance = GetModuleHandleW(nullptr); }
};
// gtest owns the environment once it is added and runs SetUp before the first test. The constant
// is there only so that the registration runs while the executable starts.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

// Dispatches whatever is queued; waits (bounded) until done() holds.
bool PumpUntil(const std::function<bool()>& done, DWORD limitMs = 5000) {
  // The elapsed time is an unsigned difference, so it stays right when the tick count wraps round
  // to 0 during a wait.
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Tested once the queue is empty, so done() sees the effect of the messages handled so far.
    // Some callers use this in two other ways: a done() that returns true drains the queue once,
    // and one that returns false keeps pumping for the whole limit.
    if (done()) return true;
    if (GetTickCount() - start > limitMs) return false;
    Sleep(5);
  }
}

// A failed capture marks the test as failed but still returns the image, possibly empty, which is
// why CaptureWhen checks the width before it asks ready().
Image Capture(HWND window) {
  Image image;
  std::string error;
  EXPECT_TRUE(qhost::CaptureClient(window, &image, &error)) << error;
  return image;
}

// The screen catches up with the window's drawing asynchronously: capture
// until the image shows what ready() looks for (or the wait ends), then let
// the caller check all of it.
Image CaptureWhen(HWND window, const std::function<bool(const Image&)>& ready) {
  Image image;
  PumpUntil([&] {
    image = Capture(window);
    return image.width > 0 && ready(image);
  });
  return image;
}

// A COLORREF has red in its low byte, while a 32-bit BI_RGB pixel has blue there. Going through
// the channels lets captured pixels be compared with GDI colours directly.
COLORREF Rgb(std::uint32_t p) { return RGB(qhost::Red(p), qhost::Green(p), qhost::Blue(p)); }

// 32-bit pixels of a device-context bitmap, rows from the top.
Image ReadBitmap(HDC dc, HBITMAP bitmap, int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(size_t(width) * height);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  // The negative height asks GetDIBits for the top row first; with a positive one the image would
  // come out upside down against the screen captures.
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  GetDIBits(dc, bitmap, 0, height, image.pixels.data(), &bi, DIB_RGB_COLORS);
  // The fourth byte of a BI_RGB pixel has no defined content, so it is cleared.
  for (auto& p : image.pixels) p &= 0xFFFFFF;
  return image;
}

// Images of different size are never the same, and that check also keeps the loop inside b. Only
// the three colour bytes of a pixel count.
bool SameImage(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if ((a.pixels[i] & 0xFFFFFF) != (b.pixels[i] & 0xFFFFFF)) return false;
  return true;
}

int CountPixels(const Image& image, COLORREF colour) {
  int n = 0;
  for (auto p : image.pixels) n += Rgb(p) == colour;
  return n;
}

// Pixels near black: every channel at most a quarter of full.
int CountDarkPixels(const Image& image) {
  int n = 0;
  for (auto p : image.pixels) n += qhost::Red(p) <= 64 && qhost::Green(p) <= 64 && qhost::Blue(p) <= 64;
  return n;
}

// Real mouse input at screen coordinates.
void MouseTo(int x, int y) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  // Absolute mouse input runs from 0 to 65535 across the primary screen, so pixels are scaled: on
  // a screen 1920 wide, x = 300 becomes 300 * 65535 / 1919 = 10245. The product fits an int up to
  // x = 32768.
  in.mi.dx = x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
  in.mi.dy = y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof in);
}
// Presses or releases the left button wherever the pointer stands, so a MouseTo has to come first.
void Button(bool down) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  SendInput(1, &in, sizeof in);
}
POINT ScreenPoint(HWND window, int x, int y) {
  POINT p = {x, y};
  ClientToScreen(window, &p);
  return p;
}
// The input is only queued when this returns. The window handles it while the test pumps messages,
// so a caller must wait with PumpUntil before it checks the effect.
void ClickClient(HWND window, int x, int y) {
  const POINT p = ScreenPoint(window, x, y);
  MouseTo(p.x, p.y);
  Button(true);
  Button(false);
}

// A plain top-level window to hold the controls; it records the time
// display's click messages.
struct TestParent {
  // Static because the window procedure has no object to reach. All parents share the list, and
  // each new parent clears it, so a test counts only its own clicks.
  static inline std::vector<LPARAM> timeClicks;
  HWND window = nullptr;

  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == MSG_TIME_CLICK && wp == 0) timeClicks.push_back(lp);
    return DefWindowProcW(w, m, wp, lp);
  }
  TestParent(int x, int y, int width, int height) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"UiControlsTestParent";
    // This fails for the second and later parents, as the class stays registered. The result is
    // ignored because the class from the first call serves them all.
    RegisterClassW(&wc);
    // WS_CLIPCHILDREN keeps the parent's background out of the area of its controls; otherwise a
    // repaint of the parent could paint over the pixels a test captures.
    window = CreateWindowExW(0, wc.lpszClassName, nullptr, WS_POPUP | WS_CLIPCHILDREN, x, y, width, height,
                             nullptr, nullptr, wc.hInstance, nullptr);
    qhost::ShowOnTop(window);
    timeClicks.clear();
  }
  ~TestParent() { DestroyWindow(window); }
};

bool ClassRegistered(const wchar_t* name) {
  // The lookup goes by module instance, so it needs the g_moduleInstance that ModuleEnvironment
  // sets. The class data itself is not used.
  WNDCLASSW wc;
  return GetClassInfoW(g_moduleInstance, name, &wc) != 0;
}

// ---------------------------------------------------------------------------
// Window framework

// Records which operation each message reached and with what.
class RecordingWnd : public BaseWnd {
 public:
  using BaseWnd::BaseWnd;
  std::vector<std::string> calls;
  // What OnClose returns: 0 keeps the window open, 1 lets the close go on to OnDestroy.
  int allowClose = 1;

  template <typename... T>
  void Note(const char* name, T... values) {
    std::string s = name;
    s += "(";
    // The extra 0 keeps the array from being empty when there are no values, and the loop stops
    // one short to leave it out. Note("OnSize", 300, 200, 2) records "OnSize(300,200,2)", and
    // Note("OnMouseLeave") records "OnMouseLeave()".
    const long long v[] = {static_cast<long long>(values)..., 0};
    for (size_t i = 0; i + 1 < sizeof v / sizeof v[0]; ++i) s += (i ? "," : "") + std::to_string(v[i]);
    calls.push_back(s + ")");
  }
  // Only OnCreate and Redraw go on to the base version after recording. The other overrides record
  // and stop, so the base class's own handling of those operations does not run in these tests.
  void OnCreate(HWND w) override { Note("OnCreate"), BaseWnd::OnCreate(w); }
  void OnSize(unsigned w, unsigned h, WPARAM t) override { Note("OnSize", w, h, t); }
  void OnLButtonDown(int x, int y, WPARAM k) override { Note("OnLButtonDown", x, y, k); }
  void OnLButtonUp(int x, int y, WPARAM k) override { Note("OnLButtonUp", x, y, k); }
  void OnLButtonDblClk(int x, int y, WPARAM k) override { Note("OnLButtonDblClk", x, y, k); }
  void OnRButtonDown(int x, int y, WPARAM k) override { Note("OnRButtonDown", x, y, k); }
  void OnRButtonUp(int x, int y, WPARAM k) override { Note("OnRButtonUp", x, y, k); }
  void OnMouseMove(int x, int y, WPARAM k) override { Note("OnMouseMove", x, y, k); }
  void OnMouseWheel(int x, int y, WPARAM w) override { Note("OnMouseWheel", x, y, w); }
  void OnNcLButtonDblClk(WPARAM w, LPARAM l) override { Note("OnNcLButtonDblClk", w, l); }
  void OnNcLButtonDown(WPARAM w, LPARAM l) override { Note("OnNcLButtonDown", w, l); }
  void OnMouseLeave() override { Note("OnMouseLeave"); }
  void OnKillFocus() override { Note("OnKillFocus"); }
  void OnSetFocus() override { Note("OnSetFocus"); }
  // The rectangle's width is recorded in place of the pointer, which shows that the right
  // rectangle arrived and gives the same text on every run.
  void OnSizing(WPARAM e, RECT* r) override { Note("OnSizing", e, r->right - r->left); }
  void OnMouseHover(int x, int y) override { Note("OnMouseHover", x, y); }
  // The key and application operations return unusual numbers, so that the dispatch test can tell
  // that the value came from the operation and not from default processing.
  LRESULT OnKeyDown(WPARAM w, LPARAM l) override { return Note("OnKeyDown", w, l), 0x55; }
  LRESULT OnKeyUp(WPARAM w, LPARAM l) override { return Note("OnKeyUp", w, l), 0x66; }
  void OnCommand(WPARAM w, LPARAM l) override { Note("OnCommand", w, l); }
  void OnTimer(WPARAM id, LPARAM l) override { Note("OnTimer", id, l); }
  LRESULT OnAppMessage(HWND w, UINT m, WPARAM wp, LPARAM lp) override {
    // Records 1 when the handle passed in is this window's own; the handle itself would differ
    // from run to run.
    return Note("OnAppMessage", w == window, m, wp, lp), 0x77;
  }
  int OnClose() override { return Note("OnClose"), allowClose; }
  void OnShowWindow(WPARAM w) override { Note("OnShowWindow", w); }
  void OnNotify(WPARAM w, LPARAM) override { Note("OnNotify", w); }
  void OnDestroy() override { Note("OnDestroy"); }
  void OnEnterSizeMove() override { Note("OnEnterSizeMove"); }
  void OnExitSizeMove() override { Note("OnExitSizeMove"); }
  void OnMove(unsigned x, unsigned y) override { Note("OnMove", x, y); }
  // The handle is recorded as a number and never used, so a test may pass a made-up one such as
  // 0x1234.
  void OnDropFiles(HDROP d, LPARAM l) override { Note("OnDropFiles", reinterpret_cast<UINT_PTR>(d), l); }
  void Redraw(int repaint) override { Note("Redraw", repaint), BaseWnd::Redraw(repaint); }
};

// Without WS_VISIBLE the window stays hidden; the tests that look at the screen or need the focus
// ask for it themselves.
constexpr DWORD kPopup = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// The first two checks hold only when every earlier BaseWnd in the process has been deleted, so a
// window leaked by another test makes this one fail.
TEST(BaseWnd, OneClassForAllWindowsUntilTheLastIsTornDown) {
  ASSERT_FALSE(ClassRegistered(kBaseWndClassName));
  ASSERT_EQ(BaseWnd::LiveWindowCount(), 0);
  auto* first = new RecordingWnd(RGB(1, 2, 3), nullptr, kPopup, 10, 10, 110, 60, 0);
  ASSERT_TRUE(first->window);
  EXPECT_TRUE(ClassRegistered(kBaseWndClassName));
  EXPECT_EQ(BaseWnd::LiveWindowCount(), 1);
  // During creation the object was still a BaseWnd: its own OnCreate and
  // Redraw ran, not the derived ones.
  EXPECT_TRUE(first->calls.empty()) << first->calls.front();
  // The window's user data leads back to its object, here the same address that new returned.
  EXPECT_EQ(GetWindowLongPtrW(first->window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(first));

  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  ASSERT_TRUE(GetClassInfoExW(g_moduleInstance, kBaseWndClassName, &wc));
  EXPECT_EQ(wc.style, UINT(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW));
  // With no class brush, default processing erases nothing, and the client's pixels are left to
  // the window's own painting.
  EXPECT_EQ(wc.hbrBackground, nullptr);
  EXPECT_EQ(wc.cbClsExtra, 0);
  EXPECT_EQ(wc.cbWndExtra, 0);

  auto* second = new RecordingWnd(RGB(1, 2, 3), nullptr, kPopup, 20, 20, 120, 70, 0);
  ASSERT_TRUE(second->window);
  EXPECT_EQ(BaseWnd::LiveWindowCount(), 2);
  // The handle is copied first, because the object cannot be read after the delete.
  const HWND firstWindow = first->window;
  delete first;
  EXPECT_FALSE(IsWindow(firstWindow));
  EXPECT_TRUE(ClassRegistered(kBaseWndClassName));
  EXPECT_EQ(BaseWnd::LiveWindowCount(), 1);
  delete second;
  EXPECT_EQ(BaseWnd::LiveWindowCount(), 0);
  EXPECT_FALSE(ClassRegistered(kBaseWndClassName));
}

struct Dispatch {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::string call;  // the operation reached, with its arguments; "" for none
  LRESULT result;
  // When false, result is ignored and the row makes no statement about the value returned.
  bool checkResult;
};

TEST(BaseWnd, EachMessageReachesItsOperation) {
  RecordingWnd w(RGB(1, 2, 3), nullptr, kPopup, 30, 30, 230, 130, 0);
  ASSERT_TRUE(w.window);
  // A wheel message carries screen coordinates, unlike the other mouse messages. The row sends the
  // screen position of client point (3, 4) and expects 3,4 to come back.
  const POINT wheelAt = ScreenPoint(w.window, 3, 4);
  RECT sizing = {0, 0, 300, 100};
  NMHDR notify = {w.window, 9, 0};
  // Calls are written as Note prints them, in decimal: MAKELPARAM(8, 9) is 9 * 65536 + 8 = 589832,
  // and a wheel turn of 120 sits in the high word, 120 * 65536 = 7864320. Mouse coordinates are
  // signed, so -5 stays -5, while those of WM_MOVE are unsigned, so 65000 stays 65000. HTNOWHERE
  // names no part of the frame, which gives default processing of the non-client rows nothing to
  // move or maximise.
  const std::vector<Dispatch> table = {
      {WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(300, 200), "OnSize(300,200,2)", 0, false},
      {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-5, 7), "OnLButtonDown(-5,7,1)", 0, false},
      {WM_LBUTTONUP, 0, MAKELPARAM(40, -2), "OnLButtonUp(40,-2,0)", 0, false},
      {WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(1, 2), "OnLButtonDblClk(1,2,1)", 0, false},
      {WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 4), "OnRButtonDown(3,4,2)", 0, false},
      {WM_RBUTTONUP, 0, MAKELPARAM(5, 6), "OnRButtonUp(5,6,0)", 0, false},
      {WM_MOUSEMOVE, MK_SHIFT, MAKELPARAM(10, 20), "OnMouseMove(10,20,4)", 0, false},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(wheelAt.x, wheelAt.y), "OnMouseWheel(3,4,7864320)", 0, false},
      {WM_NCLBUTTONDBLCLK, HTNOWHERE, MAKELPARAM(8, 9), "OnNcLButtonDblClk(0,589832)", 0, false},
      {WM_NCLBUTTONDOWN, HTNOWHERE, MAKELPARAM(8, 9), "OnNcLButtonDown(0,589832)", 0, false},
      {WM_MOUSELEAVE, 0, 0, "OnMouseLeave()", 0, false},
      {WM_KILLFOCUS, 0, 0, "OnKillFocus()", 0, false},
      {WM_SIZING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&sizing), "OnSizing(1,300)", 0, false},
      {WM_MOUSEHOVER, 0, MAKELPARAM(11, 12), "OnMouseHover(11,12)", 0, false},
      {WM_KEYDOWN, VK_SPACE, 1, "OnKeyDown(32,1)", 0x55, true},
      {WM_KEYUP, VK_RETURN, 2, "OnKeyUp(13,2)", 0x66, true},
      {WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), 1234, "OnCommand(0,1234)", 0, false},
      {WM_TIMER, 42, 0, "OnTimer(42,0)", 0, false},
      {WM_SHOWWINDOW, TRUE, 0, "OnShowWindow(1)", 0, false},
      {WM_NOTIFY, 3, reinterpret_cast<LPARAM>(&notify), "OnNotify(3)", 0, false},
      {WM_ENTERSIZEMOVE, 0, 0, "OnEnterSizeMove()", 0, false},
      {WM_EXITSIZEMOVE, 0, 0, "OnExitSizeMove()", 0, false},
      {WM_MOVE, 0, MAKELPARAM(65000, 12), "OnMove(65000,12)", 0, false},
      {WM_DROPFILES, 0x1234, 0, "OnDropFiles(4660,0)", 0, false},
      // Application messages: only OnAppMessage, its result, no default processing.
      {WM_APP, 1, 2, "OnAppMessage(1,32768,1,2)", 0x77, true},
      {MSG_TIME_CLICK, 0, 5, "OnAppMessage(1,32832,0,5)", 0x77, true},
      {0xBFFF, 7, 8, "OnAppMessage(1,49151,7,8)", 0x77, true},
      {WM_GETDLGCODE, 0, 0, "", DLGC_WANTALLKEYS, true},
  };
  for (const auto& d : table) {
    w.calls.clear();
    const LRESULT r = SendMessageW(w.window, d.message, d.wParam, d.lParam);
    SCOPED_TRACE("message 0x" + std::to_string(d.message));
    if (d.call.empty()) {
      // The text after << is evaluated only when the check fails, so front() is not called on an
      // empty list.
      EXPECT_TRUE(w.calls.empty()) << w.calls.front();
    } else {
      ASSERT_FALSE(w.calls.empty());
      // Only the last call is compared, since one message may lead to several: a button press, for
      // one, can take the focus before its own operation runs.
      EXPECT_EQ(w.calls.back(), d.call);
    }
    if (d.checkResult) {
      EXPECT_EQ(r, d.result);
    }
  }
  EXPECT_EQ(SendMessageW(w.window, WM_GETDLGCODE, 0, 0), 4);
}

TEST(BaseWnd, AButtonPressTakesTheFocusOnlyWhenEnabled) {
  struct Case {
    UINT message;
    bool enabled;
    bool focused;
  };
  const Case cases[] = {{WM_LBUTTONDOWN, true, true}, {WM_RBUTTONDOWN, true, true},
                        {WM_LBUTTONDOWN, false, false}, {WM_MOUSEMOVE, true, false}};
  TestParent parent(300, 420, 300, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE("message 0x" + std::to_string(c.message) + (c.enabled ? " enabled" : " disabled"));
    RecordingWnd w(RGB(1, 2, 3), parent.window, WS_CHILD | WS_VISIBLE, 10, 10, 60, 40, 0);
    // Each row starts with the focus back on the parent, so a focus gained in the row before
    // cannot pass for this one's.
    SetFocus(parent.window);
    ASSERT_EQ(GetFocus(), parent.window);
    // Disabling a window stops real mouse input but not a sent message, so the test reaches the
    // operation in both states.
    EnableWindow(w.window, c.enabled);
    SendMessageW(w.window, c.message, 0, MAKELPARAM(4, 5));
    EXPECT_EQ(GetFocus() == w.window, c.focused);
    // The operation runs either way.
    EXPECT_FALSE(w.calls.empty());
  }
}

TEST(BaseWnd, CloseIsRefusedOrAllowedByOnClose) {
  RecordingWnd w(RGB(1, 2, 3), nullptr, kPopup, 30, 30, 230, 130, 0);
  ASSERT_TRUE(w.window);
  w.allowClose = 0;
  EXPECT_EQ(SendMessageW(w.window, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(IsWindow(w.window));
  w.allowClose = 1;
  // Drops the refused attempt's record, so that the count of 2 below covers only the close that
  // succeeds.
  w.calls.clear();
  SendMessageW(w.window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(w.window));
  ASSERT_EQ(w.calls.size(), 2u);
  EXPECT_EQ(w.calls[0], "OnClose()");
  EXPECT_EQ(w.calls[1], "OnDestroy()");
  // The object outlives its window; teardown then has nothing left to destroy.
  EXPECT_EQ(BaseWnd::LiveWindowCount(), 1);
}

TEST(BaseWnd, PaintingCopiesTheBackBuffer) {
  const COLORREF background = RGB(10, 200, 30);
  // The four numbers are edges, not a size: from 300,420 to 420,500 gives 120 x 80. A popup
  // without a border has a client area as large as the window, so all 9600 pixels should show the
  // background.
  RecordingWnd w(background, nullptr, kPopup | WS_VISIBLE, 300, 420, 420, 500, 0);
  ASSERT_TRUE(w.window);
  qhost::ShowOnTop(w.window);
  Image shown = CaptureWhen(w.window, [&](const Image& im) { return CountPixels(im, background) == 120 * 80; });
  ASSERT_EQ(shown.width, 120);
  EXPECT_EQ(CountPixels(shown, background), 120 * 80);

  // Drawing into the back buffer shows only once the window repaints, and
  // then exactly as drawn.
  HBRUSH red = CreateSolidBrush(RGB(220, 0, 0));
  // FillRect leaves out the right and bottom edges: this covers columns 20 to 59 and rows 10 to
  // 39, the same limits the pixel loop below uses for inside.
  const RECT square = {20, 10, 60, 40};
  FillRect(w.backBufferDC, &square, red);
  DeleteObject(red);
  InvalidateRect(w.window, nullptr, FALSE);
  // Sends WM_PAINT at once instead of leaving it until the queue is empty.
  UpdateWindow(w.window);
  shown = CaptureWhen(w.window, [](const Image& im) { return Rgb(im.At(30, 20)) == RGB(220, 0, 0); });
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      const bool inside = x >= 20 && x < 60 && y >= 10 && y < 40;
      ASSERT_EQ(Rgb(shown.At(x, y)), inside ? RGB(220, 0, 0) : background) << x << "," << y;
    }

  // Only the invalid rectangle is copied: a part drawn but not invalidated
  // stays off the screen until it is.
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 200));
  const RECT left = {0, 50, 10, 60}, right = {100, 50, 110, 60};
  FillRect(w.backBufferDC, &left, blue);
  FillRect(w.backBufferDC, &right, blue);
  DeleteObject(blue);
  InvalidateRect(w.window, &right, FALSE);
  UpdateWindow(w.window);
  // Once the right square is on the screen, that paint has been carried out, so background at (5,
  // 55) means the left square was left out and is not merely late.
  shown = CaptureWhen(w.window, [](const Image& im) { return Rgb(im.At(105, 55)) == RGB(0, 0, 200); });
  EXPECT_EQ(Rgb(shown.At(105, 55)), RGB(0, 0, 200));
  EXPECT_EQ(Rgb(shown.At(5, 55)), background);

  // The default Redraw rebuilds the back buffer from the background.
  w.BaseWnd::Redraw(1);
  // The red square and the right blue one must go, and the left blue one, which never reached the
  // screen, must not appear now: all 9600 pixels are background again.
  shown = CaptureWhen(w.window, [&](const Image& im) { return CountPixels(im, background) == 120 * 80; });
  EXPECT_EQ(CountPixels(shown, background), 120 * 80);
}

// ---------------------------------------------------------------------------
// Time display

// The text as GDI draws it the same way into a bitmap of the client's size.
Image ReferenceText(const wchar_t* text, HFONT font, COLORREF background, int width, int height) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen's context, not from dc: a new memory context holds a monochrome bitmap,
  // and a bitmap compatible with that would lose the colours and the antialiasing.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HBRUSH brush = CreateSolidBrush(background);
  RECT r = {0, 0, width, height};
  FillRect(dc, &r, brush);
  DeleteObject(brush);
  HGDIOBJ oldFont = SelectObject(dc, font);
  // Otherwise the text would be drawn on a box of the context's own background colour and cover
  // the brush's.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  DrawTextW(dc, text, -1, &r, DT_CENTER);
  SelectObject(dc, oldFont);
  // GetDIBits needs a bitmap that is not selected into a context, so the old one goes back before
  // ReadBitmap. The font is taken out too, because the caller owns it and deletes it after this
  // returns.
  SelectObject(dc, oldBitmap);
  Image image = ReadBitmap(dc, bitmap, width, height);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return image;
}

TEST(TextLineWnd, ShowsItsTextAsGdiDrawsIt) {
  TestParent parent(300, 520, 200, 100);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  TextLineWnd display(parent.window, 9, 10, 94, 34, face);
  ASSERT_TRUE(display.window);
  EXPECT_STREQ(display.Text(), L"00:00:00");
  EXPECT_EQ(GetWindowLongW(display.window, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, WS_EX_CLIENTEDGE);
  RECT client;
  // The client edge takes part of the window's size, so the reference is drawn at the client size;
  // at any other width the centred text would be shifted.
  GetClientRect(display.window, &client);

  struct Case {
    const wchar_t* text;
    bool displayFont;
  };
  const Case cases[] = {{L"00:00:00", false}, {L"-12:34:56", false}, {L"-12:34:56", true}, {L"1:02:03", true}};
  Image previous;
  for (const Case& c : cases) {
    SCOPED_TRACE(qhost::Narrow(c.text) + (c.displayFont ? " display font" : " first font"));
    // The switch is never undone in this loop, so the rows for the first font have to come before
    // those for the display font.
    if (c.displayFont) display.SelectDisplayFont();
    display.SetText(c.text);
    HFONT font = c.displayFont ? CreateDisplayFont() : CreateTextLineFont();
    const Image expected = ReferenceText(c.text, font, face, client.right, client.bottom);
    DeleteObject(font);
    // Text was drawn at all, and in black. Its strokes are antialiased: the
    // thin strokes of the display font leave few pixels near black, most of
    // them grey between black and the background.
    ASSERT_GT(client.right * client.bottom - CountPixels(expected, face), 20);
    ASSERT_GT(CountDarkPixels(expected), 0);
    const Image shown = CaptureWhen(display.window, [&](const Image& im) { return SameImage(im, expected); });
    EXPECT_TRUE(SameImage(shown, expected));
    // Neighbouring rows differ in text or font, rows two and three in the font alone, so two equal
    // captures would mean that a change did not show. The first row has no predecessor, and its
    // width is 0.
    if (previous.width) {
      EXPECT_FALSE(SameImage(shown, previous));
    }
    previous = shown;
  }

  // An empty text leaves only the background.
  display.SetText(L"");
  const Image blank = CaptureWhen(display.window, [&](const Image& im) {
    return CountPixels(im, face) == client.right * client.bottom;
  });
  EXPECT_EQ(CountPixels(blank, face), client.right * client.bottom);
}

TEST(TextLineWnd, TextIsLimitedTo1023Characters) {
  TestParent parent(300, 520, 200, 100);
  TextLineWnd display(parent.window, 9, 10, 94, 34, RGB(200, 200, 200));
  const std::wstring longText(2000, L'8');
  display.SetText(longText.c_str());
  EXPECT_EQ(std::wcslen(display.Text()), 1023u);
  display.SetText(L"ab");
  EXPECT_STREQ(display.Text(), L"ab");
  // Index 2 is the terminator of "ab". Index 3 held an 8 from the long text, so a zero there
  // cannot come from copying the new text.
  EXPECT_EQ(display.text[3], L'\0');  // the whole field was cleared
}

TEST(TextLineWnd, ResizingKeepsTheTextCentredInTheNewSize) {
  TestParent parent(300, 520, 300, 100);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  TextLineWnd display(parent.window, 9, 10, 94, 34, face);
  display.SelectDisplayFont();
  // SWP_NOMOVE makes the two zeros count for nothing. No SetText follows, so the centred text the
  // test waits for has to come from the resize alone.
  SetWindowPos(display.window, nullptr, 0, 0, 200, 40, SWP_NOMOVE | SWP_NOZORDER);
  RECT client;
  GetClientRect(display.window, &client);
  ASSERT_GT(client.right, 150);
  HFONT font = CreateDisplayFont();
  const Image expected = ReferenceText(L"00:00:00", font, face, client.right, client.bottom);
  DeleteObject(font);
  const Image shown = CaptureWhen(display.window, [&](const Image& im) { return SameImage(im, expected); });
  EXPECT_TRUE(SameImage(shown, expected));
}

TEST(TextLineWnd, OnlyAReleaseInsideTheBoxPostsTheClick) {
  TestParent parent(300, 520, 200, 100);
  TextLineWnd display(parent.window, 9, 10, 94, 34, RGB(200, 200, 200));
  ASSERT_TRUE(display.window);
  // Handles what creating the windows has queued, before real input is added.
  PumpUntil([] { return true; });

  // Pressed inside, released outside: nothing. Then a full click inside,
  // whose message shows that the earlier input has been handled too.
  const POINT inside = ScreenPoint(display.window, 20, 10);
  // To the right of the display and below it, but still over the parent, so the release does not
  // land on some other program's window.
  const POINT outside = ScreenPoint(parent.window, 150, 80);
  MouseTo(inside.x, inside.y);
  Button(true);
  MouseTo(outside.x, outside.y);
  Button(false);
  ClickClient(display.window, 40, 12);
  ASSERT_TRUE(PumpUntil([] { return !TestParent::timeClicks.empty(); }));
  // Waits the full 200 ms, so that a second, unwanted click message would arrive in time to spoil
  // the count.
  PumpUntil([] { return false; }, 200);  // anything still queued
  ASSERT_EQ(TestParent::timeClicks.size(), 1u);
  EXPECT_EQ(TestParent::timeClicks[0], reinterpret_cast<LPARAM>(display.window));
}

struct TimeCase {
  int mode;
  TimeDisplayFacts facts;
  const wchar_t* text;
};

TEST(TimeDisplay, EachModeShowsItsText) {
  auto facts = [](int p, int d, int single, bool current, int start, int total) {
    TimeDisplayFacts f;
    f.positionMs = p;
    f.durationMs = d;
    f.singlePlay = single;
    f.hasCurrentEntry = current;
    f.entryStartSeconds = start;
    f.listTotalSeconds = total;
    return f;
  };
  // Modes 0 and 1 use only position and duration: 200000 - 61000 = 139000 ms reads -00:02:19.
  // Modes 2 and 3 work in whole seconds with the position rounded and the entry's place in the
  // list added in: 10 + 2 = 12 s for mode 2. Past the end, or without an entry to count from, the
  // result stops at zero instead of changing sign.
  const TimeCase cases[] = {
      {0, facts(0, 200000, 0, true, 0, 600), L"00:00:00"},
      {0, facts(61000, 200000, 0, true, 0, 600), L"00:01:01"},
      {0, facts(3723000, 4000000, 0, true, 0, 600), L"1:02:03"},
      {1, facts(61000, 200000, 0, true, 0, 600), L"-00:02:19"},
      {1, facts(0, 200000, 0, false, 0, 0), L"-00:03:20"},        // stopped: the full duration
      {1, facts(201000, 200000, 0, true, 0, 600), L"-00:00:00"},  // past the end
      {2, facts(1499, 200000, 0, true, 10, 600), L"00:00:11"},    // 1,499 ms counts as 1 s
      {2, facts(1500, 200000, 0, true, 10, 600), L"00:00:12"},    // 1,500 ms as 2 s
      {2, facts(61000, 200000, 1, true, 10, 600), L"00:01:01"},   // Single Play: as mode 0
      {2, facts(61000, 200000, 0, false, 10, 600), L"00:00:00"},  // no current entry
      {2, facts(0, 200000, 0, true, 360000, 400000), L"100:00:00"},
      {3, facts(1500, 200000, 0, true, 100, 600), L"-00:08:18"},  // 600 - 100 - 2
      {3, facts(0, 200000, 0, true, 100, 600), L"-00:08:20"},     // at the entry's start
      {3, facts(61000, 200000, 1, true, 100, 600), L"-00:02:19"}, // Single Play: as mode 1
      {3, facts(61000, 200000, 0, false, 100, 600), L"-00:00:00"},
  };
  for (const TimeCase& c : cases) {
    // The buffer is not initialised, so FormatTimeText has to write from its start, unlike
    // FormatClockMs, which appends to what is there.
    wchar_t text[kTimeTextChars];
    FormatTimeText(c.mode, c.facts, text);
    EXPECT_STREQ(text, c.text) << "mode " << c.mode << " at " << c.facts.positionMs << " ms";
  }
}

TEST(TimeDisplay, ModesCycleWithTheirLabels) {
  const wchar_t* const labels[] = {L"Elapsed time", L"Remaining time", L"List elapsed time", L"List remaining time"};
  int mode = kTimeElapsed;
  // Clicks 1 to 4 give modes 1, 2, 3 and 0 again. The labels are indexed by the same number, so
  // this also pins which label belongs to which mode.
  for (int click = 1; click <= 4; ++click) {
    mode = NextTimeMode(mode);
    EXPECT_EQ(mode, click % 4);
    EXPECT_STREQ(TimeModeLabel(mode), labels[click % 4]);
  }
}

// Answers 0 to whatever the effect asks, for tests in which the host plays no part.
int __stdcall SilentHost(RQEffect*, int, int, int) { return 0; }

TEST(TimeDisplay, UpdateReadsTheEffectObjectOrResets) {
  TestParent parent(300, 520, 200, 100);
  TextLineWnd display(parent.window, 9, 10, 94, 34, RGB(200, 200, 200));
  PlugIn effect;
  InitEffectBase(effect, SilentHost, 0, nullptr);
  // Not running and without managers: the position counts as 0 and the
  // duration as 0.
  display.SetText(L"junk");
  // The text set before this call is not a time, so an update that wrote nothing would be noticed.
  UpdateTimeDisplay(&display, 0, kTimeRemaining, effect.context, 0, {});
  EXPECT_STREQ(display.Text(), L"-00:00:00");
  UpdateTimeDisplay(&display, 0, kTimeListRemaining, effect.context, 0, {true, 100, 600});
  EXPECT_STREQ(display.Text(), L"-00:08:20");
  // A second argument of 1 resets the display: the facts that gave -00:08:20 just before (600 -
  // 100 = 500 s) now give 00:00:00, without the minus sign of the remaining modes.
  UpdateTimeDisplay(&display, 1, kTimeListRemaining, effect.context, 0, {true, 100, 600});
  EXPECT_STREQ(display.Text(), L"00:00:00");
  UpdateTimeDisplay(nullptr, 1, kTimeElapsed, effect.context, 0, {});  // no display: nothing to do
}

// ---------------------------------------------------------------------------
// Position slider

struct FakeOwner : PositionSliderOwner {
  // The answer to CanSeekFromSlider. While it is false, no fraction may be added to seeks.
  bool canSeek = true;
  std::vector<double> seeks;
  bool CanSeekFromSlider() override { return canSeek; }
  void SeekToFraction(double fraction) override { seeks.push_back(fraction); }
};

// Columns left of pixel white, the rest grey, over the whole height.
bool ShowsSplitAt(const Image& im, int pixel) {
  // Without this an empty capture would pass, as the loops below would have nothing to compare.
  if (im.width == 0) return false;
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x)
      if (Rgb(im.At(x, y)) != (x < pixel ? kSliderPlayedColour : kSliderUnplayedColour)) return false;
  return true;
}

// Counts along the middle row only and is used just for the failure text; ShowsSplitAt does the
// real check over the whole height.
int WhiteColumns(const Image& im) {
  int n = 0;
  while (n < im.width && Rgb(im.At(n, im.height / 2)) == kSliderPlayedColour) ++n;
  return n;
}

// A slider whose client area is 500 x 6 (the border takes one pixel a side).
struct SliderOnScreen {
  // The slider needs the owner and the parent's window, so it is declared last. Members are
  // destroyed in reverse order, so it also goes first, while both still exist.
  TestParent parent{300, 600, 540, 40};
  FakeOwner owner;
  PositionSlider slider{&owner, parent.window, 9, 10, 502, 8};
};

TEST(PositionSlider, DrawsWhiteUpToThePositionsFraction) {
  SliderOnScreen s;
  ASSERT_TRUE(s.slider.window);
  ASSERT_EQ(s.slider.ClientWidth(), 500);
  EXPECT_TRUE(ShowsSplitAt(CaptureWhen(s.slider.window, [](const Image& im) { return ShowsSplitAt(im, 0); }), 0));

  struct Case {
    int range, value, pixel;
  };
  // The pixel is value * width / range, cut down: 399 * 500 / 200000 is just under 1 and gives 0,
  // 400 gives exactly 1, and 100 of 300 gives 166. A range of 0 gives 0 instead of a division by
  // zero.
  const Case cases[] = {
      {200000, 100000, 250}, {200000, 200000, 500}, {200000, 1, 0},     {200000, 399, 0},
      {200000, 400, 1},      {500, 123, 123},       {300, 100, 166},    {200000, 120000, 300},
      {200000, 50000, 125},  {0, 5000, 0},          {7200000, 3600000, 250}, {200000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("range " + std::to_string(c.range) + " value " + std::to_string(c.value));
    // Three steps are checked apart, the formula, the slider's stored pixel and the screen, so a
    // failure shows where the value went wrong.
    EXPECT_EQ(SliderPixelFor(c.value, c.range, 500), c.pixel);
    s.slider.SetRangeMaximum(c.range);
    s.slider.SetPosition(c.value);
    EXPECT_EQ(s.slider.pixelPosition, c.pixel);
    const Image shown = CaptureWhen(s.slider.window, [&](const Image& im) { return ShowsSplitAt(im, c.pixel); });
    EXPECT_TRUE(ShowsSplitAt(shown, c.pixel)) << "white up to " << WhiteColumns(shown);
  }
}

TEST(PositionSlider, RepaintsInFullAfterAResize) {
  SliderOnScreen s;
  s.slider.SetRangeMaximum(500);
  s.slider.SetPosition(200);
  SetWindowPos(s.slider.window, nullptr, 0, 0, 302, 8, SWP_NOMOVE | SWP_NOZORDER);
  // The pixel position is kept until the next SetPosition.
  const Image shown = CaptureWhen(s.slider.window, [](const Image& im) { return ShowsSplitAt(im, 200); });
  EXPECT_EQ(shown.width, 300);
  EXPECT_TRUE(ShowsSplitAt(shown, 200));
  // Now the new width counts: 250 of 500 on 300 columns is column 150.
  s.slider.SetPosition(250);
  EXPECT_TRUE(ShowsSplitAt(CaptureWhen(s.slider.window, [](const Image& im) { return ShowsSplitAt(im, 150); }), 150));
}

TEST(PositionSlider, AClickSeeksAndMovesTheBar) {
  SliderOnScreen s;
  s.slider.SetRangeMaximum(200000);  // a 200,000 ms entry
  s.slider.SetPosition(0);
  PumpUntil([] { return true; });

  // Column 250 of 500 is the fraction 0.5, which for a 200000 ms entry is a target of 100000 ms.
  ClickClient(s.slider.window, 250, 3);
  ASSERT_TRUE(PumpUntil([&] { return s.owner.seeks.size() == 1; }));
  EXPECT_DOUBLE_EQ(s.owner.seeks[0], 0.5);
  EXPECT_EQ(SeekTargetMs(200000, s.owner.seeks[0]), 100000);
  EXPECT_TRUE(ShowsSplitAt(CaptureWhen(s.slider.window, [](const Image& im) { return ShowsSplitAt(im, 250); }), 250));

  // While stopped a click does nothing, not even on the screen; releasing,
  // moving and dragging over the bar do nothing either. The last click
  // (allowed again) shows that all input before it has been handled.
  s.owner.canSeek = false;
  ClickClient(s.slider.window, 400, 3);
  const POINT left = ScreenPoint(s.parent.window, 2, 2);
  MouseTo(left.x, left.y);
  Button(true);
  // Eleven stops from column 10 to column 480 with the button held. The press was made on the
  // parent, outside the bar, and the release comes over the bar.
  for (int x = 10; x <= 480; x += 47) {
    const POINT p = ScreenPoint(s.slider.window, x, 3);
    MouseTo(p.x, p.y);
  }
  Button(false);
  // The input has to be handled while canSeek is still false. If it stayed queued until the flag
  // is set back, the click at column 400 could count as a seek.
  PumpUntil([] { return false; }, 200);
  s.owner.canSeek = true;
  ClickClient(s.slider.window, 100, 3);
  // At least 2 ends the wait even when there are too many seeks; the exact count is checked after
  // another 200 ms, when any extra ones have had time to arrive.
  ASSERT_TRUE(PumpUntil([&] { return s.owner.seeks.size() >= 2; }));
  PumpUntil([] { return false; }, 200);
  ASSERT_EQ(s.owner.seeks.size(), 2u);
  EXPECT_DOUBLE_EQ(s.owner.seeks[1], 0.2);
  // Moving back gives columns 100 ... 249 back to grey.
  EXPECT_TRUE(ShowsSplitAt(CaptureWhen(s.slider.window, [](const Image& im) { return ShowsSplitAt(im, 100); }), 100));
}

TEST(PositionSlider, SetPositionZeroGivesEveryColumnBack) {
  SliderOnScreen s;
  s.slider.SetRangeMaximum(500);
  s.slider.SetPosition(300);
  EXPECT_TRUE(ShowsSplitAt(CaptureWhen(s.slider.window, [](const Image& im) { return ShowsSplitAt(im, 300); }), 300));
  // Going back from 300, columns 0 to 299 have to be painted grey again; drawing only what lies
  // beyond the new position would leave them white.
  s.slider.SetPosition(0);
  EXPECT_TRUE(ShowsSplitAt(CaptureWhen(s.slider.window, [](const Image& im) { return ShowsSplitAt(im, 0); }), 0));
}

TEST(PositionSlider, Arithmetic) {
  struct Case {
    int x, range, width, value;
  };
  // The value is x * range / width, cut down: 499 * 200000 / 500 = 199600, and 1 * 7 / 500 gives
  // 0. A width of 0 gives 0. In the last row the product is 11988000000, too large for 32 bits, so
  // the arithmetic must be wider.
  const Case clicks[] = {{250, 200000, 500, 100000}, {0, 200000, 500, 0}, {499, 200000, 500, 199600},
                         {1, 7, 500, 0},             {5, 100, 0, 0},      {333, 36000000, 500, 23976000}};
  for (const Case& c : clicks) EXPECT_EQ(SliderValueAt(c.x, c.range, c.width), c.value) << c.x << " of " << c.width;
  EXPECT_EQ(SeekTargetMs(200000, 0.5), 100000);
  EXPECT_EQ(SeekTargetMs(3000000000u, 0.5), 1500000000);  // durations are read unsigned
  EXPECT_EQ(SeekTargetMs(999, 0.3337), 333);
  // The arguments are position, duration and range maximum: 59999 * 500 / 180000 is cut to 166. A
  // duration of 0 gives 0, not a division by zero.
  EXPECT_EQ(RefreshValue(100000, 200000, 200000), 100000);
  EXPECT_EQ(RefreshValue(59999, 180000, 500), 166);
  EXPECT_EQ(RefreshValue(1000, 0, 500), 0);
}

// Records the host services asked for, to see how the seek uses the host lock.
std::vector<int> g_services;
int __stdcall RecordingHost(RQEffect*, int code, int, int) {
  g_services.push_back(code);
  return 0;
}

// The slider does not hold the host lock around the seek (the processing
// call would wait for it): the seek takes the lock itself, and only where
// it changes what the processing call reads; with no file open, not at all.
TEST(PositionSlider, SeekDoesNotHoldTheHostLockAroundItself) {
  PlugIn effect;
  InitEffectBase(effect, RecordingHost, 0, nullptr);
  // Forgets anything asked for during InitEffectBase, so only the seek's own requests are counted.
  g_services.clear();
  SeekTransportToFraction(effect.context, 200000, 0.5);
  EXPECT_TRUE(g_services.empty()) << g_services.size() << " host services asked for";
}

TEST(PositionSlider, RefreshWaitsForARunningEntry) {
  SliderOnScreen s;
  s.slider.SetRangeMaximum(500);
  // With a range of 500 on 500 columns, value and pixel are the same number. 200 serves as a
  // marker: none of the three refreshes below may change it.
  s.slider.SetPosition(200);
  PlugIn effect;
  InitEffectBase(effect, SilentHost, 0, nullptr);
  RefreshPosition(effect.context, &s.slider, true);  // not running
  EXPECT_EQ(s.slider.pixelPosition, 200);
  effect.running = 1;
  RefreshPosition(effect.context, &s.slider, false);  // no current entry
  EXPECT_EQ(s.slider.pixelPosition, 200);
  // For a zero duration RefreshValue returns 0, which would send the bar back to the start. The
  // unchanged 200 shows that the refresh stops before it sets a position.
  RefreshPosition(effect.context, &s.slider, true);  // no media duration: no bar position is defined
  EXPECT_EQ(s.slider.pixelPosition, 200);
}

TEST(PositionSlider, ClassIsRegisteredOnceAndKept) {
  {
    SliderOnScreen a;
    // The second slider has to get its window although the class is registered already.
    SliderOnScreen b;
    EXPECT_TRUE(a.slider.window && b.slider.window);
    WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
    ASSERT_TRUE(GetClassInfoExW(g_moduleInstance, kSliderClassName, &wc));
    EXPECT_EQ(wc.style, UINT(CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(wc.hIcon, nullptr);
    EXPECT_EQ(GetWindowLongW(a.slider.window, GWL_STYLE) & WS_BORDER, WS_BORDER);
  }
  // Both sliders are gone at the end of the block above, yet the class remains, unlike that of
  // BaseWnd, which goes with its last object.
  EXPECT_TRUE(ClassRegistered(kSliderClassName));
}

// The slider of the plug-in's own main window while the host plays a file:
// a real click seeks the sound to the clicked fraction of the entry.
TEST(PositionSlider, AClickOnThePlayingMainWindowSeeksTheSound) {
  // Ten seconds whose level tells where the sound is: 100 x (1 + tenths of a
  // second from the start).
  const std::wstring path = testing_support::ScratchDir() + L"ui_slider_seek.wav";
  std::vector<std::int16_t> samples;
  // 441000 frames at 44100 a second are ten seconds, and 4410 frames are a tenth. Frame 220500,
  // five seconds in, has level 100 * (1 + 50) = 5100; the highest level is 10000, well within 16
  // bits. Starting at 100 keeps the first tenth apart from silence.
  for (int n = 0; n < 441000; ++n) {
    const auto level = static_cast<std::int16_t>(100 * (1 + n / 4410));
    samples.push_back(level);
    samples.push_back(level);
  }
  ASSERT_TRUE(qhost::WriteWav(path, 44100, 2, samples));
  wchar_t full[MAX_PATH];
  // ScratchDir contains "..", which this resolves, so the playlist gets a plain absolute path.
  GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);

  auto host = testing_support::MakeHost();
  ASSERT_TRUE(host);
  HWND main = host->Ops().GetWindow(host->Effect());
  ASSERT_TRUE(main);
  qhost::PlaylistOptions options;
  host->SetStateItems(qhost::PlaylistStateRecord({full}, options));
  host->RestoreState();
  // The click is real input and goes to whatever window is on top at that point, so the main
  // window is shown above the others. SWP_NOSIZE makes the two zero sizes count for nothing.
  SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  HWND bar = FindWindowExW(main, nullptr, kSliderClassName, nullptr);
  ASSERT_TRUE(bar);
  RECT client;
  GetClientRect(bar, &client);

  // Tenths of a second of the sound of each block, in order.
  std::mutex mutex;
  // Filled by the pump's callback and read by the waits below, each time with mutex held.
  std::vector<int> tenths;
  // Declared after mutex and tenths, so on an early return from a failed check the pump is
  // destroyed before the data its callback refers to.
  qhost::BlockPump pump(*host, 1.0, [&](const double* left, const double*, int frames) {
    double v = left[frames / 2];
    // Samples may come as fractions of full scale or as 16-bit values. The lowest level in the
    // file is 100, so a magnitude of at most 1.0 can only be a fraction. A sample of 5100 / 32768
    // is scaled back to 5100, and 5100 / 100 - 1 gives tenth 50; silence gives -1.
    if (std::fabs(v) <= 1.0) v *= 32768.0;
    const int step = static_cast<int>(std::lround(v / 100.0)) - 1;
    std::lock_guard<std::mutex> hold(mutex);
    tenths.push_back(step);
  });
  host->Start();
  pump.Begin();
  auto playing = [&](int atLeast) {
    std::lock_guard<std::mutex> hold(mutex);
    return !tenths.empty() && tenths.back() >= atLeast;
  };
  // Step 1 means that the sound has passed its first tenth of a second, so the click falls into
  // real playback and not into the silence before it.
  ASSERT_TRUE(PumpUntil([&] { return playing(1); }, 30000)) << "the file does not play";

  const int x = client.right * 3 / 4;
  // Follows the click from column to value to fraction to milliseconds, so the rounding to whole
  // columns is included. On a bar 400 wide, x = 300 gives 7500 and a target of 7500 ms.
  const int target = SeekTargetMs(10000, SliderValueAt(x, 10000, client.right) / 10000.0);
  ClickClient(bar, x, client.bottom / 2);
  // The seek shows as a jump forward of the sound.
  int landed = -1;
  // Ordinary play moves on by small steps from block to block, so more than 20 tenths, two
  // seconds, between neighbours is taken as the seek. The whole list is searched on each pass,
  // because several blocks may have been added since the last one.
  ASSERT_TRUE(PumpUntil(
      [&] {
        std::lock_guard<std::mutex> hold(mutex);
        for (size_t i = 1; i < tenths.size(); ++i)
          if (tenths[i] - tenths[i - 1] > 20) landed = tenths[i];
        return landed >= 0;
      },
      30000))
      << "no jump in the sound after the click";
  pump.End();
  host->Stop();
  // landed counts whole tenths and was read in the middle of a block, so it can differ a little
  // from the exact target; 200 ms leaves room for that.
  EXPECT_NEAR(landed * 100, target, 200) << "the sound went to " << landed * 100 << " ms";
}

// ---------------------------------------------------------------------------
// The module's resources in the built library

struct Library {
  // Stays null when the load fails. Tests must check it before use, because the resource functions
  // take a null module to mean the executable itself.
  HMODULE module = LoadLibraryW(testing_support::PluginPath().c_str());
  ~Library() {
    if (module) FreeLibrary(module);
  }
};

Image LoadMark(HMODULE module, int id, BITMAPINFOHEADER* stored) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_BITMAP);
  EXPECT_TRUE(found);
  // A bitmap resource starts with its BITMAPINFOHEADER, without the file header of a .bmp. The
  // depth is read from here because LoadBitmapW converts the bitmap to the display's format, so
  // the loaded one no longer tells how it was stored.
  if (found) std::memcpy(stored, LockResource(LoadResource(module, found)), sizeof *stored);
  HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(id));
  EXPECT_TRUE(bitmap);
  BITMAP info = {};
  GetObjectW(bitmap, sizeof info, &info);
  HDC screen = GetDC(nullptr);
  Image image = ReadBitmap(screen, bitmap, info.bmWidth, info.bmHeight);
  ReleaseDC(nullptr, screen);
  DeleteObject(bitmap);
  return image;
}

TEST(Resources, PlayMarksAreWhiteOnGrey16By16) {
  Library lib;
  ASSERT_TRUE(lib.module);
  const COLORREF grey = RGB(130, 130, 130), white = RGB(255, 255, 255);
  for (int id : {IDB_PLAY_MARK, IDB_PAUSE_MARK}) {
    SCOPED_TRACE("bitmap " + std::to_string(id));
    BITMAPINFOHEADER stored = {};
    const Image mark = LoadMark(lib.module, id, &stored);
    EXPECT_EQ(stored.biWidth, 16);
    EXPECT_EQ(stored.biHeight, 16);
    EXPECT_EQ(stored.biBitCount, 24);
    ASSERT_EQ(mark.width, 16);
    ASSERT_EQ(mark.height, 16);
    // 16 x 16 is 256, so the two counts adding up to it leaves no room for a third colour.
    EXPECT_EQ(CountPixels(mark, grey) + CountPixels(mark, white), 256);
    EXPECT_GT(CountPixels(mark, white), 20);
    for (auto corner : {mark.At(0, 0), mark.At(15, 0), mark.At(0, 15), mark.At(15, 15)}) EXPECT_EQ(Rgb(corner), grey);
  }
  BITMAPINFOHEADER stored;
  const Image play = LoadMark(lib.module, IDB_PLAY_MARK, &stored);
  // A triangle pointing right: each column's white run is no taller than the
  // one left of it, centred on the same row, and the left edge is the tallest.
  auto whiteRun = [&](int x) {
    // Gives the first and last white row of column x, or -1 and -1 when the column has no white. A
    // gap between the two would not show.
    int top = -1, bottom = -1;
    for (int y = 0; y < 16; ++y)
      if (Rgb(play.At(x, y)) == RGB(255, 255, 255)) {
        if (top < 0) top = y;
        bottom = y;
      }
    return std::make_pair(top, bottom);
  };
  int first = 0;
  while (first < 16 && whiteRun(first).first < 0) ++first;
  // If no column is white, first is 16. Stopping here keeps the later whiteRun(first) calls from
  // reading past the right edge.
  ASSERT_LT(first, 8);
  // One more than a column can hold, so the first column passes whatever its height.
  int previousHeight = 17;
  int columns = 0;
  for (int x = first; x < 16 && whiteRun(x).first >= 0; ++x, ++columns) {
    const auto [top, bottom] = whiteRun(x);
    EXPECT_LE(bottom - top + 1, previousHeight) << "column " << x;
    previousHeight = bottom - top + 1;
    // 7.5 is the middle of rows 0 to 15; a run from row 3 to row 12, for example, is centred
    // exactly there.
    EXPECT_NEAR((top + bottom) / 2.0, 7.5, 1.0) << "column " << x;
  }
  EXPECT_GE(columns, 5);
  EXPECT_GT(whiteRun(first).second - whiteRun(first).first, 6);
  // After the loop this holds the height of the last white column.
  EXPECT_LE(previousHeight, 3);  // it ends in a tip

  const Image pause = LoadMark(lib.module, IDB_PAUSE_MARK, &stored);
  // Two white bars with grey between them, along the middle row.
  std::string middle;
  for (int x = 0; x < 16; ++x) middle += Rgb(pause.At(x, 8)) == RGB(255, 255, 255) ? '#' : '.';
  int runs = 0;
  // Counts where a run starts, at a '#' in column 0 or after a '.': "...###....###..." gives 2.
  for (int x = 0; x < 16; ++x) runs += middle[x] == '#' && (x == 0 || middle[x - 1] == '.');
  EXPECT_EQ(runs, 2) << middle;
}

TEST(Resources, IconAndCursorLoad) {
  Library lib;
  ASSERT_TRUE(lib.module);
  HICON icon = LoadIconW(lib.module, MAKEINTRESOURCEW(IDI_SONAVIRE));
  ASSERT_TRUE(icon);
  ICONINFO info = {};
  // GetIconInfo makes new bitmaps for the colour and the mask, and the caller has to delete both.
  ASSERT_TRUE(GetIconInfo(icon, &info));
  EXPECT_TRUE(info.fIcon);
  BITMAP colour = {};
  GetObjectW(info.hbmColor, sizeof colour, &colour);
  EXPECT_EQ(colour.bmWidth, GetSystemMetrics(SM_CXICON));
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  HICON small = static_cast<HICON>(LoadImageW(lib.module, MAKEINTRESOURCEW(IDI_SONAVIRE), IMAGE_ICON, 16, 16, 0));
  EXPECT_TRUE(small);
  // LoadImageW without LR_SHARED gives an icon of the caller's own, which has to be destroyed. The
  // one from LoadIconW is shared and must not be.
  if (small) DestroyIcon(small);

  HCURSOR cursor = LoadCursorW(lib.module, MAKEINTRESOURCEW(IDC_SONAVIRE));
  ASSERT_TRUE(cursor);
  ICONINFO cursorInfo = {};
  ASSERT_TRUE(GetIconInfo(cursor, &cursorInfo));
  // fIcon is false for a cursor, and only then do the hotspot fields say where it points: here the
  // top left corner.
  EXPECT_FALSE(cursorInfo.fIcon);
  EXPECT_EQ(cursorInfo.xHotspot, 0u);
  EXPECT_EQ(cursorInfo.yHotspot, 0u);
  // A monochrome cursor has no colour bitmap; its whole image is in the mask.
  if (cursorInfo.hbmColor) DeleteObject(cursorInfo.hbmColor);
  DeleteObject(cursorInfo.hbmMask);
}

std::wstring VersionString(const std::vector<BYTE>& block, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  // value points into block, so the return makes a copy. A name that is not there gives an empty
  // string, which then fails the comparison in the test.
  if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return L"";
  return value;
}

TEST(Resources, VersionInformationReadsBack) {
  const std::wstring path = testing_support::PluginPath();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  // The size is 0 when the library has no version resource, and the test ends here before it reads
  // an empty block.
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The high word is the major number and the low word the minor one, so this is 1.0, in step with
  // the FileVersion string below.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));
  EXPECT_EQ(VersionString(block, L"ProductName"), L"Sonavire");
  EXPECT_EQ(VersionString(block, L"OriginalFilename"), L"sonavire.dll");
  EXPECT_EQ(VersionString(block, L"FileVersion"), L"1.0.0.0");
}

}  // namespace
