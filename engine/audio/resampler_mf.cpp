/*
 * Converts interleaved float stereo from one rate to another by passing buffers through an
 * IMFTransform. Open has to succeed first: it loads the library, creates the transform and
 * measures its delay with a test pulse. After that Process hands frames to Feed, which scales them
 * and gives them to the transform. Pull then collects what is ready, and TakeOutput trims the
 * delay and appends the rest. Drain ends a stream by feeding silence and cutting the surplus. An
 * error on this path goes through Fail, which drops the transform, and the public calls test for
 * that.
 */
#include "engine/audio/resampler_mf.h"

#include <mfapi.h>
#include <mferror.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/guids.h"

namespace sonavire {

// Entry points are typed by decltype from the SDK's declarations, so calls through them are
// checked like direct ones. The pointers are valid only while module is loaded.
struct MfResampler::Library {
  HMODULE module = nullptr;
  decltype(&MFStartup) startup = nullptr;
  decltype(&MFShutdown) shutdown = nullptr;
  decltype(&MFCreateMediaType) createMediaType = nullptr;
  decltype(&MFCreateSample) createSample = nullptr;
  decltype(&MFCreateMemoryBuffer) createMemoryBuffer = nullptr;

  Library() = default;
  ~Library() {
    if (module) FreeLibrary(module);
  }
  // A copy would free the same module a second time.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // False (and nothing kept loaded) when the library or one of its entry
  // points is missing.
  bool Load() {
    module = LoadLibraryW(L"mfplat.dll");
    if (!module) return false;
    if (Find(&startup, "MFStartup") && Find(&shutdown, "MFShutdown") &&
        Find(&createMediaType, "MFCreateMediaType") && Find(&createSample, "MFCreateSample") &&
        Find(&createMemoryBuffer, "MFCreateMemoryBuffer"))
      return true;
    // LoadLibraryOnce reads a null module as "not available", so a partly resolved library must
    // not stay in it.
    FreeLibrary(module);
    module = nullptr;
    return false;
  }

 private:
  template <typename Entry>
  bool Find(Entry* entry, const char* name) {
    *entry = reinterpret_cast<Entry>(GetProcAddress(module, name));
    return *entry != nullptr;
  }
};

namespace {

constexpr int kChannels = 2;
constexpr DWORD kFrameBytes = kChannels * sizeof(float);
// The transform works at full scale 1.0: a sample of 16384 goes in as 0.5 and comes back as 16384.
// Both factors are powers of two, so the scaling itself adds no rounding.
constexpr float kToNominal = 1.0f / 32768.0f;
constexpr float kFromNominal = 32768.0f;
// 16384 frames of 8 bytes, 131072 bytes; CreateTransform enlarges the slot if the transform asks
// for more.
constexpr DWORD kOutputBytes = 16384 * kFrameBytes;
// Guard against a transform that keeps answering with empty output.
constexpr int kMaxPullsPerCall = 100000;

// The delay measurement: a Gaussian pulse (band-limited far below any rate's
// Nyquist frequency, so every resampler passes it unchanged) centred at
// kPulseAt seconds, left channel positive, right channel at -1/2 of it.
constexpr double kPulseSigma = 0.0005;
// 40 pulse widths after the start, so the pulse has no cut-off leading edge to shift the centroid.
constexpr double kPulseAt = 0.020;
constexpr double kPulseHeight = 16384.0;
constexpr double kMeasureInput = 0.200;   // seconds of input sent at once
// Long enough for the largest delay accepted: the pulse is then centred at 0.120 s and its
// measured window ends near 0.123 s.
constexpr double kMeasureOutput = 0.170;  // seconds of output wanted back
constexpr double kMaxDelay = 0.100;
constexpr double kSilenceLimit = 1.0;  // seconds of silence pushed in at most
constexpr double kSilenceChunk = 0.020;

// Returns null on failure, with the reason in *hr. At 48000 Hz the byte rate comes to 384000.
ComPtr<IMFMediaType> FloatStereoType(const MfResampler::Library& mf, int rate, HRESULT* hr) {
  ComPtr<IMFMediaType> t;
  *hr = mf.createMediaType(t.Put());
  if (FAILED(*hr)) return nullptr;
  const HRESULT parts[] = {
      t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio),
      t->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_Float),
      t->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, kChannels),
      t->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, UINT32(rate)),
      t->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, kFrameBytes),
      t->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, UINT32(rate) * kFrameBytes),
      t->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 32),
      t->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE),
  };
  for (HRESULT part : parts) {
    if (FAILED(part)) {
      *hr = part;
      return nullptr;
    }
  }
  return t;
}

