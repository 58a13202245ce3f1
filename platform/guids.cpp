/*
 * Lists class identifiers as registry-form text that GuidFromString reads at fixed offsets, so
 * each string must have exactly 38 characters, braces and hyphens included.
 */
#include "platform/guids.h"

namespace sonavire {

const CLSID CLSID_SampleGrabberFilter = GuidFromString("{C1F400A0-3F08-11D3-9F0B-006008039E37}");
const CLSID CLSID_NullRendererFilter = GuidFromString("{C1F400A4-3F08-11D3-9F0B-006008039E37}");
const CLSID CLSID_WaveParserFilter = GuidFromString("{D51BD5A1-7548-11CF-A520-0080C77EF58A}");
const CLSID CLSID_AsyncFileSource = GuidFromString("{E436EBB5-524F-11CE-9F53-0020AF0BA770}");
const CLSID CLSID_AudioResamplerDsp = GuidFromString("{F447B69E-1884-4A7E-8055-346F74D6EDB3}");

}  // namespace sonavire
