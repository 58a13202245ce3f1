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
#include <iterator>

#include "engine/audio/audio_filters.h"
#include "engine/audio/audio_media_types.h"
#include "engine/decoding_chain.h"
#include "engine/graph_helpers.h"
#include "platform/guids.h"
#include "platform/owned_media_type.h"
#include "video/video_filters.h"
#include "video/video_manager.h"

namespace sonavire {

namespace {

// The first 18 bytes of a WAVEFORMATEX (kFormatHeadBytes), as the splitter
// describes its stream.
struct FormatHead {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
constexpr size_t kFormatHeadBytes = sizeof(WAVEFORMATEX);
static_assert(kFormatHeadBytes == 18);

// The first 32 bits of the MPEG-1 payload subtype.
constexpr DWORD kMpeg1PayloadFourCC = 0xE436EB81;

// One chain of the probe in a private graph of its own, created with the
// record and torn down with it, so that every way out of a probe leaves no
// graph or filter behind.
class ProbeGraph {
 public:
  ProbeGraph() {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph_.PutVoid());
    if (graph_) graph_.As(&seeking_);
  }
  ~ProbeGraph() {
    NoCallback(chain_.grabber);
    RemoveChain(graph_.Get(), &chain_);
    seeking_.Reset();
    RemoveAllFilters(graph_.Get());
  }
  ProbeGraph(const ProbeGraph&) = delete;
  ProbeGraph& operator=(const ProbeGraph&) = delete;

  // Whether a chain can be built: the graph and its seeking interface exist,
  // and the file does.
  bool CanBuild(const wchar_t* path) const { return graph_ && seeking_ && path[0] && PathExists(path); }

  // Builds the chain, its grabber as the engines add it but without a
  // callback.
  ChainBuild Build(const wchar_t* path, const ChainRecipe& recipe, const AM_MEDIA_TYPE& grabberType) {
    return BuildChain(graph_.Get(), path, recipe, &chain_,
                      [&] { AddSampleGrabber(graph_.Get(), recipe.grabberName, grabberType, &chain_.grabber); });
  }

  LONGLONG Duration() const {
    LONGLONG d = 0;
    if (!seeking_) return 0;
    DWORD caps = kDurationCapabilities;
    if (seeking_->CheckCapabilities(&caps) != S_OK) return 0;
    if (FAILED(seeking_->GetDuration(&d))) return 0;
    return d;
  }

 private:
  static void NoCallback(const ComPtr<IBaseFilter>& grabber) {
    ComPtr<ISampleGrabber> sg;
    if (grabber && SUCCEEDED(grabber.As(&sg))) sg->SetCallback(nullptr, 0);
  }

  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaSeeking> seeking_;
  ChainFilters chain_;
};

int ProbeAudio(const wchar_t* path, int grabberSampleRate, LONGLONG* duration, FormatHead* head) {
  ProbeGraph g;
  std::memset(head, 0, sizeof *head);
  bool complete = false;
  bool connected = false;
  if (g.CanBuild(path)) {
    const HostPcmType mt(static_cast<DWORD>(grabberSampleRate));
    const ChainBuild build = g.Build(path, kAudioChain, mt.Get());
    connected = build.streamConnected;
    complete = build.outputConnected;
    OwnedMediaType type;
    if (complete && SUCCEEDED(build.stream->ConnectionMediaType(&type.Get()))) {
      if (type->majortype == MEDIATYPE_Audio && type->formattype == FORMAT_WaveFormatEx &&
          type->cbFormat >= kFormatHeadBytes && type->pbFormat)
        std::memcpy(head, type->pbFormat, kFormatHeadBytes);
    }
  }
  *duration = g.Duration();
  return complete && connected ? 1 : 0;
}

int ProbeVideo(const wchar_t* path, int videoFormat, LONGLONG* duration, DWORD* fourCC) {
  ProbeGraph g;
  *fourCC = 0;
  bool decoded = false;
  bool connected = false;
  if (g.CanBuild(path)) {
    AM_MEDIA_TYPE mt = {};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = GrabberSubtypeFor(videoFormat);
    const ChainBuild build = g.Build(path, kVideoChain, mt);
    connected = build.streamConnected;
    // The decoded format, whether or not the last connection worked.
    VIDEOINFOHEADER header;
    decoded = ReadDecodedFormat(build.grabberOut.Get(), &header);
    ReadStreamFourCC(build.stream.Get(), fourCC);
  }
  *duration = g.Duration();
  return decoded && connected ? 1 : 0;
}

// The file-name part of the path: after the last \ or /.
const wchar_t* FileNamePart(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* c = path; *c; ++c)
    if (*c == L'\\' || *c == L'/') name = c + 1;
  return name;
}

// At most the field's size less the terminator.
template <size_t N>
void CopyText(wchar_t (&dst)[N], const wchar_t* src, size_t length) {
  if (length >= N) length = N - 1;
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
  CopyText(info->path, path, std::wcslen(path));

  const wchar_t* name = FileNamePart(info->path);
  const wchar_t* dot = std::wcsrchr(name, L'.');
  CopyText(info->title, name, dot ? static_cast<size_t>(dot - name) : std::wcslen(name));

  LONGLONG audioDuration = 0, videoDuration = 0;
  FormatHead head;
  DWORD fourCC = 0;
  const int audio = ProbeAudio(info->path, grabberSampleRate, &audioDuration, &head);
  const int video = ProbeVideo(info->path, kVideoYv12, &videoDuration, &fourCC);

  if (video == 1) {
    info->videoFlag = 1;
    if (audio == 1) info->duration = DurationToMs(audioDuration);
    if (info->duration == 0) info->duration = DurationToMs(videoDuration);
    char narrow[sizeof fourCC + 1] = {};
    std::memcpy(narrow, &fourCC, sizeof fourCC);
    if (fourCC == kMpeg1PayloadFourCC) std::strcpy(narrow, "mpeg");
    // The narrow FourCC text widened character by character.
    for (size_t i = 0; i < sizeof fourCC && narrow[i]; ++i) info->typeText[i] = static_cast<unsigned char>(narrow[i]);
  } else {
    info->duration = DurationToMs(audioDuration);
    if (const wchar_t* tagName = FormatTagName(head.wFormatTag)) {
      CopyText(info->typeText, tagName, std::wcslen(tagName));
    } else {
      const wchar_t* ext = std::wcsrchr(name, L'.');
      // The playlist shows at most 59 characters of it; the record keeps 259.
      if (ext) CopyText(info->typeText, ext + 1, std::wcslen(ext + 1));
    }
  }
  info->channels = head.nChannels;
  if (head.nSamplesPerSec != 0)
    std::swprintf(info->sampleRateText, std::size(info->sampleRateText), L"%.1f kHz", head.nSamplesPerSec / 1000.0);
  else
    std::wcscpy(info->sampleRateText, L"N/A");
  if (head.nAvgBytesPerSec != 0)
    std::swprintf(info->bitRateText, std::size(info->bitRateText), L"%.0fkbps", head.nAvgBytesPerSec * 8.0 / 1000.0);
  else
    std::wcscpy(info->bitRateText, L"N/A");
}

}  // namespace sonavire
