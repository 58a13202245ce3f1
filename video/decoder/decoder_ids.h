// The video decoder's class identifier and the name it registers under.
#pragma once

#include <guiddef.h>

#include "platform/guid_parse.h"

namespace sonavire::vdec {

inline constexpr CLSID kClsidSonavireVideoDecoder = GuidFromString("{40485157-4E94-4F07-8065-E3958588F780}");
inline constexpr wchar_t kDecoderName[] = L"Sonavire Video Decoder";

}  // namespace sonavire::vdec
