// The splitters both decoding chains try, in order, when the file source has
// no stream of its own.
#pragma once

#include "engine/graph_helpers.h"

namespace sonavire {

extern const KnownFilter kSplitters[12];

}  // namespace sonavire
