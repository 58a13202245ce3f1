// The picture's way to the screen: fitting, the timer's schedule, the frame
// copies into a locked surface, and frame selection against a real
// DirectDraw work surface.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_manager.h"
#include "host/effect_lock.h"
#include "host/plugin.h"
#include "platform/filter_base.h"
#include "platform/threads.h"
#include "video/frame_copy.h"
#include "video/frame_pool.h"
#include "video/presentation.h"
#include "video/qorvex_clock.h"
#include "video/video_capture.h"
#include "video/video_manager.h"

// Last: ddraw.h and dshow.h deprecate C string functions that <string> uses.
#include <ddraw.h>

using namespace sonavire;

namespace {

// ---------------------------------------------------------------- fitting

TEST(Presentation, AspectFit) {
  const struct {
    int w, h;
    RECT client;
    RECT fitted;
  } cases[] = {
      {640, 360, {0, 0, 800, 600}, {0, 75, 800, 525}},     // letterbox
      {640, 360, {0, 0, 800, 400}, {44, 0, 755, 400}},     // pillarbox
      {640, 360, {0, 0, 1024, 768}, {0, 96, 1024, 672}},   // the render window
      {640, 360, {10, 20, 810, 420}, {54, 20, 765, 420}},  // offset client area
      {16, 9, {0, 0, 1600, 900}, {0, 0, 1600, 900}},       // exact fit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.client.right - c.client.left) + "x" + std::to_string(c.client.bottom - c.client.top));
    const RECT r = AspectFit(c.w, c.h, c.client);
    EXPECT_EQ(r.left, c.fitted.left);
    EXPECT_EQ(r.top, c.fitted.top);
    EXPECT_EQ(r.right, c.fitted.right);
    EXPECT_EQ(r.bottom, c.fitted.bottom);
  }
}

// ---------------------------------------------------------- timer schedule

TEST(Presentation, TimerScheduleCorrection) {
  const double exact25 = 1000.0 / 25.0;
  const double exact23 = 1000.0 / 23.976;  // 41.708... ms
  const struct {
    const char* what;
    double exact;
    UINT nominal, current;
    long long n;
    double elapsedUs;
    UINT restartWith;
  } cases[] = {
      {"25/s on schedule: left running", exact25, 40, 40, 10, 400000, 0},
      {"25/s 0.9 ms late: left running", exact25, 40, 40, 10, 400900, 0},
      {"25/s 2 ms early: the next tick later", exact25, 40, 40, 10, 398000, 42},
      {"25/s 3.5 ms late: the next tick sooner", exact25, 40, 40, 10, 403500, 36},
      {"25/s back on schedule after a correction: nominal", exact25, 40, 36, 11, 440000, 40},
      {"23.976/s within 1 ms: restarted at the nominal period", exact23, 41, 41, 3, 3 * exact23 * 1000, 41},
      {"23.976/s 2 ms late: corrected", exact23, 41, 41, 3, 3 * exact23 * 1000 + 2000, 39},
      {"stall of several periods: left running", exact25, 40, 40, 1, 200000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CorrectedTimerPeriod(c.exact, c.nominal, c.current, c.n, c.elapsedUs), c.restartWith);
  }
}

// ------------------------------------------------------------ frame copies

constexpr BYTE kGuard = 0xEE;

// A source buffer whose every byte tells where it came from.
std::vector<BYTE> Pattern(size_t size) {
  std::vector<BYTE> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<BYTE>(i * 7 + 1);
  return v;
}

// One plane's mapping, as the layouts of the formats describe it: picture
// row y of rowBytes bytes lives at source offset srcOffset + srcRow(y) *
// srcStride and goes to target offset dstOffset + y * dstStride.
struct PlaneMap {
  size_t srcOffset, srcStride;
  size_t dstOffset, dstStride;
  int rows;
  size_t rowBytes;
  bool bottomUp;
};

// The surface expected after the copy: guards wherever nothing (or nothing
// from inside the source) was to be written.
std::vector<BYTE> Expected(const std::vector<BYTE>& src, size_t surfaceBytes, const std::vector<PlaneMap>& planes) {
  std::vector<BYTE> out(surfaceBytes, kGuard);
  for (const PlaneMap& p : planes) {
    for (int y = 0; y < p.rows; ++y) {
      const size_t row = static_cast<size_t>(p.bottomUp ? p.rows - 1 - y : y);
      for (size_t x = 0; x < p.rowBytes; ++x) {
        const size_t from = p.srcOffset + row * p.srcStride + x;
        if (from < src.size()) out[p.dstOffset + y * p.dstStride + x] = src[from];
      }
    }
  }
  return out;
}

TEST(Presentation, FrameCopiesStayInBounds) {
  // w x h frames into surfaces of the same size with a wider pitch.
  const struct {
    const char* what;
    int format, w, h, pitch;
    size_t frameBytes;  // what the decoder delivers for the frame
    size_t given;       // bytes actually in the sample
  } cases[] = {
      {"YV12 odd size", kVideoYv12, 5, 3, 8, 5 * 3 + 2 * 2 * 1, 5 * 3 + 2 * 2 * 1},
      {"YV12 source short of the chroma", kVideoYv12, 5, 3, 8, 19, 12},
      {"YUY2 odd width", kVideoYuy2, 3, 2, 16, 8 * 2, 8 * 2},
      {"YUY2 source one row short", kVideoYuy2, 3, 2, 16, 8 * 2, 8},
      {"RGB565 odd width, rows padded to 4", kVideoRgb565, 3, 2, 8, 8 * 2, 8 * 2},
      {"RGB32 bottom-up", kVideoRgb32, 3, 3, 16, 12 * 3, 12 * 3},
      {"RGB32 source holds only the bottom row", kVideoRgb32, 3, 3, 16, 12 * 3, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<BYTE> src = Pattern(c.given);
    const size_t pitch = static_cast<size_t>(c.pitch);
    const size_t w = static_cast<size_t>(c.w);
    std::vector<PlaneMap> planes;
    size_t surfaceBytes = pitch * c.h;
    switch (c.format) {
      case kVideoYv12: {
        const size_t cw = w / 2, ch = static_cast<size_t>(c.h / 2);
        const size_t chromaPitch = pitch / 2;
        planes.push_back({0, w, 0, pitch, c.h, w, false});
        planes.push_back({w * c.h, cw, pitch * c.h, chromaPitch, c.h / 2, cw, false});
        planes.push_back({w * c.h + cw * ch, cw, pitch * c.h + chromaPitch * ch, chromaPitch, c.h / 2, cw, false});
        surfaceBytes += 2 * chromaPitch * ch;
        break;
      }
      case kVideoYuy2:
        planes.push_back({0, 8, 0, pitch, c.h, 8, false});  // 2 pixel pairs per row
        break;
      case kVideoRgb565:
        planes.push_back({0, 8, 0, pitch, c.h, w * 2, true});
        break;
      default:
        planes.push_back({0, w * 4, 0, pitch, c.h, w * 4, true});
        break;
    }
    std::vector<BYTE> surface(surfaceBytes + 32, kGuard);
    FrameSource source;
    source.data = src.data();
    source.size = src.size();
    source.width = c.w;
    source.height = c.h;
    SurfaceTarget target;
    target.bits = surface.data();
    target.pitch = c.pitch;
    target.width = c.w;
    target.height = c.h;
    target.bitsPerPixel = c.format == kVideoRgb32 ? 32 : 0;
    CopyFrameToSurface(c.format, source, target);

    std::vector<BYTE> expected = Expected(src, surfaceBytes, planes);
    expected.resize(surface.size(), kGuard);
    EXPECT_EQ(surface, expected);
  }
}

TEST(Presentation, Yv12CopyHandChecked) {
  // 4 x 2: luma 0..7, V 8..9, U 10..11; pitch 6 puts V at 12, U at 15.
  std::vector<BYTE> src(12);
  for (int i = 0; i < 12; ++i) src[i] = static_cast<BYTE>(100 + i);
  std::vector<BYTE> surface(6 * 2 + 2 * 3 * 1, 0);
  CopyYV12(FrameSource{src.data(), src.size(), 4, 2}, SurfaceTarget{surface.data(), 6, 4, 2});
  const std::vector<BYTE> expected = {100, 101, 102, 103, 0, 0, 104, 105, 106, 107, 0, 0,  // luma
                                      108, 109, 0,                                        // V
                                      110, 111, 0};                                       // U
  EXPECT_EQ(surface, expected);
}

TEST(Presentation, RgbCopyOfAnotherDepthLeavesTheSurface) {
  const std::vector<BYTE> src = Pattern(16);
  std::vector<BYTE> surface(16, kGuard);
  CopyRgb32(FrameSource{src.data(), src.size(), 2, 2}, SurfaceTarget{surface.data(), 8, 2, 2, 16});
  EXPECT_EQ(surface, std::vector<BYTE>(16, kGuard));
}

TEST(Presentation, ClearYV12IsBlackWithinTheGeometry) {
  // 5 x 3 at pitch 8: luma 3 rows of 5, chroma 2 planes of 1 row of 2 at
  // pitch 4, starting at byte 24.
  std::vector<BYTE> surface(8 * 3 + 2 * 4 + 8, kGuard);
  ClearYV12(8, surface.data(), 5, 3);
  for (size_t i = 0; i < surface.size(); ++i) {
    BYTE want = kGuard;
    if (i < 24 && i % 8 < 5) want = 16;
    if (i >= 24 && i < 32 && (i - 24) % 4 < 2) want = 128;
    EXPECT_EQ(surface[i], want) << "byte " << i;
  }
}

// ------------------------------------------- selection on a real surface

// An effect object with just what presentation needs, a visible top-level
// window, DirectDraw and a video manager with a hand-built queue.
class SelectionTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 16;
  static constexpr int kHeight = 8;
  static constexpr double kPeriodMs = 40.0;

  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    InitEffectBase(p_, nullptr, 0, nullptr);
    InitializeCriticalSection(&p_.lock);
    ASSERT_NE(window_, nullptr);
    p_.renderWindow = window_;
    p_.ddrawLibrary = LoadLibraryW(L"ddraw.dll");
    ASSERT_NE(p_.ddrawLibrary, nullptr);
    p_.directDrawCreateEx = GetProcAddress(p_.ddrawLibrary, "DirectDrawCreateEx");
    manager_ = new VideoBufferingManager(&p_, nullptr, 0);
    p_.videoManager = manager_;
    p_.framePool = &pool_;
    manager_->frameWidth = kWidth;
    manager_->frameHeight = kHeight;
    manager_->videoPresent = 1;
    manager_->outputConnected = 1;
    manager_->playbackState = kStatePlaying;
  }

