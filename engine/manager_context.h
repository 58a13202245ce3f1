// What both decoding managers and their callbacks need of the effect object
// that owns them: the host, its rate and block, the scan, the audio manager
// that plays now and the performance figures. PlaybackContext (the audio
// manager's) and VideoContext (the video manager's) add what each needs of
// its own; the effect object implements both.
#pragma once

#include "host/host_interface.h"

namespace sonavire {

class AudioBufferingManager;

class ManagerContext {
 public:
  // The host whose services (its lock, its log, value notifications) the
  // manager calls.
  virtual RQEffect* Host() = 0;
  // The host's sample rate and block size (frames).
  virtual int SampleRate() const = 0;
  virtual int BlockSize() const = 0;
  // Nonzero while the transport scans (its direction).
  virtual int ScanDirection() const = 0;
  // The audio manager that plays now (whose sound the picture follows).
  virtual AudioBufferingManager* CurrentAudio() = 0;
  // Adds microseconds to one of the timings of the playback under way that
  // the host reads. Safe on any thread.
  virtual void AddPerformance(double PerformanceRecord::*total, double microseconds) = 0;

 protected:
  ~ManagerContext() = default;
};

}  // namespace sonavire
