// The platform's Audio Resampler DSP driven through its IMFTransform
// interface, for interleaved float stereo in 16-bit units (full scale 32768).
//
// Implementations differ in what they do with the filter's delay and with
// flushes (Wine's, built on GStreamer, trims the delay at the start of a
// stream, never gives back the tail on a drain and keeps its history across a
// flush), so Open measures the instance instead of trusting it: a Gaussian
// pulse is sent through a fresh transform and the centroid of what comes out
// gives the delay in output frames, which is then trimmed from the start of
// every stream. The same measurement repeated after a flush tells whether a
// flush really starts a new stream; where it does not, Reset makes a new
// instance (1-2 ms under Wine). The tail that the transform holds back is
// pushed out by silence on Drain.
//
// Media Foundation is not on every Windows edition (N and KN editions without
// the Media Feature Pack, servers without the feature), so the DLL does not
// import it: Open loads mfplat.dll and fails when it is missing, and the
// caller then uses the project's own resampler.
#pragma once

#include <windows.h>

#include <mftransform.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com_ptr.h"

namespace sonavire {

class MfResampler {
 public:
  MfResampler();
  ~MfResampler();
  MfResampler(const MfResampler&) = delete;
  MfResampler& operator=(const MfResampler&) = delete;

  // Loads and starts Media Foundation, creates and measures the transform.
  // False when the platform cannot do it; Failure() then says why.
  bool Open(int inRate, int outRate);
  const std::string& Failure() const { return failure_; }

  // Each returns false when the transform failed; the output appended so far
  // is then incomplete and the object is unusable until Open succeeds again.
  bool Process(const float* in, size_t frames, std::vector<float>& out);
  // Appends the frames still held so that the output since the last reset has
  // ceil(input frames * outRate / inRate) frames, then resets.
  bool Drain(std::vector<float>& out);
  // Starts a new stream: by a flush where Open found that one clears the
  // history, by a new instance otherwise.
  bool Reset();

  // mfplat.dll and the entry points used, loaded by the first Open.
  struct Library;

 private:
  struct Slot {
    ComPtr<IMFSample> sample;
    ComPtr<IMFMediaBuffer> buffer;
    DWORD capacity = 0;
  };

  bool Fail(const char* what, HRESULT hr);
  bool LoadLibraryOnce();
  bool CreateTransform();
  // Sends frames (null: silence) and appends what comes out.
  bool Feed(const float* in, size_t frames, std::vector<float>& out);
  bool Pull(std::vector<float>& out);
  bool TakeOutput(IMFSample* sample, std::vector<float>& out, DWORD* frames);
  Slot* FreeInputSlot(DWORD bytes);
  bool MeasureDelay(double* delay);
  void RestartCounts();

  std::unique_ptr<Library> library_;
  bool mfStarted_ = false;
  int inRate_ = 0;
  int outRate_ = 0;
  ComPtr<IMFTransform> mft_;
  bool providesSamples_ = false;
  Slot output_;
  std::vector<Slot> inputs_;

  // Measured at Open: output frames trimmed after each reset, and whether a
  // flush clears the transform's history.
  int trim_ = 0;
  int trimLeft_ = 0;
  bool flushWorks_ = false;
  bool used_ = false;  // input given since the transform was made or flushed
  int64_t inFrames_ = 0;
  int64_t outFrames_ = 0;
  std::string failure_;
};

}  // namespace sonavire
