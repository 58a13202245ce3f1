// qhost decode: decodes a file's sound through the same kind of DirectShow
// chain the plug-in builds (source, splitter, optional decoder, Sample
// Grabber, Null Renderer), but with no reference clock, so that the graph
// runs as fast as it can. The figure is the ceiling for the plug-in's own
// paced playback of the same file.
#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/audio/audio_media_types.h"
#include "engine/graph_helpers.h"
#include "platform/com_ptr.h"
#include "platform/guids.h"
#include "platform/interface_ids.h"
#include "platform/media_type.h"
#include "platform/owned_media_type.h"
#include "qhost/options.h"

namespace qhost {

using sonavire::ComPtr;
using sonavire::KnownFilter;

namespace {

// The splitters tried on the source's output, in the plug-in's order for
// those present under Wine.
const KnownFilter kSplitters[] = {
    {L"Avi Splitter", sonavire::CLSID_AviSplitter},
    {L"MPEG1 Splitter", sonavire::CLSID_Mpeg1Splitter},
    {L"Wave Parser Filter", sonavire::CLSID_WaveParserFilter},
};

// Decoders between the splitter's audio pin and the grabber, when the pin
// does not connect to the grabber directly.
const KnownFilter kDecoders[] = {
    {L"MPEG Audio Codec", sonavire::CLSID_MpegAudioCodec},
    {L"MPEG Layer 3 Decoder", sonavire::CLSID_MpegLayer3Decoder},
};

// The first output pin of filter that offers an audio type. The type the
// search hands out is not needed here and goes at once.
ComPtr<IPin> AudioOutputPin(IBaseFilter* filter) {
  struct TaskTypeDeleter {
    void operator()(AM_MEDIA_TYPE* type) const { sonavire::DeleteMediaType(type); }
  };
  AM_MEDIA_TYPE* offered = nullptr;
  ComPtr<IPin> pin = sonavire::FindOutputPinOfMajorType(filter, MEDIATYPE_Audio, &offered);
  const std::unique_ptr<AM_MEDIA_TYPE, TaskTypeDeleter> owned(offered);
  return pin;
}

double Now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// Counts the bytes that pass the grabber, and with trace prints the times of
// the first samples. It lives on RunDecode's stack and outlives the graph, so
// its reference count only has to be answered.
class ByteCounter : public ISampleGrabberCB {
 public:
  explicit ByteCounter(bool trace) : trace_(trace) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
      *out = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
    if (!sample) return S_OK;
    const long length = sample->GetActualDataLength();
    if (trace_ && samples_.load() < kTracedSamples) {
      REFERENCE_TIME start = 0, end = 0;
      const HRESULT hr = sample->GetTime(&start, &end);
      std::fprintf(stderr, "sample %lld: %ld bytes, time %.6f to %.6f s%s\n", samples_.load(), length, start / 1e7,
                   end / 1e7, SUCCEEDED(hr) ? "" : " (no time)");
    }
    bytes_ += length;
    ++samples_;
    return S_OK;
  }
  STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

  long long Bytes() const { return bytes_.load(); }
  long long Samples() const { return samples_.load(); }

 private:
  static constexpr long long kTracedSamples = 8;
  const bool trace_;
  std::atomic<long long> bytes_{0};
  std::atomic<long long> samples_{0};
};

// One decoding chain in its own graph; the graph is emptied and released
// before the callback object goes away.
class DecodeChain {
 public:
  ~DecodeChain() {
    if (control_) control_->Stop();
    if (grabber_) {
      ComPtr<ISampleGrabber> sg;
      if (SUCCEEDED(grabber_.As(&sg))) sg->SetCallback(nullptr, 0);
    }
    sonavire::RemoveAllFilters(graph_.Get());
  }

