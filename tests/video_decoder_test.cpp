// The video decoder (sonavire_vdec.dll) in Wine's DirectShow graphs, created
// through the "LAV Video decoder" identifier as the player does: source,
// GStreamer splitter, decoder, Sample Grabber, Null Renderer.
#include <windows.h>

#include <dshow.h>
#include <dvdmedia.h>
#include <qedit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/enum_media_types.h"
#include "platform/guids.h"
#include "platform/media_type.h"
#include "platform/owned_media_type.h"
#include "platform/task_memory.h"
#include "tests/test_support.h"
#include "tests/video_frame_check.h"
#include "video/decoder/decoder_ids.h"
#include "video/decoder/frame_layout.h"

using namespace sonavire;
using namespace sonavire::vdec;
using testing_support::BinDir;
using testing_support::Media;
using namespace video_check;

namespace {

constexpr CLSID kClsidGstSplitter = GuidFromString("{F9D8D64E-A144-47DC-8EE0-F53498372C29}");
constexpr REFERENCE_TIME kSecond = 10000000;

// ---------------------------------------------------------------------------
// The DLL in Wine's DirectShow.

// COM for the whole run. The decoder is registered in the Wine prefix by
// scripts/register-video-decoder (the ctest fixture register_video_decoder
// runs it): Wine's COM reads classes from the machine's keys only.
class ComEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

const auto* const g_com = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

// Ends the process when a step hangs, so that a deadlock fails the test
// instead of stalling the run.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, const char* what) : what_(what) {
    thread_ = std::thread([this, limit] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
        std::fprintf(stderr, "watchdog: '%s' did not finish\n", what_);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  const char* what_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

// The frames the Sample Grabber passes on: times, sizes, and copies of the
// frames asked for by index.
class FrameCollector : public ISampleGrabberCB {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
      *out = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the test's stack, longer than the graph.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const long length = sample->GetActualDataLength();
    std::lock_guard<std::mutex> lock(mutex_);
    times_.push_back(time);
    lengths_.push_back(length);
    if (keepAll_ && data && length > 0) all_.push_back({time, time, std::vector<uint8_t>(data, data + length)});
    // The first frame at or after each wanted time is kept.
    for (KeptFrame& k : kept_) {
      if (k.data.empty() && time >= k.from - 1e-3 && data && length > 0) {
        k.time = time;
        k.data.assign(data, data + length);
      }
    }
    cv_.notify_all();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, long) override { return S_OK; }

  // keepFrom: times from which the first frame is kept; keepAll: every frame.
  void Reset(std::vector<double> keepFrom = {}, bool keepAll = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    times_.clear();
    lengths_.clear();
    kept_.clear();
    all_.clear();
    keepAll_ = keepAll;
    for (double t : keepFrom) kept_.push_back({t, 0, {}});
  }
  bool WaitForFrames(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return times_.size() >= n; });
  }
  std::vector<double> Times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }
  std::vector<long> Lengths() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lengths_;
  }
  // The frame kept for the index-th wanted time, and its time.
  std::vector<uint8_t> Kept(size_t index, double* time = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= kept_.size()) return {};
    if (time) *time = kept_[index].time;
    return kept_[index].data;
  }
  // Every frame with its time, when Reset asked for all.
  std::vector<std::pair<double, std::vector<uint8_t>>> All() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<double, std::vector<uint8_t>>> frames;
    for (const KeptFrame& k : all_) frames.emplace_back(k.time, k.data);
    return frames;
  }

 private:
  struct KeptFrame {
    double from;
    double time;
    std::vector<uint8_t> data;
  };
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<double> times_;
  std::vector<long> lengths_;
  std::vector<KeptFrame> kept_;
  bool keepAll_ = false;
  std::vector<KeptFrame> all_;
};

ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Put()))) return nullptr;
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) return pin;
  }
  return nullptr;
}

// The splitter's output pin offering video, and its offered type of the
// given subtype (the first video type when subtype is GUID_NULL).
ComPtr<IPin> VideoPin(IBaseFilter* splitter, const GUID& subtype, OwnedMediaType* type) {
  ComPtr<IEnumPins> pins;
  if (FAILED(splitter->EnumPins(pins.Put()))) return nullptr;
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
    PIN_DIRECTION d;
    if (FAILED(pin->QueryDirection(&d)) || d != PINDIR_OUTPUT) continue;
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(types.Put()))) continue;
    AM_MEDIA_TYPE* mt = nullptr;
    bool found = false;
    while (!found && types->Next(1, &mt, nullptr) == S_OK) {
      if (mt->majortype == MEDIATYPE_Video && (subtype == GUID_NULL || mt->subtype == subtype)) {
        type->Set(*mt);
        found = true;
      }
      DeleteMediaType(mt);
    }
    if (found) return pin;
  }
  return nullptr;
}