  void TearDown() override {
    if (manager_) {
      manager_->EndPlayback();
      delete manager_;
    }
    ReleaseDirectDraw(p_);
    if (p_.ddrawLibrary) FreeLibrary(p_.ddrawLibrary);
    DeleteCriticalSection(&p_.lock);
    CoUninitialize();
  }

  // One visible top-level window for the suite: without a window manager,
  // taking a shown window down costs Wine a 2 s wait.
  static void SetUpTestSuite() {
    window_ = CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 320, 180, nullptr, nullptr,
                              nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
  }

  // Says which DirectDraw object could not be made.
  ::testing::AssertionResult SetUpSurfaces(int format) {
    manager_->videoFormat = format;
    if (SetupDirectDraw(p_, kWidth, kHeight) == 1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "format " << format << ": DirectDraw object " << (p_.directDraw != nullptr)
                                         << ", primary " << (p_.primarySurface != nullptr) << ", work surface "
                                         << (p_.workSurface != nullptr) << ", clipper " << (p_.clipper != nullptr);
  }

  // A frame at time t whose bytes are all `fill`.
  QueueNode* Frame(double t, BYTE fill = 0x50) {
    auto* n = new QueueNode;
    n->startTime = t;
    n->size = kWidth * kHeight * 3 / 2;
    n->data = new BYTE[n->size];
    std::memset(n->data, fill, n->size);
    return n;
  }
  void Queue(const std::vector<double>& times) {
    for (double t : times) {
      QueueNode* n = Frame(t);
      if (manager_->tail) manager_->tail->next = n;
      else manager_->head = n;
      manager_->tail = n;
    }
  }
  std::vector<double> QueuedTimes() const {
    std::vector<double> v;
    for (QueueNode* n = manager_->head; n; n = n->next) v.push_back(n->startTime);
    return v;
  }
  int Select(double audioSeconds) {
    EffectLock hold(p_);
    return manager_->SelectFrame(p_.workSurface, audioSeconds, kPeriodMs);
  }
  // The bytes of the work surface's first row.
  std::vector<BYTE> FirstRow(size_t bytes) {
    std::vector<BYTE> row;
    IDirectDrawSurface7* surface = p_.workSurface;
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    if (FAILED(surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_SURFACEMEMORYPTR | DDLOCK_READONLY, nullptr)))
      return row;
    const BYTE* bits = static_cast<const BYTE*>(desc.lpSurface);
    row.assign(bits, bits + bytes);
    surface->Unlock(nullptr);
    return row;
  }