  // Builds the chain; false with a message on failure.
  bool Build(const std::wstring& path, int rate, ISampleGrabberCB* callback, std::string* error) {
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph_.PutVoid()))) {
      *error = "cannot create a filter graph";
      return false;
    }
    graph_.As(&control_);
    graph_.As(&events_);
    ComPtr<IBaseFilter> added;
    if (graph_->AddSourceFilter(path.c_str(), L"Source", added.Put()) != S_OK || !added) {
      *error = "AddSourceFilter failed";
      return false;
    }
    ComPtr<IPin> audioPin = AudioOutputPin(added.Get());
    chain_ = L"Source";
    if (!audioPin) {
      ComPtr<IPin> sourceOut;
      if (FAILED(sonavire::FindFreePin(added.Get(), PINDIR_OUTPUT, &sourceOut))) {
        *error = "the source has no output pin";
        return false;
      }
      ComPtr<IBaseFilter> splitter;
      if (!TryFilters(kSplitters, sourceOut.Get(), &splitter)) {
        *error = "no splitter connected to the source";
        return false;
      }
      audioPin = AudioOutputPin(splitter.Get());
    }
    if (!audioPin) {
      *error = "no audio pin";
      return false;
    }
    if (!AddGrabber(rate, callback)) {
      *error = "cannot create the Sample Grabber";
      return false;
    }
    ComPtr<IPin> grabberIn;
    sonavire::FindFreePin(grabber_.Get(), PINDIR_INPUT, &grabberIn);
    ComPtr<IBaseFilter> decoder;
    if (!grabberIn || graph_->ConnectDirect(audioPin.Get(), grabberIn.Get(), nullptr) != S_OK) {
      ComPtr<IPin> decoderOut;
      if (!TryFilters(kDecoders, audioPin.Get(), &decoder) ||
          FAILED(sonavire::FindFreePin(decoder.Get(), PINDIR_OUTPUT, &decoderOut)) ||
          sonavire::ConnectToFilter(graph_.Get(), grabber_.Get(), decoderOut.Get(), false) != S_OK) {
        *error = "the audio pin connected to neither the grabber nor a decoder";
        return false;
      }
    }
    chain_ += L" -> Sample Grabber -> Null Renderer";
    ComPtr<IBaseFilter> renderer;
    ComPtr<IPin> grabberOut;
    if (FAILED(sonavire::CreateFilter(graph_.Get(), sonavire::CLSID_NullRendererFilter, L"Null Renderer",
                                      &renderer)) ||
        FAILED(sonavire::FindFreePin(grabber_.Get(), PINDIR_OUTPUT, &grabberOut)) ||
        sonavire::ConnectToFilter(graph_.Get(), renderer.Get(), grabberOut.Get(), false) != S_OK) {
      *error = "the grabber did not connect to the Null Renderer";
      return false;
    }
    // No clock: every filter passes its samples on at once.
    ComPtr<IMediaFilter> mediaFilter;
    if (FAILED(graph_.As(&mediaFilter)) || FAILED(mediaFilter->SetSyncSource(nullptr))) {
      *error = "SetSyncSource(NULL) failed";
      return false;
    }
    return ReadFormat();
  }

  // Runs until the graph reports completion or timeoutMs pass; false on timeout.
  bool RunToCompletion(DWORD timeoutMs) {
    if (!control_ || !events_ || FAILED(control_->Run())) return false;
    long code = 0;
    const HRESULT hr = events_->WaitForCompletion(static_cast<long>(timeoutMs), &code);
    return hr == S_OK && code == EC_COMPLETE;
  }

  const std::wstring& Chain() const { return chain_; }
  const WAVEFORMATEX& Format() const { return format_; }

 private:
  bool TryFilters(const KnownFilter* begin, const KnownFilter* end, IPin* upstream, ComPtr<IBaseFilter>* out) {
    for (const KnownFilter* c = begin; c != end; ++c) {
      ComPtr<IBaseFilter> filter;
      if (FAILED(sonavire::CreateFilter(graph_.Get(), c->clsid, c->name, &filter))) continue;
      if (sonavire::ConnectToFilter(graph_.Get(), filter.Get(), upstream, true) == S_OK) {
        chain_ += L" -> ";
        chain_ += c->name;
        *out = std::move(filter);
        return true;
      }
      graph_->RemoveFilter(filter.Get());
    }
    return false;
  }
  template <size_t N>
  bool TryFilters(const KnownFilter (&list)[N], IPin* upstream, ComPtr<IBaseFilter>* out) {
    return TryFilters(list, list + N, upstream, out);
  }

  // The grabber asks for what the plug-in asks for: 16-bit stereo PCM at the host's rate.
  bool AddGrabber(int rate, ISampleGrabberCB* callback) {
    if (FAILED(sonavire::CreateFilter(graph_.Get(), sonavire::CLSID_SampleGrabberFilter, L"Sample Grabber",
                                      &grabber_)))
      return false;
    ComPtr<ISampleGrabber> sg;
    if (FAILED(grabber_.As(&sg))) return false;
    sonavire::HostPcmType mt(static_cast<DWORD>(rate));
    sg->SetMediaType(mt.Mutable());
    sg->SetBufferSamples(FALSE);
    return SUCCEEDED(sg->SetCallback(callback, 0));
  }

  // What the grabber connected (the platform's grabber may not enforce the
  // format it was given); the seconds decoded are counted in it.
  bool ReadFormat() {
    ComPtr<ISampleGrabber> sg;
    sonavire::OwnedMediaType mt;
    if (FAILED(grabber_.As(&sg)) || FAILED(sg->GetConnectedMediaType(&mt.Get()))) return false;
    const bool ok = mt->formattype == FORMAT_WaveFormatEx && mt->cbFormat >= sizeof(WAVEFORMATEX) && mt->pbFormat;
    if (ok) format_ = *reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
    return ok && format_.nAvgBytesPerSec > 0;
  }

  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaEvent> events_;
  ComPtr<IBaseFilter> grabber_;
  std::wstring chain_;
  WAVEFORMATEX format_ = {};
};

