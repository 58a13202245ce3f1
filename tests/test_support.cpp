/*
 * Locates the build's folders from the running executable, loads the plug-in through qhost's host,
 * runs child programs with their output sent to a file, and lists the running object table. The
 * plug-in, scratch and media paths all start from BinDir, so they do not depend on the current
 * directory. MakeHost goes in a fixed order (load, create the effect, configure) and reports a
 * failure to gtest before it returns null.
 */
#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <dshow.h>

#include <cstdio>

#include "platform/com_ptr.h"

namespace testing_support {

std::wstring BinDir() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  // The + 1 keeps the trailing separator, so callers append a name directly.
  return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

std::wstring PluginPath() { return BinDir() + L"sonavire.dll"; }

std::wstring ScratchDir() {
  std::wstring dir = BinDir() + L"..\\test-scratch\\";
  // The result is ignored: the call also fails when the folder is already there.
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

std::unique_ptr<qhost::PluginHost> MakeHost(qhost::HostSettings settings) {
  auto host = std::make_unique<qhost::PluginHost>(settings);
  std::string error;
  if (!host->Load(PluginPath(), &error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  if (!host->CreateEffect()) {
    ADD_FAILURE() << "LoadEffect returned null";
    return nullptr;
  }
  host->Configure();
  return host;
}

int RunProgram(const std::wstring& commandLine, const std::wstring& output, DWORD timeoutMs) {
  // TRUE makes the file handle inheritable, which the child needs to write to it.
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into the command line, so it gets a copy.
  std::wstring cmd = commandLine;
  BOOL started = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(out);
  if (!started) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(pi.hProcess, &code);
  } else {
    // code stays -1 here; 99 goes only to the killed process. Termination is asynchronous, hence
    // the second wait.
    TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

std::string ReadTextFile(const std::wstring& path) {
  std::string text;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

namespace {

bool ReadFilterNames(IFilterGraph* graph, std::vector<std::wstring>* names) {
  sonavire::ComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(filters.Put()))) return false;
  sonavire::ComPtr<IBaseFilter> f;
  while (filters->Next(1, f.Put(), nullptr) == S_OK) {
    FILTER_INFO info = {};
    if (FAILED(f->QueryFilterInfo(&info))) continue;
    // QueryFilterInfo hands out a reference on pGraph that has to be released; held takes it over.
    const auto held = sonavire::ComPtr<IFilterGraph>::Adopt(info.pGraph);
    names->emplace_back(info.achName);
  }
  return true;
}

}  // namespace

std::vector<RunningEntry> RunningObjects(const std::wstring& filtersOf) {
  using sonavire::ComPtr;
  std::vector<RunningEntry> entries;
  ComPtr<IRunningObjectTable> rot;
  ComPtr<IEnumMoniker> monikers;
  ComPtr<IBindCtx> ctx;
  if (FAILED(GetRunningObjectTable(0, rot.Put())) || FAILED(rot->EnumRunning(monikers.Put())) ||
      FAILED(CreateBindCtx(0, ctx.Put())))
    return entries;
  ComPtr<IMoniker> m;
  while (monikers->Next(1, m.Put(), nullptr) == S_OK) {
    LPOLESTR name = nullptr;
    if (FAILED(m->GetDisplayName(ctx.Get(), nullptr, &name)) || !name) continue;
    RunningEntry entry;
    entry.name = name;
    // The name comes from the COM task allocator and is freed once entry.name has its copy.
    CoTaskMemFree(name);
    ComPtr<IUnknown> object;
    ComPtr<IFilterGraph> graph;
    if (!filtersOf.empty() && entry.name.find(filtersOf) != std::wstring::npos &&
        SUCCEEDED(rot->GetObject(m.Get(), object.Put())) && SUCCEEDED(object.As(&graph)))
      entry.graph = ReadFilterNames(graph.Get(), &entry.filters);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::wstring ThisProcessTag() {
  wchar_t pid[16];
  // Eight hex digits with leading zeros: process 4660 gives "pid 00001234".
  swprintf(pid, 16, L"pid %08x", static_cast<unsigned>(GetCurrentProcessId()));
  return pid;
}

}  // namespace testing_support

namespace testing_support {
std::wstring MediaDir() { return BinDir() + L"..\\test-media\\"; }
std::wstring Media(const wchar_t* name) { return MediaDir() + name; }
}  // namespace testing_support
