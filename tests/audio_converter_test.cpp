// The converter from the audio chain's PCM to the queue's 16-bit stereo at the
// host's rate: every input encoding, channel layout and rate pair, through both
// resamplers, fed in irregular pieces as the streaming thread would.
#include <windows.h>

#include <mmreg.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/audio/format_converter.h"
#include "engine/audio/resampler_sinc.h"
#include "tests/signal_analysis.h"

using sonavire::AudioFormatConverter;
using sonavire::FormatProblem;
using sonavire::ResamplerPath;
using testing_support::BestCorrelation;
using testing_support::EstimateFrequency;
using testing_support::ThdPlusNoiseDb;

namespace {

constexpr double kPi = 3.14159265358979323846;
// The downmix rule for 5.1: front at 1, centre and surrounds at -3 dB, scaled
// so that a side's gains sum to 1.
const double kFiveOneFrontGain = 1.0 / (1.0 + 2.0 * std::sqrt(0.5));
// Extensible channels are interleaved in the order of their mask bits, which puts the LFE fourth,
// at index 3, as in the plain six-channel row.
constexpr DWORD kFiveOneSide = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER |
                               SPEAKER_LOW_FREQUENCY | SPEAKER_SIDE_LEFT | SPEAKER_SIDE_RIGHT;

// One input encoding together with what is expected of its conversion. MakeFormat builds the
// format header from it, Encode the matching sample bytes and Place the channel contents, so the
// three have to agree on every field they share.
struct InputFormat {
  const char* name;
  WORD encoding;  // WAVE_FORMAT_PCM or WAVE_FORMAT_IEEE_FLOAT
  int bits;       // container size
  int channels;
  int rate;
  bool extensible;
  int validBits;  // extensible only
  DWORD mask;     // extensible only
  int lfe;        // index of the LFE channel, -1 for none
  // Gain with which a front channel reaches its output side: 1.0 for mono and stereo, 1 / 2.414 =
  // 0.414 for the 5.1 rows.
  double frontGain;
  // Upper limit for THD+N of a converted tone. The 8-bit row has a looser one because its coarse
  // quantisation steps alone leave far more noise.
  double thdLimitDb;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const InputFormat& f, std::ostream* os) { *os << f.name; }

const InputFormat kFormats[] = {
    {"u8_mono_22050", WAVE_FORMAT_PCM, 8, 1, 22050, false, 0, 0, -1, 1.0, -38.0},
    {"s16_mono_44100", WAVE_FORMAT_PCM, 16, 1, 44100, false, 0, 0, -1, 1.0, -75.0},
    {"s16_stereo_44100", WAVE_FORMAT_PCM, 16, 2, 44100, false, 0, 0, -1, 1.0, -75.0},
    {"s24_stereo_48000", WAVE_FORMAT_PCM, 24, 2, 48000, false, 0, 0, -1, 1.0, -75.0},
    {"f32_stereo_44100", WAVE_FORMAT_IEEE_FLOAT, 32, 2, 44100, false, 0, 0, -1, 1.0, -75.0},
    {"s16_5point1_48000", WAVE_FORMAT_PCM, 16, 6, 48000, false, 0, 0, 3, kFiveOneFrontGain, -75.0},
    {"ext_s24in32_stereo_22050", WAVE_FORMAT_PCM, 32, 2, 22050, true, 24,
     SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT, -1, 1.0, -75.0},
    {"ext_f32_5point1side_96000", WAVE_FORMAT_IEEE_FLOAT, 32, 6, 96000, true, 32, kFiveOneSide, 3,
     kFiveOneFrontGain, -75.0},
};

// Derives the dependent fields from the basic ones: 24-bit stereo at 48000 gives a block of 2 * 24
// / 8 = 6 bytes and 288000 bytes per second. A plain format keeps cbSize at 0 from the
// initialiser.
WAVEFORMATEXTENSIBLE MakeFormat(const InputFormat& f) {
  WAVEFORMATEXTENSIBLE w = {};
  w.Format.wFormatTag = f.extensible ? WORD(WAVE_FORMAT_EXTENSIBLE) : f.encoding;
  w.Format.nChannels = WORD(f.channels);
  w.Format.nSamplesPerSec = DWORD(f.rate);
  w.Format.wBitsPerSample = WORD(f.bits);
  w.Format.nBlockAlign = WORD(f.channels * f.bits / 8);
  w.Format.nAvgBytesPerSec = w.Format.nSamplesPerSec * w.Format.nBlockAlign;
  if (f.extensible) {
    // cbSize counts only the bytes after the basic header, 40 - 18 = 22.
    w.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    w.Samples.wValidBitsPerSample = WORD(f.validBits);
    w.dwChannelMask = f.mask;
    // {0000xxxx-0000-0010-8000-00AA00389B71}
    w.SubFormat = GUID{f.encoding, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  }
  return w;
}

// Channel signals (full scale 1.0) to the format's interleaved bytes.
std::vector<uint8_t> Encode(const InputFormat& f, const std::vector<std::vector<double>>& ch) {
  // Channel 0 sets the frame count, so every other channel must have at least as many samples.
  const size_t frames = ch[0].size();
  const size_t bytes = size_t(f.bits / 8);
  std::vector<uint8_t> out(frames * f.channels * bytes);
  uint8_t* p = out.data();
  // Rounds before clamping, so that a full-scale 1.0 at 16 bits becomes 32768 and then 32767, the
  // largest value that fits.
  auto integer = [](double v, double scale, double lo, double hi) {
    return std::clamp(std::round(v * scale), lo, hi);
  };
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < f.channels; ++c, p += bytes) {
      const double v = ch[c][i];
      if (f.encoding == WAVE_FORMAT_IEEE_FLOAT) {
        const float x = float(v);
        std::memcpy(p, &x, 4);
      } else if (f.bits == 8) {
        // 8-bit PCM is unsigned with silence at 128: 0.5 becomes 64 + 128 = 192.
        p[0] = uint8_t(integer(v, 128, -128, 127) + 128);
      } else {
        // Left-justified in the container; the valid bits carry the value.
        const int valid = f.extensible ? f.validBits : f.bits;
        const double full = std::ldexp(1.0, valid - 1);
        // With 24 valid bits in 32, 0.5 becomes 4194304 and is then multiplied by 256 to fill the
        // upper bytes. A multiplication is used because it is well defined for negative samples as
        // well.
        const int64_t s = int64_t(integer(v, full, -full, full - 1)) * (int64_t(1) << (f.bits - valid));
        // Writes the low byte first, as WAV data requires; going through an unsigned type carries
        // the two's complement bits over unchanged.
        for (size_t b = 0; b < bytes; ++b) p[b] = uint8_t(uint64_t(s) >> (8 * b));
      }
    }
  }
  return out;
}

