/*
 * Turns a private time into a reference clock and fires advise requests when that time reaches
 * them. Clients queue requests through the COM methods; the schedule keeps them sorted by due time
 * under its own lock. The advise thread reads the private time, lets the schedule fire what is
 * due, then sleeps until the next request, a capped interval or a wake-up, whichever comes first.
 * A clock given a shared schedule starts no thread and only queues into it. Shutdown sets a flag,
 * wakes the thread and waits for it.
 */
#include "platform/reference_clock.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/exception_barrier.h"

namespace sonavire {

namespace {

// Longest time the advise thread sleeps while a request is pending, so that a
// clock whose time moves without a wake-up is still looked at often enough.
constexpr DWORD kLongestWaitMs = 50;

constexpr REFERENCE_TIME kUnitsPerMs = 10000;

DWORD WaitFor(REFERENCE_TIME untilDue) {
  // Rounds up, so the thread does not wake just short of the due time with nothing to fire: 25000
  // units give 3 ms, not 2. The clamp then keeps the result between 1 ms, which avoids spinning,
  // and the longest wait.
  const REFERENCE_TIME ms = (untilDue + kUnitsPerMs - 1) / kUnitsPerMs;
  return static_cast<DWORD>(std::clamp<REFERENCE_TIME>(ms, 1, kLongestWaitMs));
}

}  // namespace

// --- CAMSchedule ---

CAMSchedule::CAMSchedule(HANDLE wakeEvent) : event_(wakeEvent) {}

CAMSchedule::~CAMSchedule() = default;

void CAMSchedule::Wake() const {
  if (event_) SetEvent(event_.get());
}

bool CAMSchedule::Insert(const Request& request) {
  // upper_bound finds the place after equal times: with 10, 20, 20 queued, a new 20 goes last.
  const auto at = std::upper_bound(queue_.begin(), queue_.end(), request.time,
                                   [](REFERENCE_TIME t, const Request& r) { return t < r.time; });
  try {
    queue_.insert(at, request);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

DWORD_PTR CAMSchedule::AddAdvisePacket(REFERENCE_TIME time, REFERENCE_TIME period, HANDLE notify, bool periodic) {
  bool earliest = false;
  DWORD_PTR cookie = 0;
  {
    CAutoLock lock(&lock_);
    // Skips 0 when the counter wraps, because 0 tells the caller that queuing failed.
    if (++lastCookie_ == 0) ++lastCookie_;
    const Request request{time, periodic ? period : 0, notify, periodic, lastCookie_};
    if (!Insert(request)) return 0;
    cookie = request.cookie;
    // Only a new front can shorten the thread's current wait. A request that ties with the front
    // is placed behind it and needs no wake-up.
    earliest = queue_.front().cookie == cookie;
  }
  // Signalled after the lock is released, so the woken thread does not run straight into it.
  if (earliest) Wake();
  return cookie;
}

HRESULT CAMSchedule::Unadvise(DWORD_PTR cookie) {
  CAutoLock lock(&lock_);
  // The queue is sorted by time, not by cookie, hence the linear search. A one-shot request that
  // has fired has already left the queue and gives S_FALSE.
  const auto it = std::find_if(queue_.begin(), queue_.end(), [cookie](const Request& r) { return r.cookie == cookie; });
  if (it == queue_.end()) return S_FALSE;
  queue_.erase(it);
  return S_OK;
}

REFERENCE_TIME CAMSchedule::Advise(REFERENCE_TIME now) {
  // Held while firing too, so once Unadvise has returned, its request signals nothing more.
  CAutoLock lock(&lock_);
  // A periodic request may come round several times in one call: due at 100 with period 10 and now
  // 125, it releases the semaphore for 100, 110 and 120 and stays queued for 130.
  while (!queue_.empty() && queue_.front().time <= now) {
    Request request = queue_.front();
    queue_.erase(queue_.begin());
    if (!request.periodic) {
      SetEvent(request.notify);
      continue;
    }
    // A full semaphore cannot count the periods that were missed: skip to
    // the first period after now instead of trying each one.
    REFERENCE_TIME step = request.period;
    if (!ReleaseSemaphore(request.notify, 1, nullptr)) {
      // Due at 100 with period 10 and now 125, missed is 2 and step is 30, so the next time is
      // 130. The division needs a period above 0, which AdvisePeriodic checks. On overflow the
      // request is dropped, as it has no further time that can be represented.
      const REFERENCE_TIME missed = (now - request.time) / request.period;
      if (__builtin_mul_overflow(missed + 1, request.period, &step)) continue;
    }
    REFERENCE_TIME next = 0;
    if (__builtin_add_overflow(request.time, step, &next) || next >= kMaxReferenceTime) continue;  // never due again
    request.time = next;
    // The slot just freed takes it back: no allocation, cannot fail.
    Insert(request);
  }
  return queue_.empty() ? kMaxReferenceTime : queue_.front().time;
}

REFERENCE_TIME CAMSchedule::GetNextAdviseTime() {
  CAutoLock lock(&lock_);
  return queue_.empty() ? kMaxReferenceTime : queue_.front().time;
}

DWORD CAMSchedule::GetAdviseCount() {
  CAutoLock lock(&lock_);
  return static_cast<DWORD>(queue_.size());
}

// --- CBaseReferenceClock ---

CBaseReferenceClock::CBaseReferenceClock(const wchar_t* name, IUnknown* owner, HRESULT* result, CAMSchedule* shared)
    : CUnknown(name, owner) {
  HRESULT hr = S_OK;
  if (shared) {
    if (shared->GetEvent()) {
      schedule_ = shared;
    } else {
      hr = E_INVALIDARG;
    }
  } else {
    hr = MakeOwnSchedule();
  }
  if (FAILED(hr) && result) *result = hr;
}

HRESULT CBaseReferenceClock::MakeOwnSchedule() {
  // Auto-reset and initially unset: a signal that arrives while the thread is busy stays set until
  // its next wait, so no wake-up is lost, and one wait consumes it.
  UniqueHandle wake(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!wake) return HRESULT_FROM_WIN32(GetLastError());
  std::unique_ptr<CAMSchedule> schedule(new (std::nothrow) CAMSchedule(wake.get()));
  if (!schedule) return E_OUTOFMEMORY;
  // Released only once the schedule exists; on the failure path above, wake still closes the
  // event.
  wake.release();  // the schedule's now
  // The thread serves schedule_ from its start.
  schedule_ = schedule.get();
  adviseThread_.reset(CreateThread(nullptr, 0, &CBaseReferenceClock::AdviseProc, this, 0, nullptr));
  if (!adviseThread_) {
    const DWORD error = GetLastError();
    // The local schedule is freed on return, so the pointer to it must not stay behind.
    schedule_ = nullptr;
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  // Moving the pointer leaves the schedule at the same address, so schedule_, which the thread is
  // already using, stays valid.
  ownSchedule_ = std::move(schedule);
  return S_OK;
}

DWORD WINAPI CBaseReferenceClock::AdviseProc(void* argument) {
  auto* clock = static_cast<CBaseReferenceClock*>(argument);
  // Keeps exceptions from leaving the thread procedure, which would end the process.
  ExceptionBarrier([clock] { clock->AdviseLoop(); });
  return 0;
}

// The schedule it owns goes after the thread has ended.
CBaseReferenceClock::~CBaseReferenceClock() { StopAdviseThread(); }

void CBaseReferenceClock::StopAdviseThread() { EndAdviseThread(INFINITE); }

bool CBaseReferenceClock::EndAdviseThread(DWORD waitMs) {
  if (!adviseThread_) return true;
  // Set before the wake-up. In the other order the thread could use up the signal, still read
  // false and go back to an endless wait.
  stopping_ = true;
  schedule_->Wake();
  // After a timeout the handle is kept, so a later call can wait again; the flag stays set and the
  // thread still ends when it gets to it.
  if (WaitForSingleObject(adviseThread_.get(), waitMs) != WAIT_OBJECT_0) return false;
  adviseThread_.reset();
  return true;
}

void CBaseReferenceClock::TriggerThread() const {
  if (schedule_) schedule_->Wake();
}

void CBaseReferenceClock::AdviseLoop() {
  const PlaceBinding bound(advisePlace_);
  const HANDLE wake = schedule_->GetEvent();
  while (!stopping_) {
    // With nothing pending an endless wait is enough: the first request added to an empty queue is
    // the earliest and so signals the event.
    DWORD wait = INFINITE;
    // The private time is asked only while something is pending, so a clock
    // still being built or taken down is not called into needlessly.
    if (schedule_->GetNextAdviseTime() != kMaxReferenceTime) {
      REFERENCE_TIME now;
      {
        const AtPlace at("reading the clock's time");
        now = GetPrivateTime();
      }
      const AtPlace at("firing the requests due");
      const REFERENCE_TIME next = schedule_->Advise(now);
      // Advise has fired everything up to now, so the difference is above 0.
      if (next != kMaxReferenceTime) wait = WaitFor(next - now);
    }
    const AtPlace at("waiting for the next request");
    WaitForSingleObject(wake, wait);
  }
}

REFERENCE_TIME CBaseReferenceClock::GetPrivateTime() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
  const LONGLONG f = frequency.QuadPart, c = counter.QuadPart;
  // Converts whole seconds and the remainder apart, since c * 10000000 would overflow far sooner.
  // With f = 3000000 and c = 7500000: 2 * 10000000 + 1500000 * 10000000 / 3000000 = 25000000,
  // which is 2.5 s.
  return c / f * kUnitsPerSecond + c % f * kUnitsPerSecond / f;
}

// The COM methods: each behind the exception barrier.
HRESULT CBaseReferenceClock::QueryInterface(REFIID iid, void** out) {
  return ExceptionBarrier(E_UNEXPECTED, [&] { return Owner()->QueryInterface(iid, out); });
}
ULONG CBaseReferenceClock::AddRef() {
  return ExceptionBarrier(ULONG{0}, [&] { return Owner()->AddRef(); });
}
ULONG CBaseReferenceClock::Release() {
  return ExceptionBarrier(ULONG{0}, [&] { return Owner()->Release(); });
}

HRESULT CBaseReferenceClock::NonDelegatingQueryInterface(REFIID iid, void** out) {
  return ExceptionBarrier(E_UNEXPECTED, [&] {
    if (!out) return E_POINTER;
    if (iid == __uuidof(IReferenceClock)) return GetInterface(static_cast<IReferenceClock*>(this), out);
    if (iid == __uuidof(IReferenceClockTimerControl)) {
      return GetInterface(static_cast<IReferenceClockTimerControl*>(this), out);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  });
}

HRESULT CBaseReferenceClock::GetTime(REFERENCE_TIME* time) {
  return ExceptionBarrier(E_FAIL, [&] {
    if (!time) return E_POINTER;
    // Covers the reading and the comparison, so concurrent callers cannot make the returned time
    // step back.
    CAutoLock lock(&lock_);
    const REFERENCE_TIME now = GetPrivateTime();
    // S_FALSE means the time has not advanced: if the private time reads 500 and then 480, the
    // second call returns 500 again with S_FALSE.
    HRESULT hr = S_FALSE;
    if (now > lastTime_) {
      lastTime_ = now;
      hr = S_OK;
    }
    *time = lastTime_;
    return hr;
  });
}

HRESULT CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                        DWORD_PTR* cookie) {
  return ExceptionBarrier(E_OUTOFMEMORY, [&] {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    REFERENCE_TIME due = 0;
    // The builtin returns true when the sum does not fit. kMaxReferenceTime itself is refused
    // because the schedule uses it to mean that nothing is pending.
    if (__builtin_add_overflow(baseTime, streamTime, &due) || due <= 0 || due >= kMaxReferenceTime)
      return E_INVALIDARG;
    if (!event) return E_INVALIDARG;
    if (!schedule_) return E_OUTOFMEMORY;
    *cookie = schedule_->AddAdvisePacket(due, 0, reinterpret_cast<HANDLE>(event), false);
    return *cookie ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                            HSEMAPHORE semaphore, DWORD_PTR* cookie) {
  return ExceptionBarrier(E_OUTOFMEMORY, [&] {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    // A period of 0 or less must not reach the schedule: Advise divides by it and relies on it to
    // move the request forward.
    if (startTime <= 0 || startTime >= kMaxReferenceTime || periodTime <= 0 || !semaphore) return E_INVALIDARG;
    if (!schedule_) return E_OUTOFMEMORY;
    *cookie = schedule_->AddAdvisePacket(startTime, periodTime, reinterpret_cast<HANDLE>(semaphore), true);
    return *cookie ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CBaseReferenceClock::Unadvise(DWORD_PTR cookie) {
  return ExceptionBarrier(S_FALSE, [&] { return schedule_ ? schedule_->Unadvise(cookie) : S_FALSE; });
}

HRESULT CBaseReferenceClock::SetDefaultTimerResolution(REFERENCE_TIME resolution) {
  return ExceptionBarrier(E_FAIL, [&] {
    CAutoLock lock(&lock_);
    timerResolution_ = resolution;
    return S_OK;
  });
}

HRESULT CBaseReferenceClock::GetDefaultTimerResolution(REFERENCE_TIME* resolution) {
  return ExceptionBarrier(E_FAIL, [&] {
    if (!resolution) return E_POINTER;
    CAutoLock lock(&lock_);
    *resolution = timerResolution_;
    return S_OK;
  });
}

}  // namespace sonavire
