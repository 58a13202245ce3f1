// The DirectShow filter contract that other programs rely on, checked once
// through the platform's filter, pin, enumerator and class-factory bases
// (with a small filter built on them), and on the video decoder DLL driven
// by such filters on either side: aggregation, quality messages, ends of
// stream, media-type negotiation, buffer sizes, sample times, pin
// enumeration, the exception barrier, and types attached to buffers.
#include <windows.h>

#include <dshow.h>
#include <dvdmedia.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/class_factory.h"
#include "platform/com_ptr.h"
#include "platform/filter_base.h"
#include "platform/input_pin_base.h"
#include "platform/media_type.h"
#include "platform/output_pin_base.h"
#include "platform/owned_media_type.h"
#include "platform/task_memory.h"
#include "tests/video_frame_check.h"
#include "video/decoder/decoder_ids.h"

using namespace sonavire;

namespace {

const GUID kSubtypeRgb32 = MEDIASUBTYPE_RGB32;
const GUID kSubtypeRgb565 = MEDIASUBTYPE_RGB565;

// A video type of a width x height picture; lSampleSize as given, or the
// picture's size (-1). RGB565 carries its colour masks.
OwnedMediaType VideoType(const GUID& subtype, int width, int height, long sampleSize = -1, int bufferWidth = 0) {
  const bool planar = subtype == video_check::kSubtypeI420;
  const bool rgb565 = subtype == kSubtypeRgb565;
  const WORD bits = planar ? 12 : rgb565 ? 16 : 32;
  const int rowWidth = bufferWidth ? bufferWidth : width;
  const DWORD image = static_cast<DWORD>(planar ? rowWidth * height * 3 / 2 : ((rowWidth * bits / 8 + 3) & ~3) * height);
  OwnedMediaType type;
  auto* info = reinterpret_cast<VIDEOINFO*>(type.AllocFormat(sizeof(VIDEOINFOHEADER) + (rgb565 ? 3 * sizeof(DWORD) : 0)));
  type->majortype = MEDIATYPE_Video;
  type->subtype = subtype;
  type->formattype = FORMAT_VideoInfo;
  type->bFixedSizeSamples = TRUE;
  type->lSampleSize = sampleSize < 0 ? image : static_cast<ULONG>(sampleSize);
  info->AvgTimePerFrame = 400000;
  if (bufferWidth) info->rcSource = info->rcTarget = RECT{0, 0, width, height};
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = rowWidth;
  info->bmiHeader.biHeight = height;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = bits;
  info->bmiHeader.biCompression = planar ? subtype.Data1 : rgb565 ? BI_BITFIELDS : BI_RGB;
  info->bmiHeader.biSizeImage = image;
  if (rgb565) {
    info->dwBitMasks[0] = 0xF800;
    info->dwBitMasks[1] = 0x07E0;
    info->dwBitMasks[2] = 0x001F;
  }
  return type;
}

// What a sink was given: each sample's times, bytes, type change, and the
// ends of stream.
struct Received {
  HRESULT timeResult = S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  std::vector<uint8_t> data;
  std::optional<OwnedMediaType> type;
};

// A quality-message recorder standing for a quality manager or the pin of
// an upstream filter.
class QualityRecorder : public IQualityControl {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IQualityControl) {
      *out = static_cast<IQualityControl*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the test's stack, longer than the filters.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override {
    senders.push_back(sender);
    messages.push_back(quality);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSink(IQualityControl*) override { return S_OK; }
  std::vector<IBaseFilter*> senders;
  std::vector<Quality> messages;
};

class TestFilter;

// The test filter's output: offers its types in order, accepts those with
// an offered subtype (any, when none are offered), and passes quality
// messages to the recorder standing upstream.
class TestOutputPin : public OutputPinBase {
 public:
  TestOutputPin(FilterBase* filter) : OutputPinBase(filter, L"Out") {}
  std::vector<OwnedMediaType> offered;
  QualityRecorder* upstream = nullptr;
  long bufferBytes = 1;
  bool throwOnTypes = false;