// AddBuffer makes the sample hold its own reference on the buffer; FreeInputSlot counts on that
// one.
bool MakeSlot(const MfResampler::Library& mf, DWORD bytes, ComPtr<IMFSample>* sample,
              ComPtr<IMFMediaBuffer>* buffer) {
  return SUCCEEDED(mf.createSample(sample->Put())) && SUCCEEDED(mf.createMemoryBuffer(bytes, buffer->Put())) &&
         SUCCEEDED((*sample)->AddBuffer(buffer->Get()));
}

// References held on an object, ours included.
ULONG References(IUnknown* p) {
  // Release returns the count left after it has undone this AddRef.
  p->AddRef();
  return p->Release();
}

}  // namespace

MfResampler::MfResampler() = default;

MfResampler::~MfResampler() {
  // Every Media Foundation object goes before the platform is shut down.
  mft_.Reset();
  output_ = Slot{};
  inputs_.clear();
  // mfStarted_ implies that library_ exists. The module itself is freed later, when the members
  // are destroyed, so this call still has its code.
  if (mfStarted_) library_->shutdown();
}

// Returns false so that callers can fail in one statement. Dropping mft_ is what makes Process,
// Drain and Reset refuse until the next successful Open.
bool MfResampler::Fail(const char* what, HRESULT hr) {
  char text[96];
  std::snprintf(text, sizeof text, "%s (0x%08lx)", what, static_cast<unsigned long>(hr));
  failure_ = text;
  mft_.Reset();
  return false;
}

bool MfResampler::Open(int inRate, int outRate) {
  failure_.clear();
  inRate_ = inRate;
  outRate_ = outRate;
  if (!LoadLibraryOnce()) return Fail("no Media Foundation (mfplat.dll)", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  // Started at most once per object, however often Open is called, to match the single shutdown in
  // the destructor.
  if (!mfStarted_) {
    const HRESULT hr = library_->startup(MF_VERSION, MFSTARTUP_LITE);
    if (FAILED(hr)) return Fail("MFStartup failed", hr);
    mfStarted_ = true;
  }
  if (!output_.sample) {
    if (!MakeSlot(*library_, kOutputBytes, &output_.sample, &output_.buffer))
      return Fail("no output sample", E_OUTOFMEMORY);
    output_.capacity = kOutputBytes;
  }
  if (!CreateTransform()) return false;

  trim_ = 0;
  double delay = 0.0;
  if (!MeasureDelay(&delay)) return false;
  // At 48000 Hz a delay up to 4800 frames passes. Slightly negative values are let through because
  // a transform that trims its own delay measures around zero.
  if (delay < -1.0 || delay > kMaxDelay * outRate_) return Fail("implausible resampler delay", E_UNEXPECTED);
  const bool flushed = SUCCEEDED(mft_->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0));
  double again = 0.0;
  // History that survived the flush would shift the second centroid, so the two must agree within
  // a quarter frame. A failed second measurement only means that flushes are not used.
  flushWorks_ = flushed && MeasureDelay(&again) && std::fabs(again - delay) < 0.25;
  if (!mft_) {
    // The measurement after the flush broke this instance: Reset makes new ones.
    failure_.clear();
    if (!CreateTransform()) return false;
  }
  // Whole frames only: 23.6 trims 24, and -0.4 trims none. It must be set before Reset, which
  // copies it into trimLeft_.
  trim_ = std::max(0, int(std::lround(delay)));
  // Also clears the test pulse and silence out of the transform before the caller's first frame.
  return Reset();
}

