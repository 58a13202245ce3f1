// The media probe. Its two chains are built with the same helpers and the
// same splitter and decoder lists as the engines' chains, so that a file the
// probe accepts is one the engines can build; each chain lives in a private
// graph that is torn down before the probe returns.
#include "catalogue/media_probe.h"

#include <dshow.h>
#include <qedit.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <new>

#include "engine/audio/audio_filters.h"
#include "engine/audio/audio_media_types.h"
#include "engine/graph_helpers.h"
#include "engine/splitter_list.h"
#include "host/plugin.h"
#include "platform/guids.h"
#include "video/video_filters.h"
#include "video/video_manager.h"

namespace sonavire {

namespace {

// The first 18 bytes of a WAVEFORMATEX, as the splitter describes its stream.
struct FormatHead {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
static_assert(sizeof(WAVEFORMATEX) == 18);

// The first 32 bits of the MPEG-1 payload subtype.
constexpr DWORD kMpeg1PayloadFourCC = 0xE436EB81;
// AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration.
constexpr DWORD kDurationCapabilities = 0x21;

// The probe's working record for one probe.
struct ProbeGraph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaSeeking> seeking;
  ComPtr<IBaseFilter> source;
  ComPtr<IBaseFilter> splitter;
  ComPtr<IBaseFilter> audioDecoder;
  ComPtr<IBaseFilter> audioRenderer;
  ComPtr<IBaseFilter> audioGrabber;
  ComPtr<IBaseFilter> videoDecoder;
  ComPtr<IBaseFilter> videoRenderer;
  ComPtr<IBaseFilter> videoGrabber;
  int videoFormat = kVideoYv12;
  int grabberSampleRate = 0;
  int audioConnected = 0;
  int audioComplete = 0;
  int videoConnected = 0;
  int videoComplete = 0;
  int ready = 0;
  DWORD fourCC = 0;
};



void SetUp(ProbeGraph& g) {
  g.source.Reset();
  g.splitter.Reset();
  g.audioDecoder.Reset();
  g.audioRenderer.Reset();
  g.audioGrabber.Reset();
  g.videoDecoder.Reset();
  g.videoRenderer.Reset();
  g.videoGrabber.Reset();
  g.audioConnected = g.audioComplete = g.videoConnected = g.videoComplete = 0;
  g.fourCC = 0;
  g.seeking.Reset();
  g.graph.Reset();
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.graph.PutVoid());
  if (g.graph) g.graph.As(&g.seeking);
  g.ready = g.graph && g.seeking;
}

LONGLONG ReadDuration(ProbeGraph& g) {
  LONGLONG d = 0;
  if (!g.seeking) return 0;
  DWORD caps = kDurationCapabilities;
  if (g.seeking->CheckCapabilities(&caps) != S_OK) return 0;
  if (FAILED(g.seeking->GetDuration(&d))) return 0;
  return d;
}

void NoCallback(const ComPtr<IBaseFilter>& grabber) {
  ComPtr<ISampleGrabber> sg;
  if (grabber && SUCCEEDED(grabber.As(&sg))) sg->SetCallback(nullptr, 0);
}

void TearDown(ProbeGraph& g) {
  NoCallback(g.audioGrabber);
  NoCallback(g.videoGrabber);
  IGraphBuilder* graph = g.graph.Get();
  RemoveFilter(graph, &g.source);
  RemoveFilter(graph, &g.splitter);
  RemoveFilter(graph, &g.audioDecoder);
  RemoveFilter(graph, &g.audioGrabber);
  RemoveFilter(graph, &g.audioRenderer);
  RemoveFilter(graph, &g.videoDecoder);
  RemoveFilter(graph, &g.videoGrabber);
  RemoveFilter(graph, &g.videoRenderer);
  // Converters that intelligent connect put in.
  RemoveAllFilters(graph);
  g.audioConnected = g.audioComplete = g.videoConnected = g.videoComplete = 0;
  g.seeking.Reset();
  RemoveAllFilters(graph);
  g.graph.Reset();
}

bool OpenSplitter(ProbeGraph& g, const wchar_t* path, REFGUID major, ComPtr<IPin>* pin, AM_MEDIA_TYPE** type) {
  return OpenSplitter(g.graph.Get(), path, major, &g.source, &g.splitter, pin, type);
}

int ProbeAudio(ProbeGraph& g, const wchar_t* path, LONGLONG* duration, FormatHead* head) {
  SetUp(g);
  std::memset(head, 0, sizeof *head);
  int result = 0;
  AM_MEDIA_TYPE* audioType = nullptr;
  ComPtr<IPin> audioPin;
  if (path[0] && PathExists(path) && g.ready && OpenSplitter(g, path, MEDIATYPE_Audio, &audioPin, &audioType)) {
    if (audioPin && audioType) {
      const HostPcmType mt(static_cast<DWORD>(g.grabberSampleRate));
      AddSampleGrabber(g.graph.Get(), L"Audio Sample Grabber", mt.Get(), &g.audioGrabber);
      if (g.audioGrabber && ConnectToFilter(g.graph.Get(), g.audioGrabber.Get(), audioPin.Get(), true) == S_OK)
        g.audioConnected = 1;
      else if (TryFilters(g.graph.Get(), kAudioDecoders, 8, audioPin.Get(), &g.audioDecoder))
        g.audioConnected = 1;
    }
    if (g.audioConnected &&
        SUCCEEDED(CreateFilter(g.graph.Get(), CLSID_NullRendererFilter, L"Null Audio Renderer", &g.audioRenderer)) &&
        g.audioRenderer && g.audioGrabber) {
      const bool toGrabber =
          !g.audioDecoder || ConnectFilters(g.graph.Get(), g.audioDecoder.Get(), g.audioGrabber.Get()) == S_OK;
      if (toGrabber && ConnectFilters(g.graph.Get(), g.audioGrabber.Get(), g.audioRenderer.Get()) == S_OK) {
        g.audioComplete = 1;
        result = 1;
      }
    }
    if (g.audioComplete) {
      AM_MEDIA_TYPE mt = {};
      if (SUCCEEDED(audioPin->ConnectionMediaType(&mt))) {
        if (mt.majortype == MEDIATYPE_Audio && mt.formattype == FORMAT_WaveFormatEx && mt.cbFormat >= 18 &&
            mt.pbFormat)
          std::memcpy(head, mt.pbFormat, 18);
        FreeMediaType(mt);
      }
    }
  }
  DeleteMediaType(audioType);
  audioPin.Reset();
  const int connected = g.audioConnected;
  *duration = ReadDuration(g);
  TearDown(g);
  return result == 1 && connected ? 1 : 0;
}

int ProbeVideo(ProbeGraph& g, const wchar_t* path, LONGLONG* duration, DWORD* fourCC) {
  SetUp(g);
  int result = 0;
  AM_MEDIA_TYPE* videoType = nullptr;
  ComPtr<IPin> videoPin;
  if (path[0] && PathExists(path) && g.ready && OpenSplitter(g, path, MEDIATYPE_Video, &videoPin, &videoType)) {
    if (videoPin) {
      AM_MEDIA_TYPE mt = {};
      mt.majortype = MEDIATYPE_Video;
      mt.subtype = GrabberSubtypeFor(g.videoFormat);
      AddSampleGrabber(g.graph.Get(), L"Video Sample Grabber", mt, &g.videoGrabber);
      if (TryFilters(g.graph.Get(), kVideoDecoders, 6, videoPin.Get(), &g.videoDecoder)) g.videoConnected = 1;
    }
    if (g.videoConnected &&
        SUCCEEDED(CreateFilter(g.graph.Get(), CLSID_NullRendererFilter, L"Null Video Renderer", &g.videoRenderer)) &&
        g.videoRenderer && g.videoGrabber) {
      ComPtr<IPin> decoderOut, grabberOut;
      if (SUCCEEDED(FindFreePin(g.videoDecoder.Get(), PINDIR_OUTPUT, &decoderOut)) &&
          ConnectToFilter(g.graph.Get(), g.videoGrabber.Get(), decoderOut.Get(), false) == S_OK &&
          SUCCEEDED(FindFreePin(g.videoGrabber.Get(), PINDIR_OUTPUT, &grabberOut)) &&
          ConnectToFilter(g.graph.Get(), g.videoRenderer.Get(), grabberOut.Get(), false) == S_OK)
        g.videoComplete = 1;
      // The decoded format, whether or not the last connection worked.
      AM_MEDIA_TYPE out = {};
      if (grabberOut && SUCCEEDED(grabberOut->ConnectionMediaType(&out))) {
        if (IsVideoMediaType(out) && out.formattype == FORMAT_VideoInfo && out.cbFormat >= 88 && out.pbFormat) result = 1;
        FreeMediaType(out);
      }
    }
    if (videoPin) {
      AM_MEDIA_TYPE mt = {};
      if (SUCCEEDED(videoPin->ConnectionMediaType(&mt))) {
        if (IsVideoMediaType(mt)) g.fourCC = mt.subtype.Data1;
        FreeMediaType(mt);
      }
    }
  }
  DeleteMediaType(videoType);
  videoPin.Reset();
  const int connected = g.videoConnected;
  *fourCC = g.fourCC;
  *duration = ReadDuration(g);
  TearDown(g);
  return result == 1 && connected ? 1 : 0;
}

// The file-name part of the path: after the last \ or /.
const wchar_t* FileNamePart(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* c = path; *c; ++c)
    if (*c == L'\\' || *c == L'/') name = c + 1;
  return name;
}

