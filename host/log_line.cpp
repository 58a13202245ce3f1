/*
 * Measures a log line before formatting it, so none is sent truncated.
 */
#include <cstdarg>
#include <cstdio>

#include "host/host_services.h"

namespace sonavire {

int LogLine(RQEffect* effect, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring uses up its list, and args is needed again below.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // Length 278 passes; 279 is dropped, as is a formatting error.
  if (length < 0 || length + 1 >= kLogLineBytes) {
    va_end(args);
    return 1;
  }
  char line[kLogLineBytes] = {};
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  CallHost(effect, kServiceLog, 0, reinterpret_cast<int>(line));
  return length;
}

}  // namespace sonavire