// Once per object: a machine without the library is not asked again.
bool MfResampler::LoadLibraryOnce() {
  if (!library_) {
    library_ = std::make_unique<Library>();
    library_->Load();
  }
  return library_->module != nullptr;
}

// Reads inRate_ and outRate_, so Open stores them first. The old instance goes before the new one
// is made, and a failure leaves none.
bool MfResampler::CreateTransform() {
  mft_.Reset();
  HRESULT hr = CoCreateInstance(CLSID_AudioResamplerDsp, nullptr, CLSCTX_INPROC_SERVER, IID_IMFTransform,
                                mft_.PutVoid());
  if (FAILED(hr)) return Fail("no Audio Resampler DSP", hr);
  ComPtr<IMFMediaType> in = FloatStereoType(*library_, inRate_, &hr);
  if (!in) return Fail("MFCreateMediaType failed", hr);
  ComPtr<IMFMediaType> out = FloatStereoType(*library_, outRate_, &hr);
  if (!out) return Fail("MFCreateMediaType failed", hr);
  hr = mft_->SetInputType(0, in.Get(), 0);
  if (FAILED(hr)) return Fail("input type refused", hr);
  hr = mft_->SetOutputType(0, out.Get(), 0);
  if (FAILED(hr)) return Fail("output type refused", hr);

  MFT_OUTPUT_STREAM_INFO info = {};
  hr = mft_->GetOutputStreamInfo(0, &info);
  if (FAILED(hr)) return Fail("GetOutputStreamInfo failed", hr);
  providesSamples_ = (info.dwFlags & MFT_OUTPUT_STREAM_PROVIDES_SAMPLES) != 0;
  // Matters only when the transform writes into our sample; one that provides its own never uses
  // output_.
  if (!providesSamples_ && info.cbSize > output_.capacity) {
    if (!MakeSlot(*library_, info.cbSize, &output_.sample, &output_.buffer)) return Fail("no output sample", E_OUTOFMEMORY);
    output_.capacity = info.cbSize;
  }
  // Optional notifications: some implementations want them, none needs them.
  mft_->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  mft_->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  used_ = false;
  return true;
}

void MfResampler::RestartCounts() {
  trimLeft_ = trim_;
  inFrames_ = 0;
  outFrames_ = 0;
}

bool MfResampler::Reset() {
  if (!mft_) return false;
  // An instance that has had no input has nothing to forget, so repeated resets cost no flush and
  // no new instance.
  if (used_) {
    const bool flushed = flushWorks_ && SUCCEEDED(mft_->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0));
    if (!flushed && !CreateTransform()) return false;
    used_ = false;
  }
  RestartCounts();
  return true;
}

MfResampler::Slot* MfResampler::FreeInputSlot(DWORD bytes) {
  // A slot is free once the transform holds neither its sample nor its buffer
  // (one reference of ours on each, plus the sample's on the buffer).
  Slot* free = nullptr;
  for (Slot& s : inputs_) {
    // The transform may keep an input sample after ProcessInput returns, and refilling it then
    // would change audio not yet read.
    if (References(s.sample.Get()) == 1 && References(s.buffer.Get()) == 2) {
      free = &s;
      break;
    }
  }
  if (!free) {
    inputs_.emplace_back();
    free = &inputs_.back();
  }
  if (free->capacity < bytes) {
    // At least doubling keeps slowly growing requests from allocating each time: 8000 bytes asked
    // for 9000 becomes 16000.
    const DWORD capacity = std::max(bytes, free->capacity * 2);
    if (!MakeSlot(*library_, capacity, &free->sample, &free->buffer)) {
      // Makes the next request for this slot allocate again instead of relying on the old size.
      free->capacity = 0;
      return nullptr;
    }
    free->capacity = capacity;
  }
  return free;
}

