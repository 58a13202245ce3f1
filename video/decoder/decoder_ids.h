// Class identifiers of the video decoder.
#pragma once

#include <guiddef.h>

#include "platform/guid_parse.h"

namespace sonavire::vdec {

inline constexpr CLSID kClsidSonavireVideoDecoder = GuidFromString("{40485157-4E94-4F07-8065-E3958588F780}");
inline constexpr wchar_t kDecoderName[] = L"Sonavire Video Decoder";
// "LAV Video decoder", the first decoder the player tries: a Wine prefix maps
// it here (COM TreatAs) where LAV Filters are not installed.
inline constexpr CLSID kClsidLavVideoDecoder = GuidFromString("{EE30215D-164F-4A92-A4EB-9D4C13390F9F}");

}  // namespace sonavire::vdec
