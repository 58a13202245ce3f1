/*
 * Holds the video chain's decoder table and recipe, and translates between the video format
 * selector and media types. The selector gives the subtype to ask for; once pins are connected,
 * the two readers take the decoded picture header and the stream's code from them. Neither reader
 * touches the caller's output when it fails.
 */
#include "video/video_filters.h"

#include <dshow.h>

#include "platform/guid_parse.h"
#include "platform/owned_media_type.h"
#include "video/video_manager.h"

namespace sonavire {

const KnownFilter kVideoDecoders[6] = {
    {L"LAV Video decoder", CLSID_LavVideoDecoder},
    {L"ffdshow Video decoder", CLSID_FfdshowVideoDecoder},
    {L"MPEG Video Codec", CLSID_MpegVideoCodec},
    {L"MJPEG Decoder", CLSID_MjpegDecoder},
    {L"DIVX Decoder Filter", CLSID_DivxDecoderFilter},
    {L"AVI Decompressor", CLSID_AviDecompressor},
};

const ChainRecipe kVideoChain =
    MakeChainRecipe(MEDIATYPE_Video, kVideoDecoders, false, L"Video Sample Grabber", L"Null Video Renderer");

const GUID& GrabberSubtypeFor(int videoFormat) {
  switch (videoFormat) {
    case kVideoRgb565:
      return MEDIASUBTYPE_RGB565;
    case kVideoYv12:
      return MEDIASUBTYPE_YV12;
    case kVideoYuy2:
      return MEDIASUBTYPE_YUY2;
    default:
      return MEDIASUBTYPE_RGB32;
  }
}

bool IsVideoMediaType(const AM_MEDIA_TYPE& mt) {
  return mt.majortype == MEDIATYPE_Video || mt.formattype == FORMAT_MPEGVideo || mt.formattype == FORMAT_MPEG2Video;
}

// The header the format block has to hold whole.
static_assert(sizeof(VIDEOINFOHEADER) == 88);

bool ReadDecodedFormat(IPin* grabberOut, VIDEOINFOHEADER* header) {
  OwnedMediaType mt;
  if (!grabberOut || FAILED(grabberOut->ConnectionMediaType(&mt.Get()))) return false;
  // Size and pointer are tested before the cast, as a shorter block would be read past its end.
  const bool read = IsVideoMediaType(mt.Get()) && mt->formattype == FORMAT_VideoInfo &&
                    mt->cbFormat >= sizeof(VIDEOINFOHEADER) && mt->pbFormat;
  if (read) *header = *reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
  return read;
}

void ReadStreamFourCC(IPin* stream, DWORD* fourCC) {
  OwnedMediaType mt;
  if (!stream || FAILED(stream->ConnectionMediaType(&mt.Get()))) return;
  // Data1 keeps the first letter in its lowest byte: YV12 is 0x32315659.
  if (IsVideoMediaType(mt.Get())) *fourCC = mt->subtype.Data1;
}

}  // namespace sonavire
