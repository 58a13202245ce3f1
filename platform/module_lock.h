// The count of live objects and server locks of a COM server module, which
// DllCanUnloadNow answers from. Objects whose code lives in the module hold a
// ModuleLock member for their lifetime.
#pragma once

#include <atomic>

namespace sonavire {

inline std::atomic<long> g_moduleLocks{0};

class ModuleLock {
 public:
  ModuleLock() { ++g_moduleLocks; }
  ~ModuleLock() { --g_moduleLocks; }
  ModuleLock(const ModuleLock&) : ModuleLock() {}
  ModuleLock& operator=(const ModuleLock&) = default;
};

inline bool ModuleInUse() { return g_moduleLocks.load() != 0; }

}  // namespace sonavire
