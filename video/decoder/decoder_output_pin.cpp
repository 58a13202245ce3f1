/*
 * Negotiates the decoder's output format, which depends on the input throughout: with no input
 * format set, no type is offered or accepted. Types are generated by OutputType and judged by
 * ParseOutputType, and the layout parsed on connection is stored in the decoder. DecideBufferSize
 * needs that stored layout, so it fails until OnConnected has run. Seeking and quality requests
 * are directed to the pin that feeds the input.
 */
#include "video/decoder/decoder_output_pin.h"

#include <algorithm>

#include "video/decoder/video_decoder.h"

namespace sonavire::vdec {

namespace {
// Frames in flight between the decoder and what renders them.
constexpr long kOutputBuffers = 3;
}  // namespace

DecoderOutputPin::DecoderOutputPin(VideoDecoder* decoder) : OutputPinBase(decoder, L"Output"), decoder_(decoder) {}

// Both base classes bring in IUnknown's methods, so these overrides send calls made through either
// one to the same identity and reference count.
HRESULT DecoderOutputPin::QueryInterface(REFIID iid, void** out) { return NonDelegatingQueryInterface(iid, out); }
ULONG DecoderOutputPin::AddRef() { return OutputPinBase::AddRef(); }
ULONG DecoderOutputPin::Release() { return OutputPinBase::Release(); }

HRESULT DecoderOutputPin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
  return OutputPinBase::NonDelegatingQueryInterface(iid, out);
}

HRESULT DecoderOutputPin::CheckMediaType(const AM_MEDIA_TYPE& type) {
  const auto input = decoder_->Input();
  if (!input) return VFW_E_NOT_CONNECTED;
  return ParseOutputType(type, *input) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DecoderOutputPin::GetMediaType(int index, OwnedMediaType* type) {
  const auto input = decoder_->Input();
  // The end of the list is reported with a success code, so a caller has to compare with S_OK;
  // FAILED does not detect it.
  if (!input || index < 0) return VFW_S_NO_MORE_ITEMS;
  auto offered = OutputType(static_cast<size_t>(index), *input, PaddingFromEnvironment());
  if (!offered) return VFW_S_NO_MORE_ITEMS;
  *type = std::move(*offered);
  return S_OK;
}

HRESULT DecoderOutputPin::OnConnected() {
  const auto input = decoder_->Input();
  if (!input) return VFW_E_NOT_CONNECTED;
  const auto layout = ParseOutputType(ConnectionType().Get(), *input);
  if (!layout) return VFW_E_TYPE_NOT_ACCEPTED;
  decoder_->SetOutputLayout(layout);
  return S_OK;
}

void DecoderOutputPin::OnDisconnected() {
  OutputPinBase::OnDisconnected();
  decoder_->SetOutputLayout(std::nullopt);
}

void DecoderOutputPin::AdoptType(const AM_MEDIA_TYPE& type) { SetConnection(Peer().Get(), type); }

// Buffers hold a whole frame of the connected layout, whatever the type's
// lSampleSize says: 0 (variable-size samples) is legal, and a receiver's
// proposal may state less than a frame.
HRESULT DecoderOutputPin::DecideBufferSize(ALLOCATOR_PROPERTIES* properties) {
  const auto layout = decoder_->OutputLayout();
  if (!layout) return VFW_E_NOT_CONNECTED;
  // Each request is only ever raised, so a receiver asking for more or larger buffers keeps them.
  // For 640 x 480 YV12, cbBuffer becomes at least 460800.
  properties->cBuffers = std::max(properties->cBuffers, kOutputBuffers);
  properties->cbBuffer = std::max(properties->cbBuffer, static_cast<long>(layout->size));
  properties->cbAlign = std::max(properties->cbAlign, 1L);
  return S_OK;
}

ComPtr<IQualityControl> DecoderOutputPin::UpstreamQuality() {
  ComPtr<IPin> upstream = decoder_->InputPin().Peer();
  return QueryAs<IQualityControl>(upstream.Get());
}

ComPtr<IMediaSeeking> DecoderOutputPin::UpstreamSeeking() {
  ComPtr<IPin> upstream = decoder_->InputPin().Peer();
  return QueryAs<IMediaSeeking>(upstream.Get());
}

}  // namespace sonavire::vdec
