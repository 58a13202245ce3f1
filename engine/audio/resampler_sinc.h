// The plug-in's own band-limited resampler for interleaved float stereo: a
// Kaiser-windowed sinc evaluated by polyphase tables. It is what the format
// converter resamples with.
//
// Timing is exact by design: output frame k is computed at input position
// k * inRate / outRate from a filter centred on that position, so it has no
// group delay to compensate. The price is look-ahead: an output frame leaves
// only once HalfLength() input frames beyond its position have arrived; Drain
// supplies silence for the ones still held at the end of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonavire {

class SincResampler {
 public:
  // kFastest uses SSE where the processor has it; kPlain never does (both
  // give the same result to float rounding; the tests compare them).
  enum class Kernel { kFastest, kPlain };

  // Rates in Hz, both positive. Builds the filter tables (allocates).
  void Configure(int inRate, int outRate, Kernel kernel = Kernel::kFastest);

  // Appends the output frames that the input so far allows.
  void Process(const float* in, size_t frames, std::vector<float>& out);
  // Appends the held frames, so that the output since the last reset holds
  // ceil(input frames * outRate / inRate) frames; then resets.
  void Drain(std::vector<float>& out);
  // Forgets all input: the next input frame is again at position 0.
  void Reset();

  int HalfLength() const { return half_; }

 private:
  void Produce(std::vector<float>& out);
  void Discard();

  int64_t up_ = 1;    // output rate / gcd: positions are counted in 1/up_ input frames
  int64_t down_ = 1;  // input rate / gcd: position step per output frame
  int phases_ = 1;
  bool interpolate_ = false;  // table phases differ from up_: blend neighbouring phases
  int half_ = 1;              // taps on each side of the output position (even)
  std::vector<float> table_;  // (phases_ + 1) rows of 2 * half_ taps, each stored twice
  void (*dot_)(const float* c, const float* x, int taps, float* left, float* right) = nullptr;

  std::vector<float> history_;  // interleaved stereo input, first frame at index first_
  int64_t first_ = 0;
  int64_t whole_ = 0;  // position of the next output: whole_ + frac_ / up_
  int64_t frac_ = 0;
};

}  // namespace sonavire