// Zero frames succeed without touching the transform. Input is copied into the slot, so the
// caller's array is not needed afterwards.
bool MfResampler::Feed(const float* in, size_t frames, std::vector<float>& out) {
  if (frames == 0) return true;
  const DWORD bytes = DWORD(frames * kFrameBytes);
  Slot* slot = FreeInputSlot(bytes);
  if (!slot) return Fail("no input sample", E_OUTOFMEMORY);
  BYTE* data = nullptr;
  HRESULT hr = slot->buffer->Lock(&data, nullptr, nullptr);
  if (FAILED(hr)) return Fail("input buffer lock failed", hr);
  float* f = reinterpret_cast<float*>(data);
  if (in) {
    for (size_t i = 0; i < frames * kChannels; ++i) f[i] = in[i] * kToNominal;
  } else {
    std::fill(f, f + frames * kChannels, 0.0f);
  }
  slot->buffer->Unlock();
  // The slot may be larger than this input; the length keeps old data beyond it from being read.
  slot->buffer->SetCurrentLength(bytes);
  // In 100 ns units, computed from the total frame count so that truncation does not add up: 480
  // frames at 48000 Hz give 100000.
  slot->sample->SetSampleTime(inFrames_ * 10000000 / inRate_);
  slot->sample->SetSampleDuration(LONGLONG(frames) * 10000000 / inRate_);

  hr = mft_->ProcessInput(0, slot->sample.Get(), 0);
  // Output is waiting and has to be taken first. A second refusal is treated as a failure.
  if (hr == MF_E_NOTACCEPTING) {
    if (!Pull(out)) return false;
    hr = mft_->ProcessInput(0, slot->sample.Get(), 0);
  }
  if (FAILED(hr)) return Fail("ProcessInput failed", hr);
  used_ = true;
  inFrames_ += LONGLONG(frames);
  return Pull(out);
}

bool MfResampler::Pull(std::vector<float>& out) {
  for (int i = 0; i < kMaxPullsPerCall; ++i) {
    MFT_OUTPUT_DATA_BUFFER data = {};
    if (!providesSamples_) {
      // Clears the length left by the previous round, so old output is not taken for new.
      output_.buffer->SetCurrentLength(0);
      data.pSample = output_.sample.Get();
    }
    DWORD status = 0;
    const HRESULT hr = mft_->ProcessOutput(0, 1, &data, &status);
    // The transform hands over its events with a reference; none are read.
    const ComPtr<IMFCollection> events = ComPtr<IMFCollection>::Adopt(data.pEvents);
    ComPtr<IMFSample> sample = providesSamples_ ? ComPtr<IMFSample>::Adopt(data.pSample) : output_.sample;
    // This is a failure code too, so it must be tested before FAILED; it is the normal way out of
    // the loop.
    if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) return true;
    if (FAILED(hr)) return Fail("ProcessOutput failed", hr);
    if (!sample) return true;
    DWORD frames = 0;
    if (!TakeOutput(sample.Get(), out, &frames)) return false;
    if (frames == 0) return true;
  }
  return true;
}

bool MfResampler::TakeOutput(IMFSample* sample, std::vector<float>& out, DWORD* frames) {
  ComPtr<IMFMediaBuffer> buffer;
  HRESULT hr = sample->ConvertToContiguousBuffer(buffer.Put());
  if (FAILED(hr)) return Fail("output buffer unavailable", hr);
  BYTE* data = nullptr;
  DWORD length = 0;
  hr = buffer->Lock(&data, nullptr, &length);
  if (FAILED(hr)) return Fail("output buffer lock failed", hr);
  *frames = length / kFrameBytes;
  // The trim can span several buffers: with 24 left and buffers of 10 frames, it skips 10, 10 and
  // 4. *frames keeps the untrimmed count, so Pull does not stop at a buffer that was trimmed away
  // whole.
  const DWORD skip = std::min<DWORD>(*frames, DWORD(trimLeft_));
  trimLeft_ -= int(skip);
  const float* f = reinterpret_cast<const float*>(data) + skip * kChannels;
  const size_t values = size_t(*frames - skip) * kChannels;
  const size_t at = out.size();
  out.resize(at + values);
  for (size_t i = 0; i < values; ++i) out[at + i] = f[i] * kFromNominal;
  buffer->Unlock();
  // Only kept frames count, which lets Drain compare this with its target.
  outFrames_ += *frames - skip;
  return true;
}

bool MfResampler::Process(const float* in, size_t frames, std::vector<float>& out) {
  return mft_ && Feed(in, frames, out);
}

