// Scoped hold of the effect object's lock, which guards what the
// presentation thread shares with the host's other threads.
#pragma once

#include "app/plugin.h"
#include "platform/lock_order.h"

namespace sonavire {

class EffectLock {
 public:
  explicit EffectLock(PlugIn& p) : lock_(&p.lock), order_(&p.lock, "effect lock", kRankEffectLock) {
    EnterCriticalSection(lock_);
  }
  ~EffectLock() { LeaveCriticalSection(lock_); }
  EffectLock(const EffectLock&) = delete;
  EffectLock& operator=(const EffectLock&) = delete;

 private:
  CRITICAL_SECTION* lock_;
  HeldLockMark order_;  // forgotten after the lock is let go
};

}  // namespace sonavire
