// Decoded frames into the video queue: where each one goes by its time, the
// halving of fast streams, and the pool that recycles frame buffers.
#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/plugin.h"
#include "engine/frame_pool.h"
#include "video/video_capture.h"
#include "video/video_manager.h"

using namespace sonavire;

namespace {

// A decoded frame as the grabber hands it over: a time and a few bytes.
class FakeSample : public IMediaSample {
 public:
  // Seconds become REFERENCE_TIME units of 100 ns. The cast truncates, so the added half makes it
  // round to the nearest unit: 1.000001 s gives 10000010. This holds for the non-negative times
  // used here.
  explicit FakeSample(double seconds) : start_(static_cast<REFERENCE_TIME>(seconds * 1e7 + 0.5)) {}
  STDMETHODIMP QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  // Fixed counts, because the sample lives on Deliver's stack and no Release may delete it. Code
  // under test must not keep the pointer once SampleCB has returned.
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetPointer(BYTE** out) override {
    *out = data_;
    return S_OK;
  }
  STDMETHODIMP_(long) GetSize() override { return sizeof data_; }
  STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
    *start = start_;
    *end = start_ + 1;
    return S_OK;
  }
  STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  STDMETHODIMP IsSyncPoint() override { return S_OK; }
  STDMETHODIMP SetSyncPoint(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP IsPreroll() override { return S_FALSE; }
  STDMETHODIMP SetPreroll(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP_(long) GetActualDataLength() override { return sizeof data_; }
  STDMETHODIMP SetActualDataLength(long) override { return E_NOTIMPL; }
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) override {
    *type = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
  STDMETHODIMP SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

 private:
  REFERENCE_TIME start_;
  BYTE data_[16] = {1, 2, 3};
};

// An effect object with a video manager, a frame pool and the grabber's
// callback, without a host.
struct Capture {
  // The lock and COM come first, then the manager, then the callback that is given the manager.
  // The effect gets plain pointers to the manager and the pool; this struct stays their owner.
  Capture() {
    InitializeCriticalSection(&effect.lock);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    manager = std::make_unique<VideoBufferingManager>(&effect.context, nullptr, 7);
    effect.videoManager = manager.get();
    effect.framePool = &pool;
    callback = VideoCB::Create(manager.get(), &effect.context);
  }
  ~Capture() {
    {
      // The queue is emptied under the manager's lock. The inner braces end the hold before the
      // manager, and the lock inside it, is destroyed.
      CAutoLock hold(&manager->lock);
      manager->queue.Clear(nullptr);
    }
    callback->Release();
    effect.videoManager = nullptr;
    effect.framePool = nullptr;
    // Reset by hand: member destructors run after this body, when COM is already shut down and the
    // effect's lock deleted.
    manager.reset();
    CoUninitialize();
    DeleteCriticalSection(&effect.lock);
  }
  // Queues frames at the given times, marking the first `consumed` of them.
  void Queue(const std::vector<double>& times, size_t consumed = 0) {
    // Goes through the real callback, so a starting queue obeys the same placing rules as the
    // frame under test. The marks are set afterwards, or they would alter where these frames go.
    for (double t : times) Deliver(t);
    size_t i = 0;
    for (QueueNode& n : manager->queue) {
      if (i++ == consumed) break;
      n.consumed = 1;
    }
  }
  void Deliver(double t) {
    FakeSample sample(t);
    callback->SampleCB(t, &sample);
  }
  std::vector<double> Times() const {
    std::vector<double> out;
    for (const QueueNode& n : manager->queue) out.push_back(n.startTime);
    return out;
  }
  PlugIn effect;
  FramePool pool;
  std::unique_ptr<VideoBufferingManager> manager;
  VideoCB* callback = nullptr;
};

}  // namespace

TEST(VideoCapture, EachFrameGoesWhereItsTimeSays) {
  // The arriving time is compared with the first frame not yet consumed: in the last case 1.0 is
  // consumed, 1.04 equals the next one and is dropped. A time strictly between two waiting frames
  // becomes the new end: 1.06 removes 1.08 and 1.12. Where every frame is consumed even 0.5 is
  // appended, so the queue need not be in time order.
  const struct {
    const char* what;
    std::vector<double> queued;
    size_t consumed;
    double arriving;
    std::vector<double> after;
  } cases[] = {
      {"into an empty queue", {}, 0, 1.0, {1.0}},
      {"the same time as the first frame is dropped", {1.0}, 0, 1.0, {1.0}},
      {"a microsecond later is appended", {1.0}, 0, 1.000001, {1.0, 1.000001}},
      {"later than all is appended", {1.0, 1.04}, 0, 1.2, {1.0, 1.04, 1.2}},
      {"earlier than the first is dropped", {1.0, 1.04}, 0, 0.96, {1.0, 1.04}},
      {"after only consumed frames goes to the tail", {1.0, 1.04}, 2, 0.5, {1.0, 1.04, 0.5}},
      {"between two frames cuts off everything after", {1.0, 1.04, 1.08, 1.12}, 0, 1.06, {1.0, 1.04, 1.06}},
      {"equal to a later frame with one after it goes to the tail", {1.0, 1.04, 1.08}, 0, 1.04, {1.0, 1.04, 1.08, 1.04}},
      {"compared with the first unconsumed frame", {1.0, 1.04, 1.08}, 1, 1.04, {1.0, 1.04, 1.08}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Capture capture;
    ASSERT_TRUE(capture.callback);
    capture.manager->fileRate = 25.0;
    capture.Queue(c.queued, c.consumed);
    capture.Deliver(c.arriving);
    EXPECT_EQ(capture.Times(), c.after);
  }
}

TEST(VideoCapture, FastStreamsKeepEverySecondFrame) {
  // At 50 and 60 half the frames stay, and a kept frame then counts for twice the time: 5 frames
  // at 50 / 2 = 25 a second are 0.2 s, as long as the 10 that arrived. At 45 all ten stay.
  const struct {
    double rate;
    size_t kept;
    double bufferedSeconds;
  } cases[] = {{25.0, 10, 10 / 25.0}, {29.97, 10, 10 / 29.97}, {45.0, 10, 10 / 45.0}, {50.0, 5, 5 / 25.0}, {60.0, 5, 5 / 30.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    Capture capture;
    ASSERT_TRUE(capture.callback);
    capture.manager->fileRate = c.rate;
    for (int i = 0; i < 10; ++i) capture.Deliver(i / c.rate);
    EXPECT_EQ(capture.Times().size(), c.kept);
    EXPECT_NEAR(capture.callback->GetBufferedSeconds(), c.bufferedSeconds, 1e-9);
  }
}

TEST(FramePool, ReusesLargeEnoughBuffersAndAgesTheRest) {
  FramePool pool;
  BYTE* small = new BYTE[800];
  BYTE* large = new BYTE[1200];
  ASSERT_EQ(pool.Free(small, 800), 1);
  ASSERT_EQ(pool.Free(large, 1200), 1);
  EXPECT_EQ(pool.Alloc(1000), large) << "the first buffer big enough";
  BYTE* fresh = pool.Alloc(1000);
  EXPECT_NE(fresh, small) << "too small: a new buffer";
  // Alloc's result belongs to the caller and is plain new[] memory, so it can be deleted here
  // instead of going back to the pool.
  delete[] fresh;
  EXPECT_EQ(pool.Free(nullptr, 10), 0);
  EXPECT_EQ(pool.Free(small, 0), 0) << "not taken: the caller still owns it";
  delete[] small;

  // A ninth buffer finds no slot.
  FramePool full;
  for (int i = 0; i < 8; ++i) ASSERT_EQ(full.Free(new BYTE[64], 64), 1);
  EXPECT_EQ(full.Free(new BYTE[64], 64), 0);
}

TEST(FramePool, ABufferPassedOverSixteenTimesIsFreedOnTheSeventeenth) {
  FramePool pool;
  BYTE* kept = new BYTE[100];
  ASSERT_EQ(pool.Free(kept, 100), 1);
  std::vector<BYTE*> others;
  // Each request is too big for the 100-byte buffer and so passes it over once. The new buffers
  // are collected for deletion at the end.
  for (int i = 0; i < 16; ++i) others.push_back(pool.Alloc(1000));
  // Still pooled: a small request gets it back.
  BYTE* again = pool.Alloc(50);
  EXPECT_EQ(again, kept);
  ASSERT_EQ(pool.Free(again, 100), 1);
  // The seventeenth pass frees the buffer inside the pool, so kept and again dangle from here on
  // and must not be deleted.
  for (int i = 0; i < 17; ++i) others.push_back(pool.Alloc(1000));
  // Aged out: a small request now gets a fresh buffer (the pool holds none).
  BYTE* after = pool.Alloc(50);
  others.push_back(after);
  for (BYTE* b : others) delete[] b;
  // Were the old buffer still in a slot, the eighth of these would return 0.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(pool.Free(new BYTE[8], 8), 1) << "every slot is empty again";
}