  PlugIn p_;
  MemoryManager pool_;
  VideoBufferingManager* manager_ = nullptr;
  static HWND window_;
};
HWND SelectionTest::window_ = nullptr;

TEST_F(SelectionTest, ResyncToTheSoundAndThePictureBetween) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  const struct {
    const char* what;
    double presentation, audio;
    std::vector<double> queue;
    double shown;       // start of the frame drawn
    double afterwards;  // presentation time after the tick
  } cases[] = {
      {"two periods away: snapped past the sound", 9.90, 10.013, {10.02, 10.06, 10.10}, 10.02, 10.04 + 0.04},
      {"0.063 s away: left alone", 9.95, 10.013, {9.93, 9.97, 10.01}, 9.93, 9.95 + 0.04},
      {"no sound: runs freely", 3.00, -1.0, {2.98, 3.02}, 2.98, 3.04},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    manager_->EndPlayback();
    manager_->lastDrawnFrame = nullptr;
    manager_->presentationTime = c.presentation;
    Queue(c.queue);
    EXPECT_EQ(Select(c.audio), 1);
    EXPECT_NEAR(manager_->presentationTime, c.afterwards, 1e-9);
    ASSERT_NE(manager_->current, nullptr);
    EXPECT_EQ(manager_->current->startTime, c.shown);
    EXPECT_EQ(manager_->lastDrawnTime, c.shown);
    EXPECT_EQ(manager_->current->next, nullptr);
    // The frame shown is out of the queue; the ones after it stay.
    std::vector<double> rest(c.queue.begin() + 1, c.queue.end());
    EXPECT_EQ(QueuedTimes(), rest);
  }
}

