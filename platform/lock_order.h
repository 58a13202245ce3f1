// The order in which the plug-in's locks may be taken, and in diagnostic
// builds a check of that order at every acquisition.
//
// Every lock has a name (for the line that reports a fault) and a rank: a
// thread that holds a lock may take only locks of a higher rank, or one it
// already holds (the critical sections are re-entrant). Two different locks
// of one rank may not be held together, except where the rank says it nests
// with itself: a filter's locks are taken while its upstream neighbour holds
// its own, down the chain.
//
// The check is compiled in with SONAVIRE_DEBUG_TRACE (the trace build,
// `scripts/build --debug-trace`) or SONAVIRE_LOCK_ORDER_CHECK. Each thread
// keeps the locks it holds; an acquisition against the order writes one line
// naming both locks (OutputDebugStringA, the trace file when one is named,
// and standard error) and aborts the process before it can deadlock. Without
// the check, the names and ranks cost nothing and no code is generated.
#pragma once

#include <windows.h>

#if defined(SONAVIRE_DEBUG_TRACE) || defined(SONAVIRE_LOCK_ORDER_CHECK)
#define SONAVIRE_LOCK_ORDER 1
#include <cstdio>
#include <cstdlib>

#include "platform/debug_trace.h"
#endif

namespace sonavire {

// Outermost first. The host lock is the host's, held around the processing
// call and taken through the host's lock service; the others are the
// plug-in's critical sections.
enum LockRank : int {
  kRankHostLock = 10,
  kRankEffectLock = 20,
  kRankFilterLock = 30,   // a filter's state (nests down the chain)
  kRankReceiveLock = 34,  // a filter's delivery (nests down the chain)
  kRankConversionLock = 40,
  kRankManagerLock = 50,
  kRankFramePoolLock = 60,
  kRankClockLock = 70,
  kRankScheduleLock = 80,
  kRankConnectionLock = 90,  // a pin's peer and type (leaf)
  kRankFormatLock = 92,      // the video decoder's formats (leaf)
  kRankPerformanceLock = 95, // the effect object's live timings (leaf)
};

// Whether two different locks of the same rank may be held together.
enum LockNesting : int { kNestsNotWithItsRank = 0, kNestsWithItsRank = 1 };

#ifdef SONAVIRE_LOCK_ORDER

// Called with both locks' names and ranks when a thread takes `taking`
// while it holds `holding` against the order. The default reports and
// aborts; a test may put its own in place (null restores the default).
using LockOrderFault = void (*)(const char* taking, int takingRank, const char* holding, int holdingRank);

inline LockOrderFault& LockOrderFaultHandler() {
  static LockOrderFault handler = nullptr;
  return handler;
}

inline void ReportLockOrderFault(const char* taking, int takingRank, const char* holding, int holdingRank) {
  if (LockOrderFault handler = LockOrderFaultHandler()) {
    handler(taking, takingRank, holding, holdingRank);
    return;
  }
  char line[256];
  std::snprintf(line, sizeof line, "lock order inversion on thread %lu: taking \"%s\" (rank %d) while holding \"%s\" (rank %d)",
                GetCurrentThreadId(), taking, takingRank, holding, holdingRank);
#ifdef SONAVIRE_DEBUG_TRACE
  SONAVIRE_TRACE("%s", line);
#else
  OutputDebugStringA(line);
#endif
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
  std::abort();
}

// The locks one thread holds, in the order it took them.
struct HeldLocks {
  struct Entry {
    const void* id;
    const char* name;
    int rank;
  };
  static constexpr int kMost = 32;
  Entry entries[kMost];
  int count = 0;
  int untracked = 0;  // taken beyond kMost, not checked
};

inline HeldLocks& ThreadHeldLocks() {
  static thread_local HeldLocks held;
  return held;
}

// Checks `id` against what the thread holds, then records it as held.
inline void EnterLockOrder(const void* id, const char* name, int rank, LockNesting nesting) {
  HeldLocks& held = ThreadHeldLocks();
  bool again = false;
  for (int i = 0; i < held.count; ++i) {
    if (held.entries[i].id == id) again = true;
  }
  if (!again) {
    for (int i = 0; i < held.count; ++i) {
      const HeldLocks::Entry& h = held.entries[i];
      const bool sameRankAllowed = h.rank == rank && nesting == kNestsWithItsRank;
      if (h.rank > rank || (h.rank == rank && !sameRankAllowed)) {
        ReportLockOrderFault(name, rank, h.name, h.rank);
        break;
      }
    }
  }
  if (held.count < HeldLocks::kMost) {
    held.entries[held.count++] = {id, name, rank};
  } else {
    ++held.untracked;
  }
}

// Forgets the latest hold of `id`.
inline void LeaveLockOrder(const void* id) {
  HeldLocks& held = ThreadHeldLocks();
  if (held.untracked > 0) {
    --held.untracked;
    return;
  }
  for (int i = held.count - 1; i >= 0; --i) {
    if (held.entries[i].id != id) continue;
    for (int j = i; j + 1 < held.count; ++j) held.entries[j] = held.entries[j + 1];
    --held.count;
    return;
  }
}

#else

inline void EnterLockOrder(const void*, const char*, int, LockNesting) {}
inline void LeaveLockOrder(const void*) {}

#endif

// Marks a lock as held for a scope by a hand other than a critical section
// of the plug-in: the host's lock around the processing call, or taken
// through the host's service.
class HeldLockMark {
 public:
  HeldLockMark(const void* id, const char* name, int rank) : id_(id) {
    EnterLockOrder(id, name, rank, kNestsNotWithItsRank);
  }
  ~HeldLockMark() { LeaveLockOrder(id_); }
  HeldLockMark(const HeldLockMark&) = delete;
  HeldLockMark& operator=(const HeldLockMark&) = delete;

 private:
  const void* id_;
};

}  // namespace sonavire
