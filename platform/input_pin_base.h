// An input pin that takes samples through IMemInputPin: connection on the
// upstream pin's proposal, the allocator upstream delivers in, and the
// streaming flags (active, flushing) that decide whether a sample or an end
// of stream is taken. A concrete pin processes what is taken in the On...
// hooks below.
#pragma once

#include <strmif.h>

#include <atomic>

#include "platform/critical_section.h"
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

  // A sample or an end of stream is taken, under the receive lock, while
  // streaming and not flushing; otherwise Receive and EndOfStream answer
  // VFW_E_WRONG_STATE (stopped) or S_FALSE (flushing). As in DirectShow's
  // transform filters, the end of stream does not close the input: a
  // second one, or a sample after it, is passed on like any other, for the
  // filter downstream (a renderer) to judge.
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;

  // IMemInputPin
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

  // Streaming starts and ends (filter lock held).
  void Active();
  void Inactive();

  // Serialises the samples and ends of stream taken; a state change to
  // stopped waits on it for the one in progress.
  CCritSec* ReceiveLock() { return &receiveLock_; }

 protected:
  // S_OK when a sample may be taken now; otherwise what Receive returns.
  HRESULT CheckStreaming() const;
  void OnDisconnected() override;

  // A sample taken (receive lock held).
  virtual HRESULT OnReceive(IMediaSample* sample) = 0;
  // An end of stream taken (receive lock held): passes it downstream.
  virtual HRESULT OnEndOfStream() = 0;
  // Filter lock held. At the start of a flush, samples are refused already:
  // release what downstream holds, so that a delivery in progress returns.
  // At its end, samples are taken again once this returns.
  virtual HRESULT OnBeginFlush() = 0;
  virtual HRESULT OnEndFlush() = 0;

 private:
  CCritSec receiveLock_{"receive lock", kRankReceiveLock, kNestsWithItsRank};
  // Read by the streaming thread without the filter lock.
  std::atomic<bool> active_{false};
  std::atomic<bool> flushing_{false};
  ComPtr<IMemAllocator> allocator_;
};

}  // namespace sonavire
