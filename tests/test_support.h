// Shared pieces of the tests: where the build put things, and the plug-in
// loaded through qhost's host.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "qhost/plugin_host.h"

namespace testing_support {

// The folder holding sonavire.dll, qhost.exe and the test executables.
std::wstring BinDir();
std::wstring PluginPath();
// A scratch folder for files a test makes; created on first use.
std::wstring ScratchDir();

// A host with the plug-in loaded and one effect object created and configured.
std::unique_ptr<qhost::PluginHost> MakeHost(qhost::HostSettings settings = {});

// Runs a program and returns its exit code (-1 when it cannot start or exceeds
// the time limit); standard output and error go to the file named output.
int RunProgram(const std::wstring& commandLine, const std::wstring& output, DWORD timeoutMs);
std::string ReadTextFile(const std::wstring& path);

// An entry of the running object table, as a graph viewer lists it.
struct RunningEntry {
  std::wstring name;                 // the moniker's display name
  bool graph = false;                // a filter graph whose filters were read
  std::vector<std::wstring> filters; // their names, when it is one
};
// Every entry of the table. The filters are read only of the entries whose
// name contains filtersOf (when it is not empty).
std::vector<RunningEntry> RunningObjects(const std::wstring& filtersOf = L"");
// The part of a table entry's name that says it is this process's.
std::wstring ThisProcessTag();

}  // namespace testing_support

namespace testing_support {
// The folder of the media files the tests use (made by tests/media/make-media.sh).
std::wstring MediaDir();
std::wstring Media(const wchar_t* name);
}  // namespace testing_support