 protected:
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
    if (throwOnTypes) throw std::bad_alloc();
    if (offered.empty()) return S_OK;
    for (const auto& o : offered)
      if (o->subtype == type.subtype) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int index, OwnedMediaType* type) override {
    if (throwOnTypes) throw std::bad_alloc();
    if (index < 0 || static_cast<size_t>(index) >= offered.size()) return VFW_S_NO_MORE_ITEMS;
    *type = offered[index];
    return S_OK;
  }
  HRESULT DecideBufferSize(ALLOCATOR_PROPERTIES* properties) override {
    properties->cBuffers = std::max(properties->cBuffers, 2L);
    properties->cbBuffer = std::max(properties->cbBuffer, bufferBytes);
    properties->cbAlign = std::max(properties->cbAlign, 1L);
    return S_OK;
  }
  ComPtr<IQualityControl> UpstreamQuality() override { return ComPtr<IQualityControl>::Share(upstream); }
};

// The test filter's input: proposes its types, accepts any video, records
// what it takes, and may hand out an allocator of the test's.
class TestInputPin : public InputPinBase {
 public:
  TestInputPin(FilterBase* filter) : InputPinBase(filter, L"In") {}
  std::vector<OwnedMediaType> proposed;
  ComPtr<IMemAllocator> allocator;
  bool throwOnReceive = false;
  int endsOfStream = 0;
  std::vector<Received> received;

  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** out) override {
    if (!allocator) return InputPinBase::GetAllocator(out);
    *out = ComPtr<IMemAllocator>(allocator).Detach();
    return S_OK;
  }

 protected:
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
    return type.majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int index, OwnedMediaType* type) override {
    if (index < 0 || static_cast<size_t>(index) >= proposed.size()) return VFW_S_NO_MORE_ITEMS;
    *type = proposed[index];
    return S_OK;
  }
  HRESULT OnReceive(IMediaSample* sample) override {
    if (throwOnReceive) throw std::bad_alloc();
    Received r;
    r.timeResult = sample->GetTime(&r.start, &r.stop);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    r.data.assign(data, data + sample->GetActualDataLength());
    AM_MEDIA_TYPE* type = nullptr;
    if (sample->GetMediaType(&type) == S_OK && type) {
      const UniqueMediaType owned(type);
      r.type.emplace();
      r.type->Set(*type);
    }
    received.push_back(std::move(r));
    return S_OK;
  }
  HRESULT OnEndOfStream() override {
    ++endsOfStream;
    return S_OK;
  }
  HRESULT OnBeginFlush() override { return S_OK; }
  HRESULT OnEndFlush() override { return S_OK; }
};

// A filter with an input and an output pin, each used alone: as a source
// (Out) or as a sink (In).
class TestFilter : public FilterBase {
 public:
  explicit TestFilter(IUnknown* outer = nullptr) : FilterBase(L"Test", outer, GUID_NULL), in(this), out(this) {}
  static ComPtr<TestFilter> Make() { return ComPtr<TestFilter>::Share(new TestFilter()); }
  static HRESULT Create(IUnknown* outer, REFIID iid, void** result) {
    auto* filter = new TestFilter(outer);
    filter->NonDelegatingAddRef();
    const HRESULT hr = filter->NonDelegatingQueryInterface(iid, result);
    filter->NonDelegatingRelease();
    return hr;
  }
  // The filter's references as they are now.
  ULONG References() {
    AddRef();
    return Release();
  }
  // Delivers a sample of the given bytes and times through Out.
  HRESULT Send(const std::vector<uint8_t>& bytes, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    ComPtr<IMediaSample> sample;
    HRESULT hr = out.GetDeliveryBuffer(sample.Put());
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    if (sample->GetSize() < static_cast<long>(bytes.size())) return E_FAIL;
    std::memcpy(data, bytes.data(), bytes.size());
    sample->SetActualDataLength(static_cast<long>(bytes.size()));
    sample->SetTime(start, stop);
    return out.Deliver(sample.Get());
  }

