// The video information file (MEDIA.quota): its name, its content as the XML
// object model reads it back, and the plug-in writing it for real files when
// the host asks (value -65537), in process and through `qhost info`.
#include <windows.h>
#include <msxml2.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/host_interface.h"
#include "platform/com_ptr.h"
#include "platform/guids.h"
#include "tests/test_support.h"
#include "video/video_info.h"

using sonavire::ComPtr;
using namespace testing_support;

namespace {

class ComInit {
 public:
  ComInit() { CoInitialize(nullptr); }
  ~ComInit() { CoUninitialize(); }
};

std::string Narrow(const wchar_t* w) {
  std::string s;
  for (; *w; ++w) {
    if (*w < 0x80) {
      s += static_cast<char>(*w);
    } else {
      char hex[12];
      std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(*w));
      s += hex;
    }
  }
  return s;
}

std::string Escaped(BSTR text) {
  std::string s;
  for (const wchar_t* p = text ? text : L""; *p; ++p) {
    if (*p == L'\n') s += "\\n";
    else if (*p == L'\t') s += "\\t";
    else if (*p == L'\r') s += "\\r";
    else s += Narrow(std::wstring(1, *p).c_str());
  }
  return s;
}

std::string NodeName(IXMLDOMNode* node) {
  BSTR name = nullptr;
  node->get_nodeName(&name);
  std::string s = Narrow(name ? name : L"");
  SysFreeString(name);
  return s;
}

// Children of a node: elements as their name, text nodes as "'text'".
std::vector<ComPtr<IXMLDOMNode>> Children(IXMLDOMNode* node) {
  std::vector<ComPtr<IXMLDOMNode>> out;
  ComPtr<IXMLDOMNode> child;
  node->get_firstChild(child.Put());
  while (child) {
    out.push_back(child);
    ComPtr<IXMLDOMNode> next;
    child->get_nextSibling(next.Put());
    child = next;
  }
  return out;
}

std::string Shape(IXMLDOMNode* node) {
  DOMNodeType type;
  node->get_nodeType(&type);
  if (type == NODE_TEXT) {
    BSTR text = nullptr;
    node->get_text(&text);
    std::string s = "'" + Escaped(text) + "'";
    SysFreeString(text);
    return s;
  }
  return NodeName(node);
}

std::string ShapeOfChildren(IXMLDOMNode* node) {
  std::string s;
  for (auto& c : Children(node)) s += (s.empty() ? "" : " ") + Shape(c.Get());
  return s;
}

// An element's attributes in document order: "Name=value Name=value".
std::string Attributes(IXMLDOMNode* node) {
  std::string s;
  ComPtr<IXMLDOMNamedNodeMap> map;
  node->get_attributes(map.Put());
  long n = 0;
  if (map) map->get_length(&n);
  for (long i = 0; i < n; ++i) {
    ComPtr<IXMLDOMNode> a;
    map->get_item(i, a.Put());
    VARIANT v;
    VariantInit(&v);
    a->get_nodeValue(&v);
    s += (s.empty() ? "" : " ") + NodeName(a.Get()) + "=" + (v.vt == VT_BSTR ? Escaped(v.bstrVal) : "?");
    VariantClear(&v);
  }
  return s;
}