// The test's left and right content placed on the format's channels, with a
// loud 60 Hz tone on the LFE channel (which the downmix must drop).
std::vector<std::vector<double>> Place(const InputFormat& f, const std::vector<double>& left,
                                       const std::vector<double>& right) {
  // Channels that get no content stay silent, so the centre and surrounds of 5.1 add nothing to
  // the expected levels. Mono takes the left content only and ignores the right.
  std::vector<std::vector<double>> ch(f.channels, std::vector<double>(left.size(), 0.0));
  ch[0] = left;
  if (f.channels > 1) ch[1] = right;
  if (f.lfe >= 0) {
    for (size_t i = 0; i < left.size(); ++i) ch[f.lfe][i] = 0.9 * std::sin(2 * kPi * 60.0 * i / f.rate);
  }
  return ch;
}

// The sine starts 0.3 radian into its cycle, so the first sample is about 0.296 times the
// amplitude rather than zero.
std::vector<double> Tone(int rate, size_t frames, double freq, double amplitude) {
  std::vector<double> x(frames);
  for (size_t i = 0; i < frames; ++i) x[i] = amplitude * std::sin(2 * kPi * freq * i / rate + 0.3);
  return x;
}

// A single non-zero sample in silence; the position must be below the frame count.
std::vector<double> Click(size_t frames, size_t at, double height) {
  std::vector<double> x(frames, 0.0);
  x[at] = height;
  return x;
}

struct Stereo {
  std::vector<double> left, right;
};

// Reads the converter's output, 4 bytes a frame, and drops an incomplete last frame. Dividing by
// 32768 maps samples to the range from -1.0 to just under 1.0, the scale Encode starts from.
Stereo Split(const std::vector<uint8_t>& bytes, size_t fromFrame = 0) {
  Stereo s;
  for (size_t i = fromFrame * 4; i + 4 <= bytes.size(); i += 4) {
    int16_t l, r;
    std::memcpy(&l, &bytes[i], 2);
    std::memcpy(&r, &bytes[i + 2], 2);
    s.left.push_back(l / 32768.0);
    s.right.push_back(r / 32768.0);
  }
  return s;
}