struct ChainOptions {
  const wchar_t* file = L"quads-320x240-h264.mp4";
  GUID grabberSubtype = MEDIASUBTYPE_YV12;
  // The splitter type the decoder is connected with; GUID_NULL: none given,
  // the pins agree among themselves as the player's direct connection does.
  GUID splitterSubtype = GUID_NULL;
};

// source -> GStreamer splitter -> decoder (by the LAV identifier) -> Sample
// Grabber -> Null Renderer, in a graph of its own.
struct Chain {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ComPtr<IMediaSeeking> seeking;
  ComPtr<IBaseFilter> source, splitter, decoder, grabber, renderer;
  ComPtr<IPin> splitterVideo;
  OwnedMediaType grabbed;  // the grabber's connected type
  FrameCollector* collector = nullptr;

  ~Chain() {
    if (control) control->Stop();
    if (grabber) {
      if (auto sg = QueryAs<ISampleGrabber>(grabber)) sg->SetCallback(nullptr, 0);
    }
  }

  // Builds the chain; a failed step is reported and leaves it incomplete.
  ::testing::AssertionResult Build(const ChainOptions& options, FrameCollector* frames) {
    collector = frames;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.PutVoid());
    if (FAILED(hr)) return Fail("filter graph", hr);
    graph.As(&control);
    graph->QueryInterface(IID_IMediaEvent, events.PutVoid());
    graph.As(&seeking);
    hr = graph->AddSourceFilter(Media(options.file).c_str(), L"Source", source.Put());
    if (FAILED(hr)) return Fail("source", hr);
    if (FAILED(hr = Add(kClsidGstSplitter, L"Splitter", &splitter))) return Fail("splitter", hr);
    hr = graph->ConnectDirect(FirstPin(source.Get(), PINDIR_OUTPUT).Get(), FirstPin(splitter.Get(), PINDIR_INPUT).Get(),
                              nullptr);
    if (FAILED(hr)) return Fail("source -> splitter", hr);
    OwnedMediaType offered;
    splitterVideo = VideoPin(splitter.Get(), options.splitterSubtype, &offered);
    if (!splitterVideo) return Fail("splitter video pin", E_FAIL);

    if (FAILED(hr = Add(CLSID_LavVideoDecoder, L"LAV Video decoder", &decoder))) return Fail("decoder", hr);
    const bool givenType = options.splitterSubtype != GUID_NULL;
    hr = graph->ConnectDirect(splitterVideo.Get(), FirstPin(decoder.Get(), PINDIR_INPUT).Get(),
                              givenType ? &offered.Get() : nullptr);
    if (FAILED(hr)) return Fail("splitter -> decoder", hr);

    if (FAILED(hr = Add(CLSID_SampleGrabberFilter, L"Video Sample Grabber", &grabber))) return Fail("grabber", hr);
    auto sg = QueryAs<ISampleGrabber>(grabber);
    AM_MEDIA_TYPE wanted{};
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = options.grabberSubtype;
    sg->SetMediaType(&wanted);
    sg->SetBufferSamples(FALSE);
    sg->SetCallback(frames, 0);
    hr = graph->Connect(FirstPin(decoder.Get(), PINDIR_OUTPUT).Get(), FirstPin(grabber.Get(), PINDIR_INPUT).Get());
    if (FAILED(hr)) return Fail("decoder -> grabber", hr);
    if (FAILED(hr = Add(CLSID_NullRendererFilter, L"Null Video Renderer", &renderer))) return Fail("renderer", hr);
    hr = graph->Connect(FirstPin(grabber.Get(), PINDIR_OUTPUT).Get(), FirstPin(renderer.Get(), PINDIR_INPUT).Get());
    if (FAILED(hr)) return Fail("grabber -> renderer", hr);
    if (FAILED(hr = sg->GetConnectedMediaType(&grabbed.Get()))) return Fail("grabber type", hr);
    return ::testing::AssertionSuccess();
  }

  void Unpaced() {
    auto filter = QueryAs<IMediaFilter>(graph);
    ASSERT_TRUE(filter);
    ASSERT_EQ(filter->SetSyncSource(nullptr), S_OK);
  }

  // Runs until the graph reports completion (bounded). Waits for the event
  // itself: after one run has completed, Wine's WaitForCompletion reports
  // completion again at once on later runs.
  ::testing::AssertionResult RunToEnd() {
    long code = 0;
    LONG_PTR first = 0, second = 0;
    while (events->GetEvent(&code, &first, &second, 0) == S_OK) events->FreeEventParams(code, first, second);
    HRESULT hr = control->Run();
    if (FAILED(hr)) return Fail("run", hr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (events->GetEvent(&code, &first, &second, 100) != S_OK) continue;
      events->FreeEventParams(code, first, second);
      if (code == EC_COMPLETE) return ::testing::AssertionSuccess();
      if (code == EC_ERRORABORT || code == EC_USERABORT) return Fail("streaming", HRESULT(first));
    }
    return Fail("completion", E_ABORT);
  }

  const BITMAPINFOHEADER& GrabbedHeader() const {
    return reinterpret_cast<const VIDEOINFOHEADER*>(grabbed->pbFormat)->bmiHeader;
  }

 private:
  HRESULT Add(REFCLSID clsid, const wchar_t* name, ComPtr<IBaseFilter>* filter) {
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter->PutVoid());
    if (SUCCEEDED(hr)) hr = graph->AddFilter(filter->Get(), name);
    return hr;
  }
  static ::testing::AssertionResult Fail(const char* step, HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(hr));
    return ::testing::AssertionFailure() << step << " failed: " << text;
  }
};

