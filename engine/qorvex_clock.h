// The reference clock both decoding graphs run against: its time stands still
// until its owner advances it, so the graph decodes only as far ahead as the
// owner allows.
#pragma once

#include "platform/reference_clock.h"

namespace sonavire {

class QorvexClock : public CBaseReferenceClock {
 public:
  // owner: the outer object the interface-level IUnknown calls go to (the
  // decoding manager's filter graph). A shared schedule is served by its owner
  // instead of a thread of this clock's own. Failures go to *result.
  QorvexClock(IUnknown* owner, HRESULT* result, CAMSchedule* shared = nullptr);
  // The owner deletes the clock directly; the forwarded counts do not.
  ~QorvexClock() override;

  // Moves the time on by `seconds` (truncated to 100-ns units) and wakes the
  // advise thread. Not more than 0 (or NaN): nothing happens and 0 is
  // returned; otherwise returns the new time.
  LONGLONG Advance(double seconds);

 protected:
  REFERENCE_TIME GetPrivateTime() override;

 private:
  LONGLONG hostTime_ = 0;
};

// Makes a clock named "Qorvex.Clock" for `owner` with its own schedule and
// advise thread. Returns E_POINTER when out is null or memory runs out,
// otherwise the base constructor's code (the clock is handed out either way).
HRESULT CreateQorvexClock(IUnknown* owner, QorvexClock** out);

}  // namespace sonavire
