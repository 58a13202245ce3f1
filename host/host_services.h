// The plug-in's side of the host callback: one named function per service.
#pragma once

#include "host/host_interface.h"
#include "platform/lock_order.h"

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
  explicit HostLock(RQEffect* effect) : effect_(effect), order_(HostLockId(), "host lock", kRankHostLock) {
    CallHost(effect_, kServiceLock);
  }
  ~HostLock() { CallHost(effect_, kServiceUnlock); }
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;

  // The host lock's place in the lock order: one host, one lock.
  static const void* HostLockId() {
    static const char id = 0;
    return &id;
  }

 private:
  RQEffect* effect_;
  HeldLockMark order_;
};

// The host holds its lock around the processing call: marks it held there.
class HostLockHeld {
 public:
  HostLockHeld() : order_(HostLock::HostLockId(), "host lock", kRankHostLock) {}

 private:
  HeldLockMark order_;
};

// Formats a narrow line below kLogLineBytes and sends it to the host's output log.
// Returns the formatted length, or 1 when the line would not fit.
int LogLine(RQEffect* effect, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace sonavire
