// Stopping the plug-in's own threads (the managers' workers, the
// presentation, the clocks' advise threads) within a bound. A thread may sit
// in a platform call that never returns (a decoder stuck on a damaged file,
// a driver), and the host's user-interface thread, which stops playback,
// must not wait for it for good. Whoever stops a thread that has not ended
// by the stop's deadline leaves it running, keeps what it still uses, and
// says in the host's log where the thread was: each thread marks the step it
// is in (AtPlace).
#pragma once

#include <windows.h>

#include <atomic>

namespace sonavire {

// How long one stop may wait for the threads it ends, in all.
inline constexpr DWORD kStopBoundMs = 3000;
// The wait each thread is still given once the stop's deadline has passed:
// a thread that ends at once is not left running because another one did
// not.
inline constexpr DWORD kStopLeastWaitMs = 200;

// The deadline one stop shares among the waits for its threads.
class StopDeadline {
 public:
  explicit StopDeadline(DWORD boundMs = kStopBoundMs) : start_(GetTickCount()), bound_(boundMs) {}
  // What is left of the bound, but not less than kStopLeastWaitMs.
  DWORD WaitMs() const;

 private:
  DWORD start_;
  DWORD bound_;
};

// Waits until the thread has ended or the deadline's wait is over; true
// when it has ended.
bool AwaitThreadEnd(HANDLE thread, const StopDeadline& deadline);

// Where one thread is: the step it marked last, a constant text. Written by
// the thread, read by whoever stops it.
class ThreadPlace {
 public:
  void Set(const char* where) { where_.store(where); }
  const char* Get() const { return where_.load(); }

 private:
  std::atomic<const char*> where_{"starting"};
};

// For the scope (a thread procedure's body): the calling thread's marks go
// to `place`, which reads "starting" until the first. Threads without one
// (the host's, the graphs') mark nothing.
class PlaceBinding {
 public:
  explicit PlaceBinding(ThreadPlace& place);
  ~PlaceBinding();
  PlaceBinding(const PlaceBinding&) = delete;
  PlaceBinding& operator=(const PlaceBinding&) = delete;

 private:
  ThreadPlace* previous_;
};

// Marks the calling thread's place for the scope, then puts the one before
// back.
class AtPlace {
 public:
  explicit AtPlace(const char* where);
  ~AtPlace();
  AtPlace(const AtPlace&) = delete;
  AtPlace& operator=(const AtPlace&) = delete;

 private:
  ThreadPlace* place_;
  const char* previous_ = nullptr;
};

// Keeps the module of this code loaded for the rest of the process: a
// thread left running at a stop still runs it after the host has freed the
// library.
void KeepModuleLoaded();

}  // namespace sonavire
