// The picture as it shows on the screen in windows the host names: where it
// lands in the target window, in extra windows and in the render window, and
// what fast scanning does to the picture and the sound. The real DLL plays
// real clips through qhost's host on this thread; the windows are the test's
// own top-level popups (the picture only shows in top-level or owned popups),
// copied off the screen while the clip plays.
#include <windows.h>

#include <ddraw.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_interface.h"
#include "platform/com_ptr.h"
#include "qhost/render_session.h"
#include "qhost/snapshot.h"
#include "tests/signal_analysis.h"
#include "tests/test_support.h"
#include "tests/video_frame_code.h"

using namespace testing_support;
using qhost::Image;

namespace {

// 640 x 360: light grey inside a 20-pixel green frame (gen-video-wide.sh).
constexpr wchar_t kWideClip[] = L"wide-640x360-h264.mp4";
constexpr int kWideWidth = 640, kWideFrame = 20;
// 40 s, 160 x 120, its code counting fifths of a second (gen-video-timecode.sh).
constexpr wchar_t kLongClip[] = L"timecode-fifths-160x120-40s.mp4";
constexpr double kCodeSeconds = 0.2;
constexpr int kLongClipMs = 40000;
// A 40 s file scans by the smallest step: 1 % of it is below 5 s.
constexpr int kScanStepMs = 5000;

// ---- Windows of the test's own --------------------------------------------

// A borderless top-level popup with a black background, shown on top, whose
// client area is its whole size.
class ScreenWindow {
 public:
  ScreenWindow(int x, int y, int width, int height) {
    static const wchar_t kClass[] = L"Sonavire.ScreenTestWindow";
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
      wc.lpszClassName = kClass;
      registered = RegisterClassW(&wc) != 0;
    }
    window_ = CreateWindowExW(0, kClass, L"", WS_POPUP, x, y, width, height, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (window_) {
      qhost::ShowOnTop(window_);
      qhost::PumpMessages(50);
    }
  }
  ~ScreenWindow() {
    if (window_) DestroyWindow(window_);
    qhost::PumpMessages(0);
  }
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;

