/*
 * Takes connections, samples and stream events from an upstream output pin and hands the accepted
 * ones to the concrete pin's hooks. Connection, allocator and flush calls run under the filter
 * lock, while Receive and EndOfStream use the receive lock and consult the atomic flags through
 * CheckStreaming. That split lets a flush begin while a sample is still being processed. Active
 * must be called before samples are accepted.
 */
#include "platform/input_pin_base.h"

#include <uuids.h>

#include "platform/exception_barrier.h"
#include "platform/filter_base.h"

namespace sonavire {

InputPinBase::InputPinBase(FilterBase* filter, const wchar_t* name) : PinBase(filter, name, PINDIR_INPUT) {}

HRESULT InputPinBase::QueryInterface(REFIID iid, void** out) { return NonDelegatingQueryInterface(iid, out); }
ULONG InputPinBase::AddRef() { return PinBase::AddRef(); }
ULONG InputPinBase::Release() { return PinBase::Release(); }

HRESULT InputPinBase::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (iid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), out);
  return PinBase::NonDelegatingQueryInterface(iid, out);
}

// Input pins only receive connections.
HRESULT InputPinBase::Connect(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

HRESULT InputPinBase::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  return ComBarrier([&] {
    if (!connector || !type) return E_POINTER;
    CAutoLock lock(Filter()->FilterLock());
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!Filter()->IsStopped()) return VFW_E_NOT_STOPPED;
    PIN_DIRECTION direction;
    if (FAILED(connector->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    // Compared with S_OK and not tested with FAILED, because S_FALSE also means that the type is
    // refused.
    if (CheckMediaType(*type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    SetConnection(connector, *type);
    const HRESULT hr = OnConnected();
    if (FAILED(hr)) {
      // The connection was recorded before OnConnected so that the hook could use it; a failure
      // has to undo it, or the pin would stay connected to a peer that was told no.
      ClearConnection();
      OnDisconnected();
    }
    return hr;
  });
}

HRESULT InputPinBase::GetAllocator(IMemAllocator** allocator) {
  return ComBarrier([&] {
    if (!allocator) return E_POINTER;
    CAutoLock lock(Filter()->FilterLock());
    // Created on first request and then kept, so repeated calls offer the same allocator until
    // NotifyAllocator replaces it or a disconnection drops it.
    if (!allocator_) {
      const HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                          allocator_.PutVoid());
      if (FAILED(hr)) return hr;
    }
    *allocator = ComPtr<IMemAllocator>(allocator_).Detach();
    return S_OK;
  });
}

HRESULT InputPinBase::NotifyAllocator(IMemAllocator* allocator, BOOL) {
  if (!allocator) return E_POINTER;
  CAutoLock lock(Filter()->FilterLock());
  allocator_ = ComPtr<IMemAllocator>::Share(allocator);
  return S_OK;
}

HRESULT InputPinBase::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT InputPinBase::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
  return ComBarrier([&] {
    if (!samples || !processed) return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
      hr = Receive(samples[*processed]);
      // S_FALSE stops the batch as an error does, and *processed counts only samples that returned
      // S_OK. With three samples and S_FALSE from the second, the caller gets S_FALSE and a count
      // of 1.
      if (hr != S_OK) break;
      ++*processed;
    }
    return hr;
  });
}

// Delivery downstream may wait (a renderer holding a sample for its time).
HRESULT InputPinBase::ReceiveCanBlock() { return S_OK; }

HRESULT InputPinBase::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  return ComBarrier([&] {
    CAutoLock lock(&receiveLock_);
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return OnReceive(sample);
  });
}

HRESULT InputPinBase::EndOfStream() {
  return ComBarrier([&] {
    CAutoLock lock(&receiveLock_);
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return OnEndOfStream();
  });
}

HRESULT InputPinBase::BeginFlush() {
  return ComBarrier([&] {
    CAutoLock lock(Filter()->FilterLock());
    // Set before the hook so that new samples are refused while downstream lets go. The receive
    // lock is not taken here: a blocked delivery may hold it, and waiting for that would stop the
    // flush from releasing it.
    flushing_ = true;
    return OnBeginFlush();
  });
}

HRESULT InputPinBase::EndFlush() {
  return ComBarrier([&] {
    CAutoLock lock(Filter()->FilterLock());
    const HRESULT hr = OnEndFlush();
    // Cleared after the hook, even if it failed, so no sample gets in before its work is done.
    flushing_ = false;
    return hr;
  });
}

void InputPinBase::Active() {
  // A flush left over from earlier is cleared before active_ is set; the other order could let a
  // first sample be answered with S_FALSE.
  flushing_ = false;
  active_ = true;
}

// The upstream pin commits and decommits the allocator it delivers in; no
// sample of it is kept here beyond Receive, so nothing waits on it.
void InputPinBase::Inactive() { active_ = false; }

HRESULT InputPinBase::CheckStreaming() const {
  // Tested first, so a stopped pin reports the wrong state even during a flush.
  if (!active_) return VFW_E_WRONG_STATE;
  if (flushing_) return S_FALSE;
  return S_OK;
}

void InputPinBase::OnDisconnected() { allocator_.Reset(); }

}  // namespace sonavire
