#include "video/video_capture.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/frame_pool.h"
#include "platform/exception_barrier.h"
#include "engine/qorvex_clock.h"
#include "platform/microsecond_clock.h"
#include "video/video_manager.h"

namespace sonavire {

namespace {

// Shared by every instance: of a stream of 46 frames per second or more,
// every second frame is kept.
std::atomic<int> g_decimation{0};
// A frame's span when the file's rate is not known (seconds).
constexpr double kUnknownSpan = 0.04;

QueueNode* CopyFrame(FramePool* pool, double time, IMediaSample* sample) {
  const long length = sample->GetActualDataLength();
  BYTE* data = nullptr;
  if (length <= 0 || FAILED(sample->GetPointer(&data)) || !data) return nullptr;
  return NewFrame(pool, time, data, length);
}

}  // namespace

void SetScanFrame(VideoContext& context, VideoBufferingManager& m, QueueNode* node) {
  if (!context.ScanDirection()) {
    ReleaseFrame(context.Pool(), node);
    return;
  }
  CAutoLock hold(&m.lock);
  ReleaseFrame(context.Pool(), m.scanFrame);
  m.scanFrame = node;
}

VideoCB* VideoCB::Create(VideoBufferingManager* manager, VideoContext* context) {
  return new (std::nothrow) VideoCB(manager, context);
}

VideoCB::VideoCB(VideoBufferingManager* m, VideoContext* c) : manager(m), context(c) {}

double VideoCB::RecomputeBufferedSeconds() {
  const int frames = manager->queue.UnconsumedCount();
  const double rate = manager->fileRate >= kFastStreamRate ? manager->fileRate / 2 : manager->fileRate;
  const double seconds = rate > 0 ? frames / rate : 0.0;
  bufferedSeconds = seconds;
  return seconds;
}

double VideoCB::GetBufferedSeconds() { return bufferedSeconds.load(); }

// A frame that cannot be taken is dropped and the stream goes on.
STDMETHODIMP VideoCB::SampleCB(double sampleTime, IMediaSample* sample) {
  return ExceptionBarrier(S_OK, [&] { return Capture(sampleTime, sample); });
}

HRESULT VideoCB::Capture(double sampleTime, IMediaSample* sample) {
  if (!manager || !context || !sample) return S_OK;
  if (sample->IsPreroll() == S_OK) return S_OK;
  const double time = manager->MediaTimeOf(sample, sampleTime);
  if (context->ScanDirection() != 0) {
    // Only the scan's frame is taken: the graph must not run free.
    if (manager->clock) manager->clock->FollowRequests(false);
    {
      CAutoLock hold(&manager->lock);
      RecomputeBufferedSeconds();
    }
    if (QueueNode* node = CopyFrame(context->Pool(), time, sample)) SetScanFrame(*context, *manager, node);
    return S_OK;
  }
  if (manager->fileRate >= kFastStreamRate && (++g_decimation & 1)) return S_OK;
  // Decoded on the way from the keyframe before a seek's target: never shown.
  if (time + manager->FrameSpan(kUnknownSpan) <= manager->earliestFrame) return S_OK;
  const double t0 = MicrosecondClock();
  // The copy is made first; the place is decided and the node linked under
  // one hold of the lock, so the presentation cannot move the queue between.
  if (QueueNode* node = CopyFrame(context->Pool(), time, sample)) {
    CAutoLock hold(&manager->lock);
    if (manager->queue.Insert(node, context->Pool())) manager->Queued(RecomputeBufferedSeconds());
  }
  context->AddPerformance(&PerformanceRecord::videoCallbackTotal, MicrosecondClock() - t0);
  return S_OK;
}

}  // namespace sonavire
