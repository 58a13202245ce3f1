// The reference clock both decoding graphs run against: its time stands still
// until its owner advances it, so the graph decodes only as far ahead as the
// owner allows.
#pragma once

#include <atomic>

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

  // While on, a request for a time the clock has not reached moves the clock
  // there at once, and turning it on does the same for the earliest request
  // already waiting: the graph's renderer then passes each sample as soon as
  // it comes, none of them late, and decoding runs as fast as it can. Off
  // again, the time stands where it got to. Off when the clock is made. A
  // request more than kFollowReach ahead of the time is left to Advance: a
  // sample stamped far past the rest must not carry the clock, and with it
  // the rest of the stream, that far at once.
  static constexpr LONGLONG kFollowReach = 10000000;  // 1 s
  void FollowRequests(bool on);
  bool FollowingRequests() const { return follow_.load(); }
  // The time now, 100-ns units.
  LONGLONG Time() { return GetPrivateTime(); }

  HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                       DWORD_PTR* cookie) override;

 protected:
  REFERENCE_TIME GetPrivateTime() override;

 private:
  // Moves the time on to `time` when it lies ahead, and no further than
  // kFollowReach ahead (under the lock); true when it moved.
  bool MoveTo(REFERENCE_TIME time);

  LONGLONG hostTime_ = 0;
  std::atomic<bool> follow_{false};
};

// Makes a clock named "Qorvex.Clock" for `owner` with its own schedule and
// advise thread. Returns E_POINTER when out is null or memory runs out,
// otherwise the base constructor's code (the clock is handed out either way).
HRESULT CreateQorvexClock(IUnknown* owner, QorvexClock** out);

}  // namespace sonavire
