// A Win32 critical section (re-entrant) and its scoped guard. Each one has a
// name and a rank in the lock order (platform/lock_order.h), checked at every
// acquisition in diagnostic builds.
#pragma once

#include <windows.h>

#include "platform/lock_order.h"

namespace sonavire {

class CCritSec {
 public:
  CCritSec(const char* name, int rank, LockNesting nesting = kNestsNotWithItsRank)
      : name_(name), rank_(rank), nesting_(nesting) {
    InitializeCriticalSection(&cs_);
  }
  ~CCritSec() { DeleteCriticalSection(&cs_); }
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
  void Lock() {
    EnterLockOrder(this, name_, rank_, nesting_);
    EnterCriticalSection(&cs_);
  }
  void Unlock() {
    LeaveCriticalSection(&cs_);
    LeaveLockOrder(this);
  }
  const char* Name() const { return name_; }
  int Rank() const { return rank_; }

 private:
  CRITICAL_SECTION cs_;
  const char* const name_;
  const int rank_;
  const LockNesting nesting_;
};

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
  ~CAutoLock() { lock_->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* lock_;
};

}  // namespace sonavire
