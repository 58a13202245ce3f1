/*
 * Takes interleaved integer or float PCM and appends 16-bit stereo bytes to the caller's vector.
 * Configure checks the format, then picks a sample reader, a gain table and, where the rates
 * differ, a resampler. Convert decodes whole frames into a float scratch buffer, resamples that if
 * needed, and Emit rounds and appends the result. The floats stay in 16-bit units all the way, so
 * the final rounding needs no scaling. A frame split between two calls waits in partial_, and
 * while Configure's last result is a problem, Convert appends nothing.
 */
#include "engine/audio/format_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/audio/resampler_sinc.h"

namespace sonavire {

namespace {

constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;
// At 8 channels of 64-bit floats a frame is 8 x 8 = 64 bytes, exactly the size of partial_; a
// higher limit needs a larger buffer there.
constexpr int kMaxChannels = 8;
constexpr float kMinusThreeDb = 0.70710678f;
constexpr float kMinusSixDb = 0.5f;

// What Configure learns from the format block.
struct InputLayout {
  WORD encoding = 0;  // WAVE_FORMAT_PCM or WAVE_FORMAT_IEEE_FLOAT, extensible resolved
  int bits = 0;       // container size
  int channels = 0;
  int rate = 0;
  DWORD mask = 0;  // speaker positions, 0 when the format names none
};

// Extensible subformats for plain tags are the tag in the first field of
// {xxxxxxxx-0000-0010-8000-00AA00389B71}.
bool TagFromSubFormat(const GUID& g, WORD* tag) {
  static const BYTE kTail[] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  static_assert(sizeof kTail == sizeof g.Data4);
  // A tag is 16 bits wide, so a larger first field is refused rather than cut down to a tag it
  // does not name.
  if (g.Data2 != 0x0000 || g.Data3 != 0x0010 || std::memcmp(g.Data4, kTail, sizeof kTail) != 0 || g.Data1 > 0xFFFF)
    return false;
  *tag = WORD(g.Data1);
  return true;
}

// The first check that fails decides the answer. The layout is complete only with kNone: the mask
// may already be written when a later check fails.
FormatProblem Inspect(const WAVEFORMATEX* f, int outputRate, InputLayout* layout) {
  if (!f) return FormatProblem::kNoFormat;
  WORD tag = f->wFormatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    // cbSize counts the bytes that follow WAVEFORMATEX, so it is tested before the cast; with a
    // shorter block the extensible fields would be read past its end.
    if (f->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return FormatProblem::kUnsupportedEncoding;
    const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
    if (!TagFromSubFormat(ext->SubFormat, &tag)) return FormatProblem::kUnsupportedEncoding;
    // Fewer valid bits than the container need no special reader: 24 valid bits in 32 are read as
    // a full 32-bit sample, since they sit at its top.
    if (ext->Samples.wValidBitsPerSample > f->wBitsPerSample) return FormatProblem::kUnsupportedBitDepth;
    layout->mask = ext->dwChannelMask;
  }
  if (tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT) return FormatProblem::kUnsupportedEncoding;
  if (f->nChannels < 1 || f->nChannels > kMaxChannels) return FormatProblem::kUnsupportedChannels;
  const int bits = f->wBitsPerSample;
  const bool sizeOk = tag == WAVE_FORMAT_PCM ? (bits == 8 || bits == 16 || bits == 24 || bits == 32)
                                              : (bits == 32 || bits == 64);
  if (!sizeOk) return FormatProblem::kUnsupportedBitDepth;
  if (f->nBlockAlign != f->nChannels * bits / 8) return FormatProblem::kBadBlockAlign;
  // The comparison is unsigned, so a rate too large for an int is refused before the conversion to
  // int below.
  if (f->nSamplesPerSec < DWORD(kMinRate) || f->nSamplesPerSec > DWORD(kMaxRate)) return FormatProblem::kBadInputRate;
  if (outputRate < kMinRate || outputRate > kMaxRate) return FormatProblem::kBadOutputRate;
  layout->encoding = tag;
  layout->bits = bits;
  layout->channels = f->nChannels;
  layout->rate = int(f->nSamplesPerSec);
  return FormatProblem::kNone;
}

// Sample readers: one sample in 16-bit units (full scale 32768).
struct U8 {
  static constexpr size_t kBytes = 1;
  // Unsigned samples rest at 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
  static float Read(const BYTE* p) { return (float(p[0]) - 128.0f) * 256.0f; }
};
struct S16 {
  static constexpr size_t kBytes = 2;
  static float Read(const BYTE* p) {
    int16_t v;
    // Copied rather than read through a cast pointer, because a sample may start at any byte
    // address.
    std::memcpy(&v, p, sizeof v);
    return v;
  }
};
struct S24 {
  static constexpr size_t kBytes = 3;
  static float Read(const BYTE* p) {
    const int32_t v = int32_t(p[0] | (p[1] << 8) | (p[2] << 16));
    // The XOR and subtraction extend the sign from bit 23: bytes FF FF FF give 0xFFFFFF, then
    // 0x7FFFFF, then -1. Dividing by 256 brings 24-bit full scale, 8388608, down to 32768.
    return float((v ^ 0x800000) - 0x800000) * (1.0f / 256.0f);
  }
};
struct S32 {
  static constexpr size_t kBytes = 4;
  static float Read(const BYTE* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return float(v) * (1.0f / 65536.0f);
  }
};
struct F32 {
  static constexpr size_t kBytes = 4;
  static float Read(const BYTE* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v == v ? v * 32768.0f : 0.0f;  // NaN would poison the resampler's history
  }
};
struct F64 {
  static constexpr size_t kBytes = 8;
  static float Read(const BYTE* p) {
    double v;
    std::memcpy(&v, p, sizeof v);
    return v == v ? float(v * 32768.0) : 0.0f;
  }
};

// Interleaved input frames to interleaved float stereo.
template <class R>
void Decode(const BYTE* src, size_t frames, int channels, const float* gains, float* dst) {
  if (channels == 1) {
    for (size_t i = 0; i < frames; ++i, src += R::kBytes) dst[2 * i] = dst[2 * i + 1] = R::Read(src);
  } else if (channels == 2) {
    for (size_t i = 0; i < frames; ++i, src += 2 * R::kBytes) {
      dst[2 * i] = R::Read(src);
      dst[2 * i + 1] = R::Read(src + R::kBytes);
    }
  } else {
    for (size_t i = 0; i < frames; ++i) {
      float left = 0.0f, right = 0.0f;
      for (int c = 0; c < channels; ++c, src += R::kBytes) {
        const float v = R::Read(src);
        left += gains[2 * c] * v;
        right += gains[2 * c + 1] * v;
      }
      dst[2 * i] = left;
      dst[2 * i + 1] = right;
    }
  }
}

using DecodeFn = void (*)(const BYTE*, size_t, int, const float*, float*);
// Relies on Inspect having passed the size: what reaches the default is 32-bit integer, and a
// float that is not 64-bit is 32-bit.
DecodeFn DecoderFor(WORD encoding, int bits) {
  if (encoding == WAVE_FORMAT_IEEE_FLOAT) return bits == 64 ? &Decode<F64> : &Decode<F32>;
  switch (bits) {
    case 8: return &Decode<U8>;
    case 16: return &Decode<S16>;
    case 24: return &Decode<S24>;
    default: return &Decode<S32>;
  }
}

// The usual speaker positions for a channel count (extensible masks' bits).
DWORD DefaultMask(int channels) {
  const DWORD fl = SPEAKER_FRONT_LEFT, fr = SPEAKER_FRONT_RIGHT, fc = SPEAKER_FRONT_CENTER,
              lfe = SPEAKER_LOW_FREQUENCY, bl = SPEAKER_BACK_LEFT, br = SPEAKER_BACK_RIGHT,
              bc = SPEAKER_BACK_CENTER, sl = SPEAKER_SIDE_LEFT, sr = SPEAKER_SIDE_RIGHT;
  switch (channels) {
    case 3: return fl | fr | fc;
    case 4: return fl | fr | bl | br;
    case 5: return fl | fr | fc | bl | br;
    case 6: return fl | fr | fc | lfe | bl | br;
    case 7: return fl | fr | fc | lfe | bc | sl | sr;
    case 8: return fl | fr | fc | lfe | bl | br | sl | sr;
    default: return 0;
  }
}

struct SideGains {
  float left, right;
};

// Gains of the speaker with mask bit number `bit` (0 = front left ... 17 = top
// back right); positions beyond those are treated as unpositioned.
SideGains SpeakerGains(int bit) {
  const float g = kMinusThreeDb, h = kMinusSixDb;
  static const SideGains kTable[18] = {
      {1, 0}, {0, 1},  // front left, front right
      {g, g},          // front centre
      {0, 0},          // LFE
      {g, 0}, {0, g},  // back left, back right
      {1, 0}, {0, 1},  // front left / right of centre
      {h, h},          // back centre
      {g, 0}, {0, g},  // side left, side right
      {h, h},          // top centre
      {g, 0}, {h, h}, {0, g},  // top front left, centre, right
      {g, 0}, {h, h}, {0, g},  // top back left, centre, right
  };
  return bit >= 0 && bit < 18 ? kTable[bit] : SideGains{g, g};
}

// Per input channel: left gain, right gain (used only for more than 2 channels).
std::vector<float> DownmixGains(int channels, DWORD mask) {
  // A mask with no bit among the lowest 18 names no position known here and counts as absent.
  if (!(mask & 0x3FFFF)) mask = DefaultMask(channels);
  std::vector<float> gains(size_t(channels) * 2);
  int bit = 0;
  // Channels take the mask's set bits in ascending order. With mask 0x3F and 6 channels, channel 3
  // gets bit 3, the LFE, and so adds nothing.
  for (int c = 0; c < channels; ++c) {
    while (bit < 18 && !(mask & (DWORD(1) << bit))) ++bit;
    const SideGains s = SpeakerGains(bit);  // bit 18 and on: no position left
    // Steps past the bit just used, or the next channel would get the same position. Once the bits
    // run out, the remaining channels get the gains of an unpositioned one.
    if (bit < 18) ++bit;
    gains[2 * c] = s.left;
    gains[2 * c + 1] = s.right;
  }
  float sumLeft = 0.0f, sumRight = 0.0f;
  for (int c = 0; c < channels; ++c) {
    sumLeft += gains[2 * c];
    sumRight += gains[2 * c + 1];
  }
  // For the usual 6-channel layout each side sums to 1 + 0.707 + 0.707 = 2.414, so the fronts end
  // at about 0.414 and the centre and backs at about 0.293.
  const float scale = std::max(sumLeft, sumRight);
  // The sum is 0 for a single channel marked as LFE; the test avoids dividing by it.
  if (scale > 0.0f) {
    for (float& v : gains) v /= scale;
  }
  return gains;
}

// The limits are tested before the conversion, because a value outside the 16-bit range would not
// survive the cast: a float sample of 1.0 arrives as 32768 and leaves as 32767.
inline int16_t ToSample(float v) {
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return int16_t(lrintf(v));
}

}  // namespace

const char* DescribeFormatProblem(FormatProblem problem) {
  switch (problem) {
    case FormatProblem::kNone: return "supported";
    case FormatProblem::kNoFormat: return "no format";
    case FormatProblem::kUnsupportedEncoding: return "not PCM or IEEE float";
    case FormatProblem::kUnsupportedBitDepth: return "unsupported sample size";
    case FormatProblem::kUnsupportedChannels: return "unsupported channel count";
    case FormatProblem::kBadBlockAlign: return "block alignment does not match the sample size";
    case FormatProblem::kBadInputRate: return "input sample rate out of range";
    case FormatProblem::kBadOutputRate: return "output sample rate out of range";
  }
  // Reached only by a value outside the enumeration.
  return "unknown";
}

// Defined here and not in the header, where SincResampler is only declared: destroying the
// unique_ptr needs the complete type.
AudioFormatConverter::AudioFormatConverter() = default;
AudioFormatConverter::~AudioFormatConverter() = default;

bool AudioFormatConverter::Configure(const WAVEFORMATEX* input, int outputRate) {
  // The previous setup is dropped before the new format is checked, so a refused format leaves no
  // old resampler or decoder behind.
  own_.reset();
  path_ = ResamplerPath::kNone;
  passThrough_ = false;
  decode_ = nullptr;

  InputLayout layout;
  problem_ = Inspect(input, outputRate, &layout);
  if (problem_ != FormatProblem::kNone) return false;

  inRate_ = layout.rate;
  outRate_ = outputRate;
  channels_ = layout.channels;
  frameBytes_ = size_t(layout.channels) * layout.bits / 8;
  decode_ = DecoderFor(layout.encoding, layout.bits);
  gains_ = DownmixGains(layout.channels, layout.mask);
  passThrough_ = layout.encoding == WAVE_FORMAT_PCM && layout.bits == 16 && layout.channels == 2 &&
                 layout.rate == outputRate;

  if (inRate_ != outRate_) UseOwnResampler();
  // Must follow the choice of resampler, so that the new one is reset together with the partial
  // frame and the frame count.
  Reset();
  return true;
}

void AudioFormatConverter::UseOwnResampler() {
  own_ = std::make_unique<SincResampler>();
  own_->Configure(inRate_, outRate_);
  path_ = ResamplerPath::kOwn;
}

void AudioFormatConverter::Reset() {
  partialBytes_ = 0;
  outFrames_ = 0;
  if (own_) own_->Reset();
}

void AudioFormatConverter::DecodeFrames(const BYTE* src, size_t frames) {
  // With no frames, the address taken below would index past the end of the vector.
  if (frames == 0) return;
  // Appends, so that a frame completed from two calls stays ahead of the whole frames that follow
  // it.
  const size_t at = stereo_.size();
  stereo_.resize(at + frames * 2);
  decode_(src, frames, channels_, gains_.data(), &stereo_[at]);
}

void AudioFormatConverter::Convert(const BYTE* data, long bytes, std::vector<uint8_t>& out) {
  if (problem_ != FormatProblem::kNone || !data || bytes <= 0) return;
  const size_t size = size_t(bytes);
  if (passThrough_) {
    out.insert(out.end(), data, data + size);
    // Here partialBytes_ only counts, as the bytes are already copied out. Buffers of 6 and then 2
    // bytes count one frame each, with 2 bytes carried between them.
    partialBytes_ += size;
    outFrames_ += int64_t(partialBytes_ / 4);
    partialBytes_ %= 4;
    return;
  }

  stereo_.clear();
  size_t at = 0;
  if (partialBytes_ > 0) {
    // With 6-byte frames, 4 bytes held and 10 arriving, 2 bytes complete the held frame, 6 make a
    // whole one and the last 2 are kept.
    at = std::min(frameBytes_ - partialBytes_, size);
    std::memcpy(partial_ + partialBytes_, data, at);
    partialBytes_ += at;
    if (partialBytes_ == frameBytes_) {
      DecodeFrames(partial_, 1);
      partialBytes_ = 0;
    }
  }
  // Skipped when the buffer was too short to complete the held frame: its bytes are all in
  // partial_ already, and the copy below would overwrite them.
  if (partialBytes_ == 0) {
    const size_t whole = (size - at) / frameBytes_;
    DecodeFrames(data + at, whole);
    at += whole * frameBytes_;
    partialBytes_ = size - at;
    std::memcpy(partial_, data + at, partialBytes_);
  }

  const size_t frames = stereo_.size() / 2;
  if (frames == 0) return;
  if (path_ == ResamplerPath::kNone) {
    Emit(stereo_.data(), frames, out);
  } else {
    Resample(out);
  }
}

void AudioFormatConverter::Resample(std::vector<uint8_t>& out) {
  const size_t frames = stereo_.size() / 2;
  resampled_.clear();
  if (path_ == ResamplerPath::kOwn) own_->Process(stereo_.data(), frames, resampled_);
  // May append nothing for a short buffer, since the resampler holds back its look-ahead.
  Emit(resampled_.data(), resampled_.size() / 2, out);
}

void AudioFormatConverter::Drain(std::vector<uint8_t>& out) {
  if (problem_ == FormatProblem::kNone && path_ != ResamplerPath::kNone) {
    resampled_.clear();
    if (path_ == ResamplerPath::kOwn) own_->Drain(resampled_);
    Emit(resampled_.data(), resampled_.size() / 2, out);
  }
  // Also discards an unfinished input frame, and zeroes the frame count: a caller that wants the
  // stream's total from OutputFrames has to work it out before this.
  Reset();
}

void AudioFormatConverter::Emit(const float* stereo, size_t frames, std::vector<uint8_t>& out) {
  const size_t at = out.size();
  out.resize(at + frames * 4);
  // Taken after the resize, which may move the vector's storage.
  uint8_t* dst = out.data() + at;
  for (size_t i = 0; i < frames * 2; ++i) {
    const int16_t v = ToSample(stereo[i]);
    std::memcpy(dst + i * 2, &v, sizeof v);
  }
  outFrames_ += int64_t(frames);
}

}  // namespace sonavire