TEST_F(SelectionTest, CurrentFrameStaysWhileItsTimeLasts) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  Queue({5.00, 5.04, 5.08});
  manager_->presentationTime = 5.00;
  ASSERT_EQ(Select(-1.0), 1);
  ASSERT_NE(manager_->current, nullptr);
  EXPECT_EQ(manager_->current->startTime, 5.00);
  EXPECT_EQ(manager_->current->endTime, 5.04);
  QueueNode* shown = manager_->current;
  for (double p : {5.00, 5.02, 5.04}) {
    SCOPED_TRACE(p);
    manager_->presentationTime = p;
    EXPECT_EQ(Select(-1.0), 0);  // nothing new to draw
    EXPECT_EQ(manager_->current, shown);
    EXPECT_EQ(QueuedTimes(), (std::vector<double>{5.04, 5.08}));
  }
  manager_->presentationTime = 5.05;
  EXPECT_EQ(Select(-1.0), 1);
  ASSERT_NE(manager_->current, nullptr);
  EXPECT_EQ(manager_->current->startTime, 5.04);
  EXPECT_EQ(QueuedTimes(), (std::vector<double>{5.08}));
}

TEST_F(SelectionTest, PassedOverFramesAreConsumedAndPurged) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  Queue({1.00, 1.04, 1.08, 1.12, 1.16});
  std::vector<BYTE*> passed;
  for (QueueNode* n = manager_->head; n && n->startTime < 1.12; n = n->next) passed.push_back(n->data);
  manager_->head->consumed = 1;  // a frame consumed earlier is passed over too
  manager_->presentationTime = 1.13;
  EXPECT_EQ(Select(-1.0), 1);
  ASSERT_NE(manager_->current, nullptr);
  EXPECT_EQ(manager_->current->startTime, 1.12);
  EXPECT_EQ(manager_->current->endTime, 1.16);
  EXPECT_EQ(QueuedTimes(), (std::vector<double>{1.16}));
  EXPECT_EQ(manager_->tail, manager_->head);
  // Their buffers went back to the pool: the next allocations hand them out.
  std::vector<BYTE*> reused;
  for (size_t i = 0; i < passed.size(); ++i) reused.push_back(pool_.Alloc(kWidth * kHeight * 3 / 2));
  for (BYTE* b : passed) EXPECT_NE(std::find(reused.begin(), reused.end(), b), reused.end());
  for (BYTE* b : reused) delete[] b;
}

