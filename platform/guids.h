// Class and interface identifiers that the mingw import libraries lack.
#pragma once

#include <guiddef.h>

namespace sonavire {

extern const CLSID CLSID_SampleGrabberFilter;  // {C1F400A0-3F08-11D3-9F0B-006008039E37}
extern const CLSID CLSID_NullRendererFilter;   // {C1F400A4-3F08-11D3-9F0B-006008039E37}
extern const CLSID CLSID_WaveParserFilter;     // {D51BD5A1-7548-11CF-A520-0080C77EF58A}
extern const CLSID CLSID_AsyncFileSource;      // {E436EBB5-524F-11CE-9F53-0020AF0BA770}
extern const CLSID CLSID_AudioResamplerDsp;    // {F447B69E-1884-4A7E-8055-346F74D6EDB3}


}  // namespace sonavire

#include "platform/guid_parse.h"
