// An output pin that delivers through IMemInputPin: connection by media-type
// negotiation (its own types first, then the receiver's), allocator
// agreement with the receiving pin, and delivery of samples and stream
// notifications downstream.
#pragma once

#include <strmif.h>

#include "platform/pin_base.h"

namespace sonavire {

class OutputPinBase : public PinBase {
 public:
  OutputPinBase(FilterBase* filter, const wchar_t* name);

  HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;

  // Streaming starts and ends (filter lock held): commits and decommits the
  // allocator; decommitting releases a thread waiting for a buffer.
  HRESULT Active();
  void Inactive();

  // For the streaming thread, between Active and Inactive.
  HRESULT GetDeliveryBuffer(IMediaSample** sample);
  HRESULT Deliver(IMediaSample* sample);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverBeginFlush();
  HRESULT DeliverEndFlush();
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

 protected:
  // Completes the allocator request: *properties holds the receiver's
  // requirements (zero where it has none).
  virtual HRESULT DecideBufferSize(ALLOCATOR_PROPERTIES* properties) = 0;
  void OnDisconnected() override;

 private:
  HRESULT TryConnection(IPin* receiver, const AM_MEDIA_TYPE& type);
  HRESULT DecideAllocator(IPin* receiver);

  // Set while connected; connections change only while the filter is
  // stopped, so the streaming thread reads these without a lock.
  ComPtr<IMemInputPin> input_;
  ComPtr<IMemAllocator> allocator_;
};

}  // namespace sonavire
