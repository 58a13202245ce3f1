/*
 * Holds the constant tables that BuildGraph and CountKnownFilters work from, pairing each filter's
 * display name with its class identifier.
 */
#include "engine/audio/audio_filters.h"

#include "engine/splitter_list.h"
#include "platform/guids.h"

namespace sonavire {

// Order is priority: moving an entry can change which decoder a file gets.
const KnownFilter kAudioDecoders[8] = {
    {L"MPEG Audio Codec", CLSID_MpegAudioCodec},
    {L"ffdshow Audio Decoder", CLSID_FfdshowAudioDecoder},
    {L"LAV Audio Decoder", CLSID_LavAudioDecoder},
    {L"MPEG Layer 3 Decoder", CLSID_MpegLayer3Decoder},
    {L"Intervideo Audio Filter", CLSID_IntervideoAudioFilter},
    {L"AC3 from AVI XForm", CLSID_Ac3FromAviXForm},
    {L"AC3Filter", CLSID_Ac3Filter},
    {L"ACM Wrapper", CLSID_AcmWrapper},
};

// AddAudioGrabber takes the grabber's name from here.
const ChainRecipe kAudioChain =
    MakeChainRecipe(MEDIATYPE_Audio, kAudioDecoders, true, L"Audio Sample Grabber", L"Null Audio Renderer");

// Entries borrowed by index follow their source tables, so reordering kAudioDecoders can change
// what is counted. The census divides by this table's size: 9 filters found of 12 give 0.75.
const KnownFilter kCensusFilters[12] = {
    kSplitters[0],
    kSplitters[1],
    kSplitters[2],
    kSplitters[3],
    {L"LAV Video decoder", CLSID_LavVideoDecoder},
    {L"ffdshow Video decoder", CLSID_FfdshowVideoDecoder},
    {L"MPEG Video Codec", CLSID_MpegVideoCodec},
    {L"MJPEG Decoder", CLSID_MjpegDecoder},
    kAudioDecoders[0],
    kAudioDecoders[1],
    kAudioDecoders[2],
    kAudioDecoders[3],
};

}  // namespace sonavire
