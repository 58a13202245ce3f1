#include "engine/audio/resampler_sinc.h"

#include <windows.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace sonavire {

namespace {

// Filter design. The cutoff (-6 dB) sits at 95 % of the lower rate's Nyquist
// frequency; 24 zero crossings on each side (52 taps between 44.1 and 48 kHz)
// with a Kaiser window of beta 10 keep the passband flat to 18 kHz (-0.07 dB
// at 19 kHz) and attenuate by 100 dB or more from 3 kHz above the cutoff, so
// every image or alias that lands below 20 kHz stays under the 16-bit noise
// floor.
constexpr double kCutoff = 0.95;
constexpr int kZeroCrossings = 24;
constexpr double kBeta = 10.0;
// Rate pairs whose reduced output rate exceeds this use a table of this many
// phases and blend the two phases around each position.
constexpr int kMaxExactPhases = 1024;

constexpr double kPi = 3.14159265358979323846;

// Modified Bessel function of the first kind, order 0 (power series).
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
    term *= q / (double(k) * k);
    sum += term;
  }
  return sum;
}

// Stereo dot products of taps coefficients with interleaved frames. The table
// holds each coefficient twice (c0 c0 c1 c1 ...) so that a row lines up with
// the frames it weighs; taps is a multiple of 4.
void DotPlain(const float* c, const float* x, int taps, float* left, float* right) {
  float l0 = 0, r0 = 0, l1 = 0, r1 = 0;
  for (int j = 0; j < 2 * taps; j += 4) {
    l0 += c[j] * x[j];
    r0 += c[j + 1] * x[j + 1];
    l1 += c[j + 2] * x[j + 2];
    r1 += c[j + 3] * x[j + 3];
  }
  *left = l0 + l1;
  *right = r0 + r1;
}

// The same four values at a time; the build targets processors without SSE,
// so this is compiled for SSE alone and used where the processor has it.
__attribute__((target("sse"))) void DotSse(const float* c, const float* x, int taps, float* left,
                                            float* right) {
  __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
  for (int j = 0; j < 2 * taps; j += 8) {
    a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(c + j), _mm_loadu_ps(x + j)));
    b = _mm_add_ps(b, _mm_mul_ps(_mm_loadu_ps(c + j + 4), _mm_loadu_ps(x + j + 4)));
  }
  a = _mm_add_ps(a, b);
  a = _mm_add_ps(a, _mm_movehl_ps(a, a));
  float lr[4];
  _mm_storeu_ps(lr, a);
  *left = lr[0];
  *right = lr[1];
}

}  // namespace

void SincResampler::Configure(int inRate, int outRate, Kernel kernel) {
  const int64_t g = std::gcd(int64_t(inRate), int64_t(outRate));
  up_ = outRate / g;
  down_ = inRate / g;
  interpolate_ = up_ > kMaxExactPhases;
  phases_ = interpolate_ ? kMaxExactPhases : int(up_);

  // Kernel in input-frame units: r * sinc(r * t) with r the cutoff relative to
  // the input's Nyquist frequency, windowed over |t| <= half_.
  const double r = kCutoff * std::min(inRate, outRate) / double(inRate);
  half_ = int(std::ceil(kZeroCrossings / r));
  half_ += half_ % 2;  // taps in fours for the vector loop
  const int taps = 2 * half_;
  const bool sse = kernel == Kernel::kFastest && IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE);
  dot_ = sse ? &DotSse : &DotPlain;
  const double norm = BesselI0(kBeta);
  auto response = [&](double t) {
    const double u = t / half_;
    if (u <= -1.0 || u >= 1.0) return 0.0;
    const double w = BesselI0(kBeta * std::sqrt(1.0 - u * u)) / norm;
    const double a = kPi * r * t;
    return r * (a == 0.0 ? 1.0 : std::sin(a) / a) * w;
  };

  // Row p is for the fractional position p / phases_; tap j weighs input frame
  // (whole - half_ + 1 + j). Each row is scaled to unit sum so that every phase
  // passes a constant exactly. The extra last row (fraction 1) serves blending.
  table_.assign(size_t(phases_ + 1) * taps * 2, 0.0f);
  std::vector<double> row(taps);
  for (int p = 0; p <= phases_; ++p) {
    const double frac = double(p) / phases_;
    double sum = 0.0;
    for (int j = 0; j < taps; ++j) {
      row[j] = response(frac + half_ - 1 - j);
      sum += row[j];
    }
    float* dst = &table_[size_t(p) * taps * 2];
    for (int j = 0; j < taps; ++j) dst[2 * j] = dst[2 * j + 1] = float(row[j] / sum);
  }
  Reset();
}

void SincResampler::Reset() {
  // Silence before the first input frame: the taps left of position 0.
  history_.assign(size_t(half_ - 1) * 2, 0.0f);
  first_ = -(half_ - 1);
  whole_ = 0;
  frac_ = 0;
}

void SincResampler::Process(const float* in, size_t frames, std::vector<float>& out) {
  history_.insert(history_.end(), in, in + frames * 2);
  Produce(out);
  Discard();
}

void SincResampler::Drain(std::vector<float>& out) {
  // Silence after the last input frame lets every output frame whose position
  // lies before the end of the input leave, and no other.
  history_.resize(history_.size() + size_t(half_) * 2, 0.0f);
  Produce(out);
  Reset();
}

void SincResampler::Produce(std::vector<float>& out) {
  const int taps = 2 * half_;
  const int64_t last = first_ + int64_t(history_.size() / 2) - 1;
  const int64_t stepWhole = down_ / up_;
  const int64_t stepFrac = down_ % up_;
  while (whole_ + half_ <= last) {
    const float* x = &history_[size_t(whole_ - half_ + 1 - first_) * 2];
    float left, right;
    if (!interpolate_) {
      dot_(&table_[size_t(frac_) * taps * 2], x, taps, &left, &right);
    } else {
      const int64_t scaled = frac_ * phases_;
      const size_t p = size_t(scaled / up_);
      const float w = float(scaled % up_) / float(up_);
      float l1, r1;
      dot_(&table_[p * taps * 2], x, taps, &left, &right);
      dot_(&table_[(p + 1) * taps * 2], x, taps, &l1, &r1);
      left += w * (l1 - left);
      right += w * (r1 - right);
    }
    out.push_back(left);
    out.push_back(right);
    whole_ += stepWhole;
    frac_ += stepFrac;
    if (frac_ >= up_) {
      frac_ -= up_;
      ++whole_;
    }
  }
}

void SincResampler::Discard() {
  // Keep the frames from the leftmost tap of the next output position on.
  const int64_t keepFrom = whole_ - half_ + 1;
  const int64_t drop = std::min<int64_t>(keepFrom - first_, int64_t(history_.size() / 2));
  if (drop <= 0) return;
  history_.erase(history_.begin(), history_.begin() + size_t(drop) * 2);
  first_ += drop;
}

}  // namespace sonavire