// The sidecar as the XML object model reads it back. The layout around the
// values (declaration, root, indents) must be exactly the one written; the
// result lists each leaf element with its attributes, e.g.
// "Resolution Width=640 Height=480; FrameRate File=25.0000 ...". A problem
// with the layout comes back as "layout: ...", a file that does not load as
// "unreadable".
std::string ReadSidecar(const std::wstring& path) {
  ComInit com;
  ComPtr<IXMLDOMDocument> doc;
  if (FAILED(CoCreateInstance(sonavire::CLSID_DomDocument30, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                              doc.PutVoid())))
    return "no XML object model";
  doc->put_async(VARIANT_FALSE);
  doc->put_preserveWhiteSpace(VARIANT_TRUE);
  BSTR file = SysAllocString(path.c_str());
  VARIANT where;
  VariantInit(&where);
  where.vt = VT_BSTR;
  where.bstrVal = file;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  doc->load(where, &loaded);
  SysFreeString(file);
  if (loaded != VARIANT_TRUE) return "unreadable";

  // The document: the declaration, then the root.
  std::vector<ComPtr<IXMLDOMNode>> top;
  for (auto& c : Children(doc.Get())) {
    DOMNodeType type;
    c->get_nodeType(&type);
    if (type != NODE_TEXT) top.push_back(c);  // line ends between them are the saver's own
  }
  if (top.size() != 2) return "layout: " + std::to_string(top.size()) + " nodes at the top";
  DOMNodeType first;
  top[0]->get_nodeType(&first);
  if (first != NODE_PROCESSING_INSTRUCTION || NodeName(top[0].Get()) != "xml")
    return "layout: no xml declaration first";
  if (NodeName(top[1].Get()) != "info") return "layout: root is " + NodeName(top[1].Get());
  const std::string rootShape = ShapeOfChildren(top[1].Get());
  if (rootShape != "'\\n\\t' Video '\\n'") return "layout: info holds " + rootShape;
  if (!Attributes(top[1].Get()).empty()) return "layout: info has attributes";

  ComPtr<IXMLDOMNode> video = Children(top[1].Get())[1];
  const std::string videoShape = ShapeOfChildren(video.Get());
  const std::string expected =
      "'\\n\\t\\t' Resolution '\\n\\t\\t' FrameRate '\\n\\t\\t' Codec '\\n\\t\\t' Duration '\\n\\t'";
  if (videoShape != expected) return "layout: Video holds " + videoShape;
  std::string result;
  for (auto& leaf : Children(video.Get())) {
    DOMNodeType type;
    leaf->get_nodeType(&type);
    if (type != NODE_ELEMENT) continue;
    if (!Children(leaf.Get()).empty()) return "layout: " + NodeName(leaf.Get()) + " is not empty";
    const std::string attributes = Attributes(leaf.Get());
    result += (result.empty() ? "" : "; ") + NodeName(leaf.Get()) + (attributes.empty() ? "" : " " + attributes);
  }
  return result;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WriteText(const std::wstring& path, const std::string& text) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  ASSERT_TRUE(f) << Narrow(path.c_str());
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// A folder of the scratch area of its own, emptied first.
std::wstring FreshDir(const wchar_t* name) {
  const std::wstring dir = ScratchDir() + name + L"\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((dir + fd.cFileName).c_str());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  return dir;
}

std::vector<std::wstring> FilesIn(const std::wstring& dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

// The absolute form of a path, as the sidecar is named after it.
std::wstring Full(const std::wstring& path) {
  wchar_t out[1024];
  const DWORD n = GetFullPathNameW(path.c_str(), 1024, out, nullptr);
  return n && n < 1024 ? std::wstring(out, n) : path;
}

// A folder whose files' full paths are exactly `length` characters long when
// named with `fileNameLength` characters.
std::wstring DirForPathLength(int length, int fileNameLength) {
  std::wstring dir = Full(FreshDir(L"long"));
  const int pad = length - static_cast<int>(dir.size()) - fileNameLength - 1;  // 1: the folder's backslash
  if (pad < 1) return L"";
  dir += std::wstring(pad, L'd') + L"\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

sonavire::VideoInfo Info(int w, int h, double fileRate, double shownRate, DWORD fourCC, LONGLONG duration) {
  sonavire::VideoInfo v;
  v.width = w;
  v.height = h;
  v.fileRate = fileRate;
  v.presentationRate = shownRate;
  v.fourCC = fourCC;
  v.duration = duration;
  return v;
}

constexpr DWORD Code(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}

}  // namespace

// ---- The name --------------------------------------------------------------

TEST(SidecarName, IsThePathWithQuotaAppendedOrNothing) {
  struct Case {
    std::wstring media;
    bool fits;
    std::wstring sidecar;
  } cases[] = {
      {L"C:\\clips\\a.mp4", true, L"C:\\clips\\a.mp4.quota"},
      // Copied as text: no format directive in the name is interpreted.
      {L"C:\\100% %s%d%n.avi", true, L"C:\\100% %s%d%n.avi.quota"},
      // 253 + 6 characters and the terminator fill the 260 exactly.
      {std::wstring(253, L'x'), true, std::wstring(253, L'x') + L".quota"},
      // One more would have to be cut, and a cut name can be the media file's.
      {std::wstring(254, L'x'), false, L""},
      {std::wstring(259, L'x'), false, L""},
  };
  for (const Case& c : cases) {
    wchar_t out[260];
    wmemset(out, L'#', 260);
    const bool fits = sonavire::SidecarPath(c.media.c_str(), out, 260);
    EXPECT_EQ(fits, c.fits) << c.media.size() << " characters";
    if (fits) EXPECT_EQ(std::wstring(out), c.sidecar);
    else EXPECT_EQ(out[0], L'#') << "written to although it did not fit";
  }
}

// ---- The content, from given values ----------------------------------------

TEST(SidecarContent, ValuesAreFormattedAsWritten) {
  struct Case {
    const char* what;
    sonavire::VideoInfo info;
    const char* content;
  } cases[] = {
      {"640x480 XVID 25 fps", Info(640, 480, 25.0, 25.0, Code('X', 'V', 'I', 'D'), 1234560000),
       "Resolution Width=640 Height=480; FrameRate File=25.0000 Renderer=25.0000; Codec FourCC=XVID; "
       "Duration Second=123.456"},
      {"29.97 fps shown at 25", Info(720, 576, 10000000.0 / 333667, 25.0, Code('H', '2', '6', '4'), 40040000),
       "Resolution Width=720 Height=576; FrameRate File=29.9700 Renderer=25.0000; Codec FourCC=H264; "
       "Duration Second=4.004"},
      {"50 fps shown at 25", Info(320, 240, 50.0, 25.0, Code('I', '4', '2', '0'), 40000000),
       "Resolution Width=320 Height=240; FrameRate File=50.0000 Renderer=25.0000; Codec FourCC=I420; "
       "Duration Second=4.000"},
      // No code: the element stays, without its attribute.
      {"FourCC 0", Info(16, 9, 25.0, 25.0, 0, 10000000),
       "Resolution Width=16 Height=9; FrameRate File=25.0000 Renderer=25.0000; Codec; Duration Second=1.000"},
      // Bytes up to the first zero byte.
      {"two-letter code", Info(16, 9, 25.0, 25.0, Code('Y', 'V', 0, 'Z'), 10000000),
       "Resolution Width=16 Height=9; FrameRate File=25.0000 Renderer=25.0000; Codec FourCC=YV; "
       "Duration Second=1.000"},
      // Not a FourCC-based subtype (RGB24's first field): its bytes as they are.
      {"GUID-based subtype", Info(16, 9, 25.0, 25.0, 0xE436EB7D, 10000000),
       "Resolution Width=16 Height=9; FrameRate File=25.0000 Renderer=25.0000; Codec FourCC=}\\u00eb6\\u00e4; "
       "Duration Second=1.000"},
      // A duration that was never learned (-1) prints as a negative zero.
      {"unknown duration", Info(16, 9, 25.0, 25.0, 0, -1),
       "Resolution Width=16 Height=9; FrameRate File=25.0000 Renderer=25.0000; Codec; Duration Second=-0.000"},
  };
  const std::wstring dir = Full(FreshDir(L"content"));
  int n = 0;
  for (const Case& c : cases) {
    const std::wstring media = dir + L"case" + std::to_wstring(n++) + L".mp4";
    sonavire::WriteVideoInfoFile(media.c_str(), c.info);
    EXPECT_EQ(ReadSidecar(media + L".quota"), c.content) << c.what;
  }
}

TEST(SidecarFile, OverwritesAnExistingOne) {
  const std::wstring dir = Full(FreshDir(L"overwrite"));
  const std::wstring media = dir + L"clip.mp4";
  // Longer than the new content: a write that does not truncate leaves a tail.
  WriteText(media + L".quota", "<old>" + std::string(4000, 'x') + "</old>");
  sonavire::WriteVideoInfoFile(media.c_str(), Info(320, 240, 25.0, 25.0, Code('H', '2', '6', '4'), 40000000));
  EXPECT_EQ(ReadSidecar(media + L".quota"),
            "Resolution Width=320 Height=240; FrameRate File=25.0000 Renderer=25.0000; Codec FourCC=H264; "
            "Duration Second=4.000");
  EXPECT_LT(ReadTextFile(media + L".quota").size(), 1000u);
}

TEST(SidecarFile, PerCentSignsStayInTheName) {
  const std::wstring dir = Full(FreshDir(L"percent"));
  const std::wstring media = dir + L"100% %s%d%n%%.mp4";
  sonavire::WriteVideoInfoFile(media.c_str(), Info(16, 9, 25.0, 25.0, 0, 0));
  const std::vector<std::wstring> files = FilesIn(dir);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], L"100% %s%d%n%%.mp4.quota");
}