  TestInputPin in;
  TestOutputPin out;
  bool throwOnActivate = false;

 protected:
  int PinCount() override { return 2; }
  IPin* PinAt(int index) override { return index == 0 ? static_cast<IPin*>(&in) : index == 1 ? &out : nullptr; }
  HRESULT OnActivate() override {
    if (throwOnActivate) throw std::bad_alloc();
    in.Active();
    return out.Active();
  }
  void OnDeactivate() override {
    in.Inactive();
    out.Inactive();
  }
};

ComPtr<IPin> PinOf(IBaseFilter* filter, const wchar_t* id) {
  ComPtr<IPin> pin;
  filter->FindPin(id, pin.Put());
  return pin;
}

OwnedMediaType Connected(IPin* pin) {
  OwnedMediaType type;
  pin->ConnectionMediaType(&type.Get());
  return type;
}

// An outer object aggregating an inner one: its own IUnknown, every other
// interface the inner object's.
class Outer : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  IUnknown* inner = nullptr;  // the inner object's non-delegating IUnknown
  ULONG refs = 1;
};

// Aggregation through a class factory: the outer object must ask for
// IUnknown; the inner object's interfaces then answer for the outer one,
// and its non-delegating IUnknown keeps its own count.
void ExpectAggregates(IClassFactory* factory) {
  Outer outer;
  ComPtr<IUnknown> refused;
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IBaseFilter, refused.PutVoid()), E_NOINTERFACE);
  EXPECT_FALSE(refused);
  IUnknown* inner = nullptr;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  ASSERT_TRUE(inner);
  EXPECT_EQ(outer.refs, 1u) << "the inner object holds no reference on its outer one";
  outer.inner = inner;

  IBaseFilter* filter = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
  EXPECT_EQ(outer.refs, 2u) << "an interface of the inner object counts on the outer one";
  IUnknown* unknown = nullptr;
  ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(&outer));
  unknown->Release();
  IUnknown* self = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)), S_OK);
  EXPECT_EQ(self, inner);
  EXPECT_EQ(self->Release(), 1u);
  // A pin's filter is the aggregate's.
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.Put()), S_OK);
  ComPtr<IPin> pin;
  ASSERT_EQ(pins->Next(1, pin.Put(), nullptr), S_OK);
  PIN_INFO info{};
  ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
  ComPtr<IBaseFilter> owner = ComPtr<IBaseFilter>::Adopt(info.pFilter);
  EXPECT_EQ(QueryAs<IUnknown>(owner.Get()).Get(), static_cast<IUnknown*>(&outer));
  owner.Reset();
  pin.Reset();
  pins.Reset();
  EXPECT_EQ(outer.refs, 2u);
  filter->Release();
  EXPECT_EQ(outer.refs, 1u);
  outer.inner = nullptr;
  EXPECT_EQ(inner->Release(), 0u);
}

// ---------------------------------------------------------------------------
// The bases.

TEST(FilterBases, ClassFactoryAggregates) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(ClassFactory::Create(&TestFilter::Create, IID_IClassFactory, factory.PutVoid()), S_OK);
  ExpectAggregates(factory.Get());
}