// Feeds the bytes in pieces of uneven sizes, most of which split frames.
void FeedIrregular(AudioFormatConverter& conv, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  static const long kPieces[] = {1, 7, 3, 4096, 333, 2, 10007, 5, 64, 1999, 8191};
  size_t at = 0;
  // The eleven sizes repeat for as long as input remains, and the last piece is shortened to what
  // is left. The bytes are handed over in order without gaps, so the output has to match that of
  // one large call.
  for (size_t k = 0; at < in.size(); ++k) {
    const long n = std::min<long>(kPieces[k % std::size(kPieces)], long(in.size() - at));
    conv.Convert(in.data() + at, n, out);
    at += size_t(n);
  }
}

// Cuts 50 ms from both ends, 2400 samples each at 48000, to keep the abrupt start and stop of a
// tone out of the measurements. The signal must be at least 100 ms long.
std::vector<double> Middle(const std::vector<double>& x, int rate) {
  const size_t edge = size_t(0.05 * rate);
  return std::vector<double>(x.begin() + edge, x.end() - edge);
}

// Needs at least one sample, since an empty signal would divide zero by zero. For a sine the
// result times the square root of 2 is its amplitude, which is how the tone test uses it.
double Rms(const std::vector<double>& x) {
  double s = 0;
  for (double v : x) s += v * v;
  return std::sqrt(s / x.size());
}

// Position of the largest magnitude, refined by a parabola through its neighbours.
double PeakPosition(const std::vector<double>& x) {
  size_t k = 0;
  for (size_t i = 1; i < x.size(); ++i)
    if (std::fabs(x[i]) > std::fabs(x[k])) k = i;
  // A peak on the first or last sample lacks a neighbour for the parabola and is returned as it
  // is.
  if (k == 0 || k + 1 >= x.size()) return double(k);
  const double a = x[k - 1], b = x[k], c = x[k + 1];
  const double d = a - 2 * b + c;
  // With neighbours 0.2 and 0.6 around a peak of 1.0, d is -1.2 and the position moves 0.17
  // samples towards the larger one. A negative peak works the same way, because the signs cancel
  // in the quotient.
  return d == 0.0 ? double(k) : k + 0.5 * (a - c) / d;
}

// Output frames due for an input length, rounded up in integers: 20000 frames from 44100 to 48000
// are 21768.7 and give 21769.
int64_t CeilFrames(int64_t inFrames, int inRate, int outRate) {
  return (inFrames * outRate + inRate - 1) / inRate;
}

using Case = std::tuple<InputFormat, int>;

// Every TEST_P below runs once for each pairing of the eight input formats with the two output
// rates, 16 runs in all.
class ConverterCase : public ::testing::TestWithParam<Case> {
 protected:
  const InputFormat& In() const { return std::get<0>(GetParam()); }
  int OutRate() const { return std::get<1>(GetParam()); }

  // Also checks which route the converter chose. It returns void because the ASSERT macros require
  // that of the function they are used in.
  void ConfigureOrFail(AudioFormatConverter& conv) {
    const WAVEFORMATEXTENSIBLE w = MakeFormat(In());
    ASSERT_TRUE(conv.Configure(&w.Format, OutRate())) << sonavire::DescribeFormatProblem(conv.Problem());
    // Holds for one run out of the 16: s16_stereo_44100 converted to 44100.
    const bool asItIs = In().encoding == WAVE_FORMAT_PCM && In().bits == 16 && In().channels == 2 &&
                        In().rate == OutRate();
    EXPECT_EQ(conv.PassThrough(), asItIs);
    EXPECT_EQ(conv.Path(), In().rate == OutRate() ? ResamplerPath::kNone : ResamplerPath::kOwn);
  }
};

