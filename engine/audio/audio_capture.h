// The audio Sample Grabber's callback: copies every decoded buffer into the
// manager's queue, ordered by media time.
#pragma once

#include <vector>

#include "engine/grabber_callback.h"
#include "platform/critical_section.h"

namespace sonavire {

class AudioBufferingManager;
class PlaybackContext;
struct QueueNode;

class AudioCB : public GrabberCallback {
 public:
  static AudioCB* Create(AudioBufferingManager* manager, PlaybackContext* context);

  STDMETHODIMP SampleCB(double sampleTime, IMediaSample* sample) override;

  // Counted afresh from the queue: the bytes not yet taken of the unconsumed
  // nodes, at the queue's rate; stored in bufferedSeconds. 0 without a
  // manager or a context.
  double GetBufferedSeconds() override;
  // The next buffer starts a new stretch (after a seek): the format
  // converter forgets its history and the next buffer is placed by its own
  // time. Called while the graph is stopped, never inside the manager lock.
  void RestartConversion() {
    CAutoLock convert(&conversionLock_);
    restart_ = true;
    continuing_ = false;
  }
  // Held by whoever configures the manager's format converter, which the
  // streaming thread and the end of the stream drive under it.
  CCritSec* ConversionLock() { return &conversionLock_; }
  // Once the graph has completed, without the manager lock: queues the
  // frames the format converter still holds (its resampler's look-ahead), so
  // that the stream ends where the file does. Does nothing the second time
  // within a stretch, or when nothing is converted.
  void FinishStream();

  AudioBufferingManager* manager;
  PlaybackContext* context;
  double bufferedSeconds = 0.0;

 private:
  AudioCB(AudioBufferingManager* m, PlaybackContext* c);
  // SampleCB's work, behind its exception barrier.
  void Capture(double sampleTime, IMediaSample* sample);
  void Insert(QueueNode* node);
  // Converted frames in converted_ as a node at their place in the stretch.
  QueueNode* TakeConverted();
  // A buffer that starts within a few milliseconds of where the one before
  // ended continues the stream: it is given that end as its time. Decoders
  // that keep times in coarse units (whole milliseconds) stamp each buffer a
  // few frames off; taken literally, those stamps would open a hole or an
  // overlap at every buffer.
  double Continue(double time, long length);
  // Cuts a buffer to the file's own sound where the file tells its
  // encoder's delay and padding: what lies before the first real frame or
  // after the last is dropped, and the time becomes one counted from the
  // first real frame. False when nothing of the buffer is left.
  bool TrimToSound(IMediaSample* sample, double* time, BYTE** data, long* length) const;

  // Held around the format converter, which the streaming thread drives and
  // the end of the stream drains from the host's processing thread; taken
  // before the manager lock, never inside it.
  CCritSec conversionLock_{"conversion lock", kRankConversionLock};
  bool restart_ = true;
  bool drained_ = false;           // the converter was drained since the restart
  bool continuing_ = false;        // nextFrame_ holds the end of the last buffer
  long long nextFrame_ = 0;        // stream frame just after the last buffer queued
  double stretchStart_ = 0.0;     // media time of the first input frame since the restart
  long long inputBytes_ = 0;      // input bytes converted since the restart
  long long outputFrames_ = 0;    // output frames produced since the restart
  std::vector<BYTE> converted_;
};

// The frame of the decoded stream at which a buffer stamped `seconds`
// starts: seconds x rate, truncated, plus one when the dropped fraction is
// more than rounding noise. Capture and delivery place buffers by it alike.
long long StreamFrame(double seconds, int rate);

// Buffers that start within this of the previous buffer's end continue it.
inline constexpr double kContinuitySeconds = 0.005;

}  // namespace sonavire
