// The video decoders the video chain tries, in order, and the media types
// its grabber is asked for and recognises.
#pragma once

#include <strmif.h>

#include "engine/graph_helpers.h"

namespace sonavire {

extern const KnownFilter kVideoDecoders[6];

// The uncompressed subtype asked of the decoder for a video format selector
// (0 RGB565, 1 RGB32, 2 YV12, 3 YUY2; any other value RGB32).
const GUID& GrabberSubtypeFor(int videoFormat);
// A picture stream: the video major type, or an MPEG video format block.
bool IsVideoMediaType(const AM_MEDIA_TYPE& mt);

}  // namespace sonavire
