// The plug-in's side of the host callback: one named function per service.
#pragma once

#include "host/host_interface.h"

namespace sonavire {

// Without an effect object or a callback there is no host to ask: 0.
inline int CallHost(RQEffect* effect, int code, int a = 0, int b = 0) {
  return effect && effect->callback ? effect->callback(effect, code, a, b) : 0;
}

inline void NotifyHost(RQEffect* effect, int valueId) { CallHost(effect, kServiceChanged, valueId, 0); }

// Holds the host's lock (which excludes the host's processing call) for a
// scope; nothing without an effect object.
class HostLock {
 public:
  explicit HostLock(RQEffect* effect) : effect_(effect) { CallHost(effect_, kServiceLock); }
  ~HostLock() { CallHost(effect_, kServiceUnlock); }
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;

 private:
  RQEffect* effect_;
};

// Formats a narrow line below kLogLineBytes and sends it to the host's output log.
// Returns the formatted length, or 1 when the line would not fit.
int LogLine(RQEffect* effect, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace sonavire
