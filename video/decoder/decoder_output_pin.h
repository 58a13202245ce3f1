// The decoder's output pin: offers the converted formats once the input is
// connected, delivers frames downstream, and passes seeking requests on to
// the pin feeding the decoder.
#pragma once

#include "platform/output_pin_base.h"
#include "platform/seeking_passthrough.h"

namespace sonavire::vdec {

class VideoDecoder;

class DecoderOutputPin : public OutputPinBase, public SeekingPassThrough {
 public:
  explicit DecoderOutputPin(VideoDecoder* decoder);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // A type the receiver attached to a buffer replaces the connection's type.
  void AdoptType(const AM_MEDIA_TYPE& type);

 protected:
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
  HRESULT GetMediaType(int index, OwnedMediaType* type) override;
  HRESULT OnConnected() override;
  void OnDisconnected() override;
  HRESULT DecideBufferSize(ALLOCATOR_PROPERTIES* properties) override;
  ComPtr<IMediaSeeking> UpstreamSeeking() override;
  ComPtr<IQualityControl> UpstreamQuality() override;

 private:
  VideoDecoder* decoder_;
};

}  // namespace sonavire::vdec
