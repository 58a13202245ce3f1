#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace testing_support {

std::wstring BinDir() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

std::wstring PluginPath() { return BinDir() + L"sonavire.dll"; }

std::wstring ScratchDir() {
  std::wstring dir = BinDir() + L"..\\test-scratch\\";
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
  std::wstring cmd = commandLine;
  BOOL started = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(out);
  if (!started) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(pi.hProcess, &code);
  } else {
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

}  // namespace testing_support

namespace testing_support {
std::wstring MediaDir() { return BinDir() + L"..\\test-media\\"; }
std::wstring Media(const wchar_t* name) { return MediaDir() + name; }
}  // namespace testing_support