// The picture of the test clips (tests/media/gen-video-basic.sh): quadrant
// colours of the first and the second second.
const Colour kClipFirst[4] = {{192, 64, 64}, {64, 192, 64}, {64, 64, 192}, {128, 128, 128}};
const Colour kClipSecond[4] = {{128, 128, 128}, {64, 64, 192}, {64, 192, 64}, {192, 64, 64}};

// Checks the four quadrant centres of a grabbed frame.
void ExpectQuadrants(const FrameLayout& l, const std::vector<uint8_t>& frame, const Colour (&colours)[4],
                     const char* what) {
  ASSERT_GE(frame.size(), l.size) << what;
  const int xs[2] = {l.width / 4, l.width * 3 / 4}, ys[2] = {l.height / 4, l.height * 3 / 4};
  for (int q = 0; q < 4; ++q) {
    // Coded video: a few levels of noise on top of the conversions.
    EXPECT_TRUE(ShowsColour(l, GetPixel(l, frame.data(), xs[q % 2], ys[q / 2]), colours[q], 5))
        << what << ", quadrant " << q;
  }
}

// Which second of the clip a frame shows: 0 or 1, -1 when neither.
int ClipSecond(const FrameLayout& l, const std::vector<uint8_t>& frame) {
  if (frame.size() < l.size) return -1;
  const int xs[2] = {l.width / 4, l.width * 3 / 4}, ys[2] = {l.height / 4, l.height * 3 / 4};
  for (int second = 0; second < 2; ++second) {
    const Colour(&colours)[4] = second == 0 ? kClipFirst : kClipSecond;
    bool all = true;
    for (int q = 0; q < 4; ++q) all = all && ShowsColour(l, GetPixel(l, frame.data(), xs[q % 2], ys[q / 2]), colours[q], 5);
    if (all) return second;
  }
  return -1;
}

void ExpectIncreasing(const std::vector<double>& times) {
  for (size_t i = 1; i < times.size(); ++i) {
    ASSERT_GT(times[i], times[i - 1]) << "frame " << i;
  }
}

struct PairCase {
  std::string name;
  GUID splitterSubtype;
  GUID grabberSubtype;
};

std::vector<PairCase> AllPairs() {
  const std::pair<const char*, GUID> inputs[] = {{"direct", GUID_NULL},
                                                 {"YV12", MEDIASUBTYPE_YV12},
                                                 {"YUY2", MEDIASUBTYPE_YUY2},
                                                 {"RGB32", MEDIASUBTYPE_RGB32}};
  const std::pair<const char*, GUID> outputs[] = {{"YV12", MEDIASUBTYPE_YV12},
                                                  {"YUY2", MEDIASUBTYPE_YUY2},
                                                  {"RGB32", MEDIASUBTYPE_RGB32},
                                                  {"RGB565", MEDIASUBTYPE_RGB565}};
  std::vector<PairCase> cases;
  for (auto& in : inputs)
    for (auto& out : outputs) cases.push_back({std::string(in.first) + "_to_" + out.first, in.second, out.second});
  return cases;
}

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class DecoderPairs : public ::testing::TestWithParam<PairCase> {};

