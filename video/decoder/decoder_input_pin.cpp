/*
 * Checks and stores the format of the incoming video and forwards the stream. A proposed type is
 * only tested; once connected, the agreed type is parsed again and its result stored in the
 * decoder. Samples go to decoder_->Process, while end of stream, flushes and new segments go
 * straight to the output pin.
 */
#include "video/decoder/decoder_input_pin.h"

#include "video/decoder/video_decoder.h"

namespace sonavire::vdec {

DecoderInputPin::DecoderInputPin(VideoDecoder* decoder) : InputPinBase(decoder, L"Input"), decoder_(decoder) {}

HRESULT DecoderInputPin::CheckMediaType(const AM_MEDIA_TYPE& type) {
  const auto input = ParseInputType(type);
  if (!input) return VFW_E_TYPE_NOT_ACCEPTED;
  // A connected output keeps its picture size: the new input must match it.
  const auto current = decoder_->Input();
  if (decoder_->OutputPin().IsConnected() && current &&
      (current->layout.width != input->layout.width || current->layout.height != input->layout.height)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT DecoderInputPin::OnConnected() {
  const auto input = ParseInputType(ConnectionType().Get());
  if (!input) return VFW_E_TYPE_NOT_ACCEPTED;
  decoder_->SetInput(input);
  return S_OK;
}

void DecoderInputPin::OnDisconnected() {
  InputPinBase::OnDisconnected();
  // Without an input format the output pin offers no types and refuses any proposed.
  decoder_->SetInput(std::nullopt);
}

// Passing the current peer back in keeps the connection's partner and changes the type alone.
void DecoderInputPin::AdoptType(const AM_MEDIA_TYPE& type) { SetConnection(Peer().Get(), type); }

HRESULT DecoderInputPin::OnReceive(IMediaSample* sample) { return decoder_->Process(sample); }

HRESULT DecoderInputPin::OnEndOfStream() { return decoder_->OutputPin().DeliverEndOfStream(); }

HRESULT DecoderInputPin::OnBeginFlush() { return decoder_->OutputPin().DeliverBeginFlush(); }

HRESULT DecoderInputPin::OnEndFlush() { return decoder_->OutputPin().DeliverEndFlush(); }

void DecoderInputPin::OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  decoder_->OutputPin().DeliverNewSegment(start, stop, rate);
}

}  // namespace sonavire::vdec
