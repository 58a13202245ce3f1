/*
 * Constant data pairing each splitter's class identifier with the name its filter gets in the
 * graph.
 */
#include "engine/splitter_list.h"

#include "platform/guids.h"

namespace sonavire {

// Order decides: TryFilters keeps the first entry that connects, so LAV Splitter is reached only
// after Avi Splitter fails.
const KnownFilter kSplitters[12] = {
    {L"Avi Splitter", CLSID_AviSplitter},
    {L"LAV Splitter", CLSID_LavSplitter},
    {L"MPEG1 Splitter", CLSID_Mpeg1Splitter},
    {L"MP4 Splitter", CLSID_Mp4Splitter},
    {L"Quick Time Parser", CLSID_QuickTimeParser},
    {L"DV Splitter", CLSID_DvSplitter},
    {L"Haali Media Splitter", CLSID_HaaliMediaSplitter},
    {L"DIVX Demux", CLSID_DivxDemux},
    {L"Wave Parser Filter", CLSID_WaveParserFilter},
    {L"Vorbis Parser", CLSID_VorbisParser},
    {L"MPEG-2 Demultiplexer", CLSID_Mpeg2Demultiplexer},
    {L"FLV Demultiplexer", CLSID_FlvDemultiplexer},
};

}  // namespace sonavire