TEST_F(SelectionTest, LaterFramesWaitAndEarlierTimesShowNothing) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  Queue({2.00, 2.04});
  const struct {
    double presentation;
    int drawn;
  } cases[] = {{1.50, 0}, {-0.04, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.presentation);
    manager_->presentationTime = c.presentation;
    EXPECT_EQ(Select(-1.0), c.drawn);
    EXPECT_EQ(manager_->current, nullptr);
    EXPECT_EQ(QueuedTimes(), (std::vector<double>{2.00, 2.04}));
  }
  // A negative presentation time does not move.
  EXPECT_EQ(manager_->presentationTime, -0.04);
}

TEST_F(SelectionTest, PendingFlushSeekAndScanShowTheOldPicture) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  const struct {
    const char* what;
    int flush, seeking, scan;
  } cases[] = {{"flush pending", 1, 0, 0}, {"seek in progress", 0, 1, 0}, {"scanning", 0, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    manager_->EndPlayback();
    Queue({4.00, 4.04});
    manager_->head->consumed = 1;
    manager_->flushPending = c.flush;
    manager_->seekInProgress = c.seeking;
    p_.scanDirection = c.scan;
    manager_->presentationTime = 4.00;
    EXPECT_EQ(Select(-1.0), 1);
    EXPECT_EQ(manager_->flushPending, 0);
    EXPECT_EQ(manager_->current, nullptr);
    EXPECT_EQ(manager_->presentationTime, 4.00);
    EXPECT_EQ(QueuedTimes(), (std::vector<double>{4.04}));
    manager_->seekInProgress = 0;
    p_.scanDirection = 0;
  }
}

TEST_F(SelectionTest, PrebufferingAdvancesTheHorizonUntilEnoughIsQueued) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  VideoCB* callback = VideoCB::Create(manager_, &p_);
  ASSERT_NE(callback, nullptr);
  callback->AddRef();
  manager_->callback = callback;
  manager_->playbackState = kStatePrebuffering;
  manager_->presentationRate = 25.0;
  Queue({0.00, 0.04});
  manager_->presentationTime = 0.0;

  callback->bufferedSeconds = 0.5;
  EXPECT_EQ(Select(-1.0), 0);
  EXPECT_DOUBLE_EQ(manager_->clockHorizon, 0.75 / 12.5);
  EXPECT_EQ(manager_->presentationTime, 0.0);
  EXPECT_EQ(manager_->playbackState, kStatePrebuffering);

  callback->bufferedSeconds = 0.76;
  EXPECT_EQ(Select(-1.0), 1);
  EXPECT_EQ(manager_->playbackState, kStatePlaying);
  EXPECT_EQ(manager_->current->startTime, 0.00);
  // Pacing lets the decoder run 0.75 s past the frame on screen.
  EXPECT_DOUBLE_EQ(manager_->clockHorizon, 0.75);
  manager_->callback = nullptr;
  callback->Release();
}