// The two sides carry different frequencies and levels, so swapped or mixed channels show up in
// the pitch, level and residue checks alike.
TEST_P(ConverterCase, TonesKeepPitchLevelSidesAndDuration) {
  const InputFormat& f = In();
  const double fl = 997.0, fr = 1229.0;
  // Layouts with more than two channels are scaled down in the mix, so they start louder: 0.9 *
  // 0.414 leaves about 0.37 on the left.
  const double al = f.channels > 2 ? 0.9 : 0.5, ar = f.channels > 2 ? 0.8 : 0.4;
  const size_t frames = size_t(1.5 * f.rate);
  const std::vector<double> left = Tone(f.rate, frames, fl, al);
  const std::vector<double> right = Tone(f.rate, frames, fr, ar);
  const std::vector<uint8_t> input = Encode(f, Place(f, left, right));

  AudioFormatConverter conv;
  ConfigureOrFail(conv);
  std::vector<uint8_t> out;
  FeedIrregular(conv, input, out);
  const int64_t due = CeilFrames(frames, f.rate, OutRate());
  // Measured before Drain on purpose: the converter may still hold frames back at this point, but
  // no more than 512, and it may not have produced more than are due.
  const int64_t before = int64_t(out.size() / 4);
  EXPECT_EQ(conv.OutputFrames(), before);
  EXPECT_LE(before, due);
  EXPECT_GE(before, due - 512) << "more than one block held back";
  conv.Drain(out);
  // Draining has to release the held tail, which brings the total to within one frame of the exact
  // duration.
  EXPECT_NEAR(double(out.size() / 4), double(due), 1.0);

  const Stereo s = Split(out);
  const std::vector<double> l = Middle(s.left, OutRate()), r = Middle(s.right, OutRate());
  // Mono input holds only the left tone, so the right output is expected to carry that same tone
  // at the same level.
  const double rightFreq = f.channels == 1 ? fl : fr;
  EXPECT_NEAR(EstimateFrequency(l, OutRate()), fl, fl * 0.001);
  EXPECT_NEAR(EstimateFrequency(r, OutRate()), rightFreq, rightFreq * 0.001);
  if (f.channels == 1) {
    // Exact equality is meant: both sides come from one channel and may not differ even by
    // rounding.
    EXPECT_EQ(s.left, s.right);
  }
  const double rightAmp = f.channels == 1 ? al : ar * f.frontGain;
  EXPECT_NEAR(Rms(l) * std::sqrt(2.0), al * f.frontGain, 0.01 * al * f.frontGain);
  EXPECT_NEAR(Rms(r) * std::sqrt(2.0), rightAmp, 0.01 * rightAmp);
  // Whatever is not the fitted tone counts as residue, so a leak from the other side or from the
  // 60 Hz LFE tone would raise this figure too.
  EXPECT_LT(ThdPlusNoiseDb(l, OutRate(), fl), f.thdLimitDb);
  EXPECT_LT(ThdPlusNoiseDb(r, OutRate(), rightFreq), f.thdLimitDb);
}

// Checks that the filter's delay is compensated: a click has to come out at its input position
// times the rate ratio, within one output frame. The second pass repeats this after Reset, with
// clicks at other positions.
TEST_P(ConverterCase, ClicksLandAtTheirTimeAfterConfigureAndAfterReset) {
  const InputFormat& f = In();
  const size_t frames = size_t(0.6 * f.rate);
  // Going from 22050 to 44100 the ratio is 2, so the first left click, at frame 4712, is expected
  // at 9424.
  const double ratio = double(OutRate()) / f.rate;
  AudioFormatConverter conv;
  ConfigureOrFail(conv);

  // Each stream: a left click at `at`, a right click 50 ms later. The first
  // stream is read without draining (its clicks lie well before its end).
  const size_t starts[] = {size_t(0.2137 * f.rate), size_t(0.0911 * f.rate) + 3};
  std::vector<uint8_t> out;
  for (int stream = 0; stream < 2; ++stream) {
    SCOPED_TRACE(stream);
    const size_t at = starts[stream], atRight = at + size_t(0.05 * f.rate);
    const std::vector<uint8_t> input = Encode(f, Place(f, Click(frames, at, 0.8), Click(frames, atRight, -0.7)));
    out.clear();
    FeedIrregular(conv, input, out);
    // Only the second stream is drained, so the first Reset meets a converter that may still be
    // holding input.
    if (stream == 1) conv.Drain(out);
    const Stereo s = Split(out);
    EXPECT_NEAR(PeakPosition(s.left), at * ratio, 1.0);
    // Mono carries only the left click, on both sides.
    EXPECT_NEAR(PeakPosition(s.right), (f.channels == 1 ? at : atRight) * ratio, 1.0);
    // A gap in the middle of a stream: the first stream's tail is forgotten.
    conv.Reset();
    // Reset also restarts the frame count, which therefore covers the current stream and not the
    // converter's lifetime.
    EXPECT_EQ(conv.OutputFrames(), 0);
  }
}

