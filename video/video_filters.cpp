#include "video/video_filters.h"

#include <dshow.h>

#include "platform/guid_parse.h"
#include "platform/owned_media_type.h"
#include "video/video_manager.h"

namespace sonavire {

const KnownFilter kVideoDecoders[6] = {
    {L"LAV Video decoder", GuidFromString("{EE30215D-164F-4A92-A4EB-9D4C13390F9F}")},
    {L"ffdshow Video decoder", GuidFromString("{04FE9017-F873-410E-871E-AB91661A4EF7}")},
    {L"MPEG Video Codec", GuidFromString("{FEB50740-7BEF-11CE-9BD9-0000E202599C}")},
    {L"MJPEG Decoder", GuidFromString("{301056D0-6DFF-11D2-9EEB-006008039E37}")},
    {L"DIVX Decoder Filter", GuidFromString("{78766964-0000-0010-8000-00AA00389B71}")},
    {L"AVI Decompressor", GuidFromString("{CF49D4E0-1115-11CE-B03A-0020AF0BA770}")},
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
  const bool read = IsVideoMediaType(mt.Get()) && mt->formattype == FORMAT_VideoInfo &&
                    mt->cbFormat >= sizeof(VIDEOINFOHEADER) && mt->pbFormat;
  if (read) *header = *reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
  return read;
}

void ReadStreamFourCC(IPin* stream, DWORD* fourCC) {
  OwnedMediaType mt;
  if (!stream || FAILED(stream->ConnectionMediaType(&mt.Get()))) return;
  if (IsVideoMediaType(mt.Get())) *fourCC = mt->subtype.Data1;
}

}  // namespace sonavire