void CopyText(wchar_t* dst, size_t capacity, const wchar_t* src, size_t length) {
  if (length >= capacity) length = capacity - 1;
  std::wmemcpy(dst, src, length);
  dst[length] = 0;
}

}  // namespace

const wchar_t* FormatTagName(unsigned tag) {
  switch (tag) {
    case 0x0001:
      return L"PCM";
    case 0x0006:
      return L"A-law";
    case 0x0007:
      return L"Mu-law";
    case 0x0008:
      return L"DTS";
    case 0x000A:
    case 0x000B:
      return L"WMA";
    case 0x0030:
      return L"AC2";
    case 0x0050:
      return L"MPEG";
    case 0x0055:
      return L"MP3";
    case 0x0092:
      return L"AC3";
    case 0x00FF:
      return L"AAC";
    case 0x0161:
    case 0x0162:
    case 0x0163:
    case 0x0164:
      return L"WMA";
    case 0x2000:
      return L"DVM";
    case 0x2001:
      return L"DTS2";
    case 0xF1AC:
      return L"FLAC";
    default:
      return nullptr;
  }
}

std::uint32_t DurationToMs(LONGLONG duration) {
  return static_cast<std::uint32_t>(
      static_cast<std::int32_t>(std::ceil(static_cast<double>(duration) * 1000.0 / 10000000.0)));
}