// Runs the same noise through a used and reset converter and through a new one. The first stream
// is left undrained, so that any history or partial frame surviving Reset would show in the
// comparison.
TEST_P(ConverterCase, ResetBehavesLikeAFreshConverter) {
  const InputFormat& f = In();
  const size_t frames = size_t(0.4 * f.rate);
  std::vector<double> noise(frames), other(frames);
  unsigned seed = 12345;
  auto next = [&seed] {
    // A linear congruential generator that relies on unsigned wrap-around. The fixed seed makes
    // every run see the same noise, from -0.5 up to but not including 0.5, which the factor 0.6
    // brings within 0.3 of zero.
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) & 0xFFFF) / 65536.0 - 0.5;
  };
  for (size_t i = 0; i < frames; ++i) {
    noise[i] = 0.6 * next();
    other[i] = 0.6 * next();
  }
  const std::vector<uint8_t> first = Encode(f, Place(f, Tone(f.rate, frames, 440.0, 0.7), other));
  const std::vector<uint8_t> second = Encode(f, Place(f, noise, other));

  AudioFormatConverter used;
  ConfigureOrFail(used);
  std::vector<uint8_t> ignored, afterReset, fresh;
  FeedIrregular(used, first, ignored);
  used.Reset();
  FeedIrregular(used, second, afterReset);
  used.Drain(afterReset);

  AudioFormatConverter newOne;
  ConfigureOrFail(newOne);
  FeedIrregular(newOne, second, fresh);
  newOne.Drain(fresh);

  ASSERT_EQ(afterReset.size(), fresh.size());
  // Starts at a value the check below rejects, so the test cannot pass on a lag that was never
  // written.
  int lag = 99;
  const double r = BestCorrelation(Split(fresh).left, Split(afterReset).left, 8, &lag);
  EXPECT_EQ(lag, 0);
  EXPECT_GT(r, 0.9999);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique; a result is s16_mono_44100_to_48000.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(std::get<0>(info.param).name) + "_to_" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Formats, ConverterCase,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Values(44100, 48000)),
                         CaseName);

// The quality the resampler must reach on 16-bit tones.
TEST(AudioConverterQuality, SixteenBitTonesStayCleanThroughTheResampler) {
  // The pair 44100 and 48000 reduces to 147:160, while 44056 and 48000 reduce only to 5507:6000,
  // which is why the last row needs so many phases.
  const struct {
    int in, out;
    double freq;
  } cases[] = {{44100, 48000, 1000.0}, {44100, 48000, 10000.0}, {22050, 44100, 1000.0},
               {48000, 44100, 1000.0}, {48000, 44100, 10000.0},
               // A rate pair whose ratio needs more phases than the own resampler tabulates.
               {44056, 48000, 10000.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + "->" + std::to_string(c.out) + " at " + std::to_string(c.freq));
    // The final 0.0 is the distortion limit field, which is not read here; the bound is the -75 dB
    // given below.
    const InputFormat f = {"", WAVE_FORMAT_PCM, 16, 2, c.in, false, 0, 0, -1, 1.0, 0.0};
    const std::vector<double> tone = Tone(c.in, size_t(2 * c.in), c.freq, 0.89);
    AudioFormatConverter conv;
    const WAVEFORMATEXTENSIBLE w = MakeFormat(f);
    ASSERT_TRUE(conv.Configure(&w.Format, c.out));
    std::vector<uint8_t> out;
    FeedIrregular(conv, Encode(f, {tone, tone}), out);
    conv.Drain(out);
    const std::vector<double> l = Middle(Split(out).left, c.out);
    const double freq = EstimateFrequency(l, c.out);
    const double thd = ThdPlusNoiseDb(l, c.out, c.freq);
    std::printf("[ quality  ] %5d -> %5d  %5.0f Hz: frequency error %+.3f ppm, THD+N %.1f dB\n", c.in, c.out, c.freq,
                1e6 * (freq - c.freq) / c.freq, thd);
    // The tolerance equals 1000 ppm in the printed line: at 1000 Hz an error of 1 Hz.
    EXPECT_NEAR(freq, c.freq, c.freq * 0.001);
    EXPECT_LT(thd, -75.0);
  }
}