TEST(SidecarFile, PathLengthAtTheLimit) {
  // The longest media path whose sidecar fits, and one character more.
  struct Case {
    int length;
    bool written;
  } cases[] = {{253, true}, {254, false}};
  for (const Case& c : cases) {
    const std::wstring dir = DirForPathLength(c.length, 9);
    ASSERT_FALSE(dir.empty()) << "scratch folder too deep for a " << c.length << "-character path";
    const std::wstring media = dir + L"clip.xmp4";
    ASSERT_EQ(static_cast<int>(media.size()), c.length);
    const std::string bytes = "media bytes that must stay as they are";
    WriteText(media, bytes);
    sonavire::WriteVideoInfoFile(media.c_str(), Info(16, 9, 25.0, 25.0, 0, 0));
    EXPECT_EQ(ReadTextFile(media), bytes) << c.length;
    const std::vector<std::wstring> files = FilesIn(dir);
    if (c.written) {
      ASSERT_EQ(files.size(), 2u) << c.length;
      EXPECT_EQ(ReadSidecar(media + L".quota").substr(0, 10), "Resolution");
    } else {
      EXPECT_EQ(files.size(), 1u) << "something was written beside a " << c.length << "-character path";
    }
  }
}

// ---- The plug-in, asked by the host ----------------------------------------

