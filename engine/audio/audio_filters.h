// The decoders the audio chain tries, in order, and the filters the codec
// census counts.
#pragma once

#include "engine/graph_helpers.h"

namespace sonavire {

extern const KnownFilter kAudioDecoders[8];
extern const KnownFilter kCensusFilters[12];

}  // namespace sonavire