// The own resampler's vector kernel against its plain one, on noise.
TEST(SincResamplerKernels, VectorAndPlainKernelsAgree) {
  const int pairs[][2] = {{44100, 48000}, {48000, 44100}, {22050, 48000}, {44056, 48000}, {96000, 44100}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(std::to_string(p[0]) + "->" + std::to_string(p[1]));
    // Holds 20000 interleaved stereo frames, hence the factor 2 here and in the pointer offset
    // further down.
    std::vector<float> in(2 * 20000);
    unsigned seed = 99;
    for (float& v : in) {
      seed = seed * 1664525u + 1013904223u;
      // The samples span the 16-bit range, -32768 to 32767, rather than -1 to 1, so the final
      // limit of 0.05 is a twentieth of one 16-bit step.
      v = float(int(seed >> 16) - 32768);
    }
    std::vector<float> outs[2];
    // Index 0 takes the fastest kernel and index 1 the plain one, each in a resampler of its own.
    for (int k = 0; k < 2; ++k) {
      sonavire::SincResampler r;
      r.Configure(p[0], p[1], k ? sonavire::SincResampler::Kernel::kPlain : sonavire::SincResampler::Kernel::kFastest);
      // Splitting the input at an uneven 7001 frames makes both kernels carry their history across
      // a call boundary.
      r.Process(in.data(), 7001, outs[k]);
      r.Process(in.data() + 2 * 7001, 20000 - 7001, outs[k]);
      r.Drain(outs[k]);
    }
    ASSERT_EQ(outs[0].size(), outs[1].size());
    // The drained length must be exactly the rounded-up one, not merely close to it.
    ASSERT_EQ(int64_t(outs[0].size() / 2), CeilFrames(20000, p[0], p[1]));
    float worst = 0;
    for (size_t i = 0; i < outs[0].size(); ++i) worst = std::max(worst, std::fabs(outs[0][i] - outs[1][i]));
    EXPECT_LT(worst, 0.05f);
  }
}

TEST(AudioConverterPassThrough, SixteenBitStereoAtTheOutputRateIsCopiedByteForByte) {
  const InputFormat plain = {"", WAVE_FORMAT_PCM, 16, 2, 44100, false, 0, 0, -1, 1.0, 0.0};
  const InputFormat ext = {"", WAVE_FORMAT_PCM, 16, 2, 44100, true, 16,
                           SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT, -1, 1.0, 0.0};
  const size_t frames = 30011;
  // unused
  const std::vector<uint8_t> input =
      Encode(plain, {Tone(44100, frames, 440, 0.5), Tone(44100, frames, 660, 0.25)});
  // One input serves both headers, since the extensible form with 16 valid bits describes the same
  // sample bytes as the plain one.
  for (const InputFormat& f : {plain, ext}) {
    SCOPED_TRACE(f.extensible ? "extensible" : "plain");
    AudioFormatConverter conv;
    const WAVEFORMATEXTENSIBLE w = MakeFormat(f);
    ASSERT_TRUE(conv.Configure(&w.Format, 44100));
    EXPECT_TRUE(conv.PassThrough());
    EXPECT_EQ(conv.Path(), ResamplerPath::kNone);
    std::vector<uint8_t> out;
    FeedIrregular(conv, input, out);
    // Compared without a Drain call, so in pass-through nothing may be held back once whole frames
    // have been fed, although the pieces themselves split frames.
    EXPECT_EQ(out, input);
    EXPECT_EQ(conv.OutputFrames(), int64_t(frames));
  }
}

