// The audio chain: source, splitter, decoder, "Audio Sample Grabber" and
// "Null Audio Renderer", tried by class identifier in a fixed order.
#include <qedit.h>

#include <iterator>
#include <optional>

#include "engine/audio/audio_capture.h"
#include "engine/audio/audio_filters.h"
#include "engine/audio/audio_media_types.h"
#include "engine/audio/audio_manager.h"
#include "engine/graph_helpers.h"
#include "platform/debug_trace.h"
#include "host/host_services.h"
#include "platform/owned_media_type.h"

namespace sonavire {

AudioBufferingManager::AudioBufferingManager(PlaybackContext* owner, HWND notify, int instanceNumber)
    : ManagerOf(kAudioKind, owner, notify, instanceNumber) {}

AudioBufferingManager::~AudioBufferingManager() { ReleaseGraph(); }

int AudioBufferingManager::BuildGraph(const wchar_t* path) {
  audioPresent = 0;
  outputConnected = 0;
  freePicture = FreePicture{};
  if (!path || !ready || !PathExists(path)) return 0;
  const ChainBuild build = BuildChain(graph.Get(), path, kAudioChain, &chain, [this] { AddAudioGrabber(); });
  audioPresent = build.streamConnected;
  outputConnected = build.outputConnected;
  if (audioPresent) freePicture = FreePictureOf(chain.splitter.Get());
  // A sound that cannot be brought to the host's format leaves the output
  // unconnected, and the result says so.
  if (outputConnected) ReadConnectedFormat();
  trim = outputConnected ? ReadGaplessTrim(path) : GaplessTrim();
  return outputConnected;
}

// The platform's grabber may connect another format than the one it was
// given (Wine's checks only the major type, subtype and format type): read
// what arrived and convert in the capture path where it differs.
void AudioBufferingManager::ReadConnectedFormat() {
  // The converter and its settings belong to the callback's conversion lock.
  std::optional<CAutoLock> convertHold;
  if (AudioCB* cb = Callback()) convertHold.emplace(cb->ConversionLock());
  queueRate = context->SampleRate();
  convert = false;
  ComPtr<ISampleGrabber> sg;
  if (FAILED(chain.grabber.As(&sg))) return;
  OwnedMediaType mt;
  if (FAILED(sg->GetConnectedMediaType(&mt.Get()))) return;
  if (mt->formattype == FORMAT_WaveFormatEx && mt->cbFormat >= sizeof(WAVEFORMATEX) && mt->pbFormat) {
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
    if (converter.Configure(wf, queueRate)) {
      convert = !converter.PassThrough();
      convertInputRate = static_cast<int>(wf->nSamplesPerSec);
      convertInputAlign = wf->nBlockAlign;
    } else {
      LogLine(host, "Unsupported audio format: tag %d, %d channels, %d bits, %lu Hz.", wf->wFormatTag, wf->nChannels,
              wf->wBitsPerSample, static_cast<unsigned long>(wf->nSamplesPerSec));
      outputConnected = 0;
      SONAVIRE_TRACE("audio chain: the format converter refused the grabber's format (tag %d, %d channels, %d bits)", wf->wFormatTag, wf->nChannels, wf->wBitsPerSample);
    }
  }
}

HRESULT AudioBufferingManager::AddAudioGrabber() {
  const HostPcmType mt(static_cast<DWORD>(context->SampleRate()));
  return AddGrabber(kAudioChain.grabberName, mt.Get());
}

GrabberCallback* AudioBufferingManager::MakeCallback() { return AudioCB::Create(this, context); }

void AudioBufferingManager::OnChainRemoved() {
  audioPresent = 0;
  outputConnected = 0;
  freePicture = FreePicture{};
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
  return static_cast<float>(found) / static_cast<float>(std::size(kCensusFilters));
}

}  // namespace sonavire