// The target rounds up: 1000 frames from 44100 to 48000 Hz make 1088.4, so 1089. It is computed
// before the loop because Feed adds the silence to inFrames_ as well.
bool MfResampler::Drain(std::vector<float>& out) {
  if (!mft_) return false;
  // Silence pushes out what the transform holds; exactly the frames that
  // belong to the input are kept.
  const int64_t target = (inFrames_ * outRate_ + inRate_ - 1) / inRate_;
  const size_t start = out.size();
  const size_t chunk = size_t(kSilenceChunk * inRate_) + 1;
  size_t silence = 0;
  // The limit ends the loop if the transform gives nothing back.
  while (outFrames_ < target && silence < kSilenceLimit * inRate_) {
    if (!Feed(nullptr, chunk, out)) return false;
    silence += chunk;
  }
  const size_t appended = (out.size() - start) / kChannels;
  // Capped at what this call appended, because earlier contents of out already belong to the
  // caller.
  const size_t excess = size_t(std::min<int64_t>(std::max<int64_t>(outFrames_ - target, 0), int64_t(appended)));
  out.resize(out.size() - excess * kChannels);
  return Reset();
}

// Leaves the pulse and silence in the transform and the counts changed, so a flush or Reset has to
// follow.
bool MfResampler::MeasureDelay(double* delay) {
  const size_t inputFrames = size_t(kMeasureInput * inRate_);
  std::vector<float> pulse(inputFrames * kChannels);
  double inputSum = 0.0;
  for (size_t n = 0; n < inputFrames; ++n) {
    const double z = (double(n) / inRate_ - kPulseAt) / kPulseSigma;
    const double v = kPulseHeight * std::exp(-0.5 * z * z);
    pulse[n * 2] = float(v);
    pulse[n * 2 + 1] = float(-0.5 * v);
    inputSum += float(v);
  }
  std::vector<float> y;
  RestartCounts();
  // The raw delay is wanted here, so nothing may be trimmed, whatever trim_ holds.
  trimLeft_ = 0;
  if (!Feed(pulse.data(), inputFrames, y)) return false;
  const size_t wanted = size_t(kMeasureOutput * outRate_);
  const size_t chunk = size_t(kSilenceChunk * inRate_) + 1;
  for (size_t silence = 0; y.size() / 2 < wanted && silence < kSilenceLimit * inRate_; silence += chunk) {
    if (!Feed(nullptr, chunk, y)) return false;
  }
  const size_t frames = y.size() / 2;
  if (frames < wanted) return Fail("the resampler gave too little output", E_UNEXPECTED);

  size_t peak = 0;
  for (size_t k = 0; k < frames; ++k) {
    if (y[k * 2] > y[peak * 2]) peak = k;
  }
  // Six pulse widths each side hold practically all of the pulse: 134 frames at 44100 Hz.
  const size_t reach = size_t(std::ceil(6.0 * kPulseSigma * outRate_)) + 1;
  // The whole window must lie inside the output; the first test also keeps the unsigned peak -
  // reach from wrapping.
  if (peak < reach || peak + reach >= frames) return Fail("the resampler lost the test pulse", E_UNEXPECTED);
  // The centroid resolves fractions of a frame, which the peak index cannot. At 48000 Hz the pulse
  // belongs at frame 960, so a centroid of 983.6 means a delay of 23.6.
  double left = 0.0, right = 0.0, moment = 0.0;
  for (size_t k = peak - reach; k <= peak + reach; ++k) {
    left += y[k * 2];
    right += y[k * 2 + 1];
    moment += double(k) * y[k * 2];
  }
  // The pulse's area scales with the rate ratio; the right channel must keep
  // its own sign and size, which also catches swapped or mixed channels.
  const double gain = left / (inputSum * outRate_ / inRate_);
  // -0.5 for an intact pulse; swapped channels would give -2.
  const double balance = right / left;
  if (std::fabs(gain - 1.0) > 0.05 || std::fabs(balance + 0.5) > 0.05)
    return Fail("the resampler changed the test pulse", E_UNEXPECTED);
  *delay = moment / left - kPulseAt * outRate_;
  return true;
}

}  // namespace sonavire