// One reference on the filter per enumerator, however many pins; a Skip
// past the end fails where it is.
TEST(FilterBases, PinEnumerator) {
  auto filter = TestFilter::Make();
  const ULONG before = filter->References();
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.Put()), S_OK);
  EXPECT_EQ(filter->References(), before + 1);
  ComPtr<IEnumPins> clone;
  ASSERT_EQ(pins->Clone(clone.Put()), S_OK);
  EXPECT_EQ(filter->References(), before + 2);
  clone.Reset();

  enum class Op { kSkip, kNext, kReset };
  const struct {
    Op op;
    ULONG count;
    HRESULT hr;
    const wchar_t* pin;  // Next: the pin fetched, null for none
  } steps[] = {
      {Op::kSkip, 3, S_FALSE, nullptr}, {Op::kNext, 1, S_OK, L"In"},     {Op::kSkip, 2, S_FALSE, nullptr},
      {Op::kNext, 1, S_OK, L"Out"},     {Op::kSkip, 1, S_FALSE, nullptr}, {Op::kNext, 1, S_FALSE, nullptr},
      {Op::kReset, 0, S_OK, nullptr},   {Op::kSkip, 2, S_OK, nullptr},    {Op::kNext, 1, S_FALSE, nullptr},
      {Op::kReset, 0, S_OK, nullptr},   {Op::kSkip, 1, S_OK, nullptr},    {Op::kSkip, 0, S_OK, nullptr},
      {Op::kNext, 1, S_OK, L"Out"},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const auto& step = steps[i];
    if (step.op == Op::kSkip) {
      EXPECT_EQ(pins->Skip(step.count), step.hr);
    } else if (step.op == Op::kReset) {
      EXPECT_EQ(pins->Reset(), step.hr);
    } else {
      IPin* pin = nullptr;
      ULONG fetched = 9;
      EXPECT_EQ(pins->Next(1, &pin, &fetched), step.hr);
      EXPECT_EQ(fetched, step.pin ? 1u : 0u);
      if (!step.pin) continue;
      ASSERT_TRUE(pin);
      EXPECT_EQ(pin, PinOf(filter.Get(), step.pin).Get());
      pin->Release();
    }
  }
  pins.Reset();
  EXPECT_EQ(filter->References(), before);
}

