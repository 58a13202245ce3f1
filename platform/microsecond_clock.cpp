/*
 * Converts performance counter ticks to microseconds: at 10,000,000 ticks a second, a count of
 * 25,000,000 gives 2,500,000.
 */
#include "platform/microsecond_clock.h"

#include <windows.h>

namespace sonavire {

namespace {

double g_counterFrequency = 0.0;

}  // namespace

double MicrosecondClock() {
  // The frequency is fixed while the system runs, so it is kept.
  if (g_counterFrequency == 0.0) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    g_counterFrequency = static_cast<double>(f.QuadPart);
  }
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) * 1000000.0 / g_counterFrequency;
}

}  // namespace sonavire
