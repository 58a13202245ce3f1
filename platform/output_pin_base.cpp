/*
 * Connects to a downstream input pin and delivers samples and stream events to it. Connect settles
 * on a media type, TryConnection joins both pins, and DecideAllocator agrees on the buffers; only
 * then are input_ and allocator_ set. While streaming, Active commits the allocator,
 * GetDeliveryBuffer draws samples from it and Deliver sends them through input_, whereas end of
 * stream, flushes and segments go to the peer's IPin.
 */
#include "platform/output_pin_base.h"

#include <uuids.h>

#include "platform/exception_barrier.h"
#include "platform/filter_base.h"
#include "platform/media_type.h"
#include "platform/task_memory.h"

namespace sonavire {

namespace {

// A null type, or one with GUID_NULL in any of the three fields, is partial: Connect then treats
// it as a filter on candidates and not as the type to use.
bool IsCompleteType(const AM_MEDIA_TYPE* type) {
  return type && type->majortype != GUID_NULL && type->subtype != GUID_NULL && type->formattype != GUID_NULL;
}

// Sets the properties on the allocator and checks what it agreed to.
HRESULT ConfigureAllocator(IMemAllocator* allocator, const ALLOCATOR_PROPERTIES& wanted) {
  ALLOCATOR_PROPERTIES request = wanted;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  // Only the buffer size must be met in full; fewer buffers than wanted are accepted. If 4 buffers
  // of 4096 bytes are wanted, 1 of 4096 passes and 4 of 2048 fail.
  return actual.cbBuffer >= wanted.cbBuffer && actual.cBuffers >= 1 ? S_OK : E_FAIL;
}

}  // namespace

OutputPinBase::OutputPinBase(FilterBase* filter, const wchar_t* name) : PinBase(filter, name, PINDIR_OUTPUT) {}

HRESULT OutputPinBase::QueryInterface(REFIID iid, void** out) { return NonDelegatingQueryInterface(iid, out); }
ULONG OutputPinBase::AddRef() { return PinBase::AddRef(); }
ULONG OutputPinBase::Release() { return PinBase::Release(); }

HRESULT OutputPinBase::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (iid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), out);
  return PinBase::NonDelegatingQueryInterface(iid, out);
}

HRESULT OutputPinBase::Notify(IBaseFilter*, Quality quality) {
  return ComBarrier([&] {
    // A sink that was set takes precedence; the upstream pin hears of quality only without one.
    if (IQualityControl* sink = qualitySink_.load()) return sink->Notify(Filter(), quality);
    const ComPtr<IQualityControl> upstream = UpstreamQuality();
    if (upstream) return upstream->Notify(Filter(), quality);
    return VFW_E_NOT_FOUND;
  });
}

HRESULT OutputPinBase::SetSink(IQualityControl* sink) {
  // No reference is taken, so the sink must outlive its use here. Null restores the upstream route
  // in Notify.
  qualitySink_ = sink;
  return S_OK;
}

