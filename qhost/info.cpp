// qhost info: asks the plug-in to write the video information file of each
// media file (kValueOpenForInfo) and says where it went, or why there is none.
// qhost values: prints each value the plug-in declares, with its current
// text, as a host's value list shows them.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_interface.h"
#include "qhost/verb_host.h"
#include "qhost/options.h"
#include "qhost/plugin_host.h"

namespace qhost {

namespace {

constexpr wchar_t kSidecarSuffix[] = L".quota";

// What a file's state tells about a sidecar written or not.
struct FileStamp {
  bool exists = false;
  FILETIME written{};
};

FileStamp Stamp(const std::wstring& path) {
  FileStamp s;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
      !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    s.exists = true;
    s.written = data.ftLastWriteTime;
  }
  return s;
}

bool Changed(const FileStamp& before, const FileStamp& after) {
  return after.exists && (!before.exists || CompareFileTime(&before.written, &after.written) != 0);
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
  if (written == 0 || written >= n) return path;
  full.resize(written);
  return full;
}

// The command takes a narrow path, in the system's code page as the
// plug-in's own conversion expects.
std::string AnsiPath(const std::wstring& path, bool* exact) {
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, &lossy);
  std::string s(n > 0 ? n : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, &s[0], n, nullptr, &lossy);
  *exact = !lossy;
  return s;
}

// One file: 0 when its sidecar was written.
int InfoFor(PluginHost& host, const std::wstring& media) {
  const std::wstring path = FullPath(media);
  const std::wstring sidecar = path + kSidecarSuffix;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    std::printf("qhost: %ls: no such file; no sidecar written\n", path.c_str());
    return 1;
  }
  bool exact = true;
  std::string narrow = AnsiPath(path, &exact);
  if (!exact) {
    std::printf("qhost: %ls: the path has characters the narrow command cannot carry; no sidecar written\n",
                path.c_str());
    return 1;
  }
  const FileStamp before = Stamp(sidecar);
  host.SetValue(sonavire::kValueOpenForInfo, &narrow[0]);
  if (Changed(before, Stamp(sidecar))) {
    std::printf("%ls\n", sidecar.c_str());
    return 0;
  }
  if (sidecar.size() + 1 > static_cast<size_t>(sonavire::kPathChars)) {
    std::printf("qhost: %ls: the sidecar's name (%zu characters) does not fit a path of %d; no sidecar written\n",
                path.c_str(), sidecar.size(), sonavire::kPathChars - 1);
  } else {
    std::printf("qhost: %ls: no sidecar written (no video the plug-in could open)\n", path.c_str());
  }
  return 1;
}

// A declared value's current text, read as the host reads it: a buffer of
// the declared size, and the text, flag or integer the type says it holds.
std::string ValueText(PluginHost& host, const Declaration& d) {
  // At least an int, and a terminator after a text that fills its size.
  const size_t bytes = std::max<size_t>(d.size < 0 ? 0 : d.size, sizeof(int));
  std::vector<char> data(bytes + 1, 0);
  host.GetValue(d.id, data.data());
  char text[64];
  switch (d.type) {
    case sonavire::kValueTypeText:  // narrow
      return "\"" + std::string(data.data(), strnlen(data.data(), bytes)) + "\"";
    case sonavire::kValueTypeBoolean:  // a flag in the first byte
      return data[0] ? "on" : "off";
    case sonavire::kValueTypeInteger: {
      int v;
      std::memcpy(&v, data.data(), sizeof v);
      std::snprintf(text, sizeof text, "%d", v);
      return text;
    }
    default:
      std::snprintf(text, sizeof text, "(type %d)", d.type);
      return text;
  }
}

const char* TypeName(int type) {
  switch (type) {
    case sonavire::kValueTypeInteger:
      return "integer";
    case sonavire::kValueTypeText:
      return "text";
    case sonavire::kValueTypeBoolean:
      return "flag";
    default:
      return "other";
  }
}

}  // namespace

int RunValues(const Options& o) {
  if (o.media.size() > 1) {
    std::fprintf(stderr, "qhost: values takes at most one MEDIA file\n");
    return 2;
  }
  PluginHost host(SettingsFrom(o));
  if (!LoadAndCreateEffect(host, o)) return 1;
  bool opened = true;
  if (!o.media.empty()) {
    // The file the host gives the plug-in by name, started as the host
    // starts it; the values are read once it has opened.
    std::wstring path = FullPath(o.media[0]).substr(0, sonavire::kPathChars - 1);
    host.SetValue(sonavire::kValueFileName, &path[0]);
    host.Start();
    const DWORD start = GetTickCount();
    while (!(opened = host.GetInt(sonavire::kValueOpened) != 0) &&
           GetTickCount() - start < static_cast<DWORD>(kUnopenedFileSeconds * 1000)) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(10);
    }
  }
  for (const Declaration& d : host.Declarations())
    std::printf("%6d  %-20s %-8s %s\n", d.id, ("\"" + d.name + "\"").c_str(), TypeName(d.type),
                ValueText(host, d).c_str());
  if (!opened) std::printf("qhost: %ls did not open\n", o.media[0].c_str());
  if (!o.media.empty()) host.Stop();
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  host.DestroyEffect();
  return opened ? 0 : 1;
}

int RunInfo(const Options& o) {
  if (o.media.empty()) {
    std::fprintf(stderr, "qhost: info needs at least one MEDIA file\n");
    return 2;
  }
  PluginHost host(SettingsFrom(o));
  if (!LoadAndCreateEffect(host, o)) return 1;
  int failures = 0;
  for (const std::wstring& media : o.media) failures += InfoFor(host, media);
  // The graphs' notifications to the render window, before it goes.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  host.DestroyEffect();
  return failures ? 1 : 0;
}

}  // namespace qhost
