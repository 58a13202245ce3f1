#include "engine/audio/audio_capture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/audio/audio_manager.h"
#include "engine/playback_context.h"
#include "platform/exception_barrier.h"
#include "platform/microsecond_clock.h"

namespace sonavire {

namespace {
// A jump larger than this between the expected and the reported time of the
// next input buffer starts a new conversion stretch.
constexpr double kConversionGapSeconds = 0.02;
}  // namespace

AudioCB* AudioCB::Create(AudioBufferingManager* manager, PlaybackContext* context) {
  return new (std::nothrow) AudioCB(manager, context);
}

AudioCB::AudioCB(AudioBufferingManager* m, PlaybackContext* c) : manager(m), context(c) {}

double AudioCB::GetBufferedSeconds() {
  if (!manager || !context) return 0.0;
  CAutoLock hold(&manager->lock);
  const long long bytes = manager->queue.UnconsumedBytes();
  const int rate = manager->queueRate > 0 ? manager->queueRate : context->SampleRate();
  bufferedSeconds = rate > 0 ? static_cast<double>(bytes) / (rate * 4.0) : 0.0;
  return bufferedSeconds;
}

double AudioCB::Continue(double time, long length) {
  const int rate = manager->queueRate > 0 ? manager->queueRate : context->SampleRate();
  if (rate <= 0) return time;
  long long frame = StreamFrame(time, rate);
  const long long tolerance = std::llround(kContinuitySeconds * rate);
  if (continuing_ && std::llabs(frame - nextFrame_) <= tolerance) {
    frame = nextFrame_;
    time = static_cast<double>(frame) / rate;
  }
  continuing_ = true;
  nextFrame_ = frame + length / 4;
  return time;
}

QueueNode* AudioCB::TakeConverted() {
  if (converted_.empty() || manager->queueRate <= 0) return nullptr;
  const long length = static_cast<long>(converted_.size());
  const double time = stretchStart_ + static_cast<double>(outputFrames_) / manager->queueRate;
  outputFrames_ += length / 4;
  return NewFrame(nullptr, Continue(time, length), converted_.data(), length);
}

void AudioCB::FinishStream() {
  if (!manager || !context) return;
  CAutoLock convert(&conversionLock_);
  if (!manager->convert || restart_ || drained_) return;
  drained_ = true;
  converted_.clear();
  manager->converter.Drain(converted_);
  if (QueueNode* node = TakeConverted()) Insert(node);
}

namespace {

// Whether a buffer of 16-bit frames holds any sample but zero.
bool HoldsSound(const QueueNode& node) {
  const auto* samples = reinterpret_cast<const std::int16_t*>(node.data);
  for (int i = 0; i < node.size / 2; ++i)
    if (samples[i] != 0) return true;
  return false;
}

}  // namespace

void AudioCB::Insert(QueueNode* node) {
  CAutoLock hold(&manager->lock);
  manager->framesQueued += node->size / 4;
  if (!manager->soundHeard && HoldsSound(*node)) manager->soundHeard = 1;
  manager->queue.Insert(node, nullptr);
  manager->Queued(GetBufferedSeconds());
}

// A buffer that cannot be taken (no memory for its conversion or its node) is
// dropped and the stream goes on; the next buffer starts a new stretch of the
// conversion, whose history the failure may have left half written.
STDMETHODIMP AudioCB::SampleCB(double sampleTime, IMediaSample* sample) {
  return ExceptionBarrier(
      S_OK,
      [&] {
        Capture(sampleTime, sample);
        return S_OK;
      },
      [&] {
        CAutoLock convert(&conversionLock_);
        restart_ = true;
      });
}

void AudioCB::Capture(double sampleTime, IMediaSample* sample) {
  if (!manager || !context || !sample) return;
  if (sample->IsPreroll() == S_OK) return;
  if (context->ScanDirection() != 0) {
    manager->FollowDecoding(false);
    GetBufferedSeconds();
    return;
  }
  const double t0 = MicrosecondClock();
  BYTE* data = nullptr;
  long length = sample->GetActualDataLength();
  if (length > 0 && SUCCEEDED(sample->GetPointer(&data)) && data) {
    double time = manager->MediaTimeOf(sample, sampleTime);
    if (!TrimToSound(sample, &time, &data, &length)) return;
    CAutoLock convert(&conversionLock_);
    QueueNode* node = nullptr;
    if (!manager->convert) {
      node = NewFrame(nullptr, Continue(time, length), data, length);
    } else {
      const double expected = stretchStart_ + static_cast<double>(inputBytes_ / manager->convertInputAlign) / manager->convertInputRate;
      if (restart_ || std::fabs(time - expected) > kConversionGapSeconds) {
        if (restart_) {
          manager->converter.Reset();
        } else {
          // A jump in the input: what the converter holds of the stretch
          // before it is the end of that stretch's sound.
          converted_.clear();
          manager->converter.Drain(converted_);
          if (QueueNode* last = TakeConverted()) Insert(last);
        }
        stretchStart_ = time;
        inputBytes_ = outputFrames_ = 0;
        restart_ = false;
        drained_ = false;
      }
      converted_.clear();
      manager->converter.Convert(data, length, converted_);
      inputBytes_ += length;
      node = TakeConverted();
    }
    if (node) Insert(node);
  }
  context->AddPerformance(&PerformanceRecord::audioCallbackTotal, MicrosecondClock() - t0);
}

bool AudioCB::TrimToSound(IMediaSample* sample, double* time, BYTE** data, long* length) const {
  const GaplessTrim& trim = manager->trim;
  if (!trim.Known()) return true;
  // A buffer the platform stamps with no duration is what its clipping left
  // of the priming packet before the edit's start (one frame, under Wine).
  REFERENCE_TIME start = 0, stop = 0;
  if (SUCCEEDED(sample->GetTime(&start, &stop)) && stop <= start) return false;
  const int rate = manager->convert ? manager->convertInputRate
                                    : (manager->queueRate > 0 ? manager->queueRate : context->SampleRate());
  const int align = manager->convert ? manager->convertInputAlign : 4;
  if (rate <= 0 || align <= 0) return true;
  // In frames of this buffer's format: the buffer's first frame counted
  // from the first real frame, and the real frames' end.
  const long long first = StreamFrame(*time, rate) - std::llround(trim.LeadSeconds() * rate);
  const long long end = std::llround(trim.LengthSeconds() * rate);
  const long long frames = *length / align;
  const long long skip = std::max(0LL, -first);
  const long long keep = std::min(frames, end - first) - skip;
  if (keep <= 0) return false;
  *data += skip * align;
  *length = static_cast<long>(keep * align);
  *time = static_cast<double>(first + skip) / rate;
  return true;
}

long long StreamFrame(double seconds, int rate) {
  const double exact = seconds * rate;
  long long frame = static_cast<long long>(exact);
  if (exact - static_cast<double>(frame) > 0.00001) frame += 1;
  return frame;
}

}  // namespace sonavire
