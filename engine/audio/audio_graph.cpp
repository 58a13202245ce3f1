// The audio chain: source, splitter, decoder, "Audio Sample Grabber" and
// "Null Audio Renderer", tried by class identifier in a fixed order.
#include <qedit.h>

#include <cstring>

#include "engine/audio/audio_capture.h"
#include "engine/audio/audio_filters.h"
#include "engine/audio/audio_media_types.h"
#include "engine/splitter_list.h"
#include "engine/audio/audio_manager.h"
#include "engine/graph_helpers.h"
#include "platform/debug_trace.h"
#include "host/host_services.h"
#include "host/plugin.h"
#include "platform/guids.h"

namespace sonavire {

namespace {

constexpr UINT kGraphEventMessage = 0x8010;


}  // namespace

AudioBufferingManager::AudioBufferingManager(PlugIn* owner, HWND notify, int instanceNumber)
    : BufferingManager(kAudioKind, owner), notifyWindow(notify), effect(owner) {
  if (CreateGraph() && RegisterGraph(instanceNumber) == S_OK) {
    ready = 1;
    if (notifyWindow) events->SetNotifyWindow(reinterpret_cast<OAHWND>(notifyWindow), kGraphEventMessage, 0);
  }
}

AudioBufferingManager::~AudioBufferingManager() { ReleaseGraph(); }

int AudioBufferingManager::BuildGraph(const wchar_t* path) {
  audioPresent = 0;
  outputConnected = 0;
  if (!path || !ready || !PathExists(path)) return 0;

  AM_MEDIA_TYPE* audioType = nullptr;
  ComPtr<IPin> audioPin;
  if (!OpenSplitter(graph.Get(), path, MEDIATYPE_Audio, &source, &splitter, &audioPin, &audioType)) return 0;

  if (audioPin && audioType) {
    AddAudioGrabber();
    ComPtr<IPin> grabberIn;
    if (grabber && SUCCEEDED(FindFreePin(grabber.Get(), PINDIR_INPUT, &grabberIn)) &&
        graph->ConnectDirect(audioPin.Get(), grabberIn.Get(), nullptr) == S_OK) {
      audioPresent = 1;
    } else if (TryFilters(graph.Get(), kAudioDecoders, 8, audioPin.Get(), &decoder)) {
      audioPresent = 1;
    }
  }
  if (audioPresent && SUCCEEDED(AddNullAudioRenderer()) && grabber) {
    bool toGrabber = true;
    if (decoder) {
      ComPtr<IPin> decoderOut;
      toGrabber = SUCCEEDED(FindFreePin(decoder.Get(), PINDIR_OUTPUT, &decoderOut)) &&
                  ConnectToFilter(grabber.Get(), decoderOut.Get(), false) == S_OK;
    }
    ComPtr<IPin> grabberOut;
    if (toGrabber && SUCCEEDED(FindFreePin(grabber.Get(), PINDIR_OUTPUT, &grabberOut)) &&
        ConnectToFilter(nullRenderer.Get(), grabberOut.Get(), false) == S_OK) {
      outputConnected = 1;
    }
  }
  // A sound that cannot be brought to the host's format leaves the output
  // unconnected, and the result says so.
  if (outputConnected) ReadConnectedFormat();
  DeleteMediaType(audioType);
  return outputConnected;
}

// The platform's grabber may connect another format than the one it was
// given (Wine's checks only the major type, subtype and format type): read
// what arrived and convert in the capture path where it differs.
void AudioBufferingManager::ReadConnectedFormat() {
  queueRate = effect->sampleRate;
  convert = false;
  ComPtr<ISampleGrabber> sg;
  if (FAILED(grabber.As(&sg))) return;
  AM_MEDIA_TYPE mt = {};
  if (FAILED(sg->GetConnectedMediaType(&mt))) return;
  if (mt.formattype == FORMAT_WaveFormatEx && mt.cbFormat >= sizeof(WAVEFORMATEX) && mt.pbFormat) {
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    if (converter.Configure(wf, queueRate)) {
      convert = !converter.PassThrough();
      convertInputRate = static_cast<int>(wf->nSamplesPerSec);
      convertInputAlign = wf->nBlockAlign;
    } else {
      LogLine(effect, "Unsupported audio format: tag %d, %d channels, %d bits, %lu Hz.", wf->wFormatTag, wf->nChannels,
              wf->wBitsPerSample, static_cast<unsigned long>(wf->nSamplesPerSec));
      outputConnected = 0;
      SONAVIRE_TRACE("audio chain: the format converter refused the grabber's format (tag %d, %d channels, %d bits)", wf->wFormatTag, wf->nChannels, wf->wBitsPerSample);
    }
  }
  FreeMediaType(mt);
}

HRESULT AudioBufferingManager::AddAudioGrabber() {
  const HostPcmType mt(static_cast<DWORD>(effect->sampleRate));
  const HRESULT hr = AddSampleGrabber(graph.Get(), L"Audio Sample Grabber", mt.Get(), &grabber);
  ComPtr<ISampleGrabber> sg;
  if (!grabber || FAILED(grabber.As(&sg))) return FAILED(hr) ? hr : E_NOINTERFACE;
  AudioCB* made = AudioCB::Create(this, effect);
  if (made) sg->SetCallback(made, 0);
  // The host's processing call reads the callback's levels.
  HostLock hold(effect);
  callback = made;
  return hr;
}

HRESULT AudioBufferingManager::AddNullAudioRenderer() {
  return CreateFilter(CLSID_NullRendererFilter, &nullRenderer, L"Null Audio Renderer");
}

void AudioBufferingManager::TearDownGraph() {
  if (grabber) {
    ComPtr<ISampleGrabber> sg;
    // Out of the processing call's reach before the grabber frees it.
    {
      HostLock hold(effect);
      callback = nullptr;
    }
    if (SUCCEEDED(grabber.As(&sg))) sg->SetCallback(nullptr, 0);
  }
  ParkAtEnd(splitter.Get());
  RemoveFilter(graph.Get(), &source);
  RemoveFilter(graph.Get(), &splitter);
  RemoveFilter(graph.Get(), &decoder);
  RemoveFilter(graph.Get(), &grabber);
  RemoveFilter(graph.Get(), &nullRenderer);
  RemoveAllFilters();
  audioPresent = 0;
  outputConnected = 0;
}

float AudioBufferingManager::CountKnownFilters() {
  int found = 0;
  for (const KnownFilter& f : kCensusFilters) {
    if (!graph) continue;
    ComPtr<IBaseFilter> filter;
    if (SUCCEEDED(CoCreateInstance(f.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()))) {
      if (graph->AddFilter(filter.Get(), f.name) == S_OK) ++found;
      graph->RemoveFilter(filter.Get());
    }
  }
  return static_cast<float>(found) / 12.0f;
}

}  // namespace sonavire
