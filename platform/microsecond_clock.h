// A microsecond clock for timing the engines' work (the performance figures
// the host reads), from the performance counter.
#pragma once

namespace sonavire {

double MicrosecondClock();

}  // namespace sonavire
