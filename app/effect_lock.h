// Scoped hold of the effect object's lock, which guards what the
// presentation thread shares with the host's other threads.
#pragma once

#include "app/plugin.h"

namespace sonavire {

class EffectLock {
 public:
  explicit EffectLock(PlugIn& p) : lock_(&p.lock) { EnterCriticalSection(lock_); }
  ~EffectLock() { LeaveCriticalSection(lock_); }
  EffectLock(const EffectLock&) = delete;
  EffectLock& operator=(const EffectLock&) = delete;

 private:
  CRITICAL_SECTION* lock_;
};

}  // namespace sonavire