TEST(AudioConverterPassThrough, OnlyExactSixteenBitStereoAtTheRatePasses) {
  // The first row differs from the pass-through case only in its output rate, the second in its
  // channel count and the others in their sample format. Configure must still accept each of them.
  const struct {
    WORD encoding;
    int bits, channels, rate, outRate;
  } cases[] = {{WAVE_FORMAT_PCM, 16, 2, 44100, 48000}, {WAVE_FORMAT_PCM, 16, 1, 44100, 44100},
               {WAVE_FORMAT_PCM, 24, 2, 44100, 44100}, {WAVE_FORMAT_IEEE_FLOAT, 32, 2, 44100, 44100},
               {WAVE_FORMAT_PCM, 32, 2, 48000, 48000}, {WAVE_FORMAT_PCM, 8, 2, 48000, 48000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits " + std::to_string(c.channels) + " ch " + std::to_string(c.rate));
    const InputFormat f = {"", c.encoding, c.bits, c.channels, c.rate, false, 0, 0, -1, 1.0, 0.0};
    const WAVEFORMATEXTENSIBLE w = MakeFormat(f);
    AudioFormatConverter conv;
    ASSERT_TRUE(conv.Configure(&w.Format, c.outRate));
    EXPECT_FALSE(conv.PassThrough());
  }
}

// Without resampling the downmix is exact and can be checked sample by sample.
TEST(AudioConverterDownmix, LayoutsKeepFullScaleRouteCentreToBothAndDropLfe) {
  const struct {
    int channels;
    DWORD mask;  // 0: the usual layout for the count
    // Channel indices of the centre and the LFE; -1 means the layout has none and skips the
    // matching check below.
    int centre, lfe;
  } cases[] = {{3, 0, 2, -1}, {4, 0, -1, -1}, {5, 0, 2, -1}, {6, 0, 2, 3}, {7, 0, 2, 3}, {8, 0, 2, 3},
               {6, kFiveOneSide, 2, 3},
               {4, SPEAKER_FRONT_CENTER | SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_LOW_FREQUENCY, 2, 3}};
  const int rate = 48000;
  const size_t frames = 4800;
  const std::vector<double> full = Tone(rate, frames, 1000.0, 1.0);
  const std::vector<double> silent(frames, 0.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, mask " + std::to_string(c.mask));
    // A non-zero mask selects the extensible header. The LFE field stays at -1 because the
    // channels are filled directly here, without Place.
    InputFormat f = {"", WAVE_FORMAT_PCM, 16, c.channels, rate, c.mask != 0, 16, c.mask, -1, 1.0, 0.0};
    const WAVEFORMATEXTENSIBLE w = MakeFormat(f);
    // Each call uses a new converter, so no result depends on the layout check before it.
    auto convert = [&](const std::vector<std::vector<double>>& ch) {
      AudioFormatConverter conv;
      EXPECT_TRUE(conv.Configure(&w.Format, rate));
      std::vector<uint8_t> out;
      FeedIrregular(conv, Encode(f, ch), out);
      return Split(out);
    };

    // Full scale on every channel in phase: comes out at full scale, unclipped.
    const Stereo all = convert(std::vector<std::vector<double>>(c.channels, full));
    ASSERT_EQ(all.left.size(), frames);
    double worst = 0;
    for (size_t i = 0; i < frames; ++i) {
      // Repeats the rounding and clamping that Encode applied: a sample of 1.0 is expected back as
      // 32767 / 32768.
      const double expected = std::min(std::round(full[i] * 32768), 32767.0) / 32768;
      worst = std::max({worst, std::fabs(all.left[i] - expected), std::fabs(all.right[i] - expected)});
    }
    // Allows a difference of one 16-bit step but not of two.
    EXPECT_LE(worst, 1.5 / 32768);

    if (c.centre >= 0) {
      std::vector<std::vector<double>> ch(c.channels, silent);
      ch[c.centre] = full;
      const Stereo centre = convert(ch);
      EXPECT_EQ(centre.left, centre.right);
      // Rules out a centre that was dropped: by the 5.1 rule its gain is 0.293, which leaves a
      // full-scale tone an RMS of about 0.21.
      EXPECT_GT(Rms(centre.left), 0.1);
    }
    if (c.lfe >= 0) {
      std::vector<std::vector<double>> ch(c.channels, silent);
      ch[c.lfe] = full;
      const Stereo lfe = convert(ch);
      // Neither RMS can be negative, so the sum is zero only if every sample on both sides is
      // exactly zero.
      EXPECT_EQ(Rms(lfe.left) + Rms(lfe.right), 0.0);
    }
  }
}

TEST(AudioConverterFormats, UnusableFormatsAreRefusedWithTheReason) {
  auto plain = [](WORD tag, int bits, int channels, int rate) {
    WAVEFORMATEXTENSIBLE w = {};
    w.Format.wFormatTag = tag;
    w.Format.nChannels = WORD(channels);
    w.Format.nSamplesPerSec = DWORD(rate);
    w.Format.wBitsPerSample = WORD(bits);
    w.Format.nBlockAlign = WORD(channels * bits / 8);
    return w;
  };
  WAVEFORMATEXTENSIBLE badAlign = plain(WAVE_FORMAT_PCM, 16, 2, 44100);
  // Two 16-bit channels need 4 bytes a frame, so 2 contradicts the other fields.
  badAlign.Format.nBlockAlign = 2;
  const InputFormat extFloat = {"", WAVE_FORMAT_IEEE_FLOAT, 32, 2, 44100, true, 32, 3, -1, 1.0, 0.0};
  WAVEFORMATEXTENSIBLE unknownSub = MakeFormat(extFloat);
  unknownSub.SubFormat.Data1 = 0x0055;
  WAVEFORMATEXTENSIBLE shortExt = MakeFormat(extFloat);
  // The tag still says extensible, but the header now declares no bytes beyond the basic part, so
  // the sub-format may not be relied on.
  shortExt.Format.cbSize = 0;
  WAVEFORMATEXTENSIBLE tooManyValid = MakeFormat(extFloat);
  // One more valid bit than the 32-bit container can hold.
  tooManyValid.Samples.wValidBitsPerSample = 33;

  // The mp3 row has 0 bits as well, so the encoding has to be reported ahead of the bit depth.
  const struct {
    const char* what;
    WAVEFORMATEXTENSIBLE format;
    int outRate;
    FormatProblem problem;
  } cases[] = {
      {"mp3", plain(0x0055, 0, 2, 44100), 44100, FormatProblem::kUnsupportedEncoding},
      {"12-bit", plain(WAVE_FORMAT_PCM, 12, 2, 44100), 44100, FormatProblem::kUnsupportedBitDepth},
      {"16-bit float", plain(WAVE_FORMAT_IEEE_FLOAT, 16, 2, 44100), 44100, FormatProblem::kUnsupportedBitDepth},
      {"no channels", plain(WAVE_FORMAT_PCM, 16, 0, 44100), 44100, FormatProblem::kUnsupportedChannels},
      {"9 channels", plain(WAVE_FORMAT_PCM, 16, 9, 44100), 44100, FormatProblem::kUnsupportedChannels},
      {"block align", badAlign, 44100, FormatProblem::kBadBlockAlign},
      {"unknown subformat", unknownSub, 44100, FormatProblem::kUnsupportedEncoding},
      {"short extensible", shortExt, 44100, FormatProblem::kUnsupportedEncoding},
      {"valid bits", tooManyValid, 44100, FormatProblem::kUnsupportedBitDepth},
      {"rate 0", plain(WAVE_FORMAT_PCM, 16, 2, 0), 44100, FormatProblem::kBadInputRate},
      {"output rate 0", plain(WAVE_FORMAT_PCM, 16, 2, 44100), 0, FormatProblem::kBadOutputRate},
  };
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AudioFormatConverter conv;
    EXPECT_FALSE(conv.Configure(&c.format.Format, c.outRate));
    EXPECT_EQ(conv.Problem(), c.problem) << sonavire::DescribeFormatProblem(conv.Problem());
    std::vector<uint8_t> out;
    // A refused converter must ignore input and leave the output empty.
    conv.Convert(bytes, sizeof bytes, out);
    EXPECT_TRUE(out.empty());
  }
  AudioFormatConverter conv;
  EXPECT_FALSE(conv.Configure(nullptr, 44100));
  EXPECT_EQ(conv.Problem(), FormatProblem::kNoFormat);
}