// A receiver that proposes a type gets it, before the connecting pin's own
// preferences; the pin's own list serves a receiver without proposals; a
// partial type given to Connect narrows both.
TEST(FilterBases, NegotiationOffersTheReceiversTypesFirst) {
  const struct {
    const char* name;
    std::vector<GUID> proposed;
    std::optional<GUID> partial;  // subtype of the partial type given
    GUID expected;
  } cases[] = {
      {"proposal taken", {kSubtypeRgb565}, std::nullopt, kSubtypeRgb565},
      {"first usable proposal", {MEDIASUBTYPE_YUY2, kSubtypeRgb32}, std::nullopt, kSubtypeRgb32},
      {"no proposals: own first", {}, std::nullopt, video_check::kSubtypeI420},
      {"partial type over proposals", {kSubtypeRgb565, kSubtypeRgb32}, kSubtypeRgb32, kSubtypeRgb32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = TestFilter::Make(), sink = TestFilter::Make();
    source->out.offered = {VideoType(video_check::kSubtypeI420, 16, 16), VideoType(kSubtypeRgb32, 16, 16),
                           VideoType(kSubtypeRgb565, 16, 16)};
    for (const GUID& subtype : c.proposed) sink->in.proposed.push_back(VideoType(subtype, 16, 16));
    AM_MEDIA_TYPE partial{};
    partial.majortype = MEDIATYPE_Video;
    if (c.partial) partial.subtype = *c.partial;
    ASSERT_EQ(source->out.Connect(&sink->in, c.partial ? &partial : nullptr), S_OK);
    EXPECT_EQ(Connected(&source->out)->subtype, c.expected);
    EXPECT_EQ(Connected(&sink->in)->subtype, c.expected);
  }
}

// Streaming rules of the input: a second end of stream and a sample after
// one are passed on as any other (only a flush or a stop refuses), and the
// output answers quality messages.
TEST(FilterBases, EndOfStreamFlushAndQuality) {
  auto source = TestFilter::Make(), sink = TestFilter::Make();
  source->out.offered = {VideoType(kSubtypeRgb32, 2, 2)};
  source->out.bufferBytes = 16;
  ASSERT_EQ(source->out.Connect(&sink->in, nullptr), S_OK);
  const std::vector<uint8_t> bytes(16, 7);
  enum class Op { kPause, kStop, kSample, kEnd, kBeginFlush, kEndFlush };
  const struct {
    Op op;
    HRESULT hr;
    size_t samples, ends;  // what the sink holds after the step
  } steps[] = {
      {Op::kSample, VFW_E_NOT_COMMITTED, 0, 0},  // the source's allocator is not committed while stopped
      {Op::kPause, S_OK, 0, 0},     {Op::kSample, S_OK, 1, 0},       {Op::kEnd, S_OK, 1, 1},
      {Op::kEnd, S_OK, 1, 2},       {Op::kSample, S_OK, 2, 2},       {Op::kBeginFlush, S_OK, 2, 2},
      {Op::kSample, S_FALSE, 2, 2}, {Op::kEnd, S_FALSE, 2, 2},       {Op::kEndFlush, S_OK, 2, 2},
      {Op::kSample, S_OK, 3, 2},    {Op::kEnd, S_OK, 3, 3},          {Op::kStop, S_OK, 3, 3},
      {Op::kEnd, VFW_E_WRONG_STATE, 3, 3},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const auto& step = steps[i];
    HRESULT hr = E_FAIL;
    switch (step.op) {
      case Op::kPause:
        ASSERT_EQ(sink->Pause(), S_OK);
        hr = source->Pause();
        break;
      case Op::kStop:
        ASSERT_EQ(source->Stop(), S_OK);
        hr = sink->Stop();
        break;
      case Op::kSample:
        hr = source->Send(bytes, nullptr, nullptr);
        break;
      case Op::kEnd:
        hr = sink->in.EndOfStream();
        break;
      case Op::kBeginFlush:
        hr = sink->in.BeginFlush();
        break;
      case Op::kEndFlush:
        hr = sink->in.EndFlush();
        break;
    }
    EXPECT_EQ(hr, step.hr);
    EXPECT_EQ(sink->in.received.size(), step.samples);
    EXPECT_EQ(sink->in.endsOfStream, static_cast<int>(step.ends));
  }

  auto quality = QueryAs<IQualityControl>(static_cast<IPin*>(&source->out));
  ASSERT_TRUE(quality);
  const Quality late{Famine, 800, 200000, 1000000};
  EXPECT_EQ(quality->Notify(sink.Get(), late), VFW_E_NOT_FOUND);
  QualityRecorder upstream, manager;
  source->out.upstream = &upstream;
  EXPECT_EQ(quality->Notify(sink.Get(), late), S_OK);
  ASSERT_EQ(upstream.messages.size(), 1u);
  EXPECT_EQ(upstream.senders[0], static_cast<IBaseFilter*>(source.Get()));
  EXPECT_EQ(upstream.messages[0].Proportion, 800);
  EXPECT_EQ(upstream.messages[0].Late, 200000);
  ASSERT_EQ(quality->SetSink(&manager), S_OK);
  EXPECT_EQ(quality->Notify(sink.Get(), late), S_OK);
  EXPECT_EQ(manager.messages.size(), 1u);
  EXPECT_EQ(upstream.messages.size(), 1u);
  ASSERT_EQ(quality->SetSink(nullptr), S_OK);
  EXPECT_EQ(quality->Notify(sink.Get(), late), S_OK);
  EXPECT_EQ(upstream.messages.size(), 2u);
}

// An exception in a filter's own code ends at the COM method it came
// through, as that method's failure.
TEST(FilterBases, ExceptionsStopAtTheComMethod) {
  auto source = TestFilter::Make(), sink = TestFilter::Make();
  source->out.offered = {VideoType(kSubtypeRgb32, 2, 2)};
  source->out.bufferBytes = 16;
  ASSERT_EQ(source->out.Connect(&sink->in, nullptr), S_OK);
  ASSERT_EQ(sink->Pause(), S_OK);
  ASSERT_EQ(source->Pause(), S_OK);
  const struct {
    const char* name;
    std::function<void(bool)> arm;
    std::function<HRESULT()> call;
  } cases[] = {
      {"Receive", [&](bool on) { sink->in.throwOnReceive = on; },
       [&] { return source->Send({1, 2, 3}, nullptr, nullptr); }},
      {"EnumMediaTypes", [&](bool on) { source->out.throwOnTypes = on; },
       [&] {
         ComPtr<IEnumMediaTypes> types;
         return source->out.EnumMediaTypes(types.Put());
       }},
      {"QueryAccept", [&](bool on) { source->out.throwOnTypes = on; },
       [&] { return source->out.QueryAccept(&VideoType(kSubtypeRgb32, 4, 4).Get()); }},
      {"Pause", [&](bool on) { sink->throwOnActivate = on; },
       [&] {
         sink->Stop();
         return sink->Pause();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arm(true);
    EXPECT_EQ(c.call(), E_OUTOFMEMORY);
    c.arm(false);
    EXPECT_EQ(c.call(), S_OK);
  }
  source->Stop();
  sink->Stop();
}

// ---------------------------------------------------------------------------
// The decoder DLL between two test filters.

// An allocator of the sink's that attaches a media type to the buffers it
// hands out from a chosen buffer on, as a renderer does to change the
// stride; its buffers are large enough for the attached type.
class AttachingAllocator : public IMemAllocator {
 public:
  AttachingAllocator() {
    CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, inner_.PutVoid());
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IMemAllocator) {
      *out = static_cast<IMemAllocator*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
    ALLOCATOR_PROPERTIES larger = *request;
    larger.cbBuffer = std::max(larger.cbBuffer, minimumBytes);
    return inner_->SetProperties(&larger, actual);
  }
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* props) override { return inner_->GetProperties(props); }
  HRESULT STDMETHODCALLTYPE Commit() override { return inner_->Commit(); }
  HRESULT STDMETHODCALLTYPE Decommit() override { return inner_->Decommit(); }
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                      DWORD flags) override {
    const HRESULT hr = inner_->GetBuffer(sample, start, stop, flags);
    if (SUCCEEDED(hr) && attachFrom >= 0 && handedOut++ == attachFrom) (*sample)->SetMediaType(&attached.Get());
    return hr;
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override { return inner_->ReleaseBuffer(sample); }

  long minimumBytes = 0;
  int attachFrom = -1;
  int handedOut = 0;
  OwnedMediaType attached;

 private:
  ComPtr<IMemAllocator> inner_;
};

constexpr int kWidth = 64, kHeight = 48;

// An I420 frame of one grey level (Y 126: RGB 128) with a lighter top-left
// pixel.
std::vector<uint8_t> GreyFrame() {
  std::vector<uint8_t> frame(kWidth * kHeight * 3 / 2, 128);
  std::memset(frame.data(), 126, kWidth * kHeight);
  frame[0] = 235;
  return frame;
}

// source (I420) -> decoder (from its DLL) -> sink.
struct DecoderBench {
  ComPtr<TestFilter> source = TestFilter::Make(), sink = TestFilter::Make();
  ComPtr<IBaseFilter> decoder;
  ComPtr<IPin> in, out;

  ::testing::AssertionResult Connect(const AM_MEDIA_TYPE* outputType = nullptr) {
    HRESULT hr = CoCreateInstance(vdec::kClsidSonavireVideoDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  decoder.PutVoid());
    if (FAILED(hr)) return ::testing::AssertionFailure() << "decoder " << std::hex << hr;
    in = PinOf(decoder.Get(), L"Input");
    out = PinOf(decoder.Get(), L"Output");
    source->out.offered = {VideoType(video_check::kSubtypeI420, kWidth, kHeight)};
    source->out.bufferBytes = kWidth * kHeight * 3 / 2;
    if (FAILED(hr = source->out.Connect(in.Get(), nullptr))) return ::testing::AssertionFailure() << "input " << std::hex << hr;
    if (FAILED(hr = out->Connect(&sink->in, outputType))) return ::testing::AssertionFailure() << "output " << std::hex << hr;
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult Pause() {
    for (IBaseFilter* f : {static_cast<IBaseFilter*>(sink.Get()), decoder.Get(), static_cast<IBaseFilter*>(source.Get())}) {
      if (f->Pause() != S_OK) return ::testing::AssertionFailure() << "pause";
    }
    return ::testing::AssertionSuccess();
  }
  ~DecoderBench() {
    if (decoder) {
      sink->Stop();
      decoder->Stop();
      source->Stop();
      source->out.Disconnect();
      in->Disconnect();
      out->Disconnect();
      sink->in.Disconnect();
    }
  }
};

TEST(DecoderContract, AggregatesThroughItsClassFactory) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(vdec::kClsidSonavireVideoDecoder, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.PutVoid()),
            S_OK);
  ExpectAggregates(factory.Get());
}