  HWND Get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

int AsInt(HWND w) { return static_cast<int>(reinterpret_cast<INT_PTR>(w)); }

void SetInt(qhost::PluginHost& host, int id, int value) { host.SetValue(id, &value); }

// ---- Finding the picture in a capture -------------------------------------

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

std::string Describe(const Box& b) {
  char text[64];
  std::snprintf(text, sizeof text, "(%d,%d) %dx%d", b.x, b.y, b.width, b.height);
  return text;
}

int Level(std::uint32_t p) { return std::max({qhost::Red(p), qhost::Green(p), qhost::Blue(p)}); }
bool IsPicture(std::uint32_t p) { return Level(p) > 48; }

// The bounding rectangle of the picture on a black background: the columns
// and rows at least half as full of picture as the fullest one (a scaling
// filter's soft edge is half a pixel at most on either side). False when
// nothing bright is there at all.
bool FindPicture(const Image& image, Box* found) {
  std::vector<int> columns(image.width, 0), rows(image.height, 0);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (IsPicture(image.At(x, y))) {
        ++columns[x];
        ++rows[y];
      }
  const int fullestColumn = *std::max_element(columns.begin(), columns.end());
  const int fullestRow = *std::max_element(rows.begin(), rows.end());
  if (fullestColumn == 0) return false;
  auto span = [](const std::vector<int>& counts, int fullest, int* from, int* length) {
    int first = -1, last = -1;
    for (int i = 0; i < static_cast<int>(counts.size()); ++i)
      if (counts[i] * 2 >= fullest) {
        if (first < 0) first = i;
        last = i;
      }
    *from = first;
    *length = last - first + 1;
  };
  span(columns, fullestColumn, &found->x, &found->width);
  span(rows, fullestRow, &found->y, &found->height);
  return true;
}

bool IsGreen(std::uint32_t p) {
  return qhost::Green(p) > 120 && qhost::Green(p) > qhost::Red(p) + 50 && qhost::Green(p) > qhost::Blue(p) + 50;
}
bool IsLightGrey(std::uint32_t p) {
  const int r = qhost::Red(p), g = qhost::Green(p), b = qhost::Blue(p);
  return std::min({r, g, b}) > 150 && std::max({r, g, b}) - std::min({r, g, b}) < 30;
}

// The whole wide picture is in the box, not a piece of it: its green frame
// shows midway along each of the four sides and its grey in the middle.
void ExpectWholeWidePicture(const Image& image, const Box& b, const std::string& what) {
  const int inset = std::max(1, kWideFrame * b.width / kWideWidth / 2);
  const int midX = b.x + b.width / 2, midY = b.y + b.height / 2;
  const struct {
    const char* side;
    int x, y;
  } sides[] = {{"left", b.x + inset, midY},
               {"right", b.x + b.width - 1 - inset, midY},
               {"top", midX, b.y + inset},
               {"bottom", midX, b.y + b.height - 1 - inset}};
  for (const auto& s : sides)
    EXPECT_TRUE(IsGreen(image.At(s.x, s.y)))
        << what << ": no green frame at the " << s.side << " side, pixel " << std::hex << image.At(s.x, s.y);
  EXPECT_TRUE(IsLightGrey(image.At(midX, midY))) << what << ": middle pixel " << std::hex << image.At(midX, midY);
}

// What one play of a clip showed: each window's client area copied off the
// screen once the sound had played a given time.
struct Captured {
  std::vector<Image> images;
  std::vector<std::string> errors;  // empty for each image taken
  int targetWindowAfter = 0;        // value 8 once the play has ended
};

// When a capture is taken: once the sound has played atMs, or for a clip
// without sound once the host has run atMs.
enum class CaptureAt { kSound, kHostTime };

// Plays `clip` from the start on a fresh host. `setUp` runs before Start,
// gives the host its windows and returns the windows to copy once the sound
// (or the host) has played `atMs`.
Captured PlayAndCapture(const wchar_t* clip, int atMs,
                        const std::function<std::vector<HWND>(qhost::PluginHost&)>& setUp,
                        CaptureAt when = CaptureAt::kSound, double maxSeconds = 2.5) {
  Captured result;
  auto host = MakeHost();
  if (!host) return result;
  const std::vector<HWND> windows = setUp(*host);
  result.images.resize(windows.size());
  result.errors.assign(windows.size(), "the sound never reached the capture time");
  bool taken = false;
  qhost::RenderConfig c;
  c.media = {Media(clip)};
  c.maxSeconds = maxSeconds;
  c.onTick = [&](double hostSeconds) {
    if (taken) return;
    if (when == CaptureAt::kSound && host->GetInt(sonavire::kValuePosition, 0) < atMs) return;
    if (when == CaptureAt::kHostTime && hostSeconds * 1000 < atMs) return;
    taken = true;
    for (size_t i = 0; i < windows.size(); ++i)
      if (qhost::CaptureClient(windows[i], &result.images[i], &result.errors[i])) result.errors[i].clear();
  };
  qhost::Render(*host, c);
  result.targetWindowAfter = host->GetInt(sonavire::kValueTargetWindow);
  return result;
}

// Checks one captured window: the picture exactly where expected, or (when
// `expected` is null) no picture at all.
void ExpectPicture(const Captured& captured, size_t index, const Box* expected, const std::string& what) {
  ASSERT_LT(index, captured.images.size()) << what;
  ASSERT_TRUE(captured.errors[index].empty()) << what << ": " << captured.errors[index];
  const Image& image = captured.images[index];
  Box found;
  const bool any = FindPicture(image, &found);
  if (!expected) {
    EXPECT_FALSE(any) << what << ": a picture at " << Describe(found) << " in a window that should stay black";
    return;
  }
  ASSERT_TRUE(any) << what << ": no picture in " << image.width << "x" << image.height;
  std::printf("  %s: picture at %s (expected %s)\n", what.c_str(), Describe(found).c_str(),
              Describe(*expected).c_str());
  EXPECT_NEAR(found.x, expected->x, 1) << what << ": found " << Describe(found);
  EXPECT_NEAR(found.y, expected->y, 1) << what << ": found " << Describe(found);
  EXPECT_NEAR(found.width, expected->width, 1) << what << ": found " << Describe(found);
  EXPECT_NEAR(found.height, expected->height, 1) << what << ": found " << Describe(found);
  ExpectWholeWidePicture(image, found, what);
}

// A second of play: the picture has been drawn some 25 times by then.
constexpr int kCaptureAtMs = 1000;

// ---- Where the picture lands ------------------------------------------------

TEST(VideoScreen, PictureIsFittedIntoItsWindowWithItsShapeKept) {
  const struct {
    const char* what;
    int clientWidth, clientHeight;  // 0: no target window given, the render window shows it
    Box expected;
  } cases[] = {
      {"800x600 target window", 800, 600, {0, 75, 800, 450}},
      {"800x400 target window", 800, 400, {44, 0, 711, 400}},
      {"render window", 0, 0, {0, 96, 1024, 576}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ScreenWindow> own;
    if (c.clientWidth) {
      own = std::make_unique<ScreenWindow>(40, 30, c.clientWidth, c.clientHeight);
      ASSERT_TRUE(own->Get());
    }
    HWND shown = nullptr;
    const Captured captured = PlayAndCapture(kWideClip, kCaptureAtMs, [&](qhost::PluginHost& host) {
      // Given while no picture is presented, as the host must.
      SetInt(host, sonavire::kValueTargetWindow, own ? AsInt(own->Get()) : 0);
      EXPECT_EQ(host.GetInt(sonavire::kValueTargetWindow), own ? AsInt(own->Get()) : 0);
      shown = own ? own->Get() : qhost::FindRenderWindow();
      if (shown && !own) {
        RECT client;
        GetClientRect(shown, &client);
        EXPECT_EQ(client.right - client.left, 1024);
        EXPECT_EQ(client.bottom - client.top, 768);
        qhost::ShowOnTop(shown);
      }
      return std::vector<HWND>{shown};
    });
    ASSERT_TRUE(shown != nullptr) << "no render window";
    ExpectPicture(captured, 0, &c.expected, c.what);
    // Without a window of the host's the render window became the target.
    if (!own) {
      EXPECT_EQ(captured.targetWindowAfter, AsInt(shown));
    }
  }
}

// ---- Frames as decoders on Windows deliver them ---------------------------

// Sets an environment variable of this process (which the stand-in decoder,
// loaded here, reads) for a scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const wchar_t* value) : name_(name) {
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnvironment() { SetEnvironmentVariableW(name_, nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const wchar_t* name_;
};

// The quadrants of the quads clips (gen-video-basic.sh): red-ish, green-ish /
// blue-ish, grey in the first second; turned by half a picture in the next.
constexpr std::uint32_t kQuadColours[4] = {0xC04040, 0x40C040, 0x4040C0, 0x808080};

// Which of the four colours a pixel shows, -1 for none of them.
int QuadColourOf(std::uint32_t p) {
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t q = kQuadColours[i];
    if (std::abs(qhost::Red(p) - qhost::Red(q)) <= 40 && std::abs(qhost::Green(p) - qhost::Green(q)) <= 40 &&
        std::abs(qhost::Blue(p) - qhost::Blue(q)) <= 40)
      return i;
  }
  return -1;
}

// The stand-in decoder paints the padding of its frames magenta (255, 0,
// 255). (The clips' own last column of an odd width is tinted towards it by
// the encoder's chroma, much less.)
bool IsMagenta(std::uint32_t p) { return qhost::Red(p) > 200 && qhost::Blue(p) > 200 && qhost::Green(p) < 80; }

// The quads picture, whole and the right way up, fills the box: each
// quadrant shows its colour near all four of its corners and at its middle
// (a wrong row length shears the quadrants, a wrong row order swaps top and
// bottom), and no pixel of the capture is padding.
void ExpectQuadsPicture(const Image& image, const Box& b, const std::string& what) {
  const int first[4] = {0, 1, 2, 3}, turned[4] = {3, 2, 1, 0};
  const int topLeft = QuadColourOf(image.At(b.x + b.width / 4, b.y + b.height / 4));
  const int* expected = topLeft == turned[0] ? turned : first;
  const int halfW = b.width / 2, halfH = b.height / 2;
  const int insetX = std::max(3, b.width / 25), insetY = std::max(3, b.height / 25);
  for (int q = 0; q < 4; ++q) {
    const int x0 = b.x + (q % 2) * halfW, y0 = b.y + (q / 2) * halfH;
    const int x1 = (q % 2) ? b.x + b.width - 1 : b.x + halfW - 1;
    const int y1 = (q / 2) ? b.y + b.height - 1 : b.y + halfH - 1;
    const POINT points[5] = {{x0 + insetX, y0 + insetY},
                             {x1 - insetX, y0 + insetY},
                             {x0 + insetX, y1 - insetY},
                             {x1 - insetX, y1 - insetY},
                             {(x0 + x1) / 2, (y0 + y1) / 2}};
    for (const POINT& pt : points) {
      const std::uint32_t pixel = image.At(pt.x, pt.y);
      EXPECT_EQ(QuadColourOf(pixel), expected[q])
          << what << ": quadrant " << q << " at (" << pt.x << "," << pt.y << ") shows " << std::hex << pixel;
    }
  }
  int magenta = 0;
  for (std::uint32_t p : image.pixels) magenta += IsMagenta(p) ? 1 : 0;
  EXPECT_EQ(magenta, 0) << what << ": " << magenta << " pixels of padding on the screen";
}

// The stand-in decoder delivers rows aligned to SONAVIRE_VDEC_ROW_ALIGN
// bytes and heights rounded up to 16 rows, the picture in rcTarget, as
// decoders on Windows do; the render window shows the picture, of its own
// shape, without any of the padding, in each of the four work formats. The
// alignments pad the rows of every format: 321 pixels become 384 bytes of
// YV12 luma, 704 of YUY2 or RGB565 and 1344 of RGB32; 1920 pixels become
// 2048, 4096, 4096 and 8192 bytes; 241 rows become 256, 1080 become 1088.
TEST(VideoScreen, PaddedFramesShowThePictureOnlyInEveryFormat) {
  // A full-HD frame in RGB32 is 8 MB, which the stand-in decoder converts on
  // two processors: its prebuffering may take a few seconds of host time.
  const struct {
    const wchar_t* clip;
    const wchar_t* rowAlign;
    CaptureAt when;
    double maxSeconds;
    Box expected;
  } clips[] = {
      {L"quads-321x241-mpeg4.avi", L"64", CaptureAt::kHostTime, 2.5, {1, 0, 1022, 768}},  // no sound
      {L"quads-1920x1080-h264.mp4", L"1024", CaptureAt::kSound, 8.0, {0, 96, 1024, 576}},
  };
  const struct {
    const char* name;
    int format;
  } formats[] = {{"YV12", 2}, {"YUY2", 3}, {"RGB32", 1}, {"RGB565", 0}};
  for (const auto& c : clips) {
    ScopedEnvironment padded(L"SONAVIRE_VDEC_ROW_ALIGN", c.rowAlign);
    for (const auto& f : formats) {
      const std::string what = qhost::Narrow(c.clip) + " in " + f.name;
      SCOPED_TRACE(what);
      HWND shown = nullptr;
      const Captured captured = PlayAndCapture(
          c.clip, 1200,
          [&](qhost::PluginHost& host) {
            SetInt(host, sonavire::kValueVideoFormat, f.format);
            shown = qhost::FindRenderWindow();
            if (shown) qhost::ShowOnTop(shown);
            return std::vector<HWND>{shown};
          },
          c.when, c.maxSeconds);
      ASSERT_TRUE(shown != nullptr) << "no render window";
      ASSERT_TRUE(captured.errors[0].empty()) << what << ": " << captured.errors[0];
      const Image& image = captured.images[0];
      Box found;
      const bool any = FindPicture(image, &found);
      if (any) {
        std::printf("  %s: picture at %s (expected %s)\n", what.c_str(), Describe(found).c_str(),
                    Describe(c.expected).c_str());
        EXPECT_NEAR(found.x, c.expected.x, 1) << what;
        EXPECT_NEAR(found.y, c.expected.y, 1) << what;
        EXPECT_NEAR(found.width, c.expected.width, 1) << what;
        EXPECT_NEAR(found.height, c.expected.height, 1) << what;
        ExpectQuadsPicture(image, found, what);
      } else {
        ADD_FAILURE() << what << ": no picture";
      }
      if (HasFailure()) {
        // What the screen showed, for a look at it.
        const std::wstring png = ScratchDir() + L"padded-" + std::to_wstring(f.format) + L"-" + c.rowAlign + L".png";
        std::string why;
        if (qhost::SavePng(image, png, &why)) std::printf("  the capture is in %s\n", qhost::Narrow(png).c_str());
      }
    }
  }
}

// ---- A display without overlay surfaces -------------------------------------

// Wine's GDI renderer stands in for a display that makes no surface in video
// memory (a basic display driver, a virtual machine, a remote session). Wine
// takes it per program (HKCU\Software\Wine\AppDefaults\PROGRAM\Direct3D,
// renderer = gdi), so the test runs its GdiRenderer cases in a copy of itself
// under another name, for which it sets that key and removes it afterwards.
constexpr wchar_t kGdiChildVariable[] = L"SONAVIRE_GDI_RENDERER_CHILD";
constexpr wchar_t kGdiChildExe[] = L"video_screen_tests-gdi.exe";

bool InGdiChild() { return std::getenv("SONAVIRE_GDI_RENDERER_CHILD") != nullptr; }

TEST(VideoScreen, UnderTheGdiRendererEveryFormatPlaysWithItsSoundAndPicture) {
  if (InGdiChild()) GTEST_SKIP() << "the copy runs the GdiRenderer cases";
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const std::wstring exe = BinDir() + kGdiChildExe;
  ASSERT_TRUE(CopyFileW(self, exe.c_str(), FALSE));
  const std::wstring key = std::wstring(L"Software\\Wine\\AppDefaults\\") + kGdiChildExe;
  HKEY d3d = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key + L"\\Direct3D").c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &d3d, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(d3d, L"renderer", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"gdi"), 4 * sizeof(wchar_t));
  RegCloseKey(d3d);
  std::string text;
  int code = -1;
  {
    ScopedEnvironment child(kGdiChildVariable, L"1");
    const std::wstring out = ScratchDir() + L"gdi-renderer-cases.txt";
    code = RunProgram(L"\"" + exe + L"\" --gtest_filter=GdiRenderer.*", out, 300000);
    text = ReadTextFile(out);
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  DeleteFileW(exe.c_str());
  EXPECT_EQ(code, 0) << text;
  EXPECT_NE(text.find("[  PASSED  ] 2 tests."), std::string::npos) << text;
  std::printf("%s", text.c_str());
}

// The copy really draws with the GDI renderer: no surface in video memory.
TEST(GdiRenderer, MakesNoSurfaceInVideoMemory) {
  if (!InGdiChild()) GTEST_SKIP() << "runs in the copy on the GDI renderer";
  HMODULE ddraw = LoadLibraryW(L"ddraw.dll");
  ASSERT_NE(ddraw, nullptr);
  using Create = HRESULT(WINAPI*)(GUID*, void**, REFIID, IUnknown*);
  auto create = reinterpret_cast<Create>(GetProcAddress(ddraw, "DirectDrawCreateEx"));
  ASSERT_NE(create, nullptr);
  sonavire::ComPtr<IDirectDraw7> directDraw;
  ASSERT_EQ(create(nullptr, directDraw.PutVoid(), IID_IDirectDraw7, nullptr), DD_OK);
  ASSERT_EQ(directDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = 64;
  desc.dwHeight = 64;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
  sonavire::ComPtr<IDirectDrawSurface7> surface;
  EXPECT_EQ(directDraw->CreateSurface(&desc, surface.Put(), nullptr), DDERR_NODIRECTDRAWHW);
  surface.Reset();
  directDraw.Reset();
  FreeLibrary(ddraw);
}

// Each work format: the sound is the clip's 440 Hz tone from the first
// second on without a gap, the render window shows the frame of the sound's
// time, and the host's log names the surface chosen, once.
TEST(GdiRenderer, EveryFormatPlaysWithItsSoundAndPicture) {
  if (!InGdiChild()) GTEST_SKIP() << "runs in the copy on the GDI renderer";
  constexpr wchar_t kClip[] = L"timecode-25fps.mp4";
  constexpr double kFps = 25.0;
  const struct {
    const char* name;
    int format;
    const char* surface;  // what the log says after "Video surface for timecode-25fps.mp4: "
  } formats[] = {
      {"YV12", 2, "RGB32 in system memory, 320x240 (YV12 in video memory: error 0x88760233)."},
      {"YUY2", 3, "RGB32 in system memory, 320x240 (YUY2 in video memory: error 0x88760233)."},
      {"RGB32", 1, "the display's format, 320x240."},
      {"RGB565", 0, "RGB565, 320x240."},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    auto host = MakeHost();
    ASSERT_TRUE(host);
    SetInt(*host, sonavire::kValueVideoFormat, f.format);
    HWND window = qhost::FindRenderWindow();
    ASSERT_NE(window, nullptr);
    qhost::ShowOnTop(window);
    Image image;
    std::string why = "the sound never reached 1.5 s";
    int before = -1, after = -1;
    qhost::RenderConfig c;
    c.media = {Media(kClip)};
    c.maxSeconds = 3.0;
    c.keepSamples = true;
    c.onTick = [&](double) {
      if (before >= 0 || host->GetInt(sonavire::kValuePosition, 0) < 1500) return;
      before = host->GetInt(sonavire::kValuePosition, 0);
      if (qhost::CaptureClient(window, &image, &why)) why.clear();
      after = host->GetInt(sonavire::kValuePosition, 0);
    };
    const qhost::RenderResult r = qhost::Render(*host, c);

    // The sound: from within the first second, whole, and the tone.
    ASSERT_GE(r.firstSoundBlock, 0) << "no block had sound";
    EXPECT_LT(r.firstSoundBlock * 512.0 / 44100.0, 1.0);
    EXPECT_EQ(r.underrunBlocks, 0);
    const size_t from = static_cast<size_t>(r.firstSoundBlock) * 512 + 4410;
    ASSERT_GT(r.left.size(), from + 44100);
    const std::vector<double> tone(r.left.begin() + from, r.left.begin() + from + 44100);
    EXPECT_NEAR(testing_support::EstimateFrequency(tone, 44100), 440.0, 1.0);

    // The picture: the frame of the sound's time, give or take what the
    // presentation's ticks allow (two periods ahead, three and a block behind).
    ASSERT_TRUE(why.empty()) << why;
    std::string unreadable;
    const int frame = frame_code::ReadFrameCode(image, &unreadable);
    ASSERT_GE(frame, 0) << unreadable;
    const double frameStart = frame / kFps, frameEnd = (frame + 1) / kFps;
    std::printf("  %s: frame %d (%.2f s) on screen with the sound at %.3f-%.3f s\n", f.name, frame, frameStart,
                before / 1000.0, after / 1000.0);
    EXPECT_GE(frameEnd, before / 1000.0 - (3 * 0.040 + 512.0 / 44100.0));
    EXPECT_LE(frameStart, after / 1000.0 + 2 * 0.040);

    int lines = 0;
    for (const std::string& line : host->LogLines()) {
      if (line.rfind("Video surface for ", 0) != 0) continue;
      ++lines;
      EXPECT_EQ(line, std::string("Video surface for timecode-25fps.mp4: ") + f.surface);
    }
    EXPECT_EQ(lines, 1);
  }
}

// Extra window 1 is enabled and receives the picture, fitted to its own
// shape; extra window 0 is named but not enabled and stays black. With the
// draw-into-target flag cleared the target window stays black too.
TEST(VideoScreen, ExtraWindowsShowThePictureOnlyWhenEnabled) {
  const Box inTarget = {0, 60, 640, 360};  // 640x480 client
  const Box inExtra1 = {33, 0, 533, 300};  // 600x300 client
  const struct {
    int drawIntoTarget;
    const Box* target;
  } cases[] = {{1, &inTarget}, {0, nullptr}};
  for (const auto& c : cases) {
    const std::string flag = "draw-into-target " + std::to_string(c.drawIntoTarget);
    SCOPED_TRACE(flag);
    ScreenWindow target(0, 0, 640, 480), extra0(660, 0, 400, 300), extra1(660, 340, 600, 300);
    ASSERT_TRUE(target.Get() && extra0.Get() && extra1.Get());
    const Captured captured = PlayAndCapture(kWideClip, kCaptureAtMs, [&](qhost::PluginHost& host) {
      SetInt(host, sonavire::kValueTargetWindow, AsInt(target.Get()));
      SetInt(host, sonavire::kValueExtraWindowBase, AsInt(extra0.Get()));
      SetInt(host, sonavire::kValueExtraWindowBase - 1, AsInt(extra1.Get()));
      SetInt(host, sonavire::kValueExtraEnableBase - 1, 1);
      SetInt(host, sonavire::kValueDrawIntoTarget, c.drawIntoTarget);
      return std::vector<HWND>{target.Get(), extra0.Get(), extra1.Get()};
    });
    ExpectPicture(captured, 0, c.target, flag + ", target window");
    ExpectPicture(captured, 1, nullptr, flag + ", extra window 0 (not enabled)");
    ExpectPicture(captured, 2, &inExtra1, flag + ", extra window 1");
  }
}

// The presentation values read back as written, each answered with its own
// id; naming an extra window clears its enable. Ids past the 15th extra
// window are not values: nothing is written.
TEST(VideoScreen, PresentationValuesReadBackWithTheirIds) {
  auto host = MakeHost();
  ASSERT_TRUE(host);
  ScreenWindow a(0, 0, 64, 48), b(100, 0, 64, 48);
  const int kUntouched = 0x5A5A5A5A;
  const int kExtra = sonavire::kValueExtraWindowBase, kEnable = sonavire::kValueExtraEnableBase;
  const struct {
    int setId, setValue;  // setId 0: nothing set in this step
    int getId, wantWritten, wantResult;
  } steps[] = {
      {sonavire::kValueDrawIntoTarget, 0, sonavire::kValueDrawIntoTarget, 0, sonavire::kValueDrawIntoTarget},
      {sonavire::kValueDrawIntoTarget, 1, sonavire::kValueDrawIntoTarget, 1, sonavire::kValueDrawIntoTarget},
      {kExtra - 1, AsInt(a.Get()), kExtra - 1, AsInt(a.Get()), kExtra - 1},
      {0, 0, kEnable - 1, 0, kEnable - 1},
      {kEnable - 1, 1, kEnable - 1, 1, kEnable - 1},
      {0, 0, kExtra, 0, kExtra},  // the neighbours are untouched
      {0, 0, kExtra - 2, 0, kExtra - 2},
      {0, 0, kEnable, 0, kEnable},
      // A new window for an enabled slot starts disabled.
      {kExtra - 1, AsInt(b.Get()), kEnable - 1, 0, kEnable - 1},
      {0, 0, kExtra - 1, AsInt(b.Get()), kExtra - 1},
      // The 15th extra window, and the ids just past it.
      {kExtra - 14, AsInt(a.Get()), kExtra - 14, AsInt(a.Get()), kExtra - 14},
      {kEnable - 14, 1, kEnable - 14, 1, kEnable - 14},
      {kExtra - 15, AsInt(b.Get()), kExtra - 15, kUntouched, kExtra - 15},
      {kEnable - 15, 1, kEnable - 15, kUntouched, 0},
  };
  for (const auto& s : steps) {
    if (s.setId) SetInt(*host, s.setId, s.setValue);
    int written = kUntouched;
    const int result = host->GetValue(s.getId, &written);
    EXPECT_EQ(written, s.wantWritten) << "GetValue(" << s.getId << ") after SetValue(" << s.setId << ")";
    EXPECT_EQ(result, s.wantResult) << "GetValue(" << s.getId << ")";
  }
}

// ---- Scanning -----------------------------------------------------------------

// One look at the long clip while it plays.
struct Sample {
  double host = 0;       // host seconds
  int audioMs = 0;       // value 124: the media time of the sound the host is given
  double picture = -1;   // seconds the picture on the screen shows; -1 unreadable
  int direction = 0;     // value -1026
};

std::string Describe(const Sample& s) {
  char text[96];
  std::snprintf(text, sizeof text, "host %.2f s: sound %.3f s, picture %.1f s, scan %d", s.host, s.audioMs / 1000.0,
                s.picture, s.direction);
  return text;
}

// Plays the long clip into a 320x240 target window for `seconds` of host
// time (or to its end). Every tick is sampled and handed to `step`, which
// may give the host commands.
std::vector<Sample> PlayLongClip(double seconds, qhost::PluginHost& host,
                                 const std::function<void(qhost::PluginHost&, const Sample&)>& step) {
  std::vector<Sample> samples;
  ScreenWindow target(0, 0, 320, 240);
  if (!target.Get()) return samples;
  SetInt(host, sonavire::kValueTargetWindow, AsInt(target.Get()));
  qhost::RenderConfig c;
  c.media = {Media(kLongClip)};
  c.maxSeconds = seconds;
  c.onTick = [&](double t) {
    if (!host.GetInt(sonavire::kValueOpened)) return;
    Sample s;
    s.host = t;
    s.audioMs = host.GetInt(sonavire::kValuePosition, 0);
    s.direction = host.GetInt(sonavire::kValueScan);
    Image image;
    std::string why;
    if (qhost::CaptureClient(target.Get(), &image, &why)) {
      const int code = frame_code::ReadFrameCode(image, &why);
      if (code >= 0) s.picture = code * kCodeSeconds;
    }
    samples.push_back(s);
    step(host, s);
  };
  qhost::Render(host, c);
  return samples;
}

// The moves of the sound between one sample and the next that no playing
// explains: more than the host time that passed plus a margin, or backwards.
std::vector<int> Jumps(const std::vector<Sample>& samples, size_t from, size_t to) {
  std::vector<int> jumps;
  for (size_t i = from + 1; i < to && i < samples.size(); ++i) {
    const int moved = samples[i].audioMs - samples[i - 1].audioMs;
    const int played = static_cast<int>((samples[i].host - samples[i - 1].host) * 1000.0);
    if (moved > played + 300 || moved < -300) jumps.push_back(moved);
  }
  return jumps;
}

void PrintSteps(const char* what, const std::vector<int>& jumps) {
  std::printf("  %s: sound moved by", what);
  for (int j : jumps) std::printf(" %d", j);
  std::printf(" ms\n");
}

// After the scan is stopped the file plays on as usual: no further steps,
// the sound keeps pace with the host, and the picture follows the sound.
void ExpectPlaysOnNormally(const std::vector<Sample>& samples, size_t stoppedAt, const char* what) {
  ASSERT_LT(stoppedAt + 1, samples.size()) << what << ": nothing seen after the scan stopped";
  EXPECT_TRUE(Jumps(samples, stoppedAt, samples.size()).empty())
      << what << ": the sound still jumps after the scan stopped";
  // The last step's seek may still be refilling the sound: the position
  // holds until it has, and from then on moves with the host's time.
  size_t resumed = stoppedAt + 1;
  while (resumed < samples.size() && samples[resumed].audioMs <= samples[stoppedAt].audioMs) ++resumed;
  ASSERT_LT(resumed, samples.size()) << what << ": the sound never moved on after the scan stopped";
  const Sample &first = samples[resumed], &last = samples.back();
  std::printf("  %s: sound held %.2f s of host time, then played on\n", what, first.host - samples[stoppedAt].host);
  for (size_t i = stoppedAt + 1; i < samples.size(); ++i)
    EXPECT_EQ(samples[i].direction, 0) << what << ": " << Describe(samples[i]);
  const double played = (last.audioMs - first.audioMs) / 1000.0, hostTime = last.host - first.host;
  EXPECT_GT(hostTime, 1.0) << what << ": too little seen after the sound moved on";
  EXPECT_NEAR(played, hostTime, 0.25) << what << ": the sound did not keep pace after the scan stopped";
  ASSERT_GE(last.picture, 0) << what << ": no readable picture at the end, " << Describe(last);
  EXPECT_NEAR(last.picture, last.audioMs / 1000.0, 0.5) << what << ": " << Describe(last);
}

TEST(VideoScreen, FastForwardStepsAheadUntilStopped) {
  auto host = MakeHost();
  ASSERT_TRUE(host);
  enum { kPlaying, kScanning, kStopped } phase = kPlaying;
  Sample before, ahead;
  size_t scanFrom = 0, stoppedAt = 0, count = 0;
  int notifiedOnCommand = -1;
  const std::vector<Sample> samples = PlayLongClip(7.0, *host, [&](qhost::PluginHost& h, const Sample& s) {
    const size_t index = count++;
    if (phase == kPlaying && s.audioMs >= 1500 && s.picture >= 0) {
      before = s;
      scanFrom = index;
      const int notified = h.NotificationsOf(sonavire::kValueScan);
      SetInt(h, sonavire::kValueScan, 1);
      notifiedOnCommand = h.NotificationsOf(sonavire::kValueScan) - notified;
      phase = kScanning;
    } else if (phase == kScanning && s.picture >= before.picture + kScanStepMs / 1000.0 &&
               s.audioMs >= before.audioMs + kScanStepMs) {
      ahead = s;
      SetInt(h, sonavire::kValueScan, 0);
      stoppedAt = index;
      phase = kStopped;
    }
  });
  ASSERT_NE(phase, kPlaying) << "the clip never played 1.5 s with a readable picture";
  EXPECT_EQ(notifiedOnCommand, 1);
  ASSERT_EQ(phase, kStopped) << "the picture never got 5 s ahead of " << Describe(before) << "; last "
                             << Describe(samples.back());
  std::printf("  from %s\n  to   %s\n", Describe(before).c_str(), Describe(ahead).c_str());
  for (size_t i = scanFrom + 1; i < stoppedAt; ++i) EXPECT_EQ(samples[i].direction, 1) << Describe(samples[i]);
  // Every step of a 40 s file is 5 s, plus what the host played meanwhile.
  const std::vector<int> steps = Jumps(samples, scanFrom, stoppedAt + 1);
  PrintSteps("fast forward", steps);
  ASSERT_FALSE(steps.empty());
  for (int step : steps) {
    EXPECT_GE(step, kScanStepMs - 100);
    EXPECT_LE(step, kScanStepMs + 400);
  }
  EXPECT_EQ(host->GetInt(sonavire::kValueScan), 0);
  ExpectPlaysOnNormally(samples, stoppedAt, "after fast forward");
}

TEST(VideoScreen, RewindStepsBackToTheStartAndNoFurther) {
  auto host = MakeHost();
  ASSERT_TRUE(host);
  enum { kStarting, kSeeking, kRewinding, kAtStart, kStopped } phase = kStarting;
  Sample before, atStart;
  size_t rewindFrom = 0, stoppedAt = 0, count = 0;
  const std::vector<Sample> samples = PlayLongClip(9.0, *host, [&](qhost::PluginHost& h, const Sample& s) {
    const size_t index = count++;
    switch (phase) {
      case kStarting:
        if (s.audioMs >= 300) {
          SetInt(h, sonavire::kValuePosition, 12000);
          phase = kSeeking;
        }
        break;
      case kSeeking:
        if (s.audioMs >= 12300 && s.picture >= 12.0) {
          before = s;
          rewindFrom = index;
          SetInt(h, sonavire::kValueScan, -1);
          phase = kRewinding;
        }
        break;
      case kRewinding:
        // The start reached: stay a while to see the steps stop there.
        if (s.audioMs < 1000 && s.picture >= 0 && s.picture < 1.0) {
          atStart = s;
          phase = kAtStart;
        }
        break;
      case kAtStart:
        if (s.host >= atStart.host + 1.0) {
          SetInt(h, sonavire::kValueScan, 0);
          stoppedAt = index;
          phase = kStopped;
        }
        break;
      case kStopped:
        break;
    }
  });
  ASSERT_GE(phase, kRewinding) << "the clip never played from 12 s with a readable picture; last "
                               << (samples.empty() ? std::string("none") : Describe(samples.back()));
  ASSERT_GE(phase, kAtStart) << "the rewind from " << Describe(before) << " never reached the start; last "
                             << Describe(samples.back());
  ASSERT_EQ(phase, kStopped);
  std::printf("  from %s\n  to   %s\n", Describe(before).c_str(), Describe(atStart).c_str());
  const std::vector<int> steps = Jumps(samples, rewindFrom, stoppedAt + 1);
  PrintSteps("rewind", steps);
  ASSERT_FALSE(steps.empty());
  // The first step goes back a whole step; every step is back, none
  // further than one step, and none below the start.
  EXPECT_LE(steps.front(), -(kScanStepMs - 400));
  for (int step : steps) {
    EXPECT_LT(step, 0);
    EXPECT_GE(step, -(kScanStepMs + 100));
  }
  for (size_t i = rewindFrom; i <= stoppedAt; ++i) {
    EXPECT_GE(samples[i].audioMs, 0) << Describe(samples[i]);
    if (i > rewindFrom) {
      EXPECT_EQ(samples[i].direction, -1) << Describe(samples[i]);
    }
  }
  ExpectPlaysOnNormally(samples, stoppedAt, "after rewind");
}

TEST(VideoScreen, FastForwardPastTheEndEndsScanning) {
  auto host = MakeHost();
  ASSERT_TRUE(host);
  enum { kStarting, kSeeking, kScanning, kEnded } phase = kStarting;
  Sample before, ended;
  size_t scanFrom = 0, endedAt = 0, count = 0;
  int notifiedBefore = 0;
  const std::vector<Sample> samples = PlayLongClip(8.0, *host, [&](qhost::PluginHost& h, const Sample& s) {
    const size_t index = count++;
    if (phase == kStarting && s.audioMs >= 300) {
      SetInt(h, sonavire::kValuePosition, 33000);
      phase = kSeeking;
    } else if (phase == kSeeking && s.audioMs >= 33300) {
      before = s;
      scanFrom = index;
      notifiedBefore = h.NotificationsOf(sonavire::kValueScan);
      SetInt(h, sonavire::kValueScan, 1);
      phase = kScanning;
    } else if (phase == kScanning && index > scanFrom && s.direction == 0) {
      ended = s;
      endedAt = index;
      phase = kEnded;
    }
  });
  ASSERT_GE(phase, kScanning) << "the clip never played from 33 s";
  ASSERT_EQ(phase, kEnded) << "scanning from " << Describe(before) << " did not end; last "
                           << Describe(samples.back());
  std::printf("  from %s\n  end  %s\n", Describe(before).c_str(), Describe(ended).c_str());
  // The command and the end were each notified once.
  EXPECT_EQ(host->NotificationsOf(sonavire::kValueScan) - notifiedBefore, 2);
  // One step fitted before the end (33.3 s + 5 s); the next would have passed it.
  const std::vector<int> steps = Jumps(samples, scanFrom, endedAt + 1);
  PrintSteps("fast forward to the end", steps);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_GE(steps[0], kScanStepMs - 100);
  EXPECT_LE(steps[0], kScanStepMs + 400);
  // No step went past the end while scanning.
  for (size_t i = scanFrom; i <= endedAt; ++i) EXPECT_LT(samples[i].audioMs, kLongClipMs) << Describe(samples[i]);
  // What is left of the file plays out without further steps.
  EXPECT_TRUE(Jumps(samples, endedAt, samples.size()).empty());
}

// A direction other than -1, 0 and 1, or any direction while not running,
// is not a scan command: nothing changes and nothing is notified, and the
// file plays on. A stop while running is accepted (and notified) even when
// no scan was going on.
TEST(VideoScreen, ScanCommandIsIgnoredUnlessRunningWithAKnownDirection) {
  auto host = MakeHost();
  ASSERT_TRUE(host);
  const int kScan = sonavire::kValueScan;
  for (int value : {1, -1}) {
    SetInt(*host, kScan, value);
    EXPECT_EQ(host->GetInt(kScan), 0) << value << " before Start";
  }
  EXPECT_EQ(host->NotificationsOf(kScan), 0) << "before Start";

  std::vector<std::string> problems;
  size_t commandsAt = 0, count = 0;
  int notifiedAfterIgnored = -1, notifiedAfterStop = -1;
  const std::vector<Sample> samples = PlayLongClip(3.5, *host, [&](qhost::PluginHost& h, const Sample& s) {
    const size_t index = count++;
    if (commandsAt || s.audioMs < 1000) return;
    commandsAt = index;
    for (int value : {2, -2, 1000}) {
      SetInt(h, kScan, value);
      if (h.GetInt(kScan) != 0) problems.push_back("direction " + std::to_string(value) + " was taken");
    }
    notifiedAfterIgnored = h.NotificationsOf(kScan);
    SetInt(h, kScan, 0);
    notifiedAfterStop = h.NotificationsOf(kScan);
  });
  ASSERT_GT(commandsAt, 0u) << "the clip never played 1 s";
  for (const std::string& p : problems) ADD_FAILURE() << p;
  EXPECT_EQ(notifiedAfterIgnored, 0);
  EXPECT_EQ(notifiedAfterStop, 1);
  // No scan step came of the ignored commands (the first would be 0.5 s on).
  const std::vector<int> jumps = Jumps(samples, commandsAt, samples.size());
  EXPECT_TRUE(jumps.empty()) << "the sound jumped by " << (jumps.empty() ? 0 : jumps[0]) << " ms";
  EXPECT_GT(samples.back().host - samples[commandsAt].host, 1.5);

  // After Stop.
  SetInt(*host, kScan, 1);
  EXPECT_EQ(host->GetInt(kScan), 0) << "after Stop";
  EXPECT_EQ(host->NotificationsOf(kScan), 1) << "after Stop";
}

}  // namespace
