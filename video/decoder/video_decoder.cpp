#include "video/decoder/video_decoder.h"

#include <new>

#include "platform/media_type.h"
#include "platform/task_memory.h"
#include "video/decoder/convert.h"
#include "video/decoder/decoder_ids.h"

namespace sonavire::vdec {

namespace {

// Times, media times and flags travel with the frame unchanged.
void CopySampleProperties(IMediaSample* from, IMediaSample* to) {
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timed = from->GetTime(&start, &stop);
  if (timed == S_OK) {
    to->SetTime(&start, &stop);
  } else if (timed == VFW_S_NO_STOP_TIME) {
    // GetTime gives start + 1 as the stop it does not have: the frame gets
    // the start alone.
    to->SetTime(&start, nullptr);
  } else {
    to->SetTime(nullptr, nullptr);
  }
  LONGLONG mediaStart = 0, mediaStop = 0;
  if (from->GetMediaTime(&mediaStart, &mediaStop) == S_OK) {
    to->SetMediaTime(&mediaStart, &mediaStop);
  } else {
    to->SetMediaTime(nullptr, nullptr);
  }
  to->SetSyncPoint(from->IsSyncPoint() == S_OK);
  to->SetDiscontinuity(from->IsDiscontinuity() == S_OK);
  to->SetPreroll(from->IsPreroll() == S_OK);
}

}  // namespace

VideoDecoder::VideoDecoder(IUnknown* outer)
    : FilterBase(kDecoderName, outer, kClsidSonavireVideoDecoder), input_(this), output_(this) {}

HRESULT VideoDecoder::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* decoder = new (std::nothrow) VideoDecoder(outer);
  if (!decoder) return E_OUTOFMEMORY;
  // Hold a reference across the query so that a failed one frees the object.
  decoder->NonDelegatingAddRef();
  const HRESULT hr = decoder->NonDelegatingQueryInterface(iid, out);
  decoder->NonDelegatingRelease();
  return hr;
}

IPin* VideoDecoder::PinAt(int index) {
  if (index == 0) return &input_;
  if (index == 1) return &output_;
  return nullptr;
}

std::optional<InputVideo> VideoDecoder::Input() {
  CAutoLock lock(&formatLock_);
  return inputVideo_;
}

void VideoDecoder::SetInput(std::optional<InputVideo> input) {
  CAutoLock lock(&formatLock_);
  inputVideo_ = input;
}

void VideoDecoder::SetOutputLayout(std::optional<FrameLayout> layout) {
  CAutoLock lock(&formatLock_);
  outputLayout_ = layout;
}

std::optional<FrameLayout> VideoDecoder::OutputLayout() {
  CAutoLock lock(&formatLock_);
  return outputLayout_;
}

HRESULT VideoDecoder::OnActivate() {
  const HRESULT hr = output_.Active();
  if (FAILED(hr)) return hr;
  input_.Active();
  return S_OK;
}

void VideoDecoder::OnDeactivate() {
  // Refuse new samples, release a delivery waiting for a free buffer, then
  // wait for the sample in progress. Downstream filters are stopped before
  // this one, so a delivery held by a renderer has returned as well.
  input_.Inactive();
  output_.Inactive();
  CAutoLock wait(ReceiveLock());
}

// A sample may announce a new input type (same picture size, other layout).
HRESULT VideoDecoder::TakeSampleType(IMediaSample* sample) {
  AM_MEDIA_TYPE* announced = nullptr;
  if (sample->GetMediaType(&announced) != S_OK || !announced) return S_OK;
  const auto input = ParseInputType(*announced);
  const auto current = Input();
  HRESULT hr = VFW_E_TYPE_NOT_ACCEPTED;
  if (input && current && input->layout.width == current->layout.width &&
      input->layout.height == current->layout.height) {
    SetInput(input);
    input_.AdoptType(*announced);
    hr = S_OK;
  }
  DeleteMediaType(announced);
  return hr;
}

// The allocator downstream may attach a type to a buffer: the receiver asks
// for frames in another layout from this one on (a renderer whose surface
// has another stride). It was accepted through QueryAccept before.
HRESULT VideoDecoder::TakeBufferType(IMediaSample* frame) {
  AM_MEDIA_TYPE* attached = nullptr;
  if (frame->GetMediaType(&attached) != S_OK || !attached) return S_OK;
  const UniqueMediaType owned(attached);
  const auto input = Input();
  const auto layout = input ? ParseOutputType(*attached, *input) : std::nullopt;
  if (!layout) return VFW_E_TYPE_NOT_ACCEPTED;
  SetOutputLayout(layout);
  output_.AdoptType(*attached);
  return S_OK;
}

HRESULT VideoDecoder::Process(IMediaSample* sample) {
  HRESULT hr = TakeSampleType(sample);
  if (FAILED(hr)) return hr;
  const std::optional<InputVideo> input = Input();
  if (!input) return VFW_E_NOT_CONNECTED;

  BYTE* src = nullptr;
  hr = sample->GetPointer(&src);
  if (FAILED(hr)) return hr;
  const long srcBytes = sample->GetActualDataLength();
  // A sample too short for its picture is dropped: the stream goes on.
  if (srcBytes < 0 || static_cast<size_t>(srcBytes) < input->layout.size) return S_OK;

  ComPtr<IMediaSample> frame;
  hr = output_.GetDeliveryBuffer(frame.Put());
  if (FAILED(hr)) return hr;
  hr = TakeBufferType(frame.Get());
  if (FAILED(hr)) return hr;
  const std::optional<FrameLayout> output = OutputLayout();
  if (!output) return VFW_E_NOT_CONNECTED;
  BYTE* dst = nullptr;
  hr = frame->GetPointer(&dst);
  if (FAILED(hr)) return hr;
  const long dstBytes = frame->GetSize();
  if (dstBytes >= 0) PaintPadding(*output, dst, static_cast<size_t>(dstBytes));
  if (dstBytes < 0 || !ConvertFrame(input->layout, src, static_cast<size_t>(srcBytes), *output, dst,
                                    static_cast<size_t>(dstBytes))) {
    return E_UNEXPECTED;
  }
  frame->SetActualDataLength(static_cast<long>(output->size));
  CopySampleProperties(sample, frame.Get());
  return output_.Deliver(frame.Get());
}

}  // namespace sonavire::vdec
