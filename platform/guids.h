// Class identifiers of the platform's and other vendors' objects that the
// project creates or looks for, each written once, here (the stand-in video
// decoder's own is in video/decoder/decoder_ids.h). They are constants, so
// the tables built from them, such as the filter lists the chains try, are
// filled in before any code runs.
#pragma once

#include <guiddef.h>

#include "platform/guid_parse.h"

namespace sonavire {

// The platform's own objects that the mingw import libraries lack.
inline constexpr CLSID CLSID_SampleGrabberFilter = GuidFromString("{C1F400A0-3F08-11D3-9F0B-006008039E37}");
inline constexpr CLSID CLSID_NullRendererFilter = GuidFromString("{C1F400A4-3F08-11D3-9F0B-006008039E37}");
inline constexpr CLSID CLSID_WaveParserFilter = GuidFromString("{D51BD5A1-7548-11CF-A520-0080C77EF58A}");
inline constexpr CLSID CLSID_AsyncFileSource = GuidFromString("{E436EBB5-524F-11CE-9F53-0020AF0BA770}");
inline constexpr CLSID CLSID_AudioResamplerDsp = GuidFromString("{F447B69E-1884-4A7E-8055-346F74D6EDB3}");
// MSXML 3.0's document class.
inline constexpr CLSID CLSID_DomDocument30 = GuidFromString("{F5078F32-C551-11D3-89B9-0000F81FE221}");

// Splitters, by the names the chains add them under.
inline constexpr CLSID CLSID_AviSplitter = GuidFromString("{1B544C20-FD0B-11CE-8C63-00AA0044B51E}");
inline constexpr CLSID CLSID_LavSplitter = GuidFromString("{171252A0-8820-4AFE-9DF8-5C92B2D66B04}");
inline constexpr CLSID CLSID_Mpeg1Splitter = GuidFromString("{336475D0-942A-11CE-A870-00AA002FEAB5}");
inline constexpr CLSID CLSID_Mp4Splitter = GuidFromString("{61F47056-E400-43D3-AF1E-AB7DFFD4C4AD}");
inline constexpr CLSID CLSID_QuickTimeParser = GuidFromString("{D51BD5A0-7548-11CF-A520-0080C77EF58A}");
inline constexpr CLSID CLSID_DvSplitter = GuidFromString("{4EB31670-9FC6-11CF-AF6E-00AA00B67A42}");
inline constexpr CLSID CLSID_HaaliMediaSplitter = GuidFromString("{564FD788-86C9-4444-971E-CC4A243DA150}");
inline constexpr CLSID CLSID_DivxDemux = GuidFromString("{85516702-9C45-4A9C-861B-BC4492D355DC}");
inline constexpr CLSID CLSID_VorbisParser = GuidFromString("{0835DC4B-AA01-48C3-A42D-FD62C530A3E1}");
inline constexpr CLSID CLSID_Mpeg2Demultiplexer = GuidFromString("{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}");
inline constexpr CLSID CLSID_FlvDemultiplexer = GuidFromString("{47E792CF-0BBE-4F7A-859C-194B0768650A}");

// Audio decoders.
inline constexpr CLSID CLSID_MpegAudioCodec = GuidFromString("{4A2286E0-7BEF-11CE-9BD9-0000E202599C}");
inline constexpr CLSID CLSID_FfdshowAudioDecoder = GuidFromString("{0F40E1E5-4F79-4988-B1A9-CC98794E6B55}");
inline constexpr CLSID CLSID_LavAudioDecoder = GuidFromString("{E8E73B6B-4CB3-44A4-BE99-4F7BCB96E491}");
inline constexpr CLSID CLSID_MpegLayer3Decoder = GuidFromString("{38BE3000-DBF4-11D0-860E-00A024CFEF6D}");
inline constexpr CLSID CLSID_IntervideoAudioFilter = GuidFromString("{7E2E0DC1-31FD-11D2-9C21-00104B3801F6}");
inline constexpr CLSID CLSID_Ac3FromAviXForm = GuidFromString("{51653990-57B4-11CF-8EB1-02608C9BABA2}");
inline constexpr CLSID CLSID_Ac3Filter = GuidFromString("{A753A1EC-973E-4718-AF8E-A3F554D45C44}");
inline constexpr CLSID CLSID_AcmWrapper = GuidFromString("{6A08CF80-0E18-11CF-A24D-0020AFD79767}");

// Video decoders. A Wine prefix maps "LAV Video decoder" (COM TreatAs) to the
// project's own stand-in decoder where LAV Filters are not installed.
inline constexpr CLSID CLSID_LavVideoDecoder = GuidFromString("{EE30215D-164F-4A92-A4EB-9D4C13390F9F}");
inline constexpr CLSID CLSID_FfdshowVideoDecoder = GuidFromString("{04FE9017-F873-410E-871E-AB91661A4EF7}");
inline constexpr CLSID CLSID_MpegVideoCodec = GuidFromString("{FEB50740-7BEF-11CE-9BD9-0000E202599C}");
inline constexpr CLSID CLSID_MjpegDecoder = GuidFromString("{301056D0-6DFF-11D2-9EEB-006008039E37}");
inline constexpr CLSID CLSID_DivxDecoderFilter = GuidFromString("{78766964-0000-0010-8000-00AA00389B71}");
inline constexpr CLSID CLSID_AviDecompressor = GuidFromString("{CF49D4E0-1115-11CE-B03A-0020AF0BA770}");

}  // namespace sonavire