void ProbeMediaInto(MediaInfo* info, const wchar_t* path, int grabberSampleRate) {
  std::memset(info, 0, sizeof *info);
  if (!path) path = L"";
  CopyText(info->path, 261, path, std::wcslen(path));

  const wchar_t* name = FileNamePart(info->path);
  const wchar_t* dot = std::wcsrchr(name, L'.');
  CopyText(info->title, 261, name, dot ? static_cast<size_t>(dot - name) : std::wcslen(name));

  auto* g = new (std::nothrow) ProbeGraph;
  // Without its working record the probe cannot build either chain: the file
  // is reported as not supported.
  if (!g) return;
  g->videoFormat = kVideoYv12;
  g->grabberSampleRate = grabberSampleRate;
  LONGLONG audioDuration = 0, videoDuration = 0;
  FormatHead head;
  DWORD fourCC = 0;
  const int audio = ProbeAudio(*g, info->path, &audioDuration, &head);
  const int video = ProbeVideo(*g, info->path, &videoDuration, &fourCC);
  delete g;

  if (video == 1) {
    info->videoFlag = 1;
    if (audio == 1) info->duration = DurationToMs(audioDuration);
    if (info->duration == 0) info->duration = DurationToMs(videoDuration);
    char narrow[5] = {};
    std::memcpy(narrow, &fourCC, 4);
    if (fourCC == kMpeg1PayloadFourCC) std::strcpy(narrow, "mpeg");
    // The narrow FourCC text widened character by character.
    for (int i = 0; i < 4 && narrow[i]; ++i) info->typeText[i] = static_cast<unsigned char>(narrow[i]);
  } else {
    info->duration = DurationToMs(audioDuration);
    if (const wchar_t* tagName = FormatTagName(head.wFormatTag)) {
      CopyText(info->typeText, 260, tagName, std::wcslen(tagName));
    } else {
      const wchar_t* ext = std::wcsrchr(name, L'.');
      // The playlist shows at most 59 characters of it; the record keeps 259.
      if (ext) CopyText(info->typeText, 260, ext + 1, std::wcslen(ext + 1));
    }
  }
  info->channels = head.nChannels;
  if (head.nSamplesPerSec != 0)
    std::swprintf(info->sampleRateText, 30, L"%.1f kHz", head.nSamplesPerSec / 1000.0);
  else
    std::wcscpy(info->sampleRateText, L"N/A");
  if (head.nAvgBytesPerSec != 0)
    std::swprintf(info->bitRateText, 30, L"%.0fkbps", head.nAvgBytesPerSec * 8.0 / 1000.0);
  else
    std::wcscpy(info->bitRateText, L"N/A");
}

void ProbeMedia(PlugIn& p, const wchar_t* path) { ProbeMediaInto(&p.mediaInfo, path, p.sampleRate); }

}  // namespace sonavire
