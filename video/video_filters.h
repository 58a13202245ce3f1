// The video decoders the video chain tries, in order, the video chain's
// recipe, and the media types its grabber is asked for and recognises.
#pragma once

#include <dshow.h>

#include "engine/decoding_chain.h"
#include "engine/graph_helpers.h"

namespace sonavire {

extern const KnownFilter kVideoDecoders[6];
// The picture's chain: always through a decoder of the list.
extern const ChainRecipe kVideoChain;

// The uncompressed subtype asked of the decoder for a video format selector
// (0 RGB565, 1 RGB32, 2 YV12, 3 YUY2; any other value RGB32).
const GUID& GrabberSubtypeFor(int videoFormat);
// A picture stream: the video major type, or an MPEG video format block.
bool IsVideoMediaType(const AM_MEDIA_TYPE& mt);
// The decoded picture's header as the grabber's output pin connected it:
// true when the pin is connected with a video type whose format block is a
// whole VIDEOINFOHEADER (copied into *header).
bool ReadDecodedFormat(IPin* grabberOut, VIDEOINFOHEADER* header);
// The FourCC of the splitter's picture stream as connected (the first 32
// bits of its subtype); *fourCC is left alone when it cannot be read.
void ReadStreamFourCC(IPin* stream, DWORD* fourCC);

}  // namespace sonavire
