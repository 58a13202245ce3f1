// The video decoder filter: one input pin taking uncompressed video (I420,
// IYUV, YV12, YUY2, RGB32), one output pin giving YV12, YUY2, RGB32 or
// RGB565, each frame converted on the upstream filter's streaming thread.
// It stands in for a decoder where the splitter already decodes.
#pragma once

#include <optional>

#include "platform/critical_section.h"
#include "platform/filter_base.h"
#include "video/decoder/decoder_input_pin.h"
#include "video/decoder/decoder_output_pin.h"
#include "video/decoder/media_types.h"

namespace sonavire::vdec {

class VideoDecoder : public FilterBase {
 public:
  // Class factory entry: a new decoder, part of outer's aggregate when
  // given, queried for iid.
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out);

  DecoderInputPin& InputPin() { return input_; }
  DecoderOutputPin& OutputPin() { return output_; }

  // Serialises the processing of samples and end of stream; state changes
  // to stopped wait on it for the sample in progress.
  CCritSec* ReceiveLock() { return input_.ReceiveLock(); }

  // The input's format, set while the input pin is connected.
  std::optional<InputVideo> Input();
  void SetInput(std::optional<InputVideo> input);
  // The layout frames are written in, set while the output is connected.
  void SetOutputLayout(std::optional<FrameLayout> layout);
  std::optional<FrameLayout> OutputLayout();

  // Converts one input sample and delivers the frame (receive lock held).
  HRESULT Process(IMediaSample* sample);

 protected:
  int PinCount() override { return 2; }
  IPin* PinAt(int index) override;
  HRESULT OnActivate() override;
  void OnDeactivate() override;

 private:
  explicit VideoDecoder(IUnknown* outer);

  HRESULT TakeSampleType(IMediaSample* sample);
  HRESULT TakeBufferType(IMediaSample* frame);

  DecoderInputPin input_;
  DecoderOutputPin output_;
  // Guards the two formats, which connections set and samples read.
  CCritSec formatLock_{"decoder format lock", kRankFormatLock};
  std::optional<InputVideo> inputVideo_;
  std::optional<FrameLayout> outputLayout_;
};

}  // namespace sonavire::vdec
