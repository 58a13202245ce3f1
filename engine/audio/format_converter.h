// Turns whatever PCM the audio chain delivers into the queue's format:
// interleaved 16-bit signed stereo at the host's rate. Windows' Sample Grabber
// makes the graph convert; Wine's connects the upstream pin's own format, so
// the capture path reads the connected type and runs every buffer through
// this converter unless PassThrough() says there is nothing to do.
//
// Accepted input: WAVE_FORMAT_PCM with 8 (unsigned), 16, 24 (packed) or 32-bit
// integer samples; WAVE_FORMAT_IEEE_FLOAT with 32 or 64-bit samples;
// WAVE_FORMAT_EXTENSIBLE with a PCM or IEEE float subformat of those sizes
// (samples left-justified in their container, as the format requires); any
// rate from 1000 to 768000 Hz; 1 to 8 channels.
//
// Channels: mono goes to both sides unchanged; stereo stays as it is. More
// channels are mixed by speaker position (the extensible channel mask, or the
// usual layout for the count: 3 = L R C, 4 = L R BL BR, 5 = L R C BL BR,
// 6 = 5.1, 7 = 6.1 with back centre, 8 = 7.1): front left/right (and the
// left/right-of-centre pair) at full level to their side, centre at -3 dB to
// both, side and back surrounds (and the top speakers of each side) at -3 dB
// to their side, back and top centres at -6 dB to both, a channel without a
// position like the centre; LFE is dropped. Then both sides are scaled by the
// same factor so that the larger sum of gains is 1: full-scale content on all
// channels in phase reaches full scale and does not clip.
//
// Samples are rounded to the nearest 16-bit value and clamped.
//
// Time alignment: after Configure, Reset or Drain, the k-th output frame is the
// sound at (time of the next input frame) + k / outputRate, to within one
// output frame. The resampler (SincResampler) has no delay by design; it
// holds back a few frames of look-ahead (about 1 ms) that leave with later
// input or with Drain; nothing is dropped or flushed silently.
//
// Not thread-safe: one thread at a time (the capture path serialises calls).
// Convert allocates nothing once its scratch buffers have grown to the largest
// buffer seen.
#pragma once

#include <windows.h>

#include <mmreg.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sonavire {

class SincResampler;

enum class FormatProblem {
  kNone,
  kNoFormat,             // null format
  kUnsupportedEncoding,  // not PCM or IEEE float (compressed, unknown subformat, short extensible block)
  kUnsupportedBitDepth,  // sample size not offered for its encoding
  kUnsupportedChannels,  // 0 or more than 8 channels
  kBadBlockAlign,        // block alignment is not channels x sample size
  kBadInputRate,
  kBadOutputRate,
};
const char* DescribeFormatProblem(FormatProblem problem);

enum class ResamplerPath { kNone, kOwn };

class AudioFormatConverter {
 public:
  AudioFormatConverter();
  ~AudioFormatConverter();
  AudioFormatConverter(const AudioFormatConverter&) = delete;
  AudioFormatConverter& operator=(const AudioFormatConverter&) = delete;

  // False when the input cannot be handled; Problem() says why. Makes the
  // resampler when the rates differ and starts a new stream.
  bool Configure(const WAVEFORMATEX* input, int outputRate);
  FormatProblem Problem() const { return problem_; }
  // 16-bit stereo PCM at the output rate already: buffers go to the queue as
  // they are and Convert, if called, only copies.
  bool PassThrough() const { return passThrough_; }
  ResamplerPath Path() const { return path_; }

  // Appends the output frames for this input (any byte count: a partial frame
  // is kept for the next call).
  void Convert(const BYTE* data, long bytes, std::vector<uint8_t>& out);
  // End of the input: appends the frames the resampler holds, so that the
  // stream's output matches its input's duration, then starts a new stream.
  void Drain(std::vector<uint8_t>& out);
  // After a seek or a gap: forgets history and any partial frame.
  void Reset();

  // Output frames appended since the stream started: the next output frame's
  // time is the stream's first input time + this / outputRate.
  int64_t OutputFrames() const { return outFrames_; }

 private:
  using DecodeFn = void (*)(const BYTE* src, size_t frames, int channels, const float* gains, float* dst);

  void DecodeFrames(const BYTE* src, size_t frames);
  void Resample(std::vector<uint8_t>& out);
  void Emit(const float* stereo, size_t frames, std::vector<uint8_t>& out);
  void UseOwnResampler();

  FormatProblem problem_ = FormatProblem::kNoFormat;
  bool passThrough_ = false;
  ResamplerPath path_ = ResamplerPath::kNone;

  int inRate_ = 0;
  int outRate_ = 0;
  int channels_ = 0;
  size_t frameBytes_ = 0;
  DecodeFn decode_ = nullptr;
  std::vector<float> gains_;  // per input channel: left gain, right gain

  uint8_t partial_[64] = {};  // the start of a frame split between calls
  size_t partialBytes_ = 0;

  std::vector<float> stereo_;     // decoded input, interleaved float stereo in 16-bit units
  std::vector<float> resampled_;  // at the output rate
  int64_t outFrames_ = 0;

  std::unique_ptr<SincResampler> own_;
};

}  // namespace sonavire
