#include "engine/qorvex_clock.h"

#include <limits>
#include <new>

namespace sonavire {

namespace {

// Seconds to 100-ns units: the product is rounded to double precision after
// each multiplication, as the amounts are defined, then truncated. Plain i686
// code multiplies on the x87 unit with extended precision, where 0.06 s comes
// out as 599999.99... and truncates one unit short; SSE2 rounds each step.
// Converting a double beyond the 64-bit range is undefined: such an amount
// gives the largest time. ("used" keeps GCC from giving this local function
// an SSE calling convention its callers lack.)
__attribute__((target("sse2,fpmath=sse"), used)) LONGLONG SecondsToUnits(double seconds) {
  const double units = seconds * 1000 * 1000 * 10;
  return units < 9.2e18 ? static_cast<LONGLONG>(units) : std::numeric_limits<LONGLONG>::max();
}

}  // namespace

QorvexClock::QorvexClock(IUnknown* owner, HRESULT* result, CAMSchedule* shared)
    : CBaseReferenceClock(L"Qorvex.Clock", owner, result, shared) {}

// The advise thread reads hostTime_ through GetPrivateTime: stop it while the
// whole object is still alive.
QorvexClock::~QorvexClock() { StopAdviseThread(); }

REFERENCE_TIME QorvexClock::GetPrivateTime() {
  CAutoLock lock(ClockLock());
  return hostTime_;
}

LONGLONG QorvexClock::Advance(double seconds) {
  if (!(seconds > 0)) return 0;
  constexpr LONGLONG kMax = std::numeric_limits<LONGLONG>::max();
  const LONGLONG delta = SecondsToUnits(seconds);
  LONGLONG now;
  {
    CAutoLock lock(ClockLock());
    // A sum past the largest time stays there.
    hostTime_ = hostTime_ > kMax - delta ? kMax : hostTime_ + delta;
    now = hostTime_;
  }
  // The advise thread only has work once the time reaches the earliest
  // pending advise; waking it on every block would cost the host's
  // processing call a kernel round trip each time.
  if (CAMSchedule* schedule = Schedule(); !schedule || now >= schedule->GetNextAdviseTime()) TriggerThread();
  return now;
}

bool QorvexClock::MoveTo(REFERENCE_TIME time) {
  CAutoLock lock(ClockLock());
  if (time <= hostTime_ || time - hostTime_ > kFollowReach) return false;
  hostTime_ = time;
  return true;
}

void QorvexClock::FollowRequests(bool on) {
  if (follow_.exchange(on) == on || !on) return;
  CAMSchedule* schedule = Schedule();
  if (!schedule) return;
  const REFERENCE_TIME next = schedule->GetNextAdviseTime();
  if (next == kMaxReferenceTime) return;
  MoveTo(next);
  TriggerThread();
}

HRESULT QorvexClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event, DWORD_PTR* cookie) {
  REFERENCE_TIME due = 0;
  const bool moved = follow_.load() && cookie && event && !__builtin_add_overflow(baseTime, streamTime, &due) &&
                     due > 0 && due < kMaxReferenceTime && MoveTo(due);
  const HRESULT hr = CBaseReferenceClock::AdviseTime(baseTime, streamTime, event, cookie);
  // Requests before this one that were waiting are due now as well.
  if (moved) TriggerThread();
  return hr;
}

HRESULT CreateQorvexClock(IUnknown* owner, QorvexClock** out) {
  if (!out) return E_POINTER;
  HRESULT hr = S_OK;
  *out = new (std::nothrow) QorvexClock(owner, &hr);
  return *out ? hr : E_POINTER;
}

}  // namespace sonavire