// A receiver's proposal is taken as it is, with a buffer for a whole frame
// whatever its lSampleSize says (0: variable-size samples; or less than a
// frame), and the frames come whole.
TEST(DecoderContract, TakesTheReceiversTypeAndSizesBuffersFromTheFrame) {
  const struct {
    const char* name;
    GUID subtype;
    long sampleSize;  // -1: the frame's
    size_t frameBytes;
  } cases[] = {
      {"RGB565", kSubtypeRgb565, -1, kWidth * 2 * kHeight},
      {"RGB565 variable size", kSubtypeRgb565, 0, kWidth * 2 * kHeight},
      {"RGB32 variable size", kSubtypeRgb32, 0, kWidth * 4 * kHeight},
      {"RGB32 smaller than a frame", kSubtypeRgb32, 100, kWidth * 4 * kHeight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderBench bench;
    bench.sink->in.proposed = {VideoType(c.subtype, kWidth, kHeight, c.sampleSize)};
    ASSERT_TRUE(bench.Connect());
    const OwnedMediaType connected = Connected(bench.out.Get());
    EXPECT_EQ(connected->subtype, c.subtype);
    EXPECT_EQ(connected->lSampleSize, bench.sink->in.proposed[0]->lSampleSize);
    ASSERT_TRUE(bench.Pause());
    REFERENCE_TIME start = 0, stop = 400000;
    ASSERT_EQ(bench.source->Send(GreyFrame(), &start, &stop), S_OK);
    ASSERT_EQ(bench.sink->in.received.size(), 1u);
    EXPECT_EQ(bench.sink->in.received[0].data.size(), c.frameBytes);
  }
}

// Times go through as they came: both, the start alone, or none.
TEST(DecoderContract, KeepsSampleTimes) {
  DecoderBench bench;
  ASSERT_TRUE(bench.Connect());
  ASSERT_TRUE(bench.Pause());
  const struct {
    const char* name;
    bool start, stop;
    HRESULT expected;
  } cases[] = {
      {"start and stop", true, true, S_OK},
      {"start only", true, false, VFW_S_NO_STOP_TIME},
      {"none", false, false, VFW_E_SAMPLE_TIME_NOT_SET},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    REFERENCE_TIME start = 1200000, stop = 1600000;
    bench.sink->in.received.clear();
    ASSERT_EQ(bench.source->Send(GreyFrame(), c.start ? &start : nullptr, c.stop ? &stop : nullptr), S_OK);
    ASSERT_EQ(bench.sink->in.received.size(), 1u);
    const Received& r = bench.sink->in.received[0];
    EXPECT_EQ(r.timeResult, c.expected);
    if (c.start) {
      EXPECT_EQ(r.start, start);
      // Without a stop, GetTime reports start + 1: no more than that.
      EXPECT_EQ(r.stop, c.stop ? stop : start + 1);
    }
  }
}

// Ends of stream and samples after them reach the sink, and quality
// messages from the sink reach the pin feeding the decoder.
TEST(DecoderContract, EndOfStreamAndQualityPassThrough) {
  DecoderBench bench;
  ASSERT_TRUE(bench.Connect());
  ASSERT_TRUE(bench.Pause());
  ASSERT_EQ(bench.in->EndOfStream(), S_OK);
  ASSERT_EQ(bench.in->EndOfStream(), S_OK);
  EXPECT_EQ(bench.sink->in.endsOfStream, 2);
  EXPECT_EQ(bench.source->Send(GreyFrame(), nullptr, nullptr), S_OK);
  EXPECT_EQ(bench.sink->in.received.size(), 1u);

  auto quality = QueryAs<IQualityControl>(bench.out);
  ASSERT_TRUE(quality);
  QualityRecorder upstream;
  bench.source->out.upstream = &upstream;
  EXPECT_EQ(quality->Notify(bench.sink.Get(), Quality{Famine, 900, 100000, 0}), S_OK);
  ASSERT_EQ(upstream.messages.size(), 1u);
  EXPECT_EQ(upstream.messages[0].Proportion, 900);
}

// A type the sink's allocator attaches to a buffer (a longer stride, the
// picture at its top-left corner) is the layout of that frame and of those
// after it, and becomes the connection's type.
TEST(DecoderContract, FollowsATypeAttachedToABuffer) {
  constexpr int kBufferWidth = 96;
  AttachingAllocator allocator;
  allocator.attached = VideoType(kSubtypeRgb32, kWidth, kHeight, -1, kBufferWidth);
  allocator.minimumBytes = kBufferWidth * 4 * kHeight;
  allocator.attachFrom = 1;
  DecoderBench bench;
  bench.sink->in.allocator = ComPtr<IMemAllocator>::Share(&allocator);
  bench.sink->in.proposed = {VideoType(kSubtypeRgb32, kWidth, kHeight)};
  ASSERT_TRUE(bench.Connect());
  ASSERT_EQ(bench.out->QueryAccept(&allocator.attached.Get()), S_OK);
  ASSERT_TRUE(bench.Pause());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(bench.source->Send(GreyFrame(), nullptr, nullptr), S_OK) << i;
  const auto& received = bench.sink->in.received;
  ASSERT_EQ(received.size(), 3u);
  const size_t strides[] = {kWidth * 4, kBufferWidth * 4, kBufferWidth * 4};
  for (size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t>& frame = received[i].data;
    ASSERT_EQ(frame.size(), strides[i] * kHeight);
    if (i == 1) {
      EXPECT_TRUE(received[i].type) << "the buffer goes on with the type attached";
    }
    // Bottom-up rows: the picture's top row is the buffer's last.
    const uint8_t* top = frame.data() + (kHeight - 1) * strides[i];
    const uint8_t* middle = frame.data() + (kHeight / 2) * strides[i] + 4 * (kWidth / 2);
    EXPECT_GT(top[0], 200) << "the lighter top-left pixel";
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(middle[k], 128, 3) << k;
    if (strides[i] > kWidth * 4) {
      const uint8_t* padding = middle + 4 * (kWidth / 2);
      EXPECT_EQ(padding[0], 255);
      EXPECT_EQ(padding[1], 0);
      EXPECT_EQ(padding[2], 255);
    }
  }
  const OwnedMediaType now = Connected(bench.out.Get());
  ASSERT_GE(now->cbFormat, sizeof(VIDEOINFOHEADER));
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(now->pbFormat)->bmiHeader.biWidth, kBufferWidth);
}

}  // namespace