// The analysis helpers themselves, on signals whose answers are known by construction.
TEST(SignalAnalysis, FrequencyThdAndLagOfSyntheticSignals) {
  const int rate = 48000;
  for (double freq : {50.5, 997.3, 10007.0}) {
    SCOPED_TRACE(freq);
    const std::vector<double> tone = Tone(rate, rate * 2, freq, 0.5);
    // Ten times tighter than the tolerance of the converter tests, so the estimator's own error
    // takes little of their margin.
    EXPECT_NEAR(EstimateFrequency(tone, rate), freq, freq * 1e-4);
    // A third harmonic 60 dB down is what remains.
    std::vector<double> distorted = tone;
    // 0.0005 against the tone's 0.5 is a ratio of 0.001, which is -60 dB.
    for (size_t i = 0; i < distorted.size(); ++i) distorted[i] += 0.0005 * std::sin(2 * kPi * 3 * freq * i / rate);
    // The harmonic of 10007 Hz would lie at 30021 Hz, above half the sample rate of 24000, and is
    // not checked.
    if (3 * freq < rate / 2) {
      EXPECT_NEAR(ThdPlusNoiseDb(distorted, rate, freq), -60.0, 0.2);
    }
    // The fit follows a tone slightly off the frequency it is given.
    EXPECT_LT(ThdPlusNoiseDb(tone, rate, freq * 1.0005), -120.0);
  }
  std::vector<double> a(5000), b(5000, 0.0);
  unsigned seed = 7;
  for (double& v : a) {
    seed = seed * 1664525u + 1013904223u;
    v = (seed >> 9) / double(1u << 23) - 0.5;
  }
  // Makes b a copy of a that is 17 samples late and twice as loud. The lag is positive when the
  // second argument is the later one, so swapping the arguments must give -17.
  for (size_t i = 0; i + 17 < a.size(); ++i) b[i + 17] = 2.0 * a[i];
  int lag = 0;
  EXPECT_GT(BestCorrelation(a, b, 40, &lag), 0.99);
  EXPECT_EQ(lag, 17);
  EXPECT_GT(BestCorrelation(b, a, 40, &lag), 0.99);
  EXPECT_EQ(lag, -17);
}

}  // namespace