// The whole clip through each pair of splitter type and grabber type: the
// frame count, the connected format, the colours of both seconds, the times.
TEST_P(DecoderPairs, DecodesTheClip) {
  const PairCase& c = GetParam();
  Watchdog dog(std::chrono::seconds(60), c.name.c_str());
  FrameCollector frames;
  frames.Reset({0.2, 1.2});
  Chain chain;
  ChainOptions options;
  options.grabberSubtype = c.grabberSubtype;
  options.splitterSubtype = c.splitterSubtype;
  ASSERT_TRUE(chain.Build(options, &frames));
  OwnedMediaType splitterType;
  ASSERT_EQ(chain.splitterVideo->ConnectionMediaType(&splitterType.Get()), S_OK);
  // Without a type given, the splitter's first offer (I420) is the one taken.
  EXPECT_EQ(splitterType->subtype, c.splitterSubtype == GUID_NULL ? kSubtypeI420 : c.splitterSubtype);

  EXPECT_EQ(chain.grabbed->subtype, c.grabberSubtype);
  ASSERT_EQ(chain.grabbed->formattype, FORMAT_VideoInfo);
  ASSERT_GE(chain.grabbed->cbFormat, sizeof(VIDEOINFOHEADER));
  const BITMAPINFOHEADER& header = chain.GrabbedHeader();
  EXPECT_EQ(header.biWidth, 320);
  EXPECT_EQ(header.biHeight, 240);  // positive: RGB bottom-up
  const FrameLayout layout = GrabbedLayout(c.grabberSubtype, header);
  EXPECT_EQ(header.biSizeImage, layout.size);
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(chain.grabbed->pbFormat)->AvgTimePerFrame, kSecond / 25);

  chain.Unpaced();
  ASSERT_TRUE(chain.RunToEnd());
  const auto times = frames.Times();
  EXPECT_NEAR(double(times.size()), 50.0, 2.0);
  ExpectIncreasing(times);
  for (long length : frames.Lengths()) ASSERT_EQ(length, long(layout.size));
  ExpectQuadrants(layout, frames.Kept(0), kClipFirst, "first second");
  ExpectQuadrants(layout, frames.Kept(1), kClipSecond, "second second");
}

INSTANTIATE_TEST_SUITE_P(SplitterToGrabber, DecoderPairs, ::testing::ValuesIn(AllPairs()),
                         [](const ::testing::TestParamInfo<PairCase>& info) { return info.param.name; });

struct ClipCase {
  const wchar_t* file;
  int width, height;
};

// Other clips: MPEG-4 video in AVI, and an odd picture size, which Wine's
// splitter sends with GStreamer's row spacing.
TEST(DecoderClips, OtherContainersAndOddSizes) {
  const ClipCase clips[] = {{L"quads-320x240-mpeg4.avi", 320, 240}, {L"quads-321x241-mpeg4.avi", 321, 241}};
  const GUID outputs[] = {MEDIASUBTYPE_YV12, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB565};
  for (const ClipCase& clip : clips) {
    for (const GUID& output : outputs) {
      const std::string what = std::to_string(clip.width) + "x" + std::to_string(clip.height) + " " +
                               std::string(reinterpret_cast<const char*>(&output.Data1), 4);
      SCOPED_TRACE(what);
      Watchdog dog(std::chrono::seconds(60), what.c_str());
      FrameCollector frames;
      frames.Reset({0.2, 1.2});
      Chain chain;
      ChainOptions options;
      options.file = clip.file;
      options.grabberSubtype = output;
      ASSERT_TRUE(chain.Build(options, &frames));
      const BITMAPINFOHEADER& header = chain.GrabbedHeader();
      EXPECT_EQ(header.biWidth, clip.width);
      EXPECT_EQ(header.biHeight, clip.height);
      const FrameLayout layout = GrabbedLayout(output, header);
      EXPECT_EQ(header.biSizeImage, layout.size);
      chain.Unpaced();
      ASSERT_TRUE(chain.RunToEnd());
      EXPECT_NEAR(double(frames.Times().size()), 50.0, 2.0);
      for (long length : frames.Lengths()) ASSERT_EQ(length, long(layout.size));
      ExpectQuadrants(layout, frames.Kept(0), kClipFirst, "first second");
      ExpectQuadrants(layout, frames.Kept(1), kClipSecond, "second second");
    }
  }
}

std::wstring RegistryString(HKEY root, const std::wstring& key, const wchar_t* value) {
  wchar_t text[MAX_PATH] = {};
  DWORD bytes = sizeof text - sizeof(wchar_t);
  if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS) return L"";
  return text;
}

std::wstring ClassKey(REFCLSID clsid) {
  wchar_t text[40] = {};
  StringFromGUID2(clsid, text, 40);
  return std::wstring(L"CLSID\\") + text;
}