// COM for the calling thread, for the life of one decode.
class ComScope {
 public:
  ComScope() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ComScope() {
    if (ok_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool ok_;
};

constexpr double kDefaultDecodeBoundSeconds = 600.0;

}  // namespace

int RunDecode(const Options& o) {
  if (o.media.size() != 1) {
    std::fprintf(stderr, "qhost: decode takes one file\n");
    return 2;
  }
  ComScope com;
  ByteCounter counter(o.trace);
  int status = 0;
  {
    DecodeChain chain;
    std::string error;
    const double built0 = Now();
    if (!chain.Build(o.media[0], o.rate, &counter, &error)) {
      std::fprintf(stderr, "qhost: decode %ls: %s\n", o.media[0].c_str(), error.c_str());
      return 1;
    }
    const double buildSeconds = Now() - built0;
    const double bound = o.maxSeconds > 0 ? o.maxSeconds : kDefaultDecodeBoundSeconds;
    const double run0 = Now();
    const bool complete = chain.RunToCompletion(static_cast<DWORD>(bound * 1000.0));
    const double wall = Now() - run0;
    const WAVEFORMATEX& wf = chain.Format();
    const double sound = static_cast<double>(counter.Bytes()) / wf.nAvgBytesPerSec;
    std::printf("decode: chain %ls\n", chain.Chain().c_str());
    const double meanBytes = counter.Samples() ? static_cast<double>(counter.Bytes()) / counter.Samples() : 0.0;
    std::printf("decode: format %u Hz, %u channels, %u bits; chain built in %.3f s; %lld samples, %.0f bytes each\n",
                static_cast<unsigned>(wf.nSamplesPerSec), wf.nChannels, wf.wBitsPerSample, buildSeconds,
                counter.Samples(), meanBytes);
    std::printf("decode: %.3f s of sound in %.3f s wall time (%.1f x real time)%s\n", sound, wall,
                wall > 0 ? sound / wall : 0.0, complete ? "" : " [did not complete]");
    if (!complete) status = 1;
  }
  return status;
}

}  // namespace qhost