namespace {

// Value -65537 takes a narrow path.
void OpenForInformation(qhost::PluginHost& host, const std::wstring& path) {
  char narrow[1024] = {};
  WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, narrow, sizeof narrow - 1, nullptr, nullptr);
  host.SetValue(sonavire::kValueOpenForInfo, narrow);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

std::wstring CopyMedia(const wchar_t* name, const std::wstring& dir, const std::wstring& as) {
  const std::wstring to = dir + as;
  if (!CopyFileW(Media(name).c_str(), to.c_str(), FALSE)) ADD_FAILURE() << "cannot copy " << Narrow(name);
  return to;
}

}  // namespace

TEST(OpenForInformation, WritesTheSidecarOfRealFiles) {
  // The code is that of the splitter's picture pin as connected; Wine's
  // GStreamer splitter hands out decoded pictures, in I420 here.
  struct Case {
    const wchar_t* file;
    const char* content;
  } cases[] = {
      {L"timecode-25fps.mp4",
       "Resolution Width=320 Height=240; FrameRate File=25.0000 Renderer=25.0000; Codec FourCC=I420; "
       "Duration Second=4.000"},
      {L"timecode-29.97fps.mp4",
       "Resolution Width=320 Height=240; FrameRate File=29.9700 Renderer=25.0000; Codec FourCC=I420; "
       "Duration Second=4.004"},
      {L"timecode-50fps.mp4",
       "Resolution Width=320 Height=240; FrameRate File=50.0000 Renderer=25.0000; Codec FourCC=I420; "
       "Duration Second=4.000"},
      {L"timecode-25fps-video-only.mp4",
       "Resolution Width=320 Height=240; FrameRate File=25.0000 Renderer=25.0000; Codec FourCC=I420; "
       "Duration Second=4.000"},
  };
  auto host = MakeHost();
  ASSERT_TRUE(host);
  const std::wstring dir = Full(FreshDir(L"dll"));
  for (const Case& c : cases) {
    const std::wstring media = CopyMedia(c.file, dir, c.file);
    OpenForInformation(*host, media);
    EXPECT_EQ(ReadSidecar(media + L".quota"), c.content) << Narrow(c.file);
    // Only the information: nothing keeps playing.
    EXPECT_EQ(host->GetInt(sonavire::kValueOpened, -1), 0) << Narrow(c.file);
  }
  host->DestroyEffect();
}

