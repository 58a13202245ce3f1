// The decoder's input pin: takes the uncompressed video the splitter offers
// and hands each sample to the decoder.
#pragma once

#include "platform/input_pin_base.h"

namespace sonavire::vdec {

class VideoDecoder;

class DecoderInputPin : public InputPinBase {
 public:
  explicit DecoderInputPin(VideoDecoder* decoder);

  // A type announced on a sample replaces the connection's type.
  void AdoptType(const AM_MEDIA_TYPE& type);

 protected:
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
  HRESULT OnConnected() override;
  void OnDisconnected() override;
  void OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT OnReceive(IMediaSample* sample) override;
  HRESULT OnEndOfStream() override;
  HRESULT OnBeginFlush() override;
  HRESULT OnEndFlush() override;

 private:
  VideoDecoder* decoder_;
};

}  // namespace sonavire::vdec