// What scripts/register-video-decoder leaves in the prefix: the class with
// its server (registered by DllRegisterServer) and the LAV identifier
// treated as ours.
TEST(DecoderRegistration, ThePrefixMapsTheLavIdentifier) {
  const std::wstring server = RegistryString(HKEY_CLASSES_ROOT, ClassKey(kClsidSonavireVideoDecoder) + L"\\InprocServer32", nullptr);
  ASSERT_GT(server.size(), 17u);
  EXPECT_EQ(_wcsicmp(server.c_str() + server.size() - 17, L"sonavire_vdec.dll"), 0) << server;
  EXPECT_NE(GetFileAttributesW(server.c_str()), INVALID_FILE_ATTRIBUTES) << server;
  EXPECT_EQ(RegistryString(HKEY_CLASSES_ROOT, ClassKey(kClsidSonavireVideoDecoder) + L"\\InprocServer32", L"ThreadingModel"),
            L"Both");
  EXPECT_EQ(RegistryString(HKEY_CLASSES_ROOT, ClassKey(kClsidSonavireVideoDecoder), nullptr), kDecoderName);
  wchar_t ours[40] = {};
  StringFromGUID2(kClsidSonavireVideoDecoder, ours, 40);
  EXPECT_EQ(RegistryString(HKEY_CLASSES_ROOT, ClassKey(CLSID_LavVideoDecoder) + L"\\TreatAs", nullptr), ours);
  CLSID treatedAs{};
  EXPECT_EQ(CoGetTreatAsClass(CLSID_LavVideoDecoder, &treatedAs), S_OK);
  EXPECT_EQ(treatedAs, kClsidSonavireVideoDecoder);
}

// The DLL's entry points, loaded here directly: its class object, the
// unload answer while objects live, and registration, with
// HKEY_CLASSES_ROOT turned to a scratch key of this process so that the
// prefix is left alone.
TEST(DecoderRegistration, EntryPointsOfTheDll) {
  const std::wstring dll = BinDir() + L"sonavire_vdec.dll";
  HMODULE module = LoadLibraryW(dll.c_str());
  ASSERT_TRUE(module);
  using Entry = HRESULT(STDAPICALLTYPE*)();
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  const auto registerServer = reinterpret_cast<Entry>(GetProcAddress(module, "DllRegisterServer"));
  const auto unregisterServer = reinterpret_cast<Entry>(GetProcAddress(module, "DllUnregisterServer"));
  const auto canUnload = reinterpret_cast<Entry>(GetProcAddress(module, "DllCanUnloadNow"));
  const auto getClassObject = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
  ASSERT_TRUE(registerServer && unregisterServer && canUnload && getClassObject);

  {
    EXPECT_EQ(canUnload(), S_OK);
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(getClassObject(CLSID_LavVideoDecoder, IID_IClassFactory, factory.PutVoid()), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(getClassObject(kClsidSonavireVideoDecoder, IID_IClassFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(canUnload(), S_FALSE);
    ComPtr<IBaseFilter> filter;
    ComPtr<IUnknown> outer = QueryAs<IUnknown>(factory);
    // An outer object holds its part by IUnknown alone.
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IBaseFilter, filter.PutVoid()), E_NOINTERFACE);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.PutVoid()), S_OK);
    factory.Reset();
    outer.Reset();
    EXPECT_EQ(canUnload(), S_FALSE);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.Put()), S_OK);
    filter.Reset();
    // The enumerator keeps the filter and the module alive.
    EXPECT_EQ(canUnload(), S_FALSE);
    pins.Reset();
    EXPECT_EQ(canUnload(), S_OK);
  }

  const wchar_t* scratch = L"Software\\Sonavire\\TestClasses";
  HKEY classes = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, scratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &classes, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, classes), ERROR_SUCCESS);
  const std::wstring serverKey = ClassKey(kClsidSonavireVideoDecoder) + L"\\InprocServer32";
  const HRESULT registered = registerServer();
  const std::wstring server = RegistryString(classes, serverKey, nullptr);
  const std::wstring model = RegistryString(classes, serverKey, L"ThreadingModel");
  const std::wstring name = RegistryString(classes, ClassKey(kClsidSonavireVideoDecoder), nullptr);
  const HRESULT unregistered = unregisterServer();
  HKEY left = nullptr;
  const LONG opened = RegOpenKeyExW(classes, ClassKey(kClsidSonavireVideoDecoder).c_str(), 0, KEY_READ, &left);
  if (left) RegCloseKey(left);
  RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  RegCloseKey(classes);
  RegDeleteTreeW(HKEY_CURRENT_USER, scratch);
  FreeLibrary(module);

  EXPECT_EQ(registered, S_OK);
  EXPECT_EQ(_wcsicmp(server.c_str(), dll.c_str()), 0) << server;
  EXPECT_EQ(model, L"Both");
  EXPECT_EQ(name, kDecoderName);
  EXPECT_EQ(unregistered, S_OK);
  EXPECT_EQ(opened, ERROR_FILE_NOT_FOUND);
}

