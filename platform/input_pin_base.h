// An input pin that takes samples through IMemInputPin: connection on the
// upstream pin's proposal, the allocator upstream delivers in, and the
// streaming flags (active, flushing, end of stream) that decide whether a
// sample is taken. A concrete pin processes samples in Receive.
#pragma once

#include <strmif.h>

#include <atomic>

#include "platform/pin_base.h"

namespace sonavire {

class InputPinBase : public PinBase, public IMemInputPin {
 public:
  InputPinBase(FilterBase* filter, const wchar_t* name);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;

  // IMemInputPin (Receive is the concrete pin's).
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

  // Streaming starts and ends (filter lock held).
  void Active();
  void Inactive();

 protected:
  // S_OK when a sample may be taken now; otherwise what Receive returns:
  // VFW_E_WRONG_STATE when stopped, S_FALSE while flushing,
  // VFW_E_SAMPLE_REJECTED_EOS after end of stream.
  HRESULT CheckStreaming() const;
  void SetFlushing(bool flushing) { flushing_ = flushing; }
  void SetEndOfStream(bool atEnd) { atEnd_ = atEnd; }
  void OnDisconnected() override;

 private:
  // Read by the streaming thread without the filter lock.
  std::atomic<bool> active_{false};
  std::atomic<bool> flushing_{false};
  std::atomic<bool> atEnd_{false};
  ComPtr<IMemAllocator> allocator_;
};

}  // namespace sonavire
