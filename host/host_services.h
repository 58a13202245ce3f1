// The plug-in's side of the host callback: one named function per service.
#pragma once

#include "host/rq_effect.h"

namespace sonavire {

enum HostService : int {
  kServiceDefault2 = 2,
  kServiceDefault3 = 3,
  kServiceSampleRate = 11,
  kServiceSaveItem = 13,
  kServiceLoadItem = 14,
  kServiceInstance = 15,
  kServiceLog = 16,
  kServiceScale = 17,
  kServiceDeclare = 27,
  kServiceChanged = 29,
  kServiceModal = 128,
  kService129 = 129,
  kService130 = 130,
  kServiceLock = 131,
  kServiceUnlock = 132,
};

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

// Formats a narrow line below 280 bytes and sends it to the host's output log.
// Returns the formatted length, or 1 when the line would not fit.
int LogLine(RQEffect* effect, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace sonavire