TEST_F(SelectionTest, EmptyQueueRestartsFromThePresentationTime) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  Queue({3.00});
  manager_->presentationTime = 3.00;
  ASSERT_EQ(Select(-1.0), 1);
  // The one frame is current; the queue itself is empty now.
  manager_->presentationTime = 3.20;
  EXPECT_EQ(Select(-1.0), 0);
  EXPECT_EQ(manager_->flushPending, 1);
  EXPECT_EQ(manager_->current, nullptr);
  EXPECT_EQ(manager_->lastDrawnFrame, nullptr);
  EXPECT_EQ(manager_->lastDrawnTime, 3.20);
  EXPECT_EQ(manager_->clockHorizon, 3.20);
  EXPECT_EQ(manager_->segmentStart.load(), 32000000);
  EXPECT_EQ(manager_->playbackState, kStatePrebuffering);
  EXPECT_NEAR(manager_->presentationTime, 3.24, 1e-9);
}

// Each format's work surface is created, locked and filled with the frame's
// top row under the platform's DirectDraw.
TEST_F(SelectionTest, EveryFormatReachesTheWorkSurface) {
  const struct {
    const char* what;
    int format;
    size_t frameBytes, rowBytes, topRowOffset;  // where the picture's top row lies in the frame
  } cases[] = {
      {"YV12", kVideoYv12, kWidth * kHeight * 3 / 2, kWidth, 0},
      {"YUY2", kVideoYuy2, kWidth * kHeight * 2, kWidth * 2, 0},
      {"RGB565 bottom-up", kVideoRgb565, kWidth * kHeight * 2, kWidth * 2, kWidth * 2 * (kHeight - 1)},
      {"RGB32 bottom-up", kVideoRgb32, kWidth * kHeight * 4, kWidth * 4, kWidth * 4 * (kHeight - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseDirectDraw(p_);
    manager_->EndPlayback();
    manager_->lastDrawnFrame = nullptr;
    ASSERT_TRUE(SetUpSurfaces(c.format));
    QueueNode* n = Frame(7.00);
    delete[] n->data;
    n->size = static_cast<int>(c.frameBytes);
    n->data = new BYTE[c.frameBytes];
    for (size_t i = 0; i < c.frameBytes; ++i) n->data[i] = static_cast<BYTE>(i * 13 + 5);
    manager_->head = manager_->tail = n;
    const std::vector<BYTE> top(n->data + c.topRowOffset, n->data + c.topRowOffset + c.rowBytes);
    manager_->presentationTime = 7.00;
    EXPECT_EQ(Select(-1.0), 1);
    EXPECT_EQ(FirstRow(c.rowBytes), top);
    RECT fitted = AspectFit(kWidth, kHeight, RECT{0, 0, 320, 180});
    EXPECT_EQ(BlitFrame(p_, kWidth, kHeight, fitted), 1);
  }
}

TEST_F(SelectionTest, ScanFrameIsShownOnce) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  manager_->scanFrame = Frame(12.0, 0x77);
  {
    EffectLock hold(p_);
    EXPECT_EQ(manager_->ShowScanFrame(p_.workSurface), 1);
    EXPECT_EQ(manager_->scanFrame, nullptr);
    EXPECT_EQ(manager_->ShowScanFrame(p_.workSurface), 0);
  }
  EXPECT_EQ(FirstRow(kWidth), std::vector<BYTE>(kWidth, 0x77));
}

TEST_F(SelectionTest, PresentationThreadTicksAndStops) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  manager_->videoPresent = 0;  // ticks without selecting
  manager_->presentationRate = 25.0;
  StartPresentation(p_);
  ASSERT_NE(p_.presentationThread, nullptr);
  // Liveness only: some tick within a generous bound.
  for (int i = 0; i < 1000 && p_.livePerformance.videoRenderTotal == 0; ++i) Sleep(10);
  EXPECT_GT(p_.livePerformance.videoRenderTotal, 0);
  EXPECT_EQ(p_.timerPeriod, 40u);
  StopPresentation(p_);
  EXPECT_EQ(p_.presentationThread, nullptr);
  EXPECT_EQ(p_.presentationStop, nullptr);
}

}  // namespace

// ------------------------------------- threads that wait on their graph

