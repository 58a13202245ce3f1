#include "engine/audio/audio_filters.h"

#include "engine/splitter_list.h"
#include "platform/guid_parse.h"

namespace sonavire {

const KnownFilter kAudioDecoders[8] = {
    {L"MPEG Audio Codec", GuidFromString("{4A2286E0-7BEF-11CE-9BD9-0000E202599C}")},
    {L"ffdshow Audio Decoder", GuidFromString("{0F40E1E5-4F79-4988-B1A9-CC98794E6B55}")},
    {L"LAV Audio Decoder", GuidFromString("{E8E73B6B-4CB3-44A4-BE99-4F7BCB96E491}")},
    {L"MPEG Layer 3 Decoder", GuidFromString("{38BE3000-DBF4-11D0-860E-00A024CFEF6D}")},
    {L"Intervideo Audio Filter", GuidFromString("{7E2E0DC1-31FD-11D2-9C21-00104B3801F6}")},
    {L"AC3 from AVI XForm", GuidFromString("{51653990-57B4-11CF-8EB1-02608C9BABA2}")},
    {L"AC3Filter", GuidFromString("{A753A1EC-973E-4718-AF8E-A3F554D45C44}")},
    {L"ACM Wrapper", GuidFromString("{6A08CF80-0E18-11CF-A24D-0020AFD79767}")},
};

const ChainRecipe kAudioChain =
    MakeChainRecipe(MEDIATYPE_Audio, kAudioDecoders, true, L"Audio Sample Grabber", L"Null Audio Renderer");

const KnownFilter kCensusFilters[12] = {
    kSplitters[0],
    kSplitters[1],
    kSplitters[2],
    kSplitters[3],
    {L"LAV Video decoder", GuidFromString("{EE30215D-164F-4A92-A4EB-9D4C13390F9F}")},
    {L"ffdshow Video decoder", GuidFromString("{04FE9017-F873-410E-871E-AB91661A4EF7}")},
    {L"MPEG Video Codec", GuidFromString("{FEB50740-7BEF-11CE-9BD9-0000E202599C}")},
    {L"MJPEG Decoder", GuidFromString("{301056D0-6DFF-11D2-9EEB-006008039E37}")},
    kAudioDecoders[0],
    kAudioDecoders[1],
    kAudioDecoders[2],
    kAudioDecoders[3],
};

}  // namespace sonavire