// The class made through the LAV identifier is the stand-in, with its two
// pins, its name in the graph, and the output types that follow the input.
TEST(DecoderFilter, IdentityPinsAndOfferedTypes) {
  ComPtr<IBaseFilter> decoder;
  ASSERT_EQ(CoCreateInstance(CLSID_LavVideoDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, decoder.PutVoid()),
            S_OK);
  CLSID clsid{};
  ASSERT_EQ(decoder->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, kClsidSonavireVideoDecoder);

  ComPtr<IEnumPins> pins;
  ASSERT_EQ(decoder->EnumPins(pins.Put()), S_OK);
  IPin* got[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(pins->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  ComPtr<IPin> first = ComPtr<IPin>::Adopt(got[0]), second = ComPtr<IPin>::Adopt(got[1]);
  struct PinCase {
    const wchar_t* id;
    IPin* pin;
    PIN_DIRECTION direction;
  };
  for (const PinCase& p : {PinCase{L"Input", first.Get(), PINDIR_INPUT}, PinCase{L"Output", second.Get(), PINDIR_OUTPUT}}) {
    PIN_DIRECTION direction;
    ASSERT_EQ(p.pin->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, p.direction);
    ComPtr<IPin> found;
    ASSERT_EQ(decoder->FindPin(p.id, found.Put()), S_OK);
    EXPECT_EQ(found.Get(), p.pin);
    PIN_INFO info{};
    ASSERT_EQ(p.pin->QueryPinInfo(&info), S_OK);
    ComPtr<IBaseFilter> owner = ComPtr<IBaseFilter>::Adopt(info.pFilter);
    EXPECT_EQ(owner.Get(), decoder.Get());
  }
  ComPtr<IPin> missing;
  EXPECT_EQ(decoder->FindPin(L"Nowhere", missing.Put()), VFW_E_NOT_FOUND);

  // No output type before the input is connected.
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(second->EnumMediaTypes(types.Put()), S_OK);
  AM_MEDIA_TYPE* mt = nullptr;
  EXPECT_EQ(types->Next(1, &mt, nullptr), S_FALSE);

  // In a graph: its name and graph, then the types offered after the splitter.
  FrameCollector frames;
  Chain chain;
  ASSERT_TRUE(chain.Build(ChainOptions{}, &frames));
  FILTER_INFO info{};
  ASSERT_EQ(chain.decoder->QueryFilterInfo(&info), S_OK);
  ComPtr<IFilterGraph> graph = ComPtr<IFilterGraph>::Adopt(info.pGraph);
  EXPECT_STREQ(info.achName, L"LAV Video decoder");
  EXPECT_EQ(QueryAs<IUnknown>(graph.Get()).Get(), QueryAs<IUnknown>(chain.graph.Get()).Get());
  ComPtr<IPin> output;
  ASSERT_EQ(chain.decoder->FindPin(L"Output", output.Put()), S_OK);
  ASSERT_EQ(output->EnumMediaTypes(types.Put()), S_OK);
  const GUID order[] = {MEDIASUBTYPE_YV12, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB565};
  for (const GUID& subtype : order) {
    ASSERT_EQ(types->Next(1, &mt, nullptr), S_OK);
    EXPECT_EQ(mt->subtype, subtype);
    DeleteMediaType(mt);
  }
  EXPECT_EQ(types->Next(1, &mt, nullptr), S_FALSE);

  // The filter's state follows the graph's.
  auto filter = QueryAs<IMediaFilter>(chain.decoder);
  IMediaControl* control = chain.control.Get();
  const std::pair<std::function<HRESULT()>, FILTER_STATE> steps[] = {
      {[control] { return control->Pause(); }, State_Paused},
      {[control] { return control->Run(); }, State_Running},
      {[control] { return control->Stop(); }, State_Stopped},
  };
  for (const auto& [step, state] : steps) {
    ASSERT_TRUE(SUCCEEDED(step()));
    FILTER_STATE now;
    ASSERT_EQ(filter->GetState(1000, &now), S_OK);
    EXPECT_EQ(now, state);
  }
}

// Seeking works through the decoder: its output pin answers with the
// splitter's duration, and a seek of the graph lands at the target.
TEST(DecoderSeeking, PassesThroughAndLands) {
  Watchdog dog(std::chrono::seconds(60), "seeking");
  FrameCollector frames;
  Chain chain;
  ASSERT_TRUE(chain.Build(ChainOptions{}, &frames));
  ComPtr<IPin> output;
  ASSERT_EQ(chain.decoder->FindPin(L"Output", output.Put()), S_OK);
  auto pinSeeking = QueryAs<IMediaSeeking>(output);
  ASSERT_TRUE(pinSeeking);
  LONGLONG duration = 0;
  ASSERT_EQ(pinSeeking->GetDuration(&duration), S_OK);
  EXPECT_NEAR(double(duration) / kSecond, 2.0, 0.05);
  ASSERT_EQ(chain.seeking->GetDuration(&duration), S_OK);
  EXPECT_NEAR(double(duration) / kSecond, 2.0, 0.05);

  chain.Unpaced();
  for (double target : {1.5, 0.5, 1.2}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(SUCCEEDED(chain.control->Stop()));
    LONGLONG position = LONGLONG(target * kSecond);
    ASSERT_EQ(chain.seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    // Sample times start again from the target: the first frame shown is
    // the one at 0 (frames before the target come with negative times).
    frames.Reset({0.0});
    ASSERT_TRUE(chain.RunToEnd());
    std::vector<double> times = frames.Times();
    ExpectIncreasing(times);
    size_t shown = 0;
    for (double t : times) shown += t >= -1e-3;
    EXPECT_NEAR(double(shown), (2.0 - target) * 25, 2.0);
    double first = -1;
    const auto frame = frames.Kept(0, &first);
    EXPECT_NEAR(first, 0.0, 0.045);
    ExpectQuadrants(GrabbedLayout(MEDIASUBTYPE_YV12, chain.GrabbedHeader()), frame,
                    target >= 1.0 ? kClipSecond : kClipFirst, "first frame after the seek");
  }
}

// Seeks that flush the stream: while paused, with the renderer holding a
// frame (the flush must reach it, or the splitter waits for ever), and while
// running on the graph's clock.
TEST(DecoderSeeking, WhilePausedAndWhileRunning) {
  Watchdog dog(std::chrono::seconds(60), "flushing seeks");
  FrameCollector frames;
  Chain chain;
  ASSERT_TRUE(chain.Build(ChainOptions{}, &frames));
  const FrameLayout layout = GrabbedLayout(MEDIASUBTYPE_YV12, chain.GrabbedHeader());
  LONGLONG target = 3 * kSecond / 2;

  ASSERT_TRUE(SUCCEEDED(chain.control->Pause()));
  ASSERT_TRUE(frames.WaitForFrames(1, std::chrono::seconds(10)));
  frames.Reset({0.0});
  ASSERT_EQ(chain.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
            S_OK);
  // The paused renderer takes the first frame from the new position.
  ASSERT_TRUE(frames.WaitForFrames(1, std::chrono::seconds(10)));
  double first = -1;
  EXPECT_EQ(ClipSecond(layout, frames.Kept(0, &first)), 1);
  EXPECT_NEAR(first, 0.0, 0.045);
  ASSERT_TRUE(chain.RunToEnd());
  EXPECT_NEAR(double(frames.Times().size()), 12.5, 2.0);

  // Running, paced: seek after the first frames; frames already on their way
  // still show the first second, every later one the second.
  ASSERT_TRUE(SUCCEEDED(chain.control->Stop()));
  LONGLONG start = 0;
  ASSERT_EQ(chain.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  frames.Reset({}, true);
  ASSERT_TRUE(SUCCEEDED(chain.control->Run()));
  ASSERT_TRUE(frames.WaitForFrames(3, std::chrono::seconds(10)));
  ASSERT_EQ(chain.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
            S_OK);
  ASSERT_TRUE(chain.RunToEnd());
  const auto all = frames.All();
  size_t firstOfSecond = all.size();
  for (size_t i = 0; i < all.size() && firstOfSecond == all.size(); ++i) {
    if (ClipSecond(layout, all[i].second) == 1) firstOfSecond = i;
  }
  ASSERT_LT(firstOfSecond, all.size());
  EXPECT_NEAR(all[firstOfSecond].first, 0.0, 0.045);
  for (size_t i = firstOfSecond; i < all.size(); ++i) EXPECT_EQ(ClipSecond(layout, all[i].second), 1) << i;
  EXPECT_NEAR(double(all.size() - firstOfSecond), 12.5, 2.0);
}

// Stop, pause and run many times, stopping while a frame is held downstream
// (paced by the graph's clock, or paused with the renderer holding its
// first frame); then the graph still plays the clip to the end.
TEST(DecoderStates, StopRunCyclesDoNotDeadlock) {
  Watchdog dog(std::chrono::seconds(120), "stop/run cycles");
  FrameCollector frames;
  Chain chain;
  ChainOptions options;
  options.grabberSubtype = MEDIASUBTYPE_RGB32;
  ASSERT_TRUE(chain.Build(options, &frames));
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE(cycle);
    frames.Reset();
    LONGLONG start = (cycle % 4) * kSecond / 4;
    ASSERT_EQ(chain.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    if (cycle % 3 == 0) {
      ASSERT_TRUE(SUCCEEDED(chain.control->Pause()));
    } else {
      ASSERT_TRUE(SUCCEEDED(chain.control->Run()));
      // Run again while running changes nothing.
      if (cycle % 3 == 2) {
        ASSERT_TRUE(SUCCEEDED(chain.control->Run()));
      }
    }
    EXPECT_TRUE(frames.WaitForFrames(1, std::chrono::seconds(10)));
    ASSERT_TRUE(SUCCEEDED(chain.control->Stop()));
  }
  frames.Reset();
  LONGLONG start = 0;
  ASSERT_EQ(chain.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  chain.Unpaced();
  ASSERT_TRUE(chain.RunToEnd());
  EXPECT_NEAR(double(frames.Times().size()), 50.0, 2.0);
}

// The base's media-type enumerator, which every pin's EnumMediaTypes hands
// out: a request gets as many types as are left, in order, each a deep copy
// for the caller to free, and nothing is written past what was fetched;
// Skip, Reset and Clone move or copy the position.
TEST(MediaTypeEnumerator, NextSkipResetAndClone) {
  const GUID subtypes[] = {MEDIASUBTYPE_YV12, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB565};
  auto list = std::make_shared<MediaTypeEnumerator::TypeList>();
  for (const GUID& subtype : subtypes) {
    OwnedMediaType type;
    type->majortype = MEDIATYPE_Video;
    type->subtype = subtype;
    type->formattype = FORMAT_VideoInfo;
    ASSERT_NE(type.AllocFormat(sizeof(VIDEOINFOHEADER)), nullptr);
    reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader.biCompression = subtype.Data1;
    list->push_back(type);
  }
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(MediaTypeEnumerator::Create(list, 0, types.Put()), S_OK);

  // Asks for `count` types and checks that those from index `first` on came.
  const auto expectNext = [&](IEnumMediaTypes* e, ULONG count, HRESULT hr, size_t first, ULONG fetched) {
    AM_MEDIA_TYPE* got[8] = {};
    ULONG n = 99;
    EXPECT_EQ(e->Next(count, got, &n), hr);
    EXPECT_EQ(n, fetched);
    for (ULONG i = 0; i < std::size(got); ++i) {
      const UniqueMediaType copy(got[i]);
      if (i >= fetched || first + i >= list->size()) {
        EXPECT_EQ(copy.get(), nullptr) << "written past the fetched types at " << i;
        continue;
      }
      const AM_MEDIA_TYPE& original = (*list)[first + i].Get();
      ASSERT_NE(copy.get(), nullptr) << i;
      EXPECT_EQ(copy->subtype, original.subtype) << i;
      ASSERT_EQ(copy->cbFormat, original.cbFormat) << i;
      EXPECT_NE(copy->pbFormat, original.pbFormat) << "the format block is shared at " << i;
      EXPECT_EQ(std::memcmp(copy->pbFormat, original.pbFormat, original.cbFormat), 0) << i;
    }
  };
  enum class Op { kNext, kSkip, kReset };
  const struct {
    Op op;
    ULONG count;
    HRESULT hr;
    size_t first;  // Next: the index of the first type expected
    ULONG fetched;
  } steps[] = {
      {Op::kNext, 0, S_OK, 0, 0},     {Op::kNext, 3, S_OK, 0, 3},   {Op::kNext, 3, S_FALSE, 3, 1},
      {Op::kNext, 1, S_FALSE, 4, 0},  {Op::kReset, 0, S_OK, 0, 0},  {Op::kSkip, 1, S_OK, 0, 0},
      {Op::kNext, 2, S_OK, 1, 2},     {Op::kSkip, 1, S_OK, 0, 0},   {Op::kSkip, 1, S_FALSE, 0, 0},
      {Op::kNext, 2, S_FALSE, 4, 0},  {Op::kReset, 0, S_OK, 0, 0},  {Op::kNext, 8, S_FALSE, 0, 4},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const auto& step = steps[i];
    switch (step.op) {
      case Op::kNext:
        expectNext(types.Get(), step.count, step.hr, step.first, step.fetched);
        break;
      case Op::kSkip:
        EXPECT_EQ(types->Skip(step.count), step.hr);
        break;
      case Op::kReset:
        EXPECT_EQ(types->Reset(), step.hr);
        break;
    }
  }

  // More than one type needs somewhere to say how many came.
  ASSERT_EQ(types->Reset(), S_OK);
  AM_MEDIA_TYPE* two[2] = {};
  EXPECT_EQ(types->Next(2, two, nullptr), E_INVALIDARG);
  EXPECT_EQ(two[0], nullptr);

  // A clone starts where the original is, and each goes on by itself.
  ASSERT_EQ(types->Skip(2), S_OK);
  ComPtr<IEnumMediaTypes> clone;
  ASSERT_EQ(types->Clone(clone.Put()), S_OK);
  expectNext(clone.Get(), 4, S_FALSE, 2, 2);
  expectNext(types.Get(), 1, S_OK, 2, 1);
}

}  // namespace
