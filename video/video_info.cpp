#include "video/video_info.h"

#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "video/video_manager.h"
#include "video/xml_file.h"

namespace sonavire {

namespace {

constexpr wchar_t kSidecarSuffix[] = L".quota";
// Each attribute value is formatted into a buffer of this many characters.
constexpr size_t kValueChars = 260;

struct Value {
  wchar_t text[kValueChars] = {};
};

Value FormatInt(int v) {
  Value out;
  swprintf(out.text, kValueChars, L"%d", v);
  return out;
}

Value FormatFixed(double v, int decimals) {
  Value out;
  swprintf(out.text, kValueChars, L"%.*f", decimals, v);
  return out;
}

// The code's bytes in memory order up to the first zero byte, each byte taken
// as the character of the same number (as the C locale widens them).
Value FormatFourCC(DWORD fourCC) {
  unsigned char bytes[sizeof fourCC];
  memcpy(bytes, &fourCC, sizeof fourCC);
  Value out;
  for (size_t i = 0; i < sizeof bytes && bytes[i] != 0; ++i) out.text[i] = static_cast<wchar_t>(bytes[i]);
  return out;
}

struct Attribute {
  const wchar_t* name;
  Value value;
};

// Appends one empty element with its attributes to `video`; an attribute
// whose text is empty is left out.
void AppendLeaf(XmlFile& xml, IXMLDOMElement* video, const wchar_t* name, std::initializer_list<Attribute> attributes) {
  ComPtr<IXMLDOMElement> leaf;
  xml.AppendChildElement(name, L"\n\t\t", video, &leaf);
  if (!leaf) return;
  for (const Attribute& a : attributes) {
    if (a.value.text[0] != L'\0') xml.SetAttribute(a.name, a.value.text, leaf.Get());
  }
}

}  // namespace

bool SidecarPath(const wchar_t* mediaPath, wchar_t* out, size_t outChars) {
  if (!mediaPath || !out) return false;
  const size_t suffix = wcslen(kSidecarSuffix);
  const size_t length = wcsnlen(mediaPath, outChars);
  if (length + suffix + 1 > outChars) return false;
  // Copied as text, never used as a format: per-cent signs stay as they are.
  wmemcpy(out, mediaPath, length);
  wmemcpy(out + length, kSidecarSuffix, suffix + 1);
  return true;
}

void WriteVideoInfoFile(const wchar_t* mediaPath, const VideoInfo& info) {
  wchar_t path[XmlFile::kPathChars] = {};
  if (!SidecarPath(mediaPath, path, XmlFile::kPathChars)) return;
  XmlFile xml(path);
  // Without a declaration nothing is built; the end of use saves what exists.
  if (!xml.HasDocument() || FAILED(xml.AddDeclaration())) return;
  ComPtr<IXMLDOMElement> root;
  if (SUCCEEDED(xml.CreateElement(L"info", &root))) {
    ComPtr<IXMLDOMElement> video;
    xml.AppendChildElement(L"Video", L"\n\t", root.Get(), &video);
    if (video) {
      AppendLeaf(xml, video.Get(), L"Resolution",
                 {{L"Width", FormatInt(info.width)}, {L"Height", FormatInt(info.height)}});
      AppendLeaf(xml, video.Get(), L"FrameRate",
                 {{L"File", FormatFixed(info.fileRate, 4)}, {L"Renderer", FormatFixed(info.presentationRate, 4)}});
      AppendLeaf(xml, video.Get(), L"Codec", {{L"FourCC", FormatFourCC(info.fourCC)}});
      AppendLeaf(xml, video.Get(), L"Duration",
                 {{L"Second", FormatFixed(static_cast<double>(info.duration) / 10000000.0, 3)}});
      xml.AppendIndent(1, video.Get());
    }
    xml.AppendIndent(0, root.Get());
    xml.AppendToDocument(root.Get());
  }
  root.Reset();
  xml.Save();
}

void WriteVideoInfo(const VideoBufferingManager* video, const wchar_t* mediaPath) {
  // A file whose video chain was not built would get the previous file's
  // values (or the initial ones) under its own name: no sidecar for it.
  if (!video || !video->videoPresent) return;
  VideoInfo info;
  info.width = video->frameWidth;
  info.height = video->frameHeight;
  info.fileRate = video->fileRate;
  info.presentationRate = video->presentationRate;
  info.fourCC = video->fourCC;
  info.duration = video->duration;
  WriteVideoInfoFile(mediaPath, info);
}

}  // namespace sonavire
