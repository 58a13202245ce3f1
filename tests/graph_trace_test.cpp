// The trace of refused graph steps. The graph helpers are built here with the
// trace compiled in and driven against the platform's own filters: each step
// that is refused leaves a line naming the step and the refusal's HRESULT,
// a step that works leaves none. The plug-in and the host as normally built
// must hold none of the trace's text.
#include <windows.h>

#include <dshow.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/graph_helpers.h"
#include "platform/com_ptr.h"
#include "platform/debug_trace.h"
#include "platform/guids.h"
#include "platform/media_type.h"

namespace {

using sonavire::ComPtr;

std::wstring BinDir() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

std::string ReadAll(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

template <typename T>
void Put(std::vector<std::uint8_t>& b, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A tenth of a second of 16-bit stereo silence at 44.1 kHz.
std::vector<std::uint8_t> SilentWav() {
  const std::uint32_t data = 4410 * 4;
  std::vector<std::uint8_t> b;
  for (char c : std::string("RIFF")) b.push_back(c);
  Put<std::uint32_t>(b, 36 + data);
  for (char c : std::string("WAVEfmt ")) b.push_back(c);
  Put<std::uint32_t>(b, 16);
  Put<std::uint16_t>(b, 1);
  Put<std::uint16_t>(b, 2);
  Put<std::uint32_t>(b, 44100);
  Put<std::uint32_t>(b, 44100 * 4);
  Put<std::uint16_t>(b, 4);
  Put<std::uint16_t>(b, 16);
  for (char c : std::string("data")) b.push_back(c);
  Put<std::uint32_t>(b, data);
  b.resize(b.size() + data, 0);
  return b;
}

// Bytes that no splitter recognises: no header, no sync word.
std::vector<std::uint8_t> Blank() { return std::vector<std::uint8_t>(64 * 1024, 0); }

// A class identifier no machine registers.
const CLSID kNoSuchFilter = {0x5a0e1d2c, 0x77b1, 0x4c0e, {0x9a, 0x61, 0x1f, 0x20, 0x33, 0x44, 0x55, 0x66}};

class GraphTrace : public ::testing::Test {
 public:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    dir_ = BinDir() + L"..\\test-scratch\\";
    CreateDirectoryW(dir_.c_str(), nullptr);
    traceFile_ = dir_ + L"graph-trace.txt";
    wav_ = dir_ + L"graph-trace-silence.wav";
    blank_ = dir_ + L"graph-trace-blank.dat";
    WriteAll(wav_, SilentWav());
    WriteAll(blank_, Blank());
    SetEnvironmentVariableW(L"SONAVIRE_TRACE_FILE", traceFile_.c_str());
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                              graph_.PutVoid()));
  }
  void TearDown() override {
    sonavire::RemoveAllFilters(graph_.Get());
    graph_.Reset();
    SetEnvironmentVariableW(L"SONAVIRE_TRACE_FILE", nullptr);
    CoUninitialize();
  }
  // The lines the action traces.
  std::string Traced(const std::function<void()>& action) {
    DeleteFileW(traceFile_.c_str());
    action();
    return ReadAll(traceFile_);
  }
  // The splitter's audio stream of the silent WAV file.
  ComPtr<IPin> OpenWav() {
    ComPtr<IBaseFilter> source, splitter;
    ComPtr<IPin> pin;
    EXPECT_TRUE(sonavire::OpenSplitter(graph_.Get(), wav_.c_str(), MEDIATYPE_Audio, &source, &splitter, &pin));
    return pin;
  }

