// A trace of the graph steps that were refused (a filter that could not be
// created or added, a connection a pin turned down, a file no splitter
// opened), for finding out why a file does not play on a given machine.
//
// It exists only in builds configured with SONAVIRE_DEBUG_TRACE (CMake option
// of that name; `scripts/build --debug-trace` makes such a build in
// build-trace/). Everywhere else SONAVIRE_TRACE expands to nothing: its
// arguments are not evaluated and none of its text reaches the binary, so a
// release build behaves and looks exactly as if the calls were not there.
//
// Each line goes to OutputDebugStringA (Wine prints it with
// WINEDEBUG=+debugstr) and, when SONAVIRE_TRACE_FILE names a file, is
// appended to that file as well.
#pragma once

#ifdef SONAVIRE_DEBUG_TRACE

#include <windows.h>

#include <strmif.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>

namespace sonavire {

// Every line starts with this, so that the lines can be picked out of Wine's
// output and so that a binary can be checked for holding trace text at all.
inline constexpr char kTracePrefix[] = "[sonavire trace] ";

// A filter's or a pin's name for a trace line: "filter" or "filter.pin".
class TraceName {
 public:
  explicit TraceName(IBaseFilter* filter) { Append(filter); }
  explicit TraceName(IPin* pin) {
    if (!pin) {
      Put(L"(no pin)");
      return;
    }
    PIN_INFO info = {};
    if (FAILED(pin->QueryPinInfo(&info))) {
      Put(L"(pin)");
      return;
    }
    Append(info.pFilter);
    Put(L".");
    Put(info.achName);
    if (info.pFilter) info.pFilter->Release();
  }
  const wchar_t* get() const { return text_; }

 private:
  void Append(IBaseFilter* filter) {
    FILTER_INFO info = {};
    if (!filter || FAILED(filter->QueryFilterInfo(&info))) {
      Put(L"(filter)");
      return;
    }
    Put(info.achName[0] ? info.achName : L"(unnamed)");
    if (info.pGraph) info.pGraph->Release();
  }
  void Put(const wchar_t* text) {
    const size_t used = std::wcslen(text_);
    std::swprintf(text_ + used, kChars - used, L"%ls", text);
  }
  static constexpr size_t kChars = 2 * MAX_FILTER_NAME + 2;
  wchar_t text_[kChars] = {};
};

// Formats one line (prefix, text, line end) and writes it out. Never fails
// the caller: a line that does not fit is cut, a file that cannot be opened
// is skipped.
inline void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void DebugTrace(const char* format, ...) {
  char line[1024];
  int used = std::snprintf(line, sizeof line, "%s", kTracePrefix);
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line + used, sizeof line - used - 1, format, args);
  va_end(args);
  if (n > 0) used += n < static_cast<int>(sizeof line - used - 1) ? n : static_cast<int>(sizeof line - used - 2);
  line[used++] = '\n';
  line[used] = 0;
  OutputDebugStringA(line);
  wchar_t path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"SONAVIRE_TRACE_FILE", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(used), &written, nullptr);
  CloseHandle(file);
}

}  // namespace sonavire

// printf-style; HRESULTs as "hr 0x%08lX" with SONAVIRE_TRACE_HR(hr).
#define SONAVIRE_TRACE(...) ::sonavire::DebugTrace(__VA_ARGS__)
#define SONAVIRE_TRACE_HR(hr) static_cast<unsigned long>(hr)
#define SONAVIRE_TRACE_NAME(object) ::sonavire::TraceName(object).get()

#else

#define SONAVIRE_TRACE(...) ((void)0)

#endif