namespace {

// A filter that never finishes its change to paused or running, as a
// renderer waiting for a first sample that never comes: the graph's state
// stays intermediate, and whoever waits for it polls its full 100 times.
// Each question the graph asks it is counted.
class StuckFilter : public FilterBase {
 public:
  StuckFilter() : FilterBase(L"Stuck", nullptr, GUID_NULL), asked_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~StuckFilter() override { CloseHandle(asked_); }

  HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* state) override {
    const HRESULT hr = FilterBase::GetState(timeoutMs, state);
    if (FAILED(hr) || *state == State_Stopped) return hr;
    questions_.fetch_add(1);
    SetEvent(asked_);
    Sleep(std::min<DWORD>(timeoutMs, 150));
    return VFW_S_STATE_INTERMEDIATE;
  }

  // Signalled once a graph waits for it to be running.
  HANDLE Asked() const { return asked_; }
  long Questions() const { return questions_.load(); }

 protected:
  int PinCount() override { return 0; }
  IPin* PinAt(int) override { return nullptr; }

 private:
  HANDLE asked_;
  std::atomic<long> questions_{0};
};

// A graph that waits out its 15 s for a state asks the filter about a
// thousand times, one that stops waiting when told to about fifteen: this
// many questions after the stop was asked for mean it was not heard.
constexpr long kQuestionsOfAnUnheardStop = 100;

ComPtr<StuckFilter> AddStuckFilter(IGraphBuilder* graph) {
  ComPtr<StuckFilter> filter = ComPtr<StuckFilter>::Share(new StuckFilter);
  EXPECT_EQ(graph->AddFilter(filter.Get(), L"Stuck"), S_OK);
  return filter;
}

HANDLE Duplicate(HANDLE thread) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
  return copy;
}

// Counted one by one: Wine answers the process-information call with 0.
DWORD CountHandles() {
  DWORD count = 0, flags;
  for (UINT_PTR h = 4; h < 0x8000; h += 4)
    if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) ++count;
  return count;
}

HANDLE RefuseThread(LPTHREAD_START_ROUTINE, void*, DWORD) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

// Puts a thread creator in force for a scope.
class ThreadCreatorScope {
 public:
  explicit ThreadCreatorScope(ThreadCreator creator) : previous_(SetThreadCreator(creator)) {}
  ~ThreadCreatorScope() { SetThreadCreator(previous_); }

 private:
  ThreadCreator previous_;
};

}  // namespace

// The presentation thread, held inside a restart's run of the graph when
// the stop comes, has ended by the time StopPresentation returns, so that
// what stop frees next is no longer in its use; and it stopped waiting for
// the graph when told to.
TEST_F(SelectionTest, StopPresentationEndsTheThreadHeldInARestart) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  ComPtr<StuckFilter> stuck = AddStuckFilter(manager_->graph.Get());
  manager_->presentationRate = 25.0;
  manager_->presentationTime = 1.0;  // with nothing queued, the first tick restarts the graph from 1 s
  StartPresentation(p_);
  ASSERT_NE(p_.presentationThread, nullptr);
  ASSERT_EQ(WaitForSingleObject(stuck->Asked(), 10000), WAIT_OBJECT_0) << "no restart ran the graph";
  const HANDLE thread = Duplicate(p_.presentationThread);
  ASSERT_NE(thread, nullptr);
  const long before = stuck->Questions();
  StopPresentation(p_);
  const long during = stuck->Questions() - before;
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "StopPresentation returned before the thread ended";
  EXPECT_LT(during, kQuestionsOfAnUnheardStop) << "the restart kept waiting for the graph after the stop";
  EXPECT_EQ(p_.presentationThread, nullptr);
  EXPECT_EQ(p_.presentationStop, nullptr);
  // A thread the stop left running must end before the fixture frees its world.
  WaitForSingleObject(thread, 30000);
  CloseHandle(thread);
  manager_->StopGraph();
  manager_->graph->RemoveFilter(stuck.Get());
}