  std::wstring dir_, traceFile_, wav_, blank_;
  ComPtr<IGraphBuilder> graph_;
};

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Each refused step, and what its line must say: the step, what was refused,
// and the HRESULT (a failure code, or the exact one where the platform fixes it).
TEST_F(GraphTrace, RefusedStepsLeaveALineWithTheStepAndTheResult) {
  struct Case {
    const char* what;
    std::function<void(GraphTrace&)> action;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a filter that is not installed",
       [](GraphTrace& t) {
         ComPtr<IBaseFilter> f;
         EXPECT_HRESULT_FAILED(sonavire::CreateFilter(t.graph_.Get(), kNoSuchFilter, L"Missing Filter", &f));
       },
       {"[sonavire trace] CreateFilter \"Missing Filter\": CoCreateInstance refused, hr 0x80040154"}},
      {"a stream no decoder of the list takes",
       [](GraphTrace& t) {
         ComPtr<IPin> stream = t.OpenWav();
         ASSERT_TRUE(stream);
         // Sound offered to a video decoder.
         const sonavire::KnownFilter list[] = {{L"AVI Decompressor", CLSID_AVIDec}};
         ComPtr<IBaseFilter> taken;
         EXPECT_FALSE(sonavire::TryFilters(t.graph_.Get(), list, stream.Get(), &taken));
       },
       {"ConnectToFilter ", " -> AVI Decompressor.", ": ConnectDirect refused, hr 0x8", "ConnectToFilter ",
        " -> AVI Decompressor: no free input pin took the stream", "TryFilters ",
        ": none of 1 filters took the stream"}},
      {"a file no splitter opens",
       [](GraphTrace& t) {
         ComPtr<IBaseFilter> source, splitter;
         ComPtr<IPin> pin;
         EXPECT_FALSE(
             sonavire::OpenSplitter(t.graph_.Get(), t.blank_.c_str(), MEDIATYPE_Audio, &source, &splitter, &pin));
         EXPECT_FALSE(pin);
       },
       {"TryFilters ", ": none of 12 filters took the stream", "OpenSplitter \"",
        "graph-trace-blank.dat\": no splitter opened the file"}},
      {"a file that is not there",
       [](GraphTrace& t) {
         ComPtr<IBaseFilter> source, splitter;
         ComPtr<IPin> pin;
         const std::wstring missing = t.dir_ + L"graph-trace-missing.wav";
         DeleteFileW(missing.c_str());
         EXPECT_FALSE(sonavire::OpenSplitter(t.graph_.Get(), missing.c_str(), MEDIATYPE_Audio, &source, &splitter, &pin));
       },
       {"OpenSplitter \"", "graph-trace-missing.wav\": AddSourceFilter refused, hr 0x8"}},
      {"a graph positioned with nothing in it to seek",
       [](GraphTrace& t) {
         ComPtr<IMediaSeeking> seeking;
         ASSERT_HRESULT_SUCCEEDED(t.graph_.As(&seeking));
         EXPECT_HRESULT_FAILED(sonavire::PositionGraph(seeking.Get(), 10000000));
       },
       {"IMediaSeeking::SetPositions refused, hr 0x8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case in an empty graph, so that filter names are the ones given.
    sonavire::RemoveAllFilters(graph_.Get());
    const std::string lines = Traced([&] { c.action(*this); });
    size_t from = 0;
    // In the order given: the parts of one line, then those of the next.
    for (const std::string& part : c.expected) {
      const size_t at = lines.find(part, from);
      EXPECT_NE(at, std::string::npos) << "missing \"" << part << "\" in:\n" << lines;
      if (at != std::string::npos) from = at + part.size();
    }
  }
}

// Trying a list of splitters or decoders refuses on the way by design; a
// single step that works says nothing.
TEST_F(GraphTrace, StepsThatWorkLeaveNoLine) {
  ComPtr<IPin> stream = OpenWav();
  ASSERT_TRUE(stream);
  const std::string lines = Traced([&] {
    ComPtr<IBaseFilter> renderer;
    ASSERT_HRESULT_SUCCEEDED(
        sonavire::CreateFilter(graph_.Get(), sonavire::CLSID_NullRendererFilter, L"Null Renderer", &renderer));
    EXPECT_HRESULT_SUCCEEDED(sonavire::ConnectToFilter(graph_.Get(), renderer.Get(), stream.Get(), true));
    ComPtr<IMediaSeeking> seeking;
    ASSERT_HRESULT_SUCCEEDED(graph_.As(&seeking));
    EXPECT_HRESULT_SUCCEEDED(sonavire::PositionGraph(seeking.Get(), 500000));
  });
  EXPECT_EQ(lines, "");
}

// The trace's text is in the graph helpers built with it, and in nothing
// built without it: the same helpers, the plug-in's core (whose chain
// builders and probe trace too), the plug-in and the host (which links the
// helpers for its decode verb).
TEST(GraphTraceBuild, OnlyTheTracedBuildHoldsTheTraceText) {
  // Text of the helpers' trace, found in the traced helpers.
  const std::vector<std::string> texts = {"[sonavire trace] ", "CreateFilter \"%ls\": CoCreateInstance refused",
                                          "no splitter opened the file", "SONAVIRE_TRACE_FILE"};
  // Text of the chain builders' and the probe's trace, which are not built
  // here with the trace.
  const std::vector<std::string> builderTexts = {"the format converter refused the grabber's format"};
  const auto holds = [](const std::string& binary, const std::string& text) {
    // The variable's name is a wide string: looked for in both forms.
    const std::wstring wide(text.begin(), text.end());
    const std::string wideBytes(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
    return binary.find(text) != std::string::npos || binary.find(wideBytes) != std::string::npos;
  };
  const std::string traced = ReadAll(L"Z:" TRACED_GRAPH_LIBRARY);
  ASSERT_FALSE(traced.empty());
  for (const std::string& text : texts) EXPECT_TRUE(holds(traced, text)) << "\"" << text << "\" not in the traced build";
  for (const wchar_t* path : {L"Z:" GRAPH_LIBRARY, L"Z:" CORE_LIBRARY, L"Z:" PLUGIN_DLL, L"Z:" HOST_EXE}) {
    SCOPED_TRACE(Narrow(path));
    const std::string binary = ReadAll(path);
    ASSERT_FALSE(binary.empty());
    for (const auto* list : {&texts, &builderTexts})
      for (const std::string& text : *list) EXPECT_FALSE(holds(binary, text)) << "\"" << text << "\" in the normal build";
  }
}

}  // namespace
