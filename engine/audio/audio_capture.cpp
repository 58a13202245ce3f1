#include "engine/audio/audio_capture.h"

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
  GetBufferedSeconds();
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
      [&] { restart_ = true; });
}

void AudioCB::Capture(double sampleTime, IMediaSample* sample) {
  if (!manager || !context || !sample) return;
  if (sample->IsPreroll() == S_OK) return;
  if (context->ScanDirection() != 0) {
    GetBufferedSeconds();
    return;
  }
  const double t0 = MicrosecondClock();
  BYTE* data = nullptr;
  const long length = sample->GetActualDataLength();
  if (length > 0 && SUCCEEDED(sample->GetPointer(&data)) && data) {
    const double time = manager->MediaTimeOf(sample, sampleTime);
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
  context->LivePerformance().audioCallbackTotal += MicrosecondClock() - t0;
}

long long StreamFrame(double seconds, int rate) {
  const double exact = seconds * rate;
  long long frame = static_cast<long long>(exact);
  if (exact - static_cast<double>(frame) > 0.00001) frame += 1;
  return frame;
}

}  // namespace sonavire
