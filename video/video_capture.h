// The video Sample Grabber's callback: copies each kept frame, through the
// frame pool, into the manager's queue by media time.
#pragma once

#include <atomic>

#include "engine/grabber_callback.h"

namespace sonavire {

class VideoBufferingManager;
class VideoContext;
struct QueueNode;

class VideoCB : public GrabberCallback {
 public:
  static VideoCB* Create(VideoBufferingManager* manager, VideoContext* context);

  STDMETHODIMP SampleCB(double sampleTime, IMediaSample* sample) override;

  // The count made when a frame was last queued (or while scanning), kept in
  // bufferedSeconds. It is one atomic word, so it is read without the manager
  // lock: the host's processing call reads it for every block, and must not
  // wait while a seek or a restart holds that lock.
  double GetBufferedSeconds() override;
  // With the manager lock held: recounts the unconsumed frames, at the file
  // rate (halved for the fast streams that capture halves), into
  // bufferedSeconds.
  double RecomputeBufferedSeconds();

  VideoBufferingManager* manager;
  VideoContext* context;
  std::atomic<double> bufferedSeconds{0.0};

 private:
  VideoCB(VideoBufferingManager* m, VideoContext* c);
  // SampleCB's work, behind its exception barrier.
  HRESULT Capture(double sampleTime, IMediaSample* sample);
};

// Replaces the manager's scan frame (or releases the node when not scanning).
void SetScanFrame(VideoContext& context, VideoBufferingManager& manager, QueueNode* node);

}  // namespace sonavire