// The same for both managers' workers, held in the run of the graph that
// starts a playback: EndPlayback ends them at once, not after the graph's
// 15 s of waiting.
TEST_F(SelectionTest, EndPlaybackEndsAWorkerHeldInAGraphRun) {
  auto audio = std::make_unique<AudioBufferingManager>(&p_, nullptr, 0);
  const struct {
    const char* what;
    BufferingManager* manager;
    std::function<int()> start;
  } cases[] = {
      {"video", manager_, [&] { return manager_->Start(); }},
      {"audio", audio.get(), [&] { return audio->Start(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<StuckFilter> stuck = AddStuckFilter(c.manager->graph.Get());
    ASSERT_EQ(c.start(), 1);
    ASSERT_NE(c.manager->worker, nullptr);
    ASSERT_EQ(WaitForSingleObject(stuck->Asked(), 10000), WAIT_OBJECT_0) << "the worker never ran the graph";
    const HANDLE thread = Duplicate(c.manager->worker);
    const long before = stuck->Questions();
    c.manager->EndPlayback();
    EXPECT_LT(stuck->Questions() - before, kQuestionsOfAnUnheardStop) << "the worker kept waiting after the stop";
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_EQ(c.manager->worker, nullptr);
    CloseHandle(thread);
    c.manager->graph->RemoveFilter(stuck.Get());
  }
}

// Where no thread can be made, starting leaves no event behind: the workers'
// stop and seek events and the presentation's stop event are closed again.
TEST_F(SelectionTest, ThreadsThatCannotBeMadeLeaveNoEvents) {
  ASSERT_TRUE(SetUpSurfaces(kVideoYv12));
  auto audio = std::make_unique<AudioBufferingManager>(&p_, nullptr, 0);
  ThreadCreatorScope refuse(RefuseThread);
  DWORD handlesBefore = 0;
  for (int cycle = 0; cycle < 21; ++cycle) {
    // The first cycle makes what every cycle reuses.
    if (cycle == 1) handlesBefore = CountHandles();
    for (BufferingManager* m : {static_cast<BufferingManager*>(manager_), static_cast<BufferingManager*>(audio.get())}) {
      const int started = m == manager_ ? manager_->Start() : audio->Start();
      EXPECT_EQ(started, 0);
      EXPECT_EQ(m->worker, nullptr);
      EXPECT_EQ(m->stopEvent, nullptr);
      EXPECT_EQ(m->seekEvent, nullptr);
      m->EndPlayback();
    }
    StartPresentation(p_);
    EXPECT_EQ(p_.presentationThread, nullptr);
    EXPECT_EQ(p_.presentationStop, nullptr);
    StopPresentation(p_);
    if (HasFailure()) return;
  }
  EXPECT_LT(CountHandles(), handlesBefore + 20) << "20 cycles of five events each would leave 100";
}

// Stop gives the graph back its default clock (the system's), not no clock:
// a later run without a clock of ours is then paced by real time.
TEST_F(SelectionTest, EndPlaybackGivesTheGraphItsDefaultClock) {
  ASSERT_EQ(manager_->Start(), 1);
  ASSERT_NE(manager_->clock, nullptr);
  ComPtr<IMediaFilter> filter;
  ASSERT_EQ(manager_->graph.As(&filter), S_OK);
  // The worker makes our clock the graph's before running it.
  ComPtr<IReferenceClock> during;
  for (int i = 0; i < 500 && !during; ++i) {
    filter->GetSyncSource(during.Put());
    if (!during) Sleep(10);
  }
  ASSERT_EQ(during.Get(), static_cast<IReferenceClock*>(manager_->clock));
  during.Reset();
  manager_->EndPlayback();
  EXPECT_EQ(manager_->clock, nullptr);
  ComPtr<IReferenceClock> after;
  EXPECT_EQ(filter->GetSyncSource(after.Put()), S_OK);
  ASSERT_NE(after.Get(), nullptr) << "the graph was left without a clock";
  REFERENCE_TIME t0 = 0, t1 = 0;
  ASSERT_TRUE(SUCCEEDED(after->GetTime(&t0)));
  Sleep(20);
  ASSERT_TRUE(SUCCEEDED(after->GetTime(&t1)));
  EXPECT_GT(t1, t0) << "the default clock runs by itself";
}