TEST(OpenForInformation, NothingForFilesWithoutPictureOrMissing) {
  auto host = MakeHost();
  ASSERT_TRUE(host);
  const std::wstring dir = Full(FreshDir(L"dll-none"));
  // A video file first, so that its values are what a careless writer would reuse.
  const std::wstring video = CopyMedia(L"timecode-25fps.mp4", dir, L"video.mp4");
  OpenForInformation(*host, video);
  ASSERT_TRUE(Exists(video + L".quota"));
  const std::wstring sound = CopyMedia(L"arpeggio.mp3", dir, L"sound.mp3");
  OpenForInformation(*host, sound);
  EXPECT_FALSE(Exists(sound + L".quota"));
  const std::wstring missing = dir + L"missing.mp4";
  OpenForInformation(*host, missing);
  EXPECT_FALSE(Exists(missing + L".quota"));
  EXPECT_EQ(FilesIn(dir).size(), 3u);
  host->DestroyEffect();
}

TEST(OpenForInformation, PerCentSignsAndOverwrite) {
  auto host = MakeHost();
  ASSERT_TRUE(host);
  const std::wstring dir = Full(FreshDir(L"dll-percent"));
  const std::wstring media = CopyMedia(L"timecode-50fps.mp4", dir, L"50% %s%d.mp4");
  WriteText(media + L".quota", "stale");
  OpenForInformation(*host, media);
  EXPECT_EQ(ReadSidecar(media + L".quota").substr(0, 31), "Resolution Width=320 Height=240");
  EXPECT_EQ(FilesIn(dir).size(), 2u);
  host->DestroyEffect();
}

TEST(OpenForInformation, TooLongPathWritesNothingAndKeepsTheMedia) {
  auto host = MakeHost();
  ASSERT_TRUE(host);
  const std::wstring dir = DirForPathLength(254, 9);
  ASSERT_FALSE(dir.empty());
  const std::wstring media = CopyMedia(L"timecode-25fps.mp4", dir, L"clip.xmp4");
  ASSERT_EQ(media.size(), 254u);
  const std::string before = ReadTextFile(media);
  OpenForInformation(*host, media);
  EXPECT_EQ(FilesIn(dir).size(), 1u);
  EXPECT_EQ(ReadTextFile(media), before);
  host->DestroyEffect();
}

TEST(QhostInfo, PrintsTheSidecarOrWhyNone) {
  const std::wstring dir = Full(FreshDir(L"qhost-info"));
  const std::wstring video = CopyMedia(L"timecode-29.97fps.mp4", dir, L"clip 29.97.mp4");
  const std::wstring sound = CopyMedia(L"arpeggio.mp3", dir, L"sound.mp3");
  const std::wstring longDir = DirForPathLength(254, 9);
  ASSERT_FALSE(longDir.empty());
  const std::wstring tooLong = CopyMedia(L"timecode-25fps.mp4", longDir, L"clip.xmp4");
  struct Case {
    std::wstring media;
    int exitCode;
    std::string output;  // a line the output must hold
  } cases[] = {
      {video, 0, Narrow((video + L".quota").c_str())},
      {sound, 1, "no sidecar written (no video"},
      {dir + L"missing.mp4", 1, "no such file"},
      {tooLong, 1, "does not fit"},
  };
  for (const Case& c : cases) {
    const std::wstring out = dir + L"qhost-output.txt";
    const int code = RunProgram(L"\"" + BinDir() + L"qhost.exe\" info \"" + c.media + L"\"", out, 120000);
    const std::string text = ReadTextFile(out);
    DeleteFileW(out.c_str());
    EXPECT_EQ(code, c.exitCode) << text;
    EXPECT_NE(text.find(c.output), std::string::npos) << text;
  }
  EXPECT_EQ(ReadSidecar(video + L".quota"),
            "Resolution Width=320 Height=240; FrameRate File=29.9700 Renderer=25.0000; Codec FourCC=I420; "
            "Duration Second=4.004");
}
