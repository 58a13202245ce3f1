#include "video/video_filters.h"

#include <dshow.h>

#include "platform/guid_parse.h"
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

}  // namespace sonavire
