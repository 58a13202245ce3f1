#include "engine/splitter_list.h"

#include "platform/guid_parse.h"

namespace sonavire {

const KnownFilter kSplitters[12] = {
    {L"Avi Splitter", GuidFromString("{1B544C20-FD0B-11CE-8C63-00AA0044B51E}")},
    {L"LAV Splitter", GuidFromString("{171252A0-8820-4AFE-9DF8-5C92B2D66B04}")},
    {L"MPEG1 Splitter", GuidFromString("{336475D0-942A-11CE-A870-00AA002FEAB5}")},
    {L"MP4 Splitter", GuidFromString("{61F47056-E400-43D3-AF1E-AB7DFFD4C4AD}")},
    {L"Quick Time Parser", GuidFromString("{D51BD5A0-7548-11CF-A520-0080C77EF58A}")},
    {L"DV Splitter", GuidFromString("{4EB31670-9FC6-11CF-AF6E-00AA00B67A42}")},
    {L"Haali Media Splitter", GuidFromString("{564FD788-86C9-4444-971E-CC4A243DA150}")},
    {L"DIVX Demux", GuidFromString("{85516702-9C45-4A9C-861B-BC4492D355DC}")},
    {L"Wave Parser Filter", GuidFromString("{D51BD5A1-7548-11CF-A520-0080C77EF58A}")},
    {L"Vorbis Parser", GuidFromString("{0835DC4B-AA01-48C3-A42D-FD62C530A3E1}")},
    {L"MPEG-2 Demultiplexer", GuidFromString("{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}")},
    {L"FLV Demultiplexer", GuidFromString("{47E792CF-0BBE-4F7A-859C-194B0768650A}")},
};

}  // namespace sonavire
