// An output pin that delivers through IMemInputPin: connection by media-type
// negotiation (the receiver's types first, then its own, as DirectShow's
// pins agree by default), allocator agreement with the receiving pin,
// delivery of samples and stream notifications downstream, and the quality
// messages that come back from downstream (IQualityControl).
#pragma once

#include <strmif.h>

#include <atomic>

#include "platform/pin_base.h"

namespace sonavire {

class OutputPinBase : public PinBase, public IQualityControl {
 public:
  OutputPinBase(FilterBase* filter, const wchar_t* name);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;

  // IQualityControl: a message from downstream goes to the sink set with
  // SetSink, else to the pin feeding this filter (UpstreamQuality);
  // VFW_E_NOT_FOUND when there is neither. The sink is not referenced: it
  // is whoever manages quality for the graph and outlives the connection.
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;
  HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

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
  // The quality control of the pin feeding this filter; none by default
  // (a source).
  virtual ComPtr<IQualityControl> UpstreamQuality() { return nullptr; }
  void OnDisconnected() override;

 private:
  HRESULT TryConnection(IPin* receiver, const AM_MEDIA_TYPE& type);
  HRESULT DecideAllocator(IPin* receiver);

  // Set while connected; connections change only while the filter is
  // stopped, so the streaming thread reads these without a lock.
  ComPtr<IMemInputPin> input_;
  ComPtr<IMemAllocator> allocator_;
  std::atomic<IQualityControl*> qualitySink_{nullptr};
};

}  // namespace sonavire