HRESULT OutputPinBase::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
  return ComBarrier([&] {
    if (!receiver) return E_POINTER;
    CAutoLock lock(Filter()->FilterLock());
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!Filter()->IsStopped()) return VFW_E_NOT_STOPPED;
    PIN_DIRECTION direction;
    if (FAILED(receiver->QueryDirection(&direction)) || direction != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;

    if (IsCompleteType(type)) {
      if (CheckMediaType(*type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
      // A complete type gets one attempt, and its own error code is returned without trying other
      // types.
      return TryConnection(receiver, *type);
    }
    // What the receiver proposes first: it knows what it takes best (a
    // renderer proposes the surface it shows).
    ComPtr<IEnumMediaTypes> proposals;
    if (SUCCEEDED(receiver->EnumMediaTypes(proposals.Put()))) {
      AM_MEDIA_TYPE* next = nullptr;
      while (proposals->Next(1, &next, nullptr) == S_OK) {
        const UniqueMediaType proposal(next);
        const bool usable = (!type || MatchesPartialType(*type, *proposal)) && CheckMediaType(*proposal) == S_OK;
        // A failed attempt leaves this pin unconnected again, so the loop can go on to the next
        // proposal. The type from Next belongs to the caller, and UniqueMediaType frees it on each
        // pass.
        if (usable && SUCCEEDED(TryConnection(receiver, *proposal))) return S_OK;
      }
    }
    // Then our own preferences.
    OwnedMediaType candidate;
    for (int i = 0; GetMediaType(i, &candidate) == S_OK; ++i) {
      if (type && !MatchesPartialType(*type, candidate.Get())) continue;
      if (SUCCEEDED(TryConnection(receiver, candidate.Get()))) return S_OK;
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
  });
}

HRESULT OutputPinBase::TryConnection(IPin* receiver, const AM_MEDIA_TYPE& type) {
  HRESULT hr = receiver->ReceiveConnection(this, &type);
  // Nothing has been recorded on this side yet, so a refusal needs no undoing.
  if (FAILED(hr)) return hr;
  SetConnection(receiver, type);
  hr = OnConnected();
  // Runs after the type is set and OnConnected has succeeded, so DecideBufferSize can rely on
  // both.
  if (SUCCEEDED(hr)) hr = DecideAllocator(receiver);
  if (FAILED(hr)) {
    // The receiver already regards itself as connected and must be told as well, or it would
    // refuse the next attempt as already connected.
    receiver->Disconnect();
    ClearConnection();
    OnDisconnected();
  }
  return hr;
}

HRESULT OutputPinBase::DecideAllocator(IPin* receiver) {
  ComPtr<IMemInputPin> input = QueryAs<IMemInputPin>(receiver);
  if (!input) return E_NOINTERFACE;
  ALLOCATOR_PROPERTIES wanted{};
  // Requirements are optional (InputPinBase answers E_NOTIMPL), and zeros then leave the choice to
  // DecideBufferSize.
  if (FAILED(input->GetAllocatorRequirements(&wanted))) wanted = ALLOCATOR_PROPERTIES{};
  HRESULT hr = DecideBufferSize(&wanted);
  if (FAILED(hr)) return hr;

  // The receiver's allocator if it has one that fits, else a memory allocator.
  ComPtr<IMemAllocator> allocator;
  hr = input->GetAllocator(allocator.Put());
  if (SUCCEEDED(hr)) hr = ConfigureAllocator(allocator.Get(), wanted);
  if (SUCCEEDED(hr)) hr = input->NotifyAllocator(allocator.Get(), FALSE);
  // Reached whether the receiver had no allocator, its allocator would not take the properties, or
  // it rejected the notification.
  if (FAILED(hr)) {
    hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                          allocator.PutVoid());
    if (SUCCEEDED(hr)) hr = ConfigureAllocator(allocator.Get(), wanted);
    if (SUCCEEDED(hr)) hr = input->NotifyAllocator(allocator.Get(), FALSE);
  }
  if (FAILED(hr)) return hr;
  input_ = input;
  allocator_ = allocator;
  return S_OK;
}

void OutputPinBase::OnDisconnected() {
  input_.Reset();
  allocator_.Reset();
}

// Connections start from this side, and end of stream and flushes travel downstream, so none of
// these calls belongs on an output pin.
HRESULT OutputPinBase::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }
HRESULT OutputPinBase::EndOfStream() { return E_UNEXPECTED; }
HRESULT OutputPinBase::BeginFlush() { return E_UNEXPECTED; }
HRESULT OutputPinBase::EndFlush() { return E_UNEXPECTED; }

// An unconnected pin has no allocator and reports success, so it does not keep the filter from
// starting.
HRESULT OutputPinBase::Active() { return allocator_ ? allocator_->Commit() : S_OK; }

void OutputPinBase::Inactive() {
  // Also makes a thread waiting in GetBuffer return with an error, so that streaming can end.
  if (allocator_) allocator_->Decommit();
}

HRESULT OutputPinBase::GetDeliveryBuffer(IMediaSample** sample) {
  if (!allocator_) return VFW_E_NOT_CONNECTED;
  // With no flags set, this waits until a sample is free.
  return allocator_->GetBuffer(sample, nullptr, nullptr, 0);
}

HRESULT OutputPinBase::Deliver(IMediaSample* sample) {
  if (!input_) return VFW_E_NOT_CONNECTED;
  // Runs the receiver's processing on the calling thread. Its result is passed back unchanged;
  // S_FALSE, as from a flushing InputPinBase, means the sample was not taken.
  return input_->Receive(sample);
}

HRESULT OutputPinBase::DeliverEndOfStream() {
  // The local reference keeps the peer alive for the length of the call.
  ComPtr<IPin> peer = Peer();
  return peer ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPinBase::DeliverBeginFlush() {
  ComPtr<IPin> peer = Peer();
  return peer ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPinBase::DeliverEndFlush() {
  ComPtr<IPin> peer = Peer();
  return peer ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPinBase::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  ComPtr<IPin> peer = Peer();
  return peer ? peer->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

}  // namespace sonavire
