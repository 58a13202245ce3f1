// A DirectShow reference clock base: monotonic GetTime over a private time
// that derived clocks define, and one-shot and periodic advise requests
// served by a dedicated thread.
#pragma once

#include <windows.h>

#include <strmif.h>

#include <atomic>
#include <limits>
#include <memory>
#include <vector>

#include "platform/critical_section.h"
#include "platform/thread_stop.h"
#include "platform/unique_handle.h"
#include "platform/unknown.h"

namespace sonavire {

// The largest reference time; no request may be due at or beyond it.
inline constexpr REFERENCE_TIME kMaxReferenceTime = std::numeric_limits<REFERENCE_TIME>::max();

// The advise requests of a clock, earliest first, and the event that wakes the
// thread serving them. Whoever moves the clock's time signals the event.
class CAMSchedule {
 public:
  // Takes over the wake-up event (closed with the schedule); a schedule
  // without one cannot be served and is refused by the clock.
  explicit CAMSchedule(HANDLE wakeEvent);
  ~CAMSchedule();
  CAMSchedule(const CAMSchedule&) = delete;
  CAMSchedule& operator=(const CAMSchedule&) = delete;

  HANDLE GetEvent() const { return event_.get(); }
  // Signals the event, so that the serving thread looks at the schedule again.
  void Wake() const;

  // Queues a request due at `time`; a periodic one comes back every `period`.
  // Returns its cookie (never 0), or 0 when out of memory. Wakes the serving
  // thread when the new request is the earliest.
  DWORD_PTR AddAdvisePacket(REFERENCE_TIME time, REFERENCE_TIME period, HANDLE notify, bool periodic);
  // S_OK when the request was queued and is now gone, S_FALSE when unknown.
  HRESULT Unadvise(DWORD_PTR cookie);
  // Fires every request due by `now` (event set, or semaphore released and
  // the request moved on by its period) and returns when the next one is due
  // (kMaxReferenceTime when none is left).
  REFERENCE_TIME Advise(REFERENCE_TIME now);
  REFERENCE_TIME GetNextAdviseTime();
  DWORD GetAdviseCount();

 private:
  struct Request {
    REFERENCE_TIME time;
    REFERENCE_TIME period;
    HANDLE notify;
    bool periodic;
    DWORD_PTR cookie;
  };
  // Keeps the queue ordered; requests due at the same time keep their order.
  bool Insert(const Request& request);

  CCritSec lock_{"schedule lock", kRankScheduleLock};
  std::vector<Request> queue_;
  DWORD_PTR lastCookie_ = 0;
  UniqueHandle event_;
};

class CBaseReferenceClock : public CUnknown, public IReferenceClock, public IReferenceClockTimerControl {
 public:
  // With no shared schedule the clock makes its own and a thread to serve it;
  // with one, whoever owns that schedule serves it. Failures are written to
  // *result (left untouched on success); such a clock has no schedule.
  CBaseReferenceClock(const wchar_t* name, IUnknown* owner, HRESULT* result, CAMSchedule* shared = nullptr);
  // Stops and joins the advise thread and frees the schedule it owns. An
  // owner that must not wait for good ends the thread first (EndAdviseThread)
  // and keeps a clock whose thread did not end.
  ~CBaseReferenceClock() override;

  // Interface-level IUnknown: forwarded to the owner.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IReferenceClock
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override;
  HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                       DWORD_PTR* cookie) override;
  HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                           HSEMAPHORE semaphore, DWORD_PTR* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR cookie) override;

  // IReferenceClockTimerControl: the value is kept, nothing else changes.
  HRESULT STDMETHODCALLTYPE SetDefaultTimerResolution(REFERENCE_TIME resolution) override;
  HRESULT STDMETHODCALLTYPE GetDefaultTimerResolution(REFERENCE_TIME* resolution) override;

  // Null when construction failed.
  CAMSchedule* Schedule() const { return schedule_; }
  // Makes the advise thread re-evaluate the schedule; a derived clock calls
  // it after moving its private time. Does nothing without a schedule.
  void TriggerThread() const;

  // Tells the advise thread to end and waits for it at most waitMs; true
  // when it has ended (or there was none). A clock whose thread has not
  // ended must not be deleted: the thread still runs it.
  bool EndAdviseThread(DWORD waitMs);
  // Where the advise thread is, for the log when it does not end.
  const char* AdvisePlace() const { return advisePlace_.Get(); }

 protected:
  // The clock's own time in 100-ns units; may stall or step back, GetTime
  // hides that. Here: the system's performance counter.
  virtual REFERENCE_TIME GetPrivateTime();
  // The clock's lock, for derived clocks' state as well (re-entrant).
  CCritSec* ClockLock() { return &lock_; }
  // Ends the advise thread (once; later calls do nothing). The base
  // destructor calls it; a derived clock whose GetPrivateTime reads its own
  // fields calls it first in its destructor, so the thread never calls into
  // a half-destroyed object.
  void StopAdviseThread();

 private:
  // Makes the clock's own schedule and the thread that serves it.
  HRESULT MakeOwnSchedule();
  static DWORD WINAPI AdviseProc(void* argument);
  void AdviseLoop();

  CCritSec lock_{"clock lock", kRankClockLock};
  // Nothing returned yet: the first GetTime reports S_OK whatever the time.
  REFERENCE_TIME lastTime_ = std::numeric_limits<REFERENCE_TIME>::min();
  REFERENCE_TIME timerResolution_ = 0;
  // The schedule served: a shared one, or the clock's own (ownSchedule_).
  CAMSchedule* schedule_ = nullptr;
  std::unique_ptr<CAMSchedule> ownSchedule_;
  std::atomic<bool> stopping_{false};
  UniqueHandle adviseThread_;
  ThreadPlace advisePlace_;
};

}  // namespace sonavire
