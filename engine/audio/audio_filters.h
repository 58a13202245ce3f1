// The decoders the audio chain tries, in order, the audio chain's recipe,
// and the filters the codec census counts.
#pragma once

#include "engine/decoding_chain.h"
#include "engine/graph_helpers.h"

namespace sonavire {

extern const KnownFilter kAudioDecoders[8];
// The sound's chain: the grabber is tried on the splitter's stream before the
// decoders.
extern const ChainRecipe kAudioChain;
extern const KnownFilter kCensusFilters[12];

}  // namespace sonavire
