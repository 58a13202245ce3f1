#include "engine/qorvex_clock.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/guids.h"
#include "platform/unique_handle.h"
#include "qhost/wav_file.h"
#include "tests/test_support.h"

// Last: dshow.h deprecates C string functions that <string> refers to.
#include <dshow.h>
#include <qedit.h>

using namespace sonavire;

namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
// Generous bound for anything the advise thread or a graph must get done.
constexpr DWORD kLivenessMs = 10000;

using Handle = UniqueHandle;

Handle NewEvent() { return Handle(CreateEventW(nullptr, FALSE, FALSE, nullptr)); }
Handle NewSemaphore() { return Handle(CreateSemaphoreW(nullptr, 0, 100000, nullptr)); }
HEVENT AsEvent(const Handle& h) { return reinterpret_cast<HEVENT>(h.get()); }

bool Signalled(const Handle& h, DWORD waitMs = 0) { return WaitForSingleObject(h.get(), waitMs) == WAIT_OBJECT_0; }

int TakeAll(const Handle& semaphore) {
  int n = 0;
  while (Signalled(semaphore)) ++n;
  return n;
}

REFERENCE_TIME TimeOf(IReferenceClock* clock) {
  REFERENCE_TIME t = -1;
  clock->GetTime(&t);
  return t;
}

std::unique_ptr<QorvexClock> NewClock(IUnknown* owner = nullptr) {
  QorvexClock* clock = nullptr;
  EXPECT_EQ(CreateQorvexClock(owner, &clock), S_OK);
  return std::unique_ptr<QorvexClock>(clock);
}

// Advances by exactly `units` (half a unit more, so truncation lands on it).
REFERENCE_TIME AdvanceBy(QorvexClock* clock, REFERENCE_TIME units) {
  return clock->Advance((static_cast<double>(units) + 0.5) / kUnitsPerSecond);
}

// Returns once the advise thread has gone through every request due at the
// clock's current time (which must be past 0): a request due now, queued
// after them, has fired.
void SyncWithAdviseThread(IReferenceClock* clock) {
  Handle done = NewEvent();
  DWORD_PTR cookie = 0;
  ASSERT_EQ(clock->AdviseTime(TimeOf(clock), 0, AsEvent(done), &cookie), S_OK);
  ASSERT_TRUE(Signalled(done, kLivenessMs)) << "advise thread did not serve a due request";
}

// An outer object that counts what reaches it.
class CountingOwner : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    ++queries;
    lastQuery = iid;
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }

  LONG refs = 0;
  int queries = 0;
  IID lastQuery = GUID_NULL;
};

// A clock whose private time the test sets, backwards as well.
class SettableClock : public CBaseReferenceClock {
 public:
  explicit SettableClock(HRESULT* hr) : CBaseReferenceClock(L"Settable", nullptr, hr) {}
  ~SettableClock() override { StopAdviseThread(); }
  void Set(REFERENCE_TIME t) {
    CAutoLock lock(ClockLock());
    time_ = t;
  }

 protected:
  REFERENCE_TIME GetPrivateTime() override {
    CAutoLock lock(ClockLock());
    return time_;
  }

 private:
  REFERENCE_TIME time_ = 0;
};

// A clock whose time comes from somewhere that may not answer: a read on
// any thread but the one that made it waits until the test lets it go.
class StallingClock : public CBaseReferenceClock {
 public:
  explicit StallingClock(HRESULT* hr) : CBaseReferenceClock(L"Stalling", nullptr, hr), maker_(GetCurrentThreadId()) {}
  ~StallingClock() override {
    LetGo();
    StopAdviseThread();
  }
  HANDLE Entered() const { return entered_.get(); }
  void LetGo() { SetEvent(letGo_.get()); }

 protected:
  REFERENCE_TIME GetPrivateTime() override {
    if (GetCurrentThreadId() != maker_) {
      SetEvent(entered_.get());
      WaitForSingleObject(letGo_.get(), INFINITE);
    }
    return 1;
  }

 private:
  const DWORD maker_;
  Handle entered_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  Handle letGo_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

}  // namespace

TEST(QorvexClock, CreationNamesTheClockAndKeepsTheOwner) {
  CountingOwner owner;
  auto clock = NewClock(&owner);
  ASSERT_TRUE(clock);
  EXPECT_STREQ(clock->Name(), L"Qorvex.Clock");
  EXPECT_EQ(clock->Owner(), &owner);
  EXPECT_NE(clock->Schedule(), nullptr);
  EXPECT_EQ(owner.refs, 0);
  EXPECT_EQ(CreateQorvexClock(&owner, nullptr), E_POINTER);
}

TEST(QorvexClock, NewClockReadsZero) {
  auto clock = NewClock();
  REFERENCE_TIME t = -1;
  EXPECT_EQ(clock->GetTime(&t), S_OK);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(clock->GetTime(&t), S_FALSE);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(clock->GetTime(nullptr), E_POINTER);
}

// On a schedule the test holds, nothing else consumes the wake-up event, so
// whether an advance woke the advise thread can be read off the event itself.
TEST(QorvexClock, AdvanceAddsTruncatedUnits) {
  CAMSchedule schedule(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  HRESULT hr = S_OK;
  QorvexClock clock(nullptr, &hr, &schedule);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(clock.Schedule(), &schedule);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double seconds;
    LONGLONG added;
  } cases[] = {
      {0.0, 0},          {-0.0, 0},          {-1.0, 0},        {nan, 0},          {-inf, 0},     {0.06, 600000},
      {0.00000005, 0},   {0.00000019, 1},    {0.25, 2500000},  {1.0, 10000000},   {2.5, 25000000},
  };
  for (const auto& c : cases) {
    const REFERENCE_TIME before = TimeOf(&clock);
    const LONGLONG returned = clock.Advance(c.seconds);
    const REFERENCE_TIME after = TimeOf(&clock);
    EXPECT_EQ(after - before, c.added) << c.seconds;
    EXPECT_EQ(returned, c.seconds > 0 ? after : 0) << c.seconds;
  }
}

// The advise thread is woken when an advance reaches the earliest pending
// advise, and not for advances that stay short of it.
TEST(QorvexClock, AdvanceWakesTheAdviseThreadOnceAnAdviseIsDue) {
  CAMSchedule schedule(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  HRESULT hr = S_OK;
  QorvexClock clock(nullptr, &hr, &schedule);
  ASSERT_EQ(hr, S_OK);
  const auto woke = [&] { return WaitForSingleObject(schedule.GetEvent(), 0) == WAIT_OBJECT_0; };
  EXPECT_FALSE(woke());
  clock.Advance(0.1);
  EXPECT_FALSE(woke()) << "nothing pending";
  const Handle due(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  DWORD_PTR cookie = 0;
  ASSERT_EQ(clock.AdviseTime(kUnitsPerSecond, 0, reinterpret_cast<HEVENT>(due.get()), &cookie), S_OK);
  woke();  // the new earliest advise itself wakes the thread
  const struct {
    double seconds;
    bool wakes;
  } steps[] = {{0.5, false}, {0.3, false}, {0.0, false}, {0.1, true}, {0.5, true}};
  for (const auto& s : steps) {
    clock.Advance(s.seconds);
    EXPECT_EQ(woke(), s.wakes) << "to " << TimeOf(&clock);
  }
  clock.Unadvise(cookie);
}

TEST(QorvexClock, FailedConstructionStillKeepsTimeAndRefusesAdvice) {
  CAMSchedule unusable(nullptr);
  HRESULT hr = S_OK;
  QorvexClock clock(nullptr, &hr, &unusable);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(clock.Schedule(), nullptr);
  EXPECT_EQ(clock.Advance(1.0), kUnitsPerSecond);
  EXPECT_EQ(TimeOf(&clock), kUnitsPerSecond);
  Handle event = NewEvent();
  Handle semaphore = NewSemaphore();
  DWORD_PTR cookie = 99;
  EXPECT_TRUE(FAILED(clock.AdviseTime(kUnitsPerSecond, 1, AsEvent(event), &cookie)));
  EXPECT_EQ(cookie, 0u);
  EXPECT_TRUE(FAILED(clock.AdvisePeriodic(1, 1, reinterpret_cast<HSEMAPHORE>(semaphore.get()), &cookie)));
  EXPECT_EQ(clock.Unadvise(1), S_FALSE);
}

TEST(ReferenceClock, GetTimeNeverGoesBackwards) {
  HRESULT hr = S_OK;
  SettableClock clock(&hr);
  ASSERT_EQ(hr, S_OK);
  const struct {
    REFERENCE_TIME privateTime;
    REFERENCE_TIME reported;
    HRESULT result;
  } steps[] = {{100, 100, S_OK}, {100, 100, S_FALSE}, {40, 100, S_FALSE}, {99, 100, S_FALSE},
               {101, 101, S_OK}, {-5, 101, S_FALSE},  {5000, 5000, S_OK}};
  for (const auto& s : steps) {
    clock.Set(s.privateTime);
    REFERENCE_TIME t = -1;
    EXPECT_EQ(clock.GetTime(&t), s.result) << s.privateTime;
    EXPECT_EQ(t, s.reported) << s.privateTime;
  }
}

TEST(QorvexClock, AdviseTimeFiresOnceTheTimeReachesBasePlusOffset) {
  auto clock = NewClock();
  Handle event = NewEvent();
  DWORD_PTR cookie = 0;
  const REFERENCE_TIME due = kUnitsPerSecond / 2 + kUnitsPerSecond / 4;
  ASSERT_EQ(clock->AdviseTime(kUnitsPerSecond / 2, kUnitsPerSecond / 4, AsEvent(event), &cookie), S_OK);
  EXPECT_NE(cookie, 0u);

  ASSERT_EQ(AdvanceBy(clock.get(), kUnitsPerSecond / 2), kUnitsPerSecond / 2);
  SyncWithAdviseThread(clock.get());
  EXPECT_FALSE(Signalled(event)) << "fired at 0.5 s";

  ASSERT_EQ(AdvanceBy(clock.get(), kUnitsPerSecond / 4 - 1), due - 1);
  SyncWithAdviseThread(clock.get());
  EXPECT_FALSE(Signalled(event)) << "fired one unit early";

  ASSERT_EQ(AdvanceBy(clock.get(), 1), due);
  EXPECT_TRUE(Signalled(event, kLivenessMs)) << "did not fire at its time";

  clock->Advance(1.0);
  SyncWithAdviseThread(clock.get());
  EXPECT_FALSE(Signalled(event)) << "a one-shot request fired twice";
  EXPECT_EQ(clock->Unadvise(cookie), S_FALSE);
}

TEST(QorvexClock, AdviseTimeAlreadyDueFiresWithoutAnAdvance) {
  auto clock = NewClock();
  clock->Advance(1.0);
  Handle event = NewEvent();
  DWORD_PTR cookie = 0;
  ASSERT_EQ(clock->AdviseTime(kUnitsPerSecond / 2, 0, AsEvent(event), &cookie), S_OK);
  EXPECT_TRUE(Signalled(event, kLivenessMs));
}

// While following, the clock goes to each request it has not reached, and no
// further; turned on, it goes to the earliest request waiting; turned off, it
// stands until advanced.
TEST(QorvexClock, FollowingGoesToEachRequestAndNoFurther) {
  auto clock = NewClock();
  const REFERENCE_TIME base = kUnitsPerSecond / 5;
  Handle a = NewEvent(), b = NewEvent(), c = NewEvent(), d = NewEvent(), e = NewEvent();
  DWORD_PTR cookie = 0;
  EXPECT_FALSE(clock->FollowingRequests());
  ASSERT_EQ(AdvanceBy(clock.get(), kUnitsPerSecond / 10), kUnitsPerSecond / 10);
  ASSERT_EQ(clock->AdviseTime(base, kUnitsPerSecond / 2, AsEvent(a), &cookie), S_OK);
  SyncWithAdviseThread(clock.get());
  EXPECT_FALSE(Signalled(a)) << "fired before following";
  EXPECT_EQ(TimeOf(clock.get()), kUnitsPerSecond / 10);

  clock->FollowRequests(true);
  EXPECT_TRUE(clock->FollowingRequests());
  EXPECT_TRUE(Signalled(a, kLivenessMs)) << "the waiting request did not fire once followed";
  EXPECT_EQ(TimeOf(clock.get()), base + kUnitsPerSecond / 2);

  ASSERT_EQ(clock->AdviseTime(base, kUnitsPerSecond * 9 / 10, AsEvent(b), &cookie), S_OK);
  EXPECT_TRUE(Signalled(b, kLivenessMs));
  EXPECT_EQ(TimeOf(clock.get()), base + kUnitsPerSecond * 9 / 10);
  // A request the clock has passed leaves it where it is.
  ASSERT_EQ(clock->AdviseTime(base, kUnitsPerSecond / 10, AsEvent(c), &cookie), S_OK);
  EXPECT_TRUE(Signalled(c, kLivenessMs));
  EXPECT_EQ(TimeOf(clock.get()), base + kUnitsPerSecond * 9 / 10);

  clock->FollowRequests(false);
  EXPECT_FALSE(clock->FollowingRequests());
  const REFERENCE_TIME stood = TimeOf(clock.get());
  ASSERT_EQ(clock->AdviseTime(base, kUnitsPerSecond * 18 / 10, AsEvent(d), &cookie), S_OK);
  ASSERT_EQ(clock->AdviseTime(base, kUnitsPerSecond * 25 / 10, AsEvent(e), &cookie), S_OK);
  SyncWithAdviseThread(clock.get());
  EXPECT_FALSE(Signalled(d)) << "fired after following ended";
  EXPECT_EQ(TimeOf(clock.get()), stood);

  // On again: to the earliest of the two waiting, not to the later one.
  clock->FollowRequests(true);
  EXPECT_TRUE(Signalled(d, kLivenessMs));
  SyncWithAdviseThread(clock.get());
  EXPECT_FALSE(Signalled(e)) << "went past the earliest request";
  EXPECT_EQ(TimeOf(clock.get()), base + kUnitsPerSecond * 18 / 10);
  clock->FollowRequests(false);
  clock->Advance(1.0);
  EXPECT_TRUE(Signalled(e, kLivenessMs)) << "an advance no longer serves requests";

  // A request far ahead of the rest is not followed; one within reach is.
  Handle beyond = NewEvent(), within = NewEvent();
  clock->FollowRequests(true);
  const REFERENCE_TIME now = TimeOf(clock.get());
  ASSERT_EQ(clock->AdviseTime(now, QorvexClock::kFollowReach + 1, AsEvent(beyond), &cookie), S_OK);
  SyncWithAdviseThread(clock.get());
  EXPECT_FALSE(Signalled(beyond)) << "followed a request beyond reach";
  EXPECT_EQ(TimeOf(clock.get()), now);
  ASSERT_EQ(clock->AdviseTime(now, QorvexClock::kFollowReach, AsEvent(within), &cookie), S_OK);
  EXPECT_TRUE(Signalled(within, kLivenessMs));
  EXPECT_EQ(TimeOf(clock.get()), now + QorvexClock::kFollowReach);
}

TEST(QorvexClock, UnadvisedRequestsNeverFire) {
  auto clock = NewClock();
  Handle event = NewEvent();
  Handle semaphore = NewSemaphore();
  DWORD_PTR once = 0, periodic = 0;
  ASSERT_EQ(clock->AdviseTime(kUnitsPerSecond, 0, AsEvent(event), &once), S_OK);
  ASSERT_EQ(clock->AdvisePeriodic(kUnitsPerSecond, kUnitsPerSecond / 10,
                                  reinterpret_cast<HSEMAPHORE>(semaphore.get()), &periodic),
            S_OK);
  EXPECT_EQ(clock->Unadvise(once), S_OK);
  EXPECT_EQ(clock->Unadvise(periodic), S_OK);
  EXPECT_EQ(clock->Unadvise(once), S_FALSE);
  clock->Advance(2.05);
  SyncWithAdviseThread(clock.get());
  EXPECT_FALSE(Signalled(event));
  EXPECT_EQ(TakeAll(semaphore), 0);
}

// The advance targets avoid the period boundaries, so every release due at a
// target comes before the synchronising request in the advise thread's order.
TEST(QorvexClock, AdvisePeriodicReleasesOncePerPeriodReachedUntilUnadvised) {
  auto clock = NewClock();
  Handle semaphore = NewSemaphore();
  const REFERENCE_TIME start = kUnitsPerSecond / 10, period = kUnitsPerSecond / 10;
  DWORD_PTR cookie = 0;
  ASSERT_EQ(clock->AdvisePeriodic(start, period, reinterpret_cast<HSEMAPHORE>(semaphore.get()), &cookie), S_OK);
  int released = 0;
  for (double step : {0.05, 0.1, 0.02, 0.28, 1.0, 0.0123}) {
    const REFERENCE_TIME now = clock->Advance(step);
    SyncWithAdviseThread(clock.get());
    released += TakeAll(semaphore);
    const int expected = now < start ? 0 : static_cast<int>((now - start) / period + 1);
    EXPECT_EQ(released, expected) << "at " << now;
  }
  EXPECT_EQ(clock->Unadvise(cookie), S_OK);
  clock->Advance(1.0);
  SyncWithAdviseThread(clock.get());
  EXPECT_EQ(TakeAll(semaphore), 0) << "released after Unadvise";
  EXPECT_EQ(clock->Unadvise(cookie), S_FALSE);
}

// The base clock's own private time flows: the advise thread must notice a
// due time without being woken.
TEST(ReferenceClock, FlowingTimeFiresRequestsWithoutAWakeUp) {
  HRESULT hr = S_OK;
  CBaseReferenceClock clock(L"Flowing", nullptr, &hr);
  ASSERT_EQ(hr, S_OK);
  Handle event = NewEvent();
  const REFERENCE_TIME start = TimeOf(&clock);
  const REFERENCE_TIME wait = kUnitsPerSecond / 10;
  DWORD_PTR cookie = 0;
  ASSERT_EQ(clock.AdviseTime(start, wait, AsEvent(event), &cookie), S_OK);
  ASSERT_TRUE(Signalled(event, kLivenessMs));
  EXPECT_GE(TimeOf(&clock), start + wait);
}

TEST(ReferenceClock, AdviseArgumentsAreChecked) {
  auto clock = NewClock();
  Handle event = NewEvent();
  Handle semaphore = NewSemaphore();
  constexpr REFERENCE_TIME kMax = kMaxReferenceTime;
  const struct {
    REFERENCE_TIME first, second;  // base and offset, or start and period
    bool handle, cookie;
    HRESULT result;
  } adviseTime[] = {{1, 0, true, true, S_OK},
                    {-5, 10, true, true, S_OK},
                    {kMax - 2, 1, true, true, S_OK},
                    {0, 0, true, true, E_INVALIDARG},
                    {5, -10, true, true, E_INVALIDARG},
                    {kMax, 0, true, true, E_INVALIDARG},
                    {kMax - 1, 1, true, true, E_INVALIDARG},
                    {kMax - 5, 10, true, true, E_INVALIDARG},
                    {1, 0, false, true, E_INVALIDARG},
                    {1, 0, true, false, E_POINTER}},
    advisePeriodic[] = {{1, 1, true, true, S_OK},
                        {1, kMax, true, true, S_OK},
                        {0, 10, true, true, E_INVALIDARG},
                        {-1, 10, true, true, E_INVALIDARG},
                        {kMax, 10, true, true, E_INVALIDARG},
                        {10, 0, true, true, E_INVALIDARG},
                        {10, -1, true, true, E_INVALIDARG},
                        {10, 10, false, true, E_INVALIDARG},
                        {10, 10, true, false, E_POINTER}};
  for (const auto& c : adviseTime) {
    DWORD_PTR cookie = 99;
    const HEVENT h = c.handle ? AsEvent(event) : 0;
    EXPECT_EQ(clock->AdviseTime(c.first, c.second, h, c.cookie ? &cookie : nullptr), c.result) << c.first << " " << c.second;
    if (!c.cookie) continue;
    if (c.result == S_OK) {
      EXPECT_EQ(clock->Unadvise(cookie), S_OK);
    } else {
      EXPECT_EQ(cookie, 0u);
    }
  }
  for (const auto& c : advisePeriodic) {
    DWORD_PTR cookie = 99;
    const HSEMAPHORE h = c.handle ? reinterpret_cast<HSEMAPHORE>(semaphore.get()) : 0;
    EXPECT_EQ(clock->AdvisePeriodic(c.first, c.second, h, c.cookie ? &cookie : nullptr), c.result)
        << c.first << " " << c.second;
    if (!c.cookie) continue;
    if (c.result == S_OK) {
      EXPECT_EQ(clock->Unadvise(cookie), S_OK);
    } else {
      EXPECT_EQ(cookie, 0u);
    }
  }
  EXPECT_EQ(clock->Unadvise(0), S_FALSE);
  EXPECT_EQ(clock->Unadvise(12345), S_FALSE);
}

// Ending the advise thread while it is stuck in a read of the time gives
// up at the wait it was given and says where the thread is; once the read
// returns, the thread ends and the clock can go.
TEST(ReferenceClock, EndingTheAdviseThreadIsBoundedWhileItIsStuck) {
  HRESULT hr = S_OK;
  StallingClock clock(&hr);
  ASSERT_EQ(hr, S_OK);
  Handle due = NewEvent();
  DWORD_PTR cookie = 0;
  // A pending request makes the advise thread read the time.
  ASSERT_EQ(clock.AdviseTime(1, 0, AsEvent(due), &cookie), S_OK);
  ASSERT_EQ(WaitForSingleObject(clock.Entered(), kLivenessMs), WAIT_OBJECT_0)
      << "the advise thread never read the time";
  EXPECT_FALSE(clock.EndAdviseThread(200));
  EXPECT_STREQ(clock.AdvisePlace(), "reading the clock's time");
  clock.LetGo();
  EXPECT_TRUE(clock.EndAdviseThread(kLivenessMs));
  EXPECT_TRUE(clock.EndAdviseThread(0)) << "an ended thread is not waited for again";
}

TEST(ReferenceClock, TimerResolutionIsKept) {
  auto clock = NewClock();
  for (REFERENCE_TIME r : {REFERENCE_TIME{10000}, REFERENCE_TIME{0}, REFERENCE_TIME{1}, REFERENCE_TIME{5000000}}) {
    EXPECT_EQ(clock->SetDefaultTimerResolution(r), S_OK);
    REFERENCE_TIME back = -1;
    EXPECT_EQ(clock->GetDefaultTimerResolution(&back), S_OK);
    EXPECT_EQ(back, r);
  }
  EXPECT_EQ(clock->GetDefaultTimerResolution(nullptr), E_POINTER);
}

TEST(ReferenceClock, InterfaceLevelCallsGoToTheOwner) {
  CountingOwner owner;
  auto clock = NewClock(&owner);
  IUnknown* views[] = {static_cast<IReferenceClock*>(clock.get()), static_cast<IReferenceClockTimerControl*>(clock.get())};
  for (IUnknown* view : views) {
    const int queries = owner.queries;
    EXPECT_EQ(view->AddRef(), 1u);
    EXPECT_EQ(owner.refs, 1);
    EXPECT_EQ(view->Release(), 0u);
    EXPECT_EQ(owner.refs, 0);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(view->QueryInterface(IID_IReferenceClock, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(owner.queries, queries + 1);
    EXPECT_EQ(owner.lastQuery, IID_IReferenceClock);
  }
}

TEST(ReferenceClock, NonDelegatingQueryInterfaceAnswersItsInterfaces) {
  CountingOwner owner;
  auto clock = NewClock(&owner);
  INonDelegatingUnknown* inner = clock.get();
  // A reference of the test's own, so that releasing the inner IUnknown below
  // does not destroy the clock.
  inner->NonDelegatingAddRef();
  const struct {
    IID iid;
    void* expected;
    LONG ownerRefs;  // what the answer added to the owner
  } cases[] = {
      {IID_IUnknown, inner, 0},
      {IID_IReferenceClock, static_cast<IReferenceClock*>(clock.get()), 1},
      {__uuidof(IReferenceClockTimerControl), static_cast<IReferenceClockTimerControl*>(clock.get()), 1},
      {IID_IMediaFilter, nullptr, 0},
  };
  for (const auto& c : cases) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(inner->NonDelegatingQueryInterface(c.iid, &out), c.expected ? S_OK : E_NOINTERFACE);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(owner.refs, c.ownerRefs);
    if (out) static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(owner.refs, 0);
  }
  // The inner IUnknown answers for the clock itself, without the owner.
  ComPtr<IReferenceClock> viaInner;
  EXPECT_EQ(reinterpret_cast<IUnknown*>(inner)->QueryInterface(IID_IReferenceClock, viaInner.PutVoid()), S_OK);
  EXPECT_EQ(viaInner.Get(), static_cast<IReferenceClock*>(clock.get()));
  EXPECT_EQ(owner.queries, 0);
  viaInner.Reset();
  EXPECT_EQ(inner->NonDelegatingQueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(QorvexClock, ConcurrentAdvancesAreAllCountedAndReadsNeverGoBack) {
  auto clock = NewClock();
  constexpr int kThreads = 4, kSteps = 2000;
  std::atomic<bool> done{false};
  std::atomic<int> backwards{0};
  std::thread reader([&] {
    REFERENCE_TIME last = 0;
    while (!done) {
      const REFERENCE_TIME t = TimeOf(clock.get());
      if (t < last) ++backwards;
      last = t;
    }
  });
  std::vector<std::thread> writers;
  for (int i = 0; i < kThreads; ++i) {
    writers.emplace_back([&] {
      for (int s = 0; s < kSteps; ++s) clock->Advance(0.001);
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(TimeOf(clock.get()), REFERENCE_TIME{kThreads} * kSteps * (kUnitsPerSecond / 1000));
  EXPECT_EQ(backwards, 0);
}

// --- Against the platform's filter graph ---

namespace {

// Stream time 0 is presented at the clock time of Run plus this much.
constexpr REFERENCE_TIME kStreamStartDelay = kUnitsPerSecond / 5;
// How far a sample reaching the grabber may lead the clock, as measured on
// this platform: the grabber sees the sample the renderer will hold next.
constexpr REFERENCE_TIME kGrabberLead = kUnitsPerSecond * 15 / 100;
constexpr int kToneSeconds = 3;

struct Delivery {
  REFERENCE_TIME start;
  REFERENCE_TIME end;
  REFERENCE_TIME horizon;  // how far the test had advanced the clock
};

// Records each sample passing the grabber with the clock horizon of the time.
class DeliveryLog : public ISampleGrabberCB {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == __uuidof(ISampleGrabberCB)) {
      *out = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the test's stack, longer than the graph.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override {
    REFERENCE_TIME start = 0, end = 0;
    if (FAILED(sample->GetTime(&start, &end))) return S_OK;
    std::lock_guard<std::mutex> lock(mutex_);
    deliveries_.push_back({start, end, horizon_});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, LONG) override { return S_OK; }

  // Called before the clock is advanced to `horizon`.
  void SetHorizon(REFERENCE_TIME horizon) {
    std::lock_guard<std::mutex> lock(mutex_);
    horizon_ = horizon;
  }
  std::vector<Delivery> Deliveries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return deliveries_;
  }
  // Waits until a delivered sample starts after `start`.
  bool WaitForLater(REFERENCE_TIME start) {
    for (DWORD waited = 0; waited < kLivenessMs; waited += 10) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!deliveries_.empty() && deliveries_.back().start > start) return true;
      }
      Sleep(10);
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<Delivery> deliveries_;
  REFERENCE_TIME horizon_ = 0;
};

// A 440 Hz stereo tone, named per process so that runs side by side do not
// collide; removed with the object.
struct ToneFile {
  std::wstring path =
      testing_support::ScratchDir() + L"clock-tone-" + std::to_wstring(GetCurrentProcessId()) + L".wav";
  ~ToneFile() { DeleteFileW(path.c_str()); }

  bool Write() {
    constexpr int kRate = 44100;
    std::vector<double> tone(kRate * kToneSeconds);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 8000.0 * std::sin(2 * 3.14159265358979 * 440.0 * i / kRate);
    qhost::WavWriter writer;
    if (!writer.Open(path, kRate)) return false;
    writer.Write(tone.data(), tone.data(), static_cast<int>(tone.size()));
    return writer.Close();
  }
};

ComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Put()))) return nullptr;
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) return pin;
  }
  return nullptr;
}

HRESULT AddFilter(IGraphBuilder* graph, const CLSID& clsid, const wchar_t* name, ComPtr<IBaseFilter>* out) {
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, out->PutVoid());
  return FAILED(hr) ? hr : graph->AddFilter(out->Get(), name);
}

HRESULT Connect(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to) {
  ComPtr<IPin> out = FindPin(from, PINDIR_OUTPUT), in = FindPin(to, PINDIR_INPUT);
  return out && in ? graph->ConnectDirect(out.Get(), in.Get(), nullptr) : E_FAIL;
}

// File source, Wave Parser, Sample Grabber, Null Renderer.
struct ToneGraph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<ISampleGrabber> grabber;

  HRESULT Build(const std::wstring& path, ISampleGrabberCB* callback) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.PutVoid());
    if (FAILED(hr)) return hr;
    ComPtr<IBaseFilter> source, parser, grab, renderer;
    if (FAILED(hr = graph->AddSourceFilter(path.c_str(), L"Source", source.Put()))) return hr;
    if (FAILED(hr = AddFilter(graph.Get(), CLSID_WaveParserFilter, L"Wave Parser", &parser))) return hr;
    if (FAILED(hr = AddFilter(graph.Get(), CLSID_SampleGrabberFilter, L"Grabber", &grab))) return hr;
    if (FAILED(hr = AddFilter(graph.Get(), CLSID_NullRendererFilter, L"Renderer", &renderer))) return hr;
    if (FAILED(hr = grab.As(&grabber))) return hr;
    AM_MEDIA_TYPE type = {};
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.formattype = FORMAT_WaveFormatEx;
    if (FAILED(hr = grabber->SetMediaType(&type))) return hr;
    if (FAILED(hr = grabber->SetCallback(callback, 0))) return hr;
    if (FAILED(hr = Connect(graph.Get(), source.Get(), parser.Get()))) return hr;
    if (FAILED(hr = Connect(graph.Get(), parser.Get(), grab.Get()))) return hr;
    return Connect(graph.Get(), grab.Get(), renderer.Get());
  }
};

// Puts the graph back on its own clock and stopped, whatever the test did,
// so that the graph can be released before the clock is deleted.
class RunGuard {
 public:
  explicit RunGuard(const ToneGraph& g) : graph_(g) {}
  ~RunGuard() {
    if (auto control = QueryAs<IMediaControl>(graph_.graph)) control->Stop();
    if (auto filter = QueryAs<IMediaFilter>(graph_.graph)) filter->SetSyncSource(nullptr);
    if (graph_.grabber) graph_.grabber->SetCallback(nullptr, 0);
  }

 private:
  const ToneGraph& graph_;
};

struct ComApartment {
  ComApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~ComApartment() { CoUninitialize(); }
};

void ExpectNoDeliveryAheadOfTheClock(const std::vector<Delivery>& deliveries) {
  // The first sample reaches the grabber at Run, before the renderer waits
  // for anything; every later one only once the clock let its predecessor go.
  for (size_t i = 1; i < deliveries.size(); ++i) {
    const Delivery& d = deliveries[i];
    EXPECT_LE(d.start + kStreamStartDelay, d.horizon + kGrabberLead)
        << "sample at " << d.start << " delivered with the clock at " << d.horizon;
  }
}

}  // namespace

TEST(QorvexClockGraph, WaveDeliveriesFollowTheClockAndStopWithIt) {
  ComApartment com;
  ToneFile file;
  ASSERT_TRUE(file.Write());
  DeliveryLog log;
  std::unique_ptr<QorvexClock> clock;
  {
    ToneGraph tone;
    ASSERT_EQ(tone.Build(file.path, &log), S_OK);
    RunGuard guard(tone);
    auto graphUnknown = QueryAs<IUnknown>(tone.graph);
    clock = NewClock(graphUnknown.Get());
    ASSERT_TRUE(clock);
    auto filter = QueryAs<IMediaFilter>(tone.graph);
    auto control = QueryAs<IMediaControl>(tone.graph);
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(tone.graph->QueryInterface(IID_IMediaEvent, events.PutVoid()), S_OK);
    ASSERT_EQ(filter->SetSyncSource(static_cast<IReferenceClock*>(clock.get())), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));

    // Clock at 0: the first sample arrives and the graph then waits for it.
    ASSERT_TRUE(log.WaitForLater(-1)) << "no sample after Run";
    Sleep(500);
    EXPECT_EQ(log.Deliveries().size(), 1u) << "the graph ran on with the clock standing still";

    auto advanceTo = [&](REFERENCE_TIME horizon) {
      log.SetHorizon(horizon);
      AdvanceBy(clock.get(), horizon - TimeOf(clock.get()));
    };
    // Small steps up to 1 s, each giving the graph a moment to follow.
    for (REFERENCE_TIME h = kUnitsPerSecond / 20; h <= kUnitsPerSecond; h += kUnitsPerSecond / 20) {
      advanceTo(h);
      Sleep(20);
    }
    ASSERT_EQ(TimeOf(clock.get()), kUnitsPerSecond);
    // The graph catches up with the clock: the grabber holds the first sample
    // the clock has not reached yet. Then it stays there.
    ASSERT_TRUE(log.WaitForLater(kUnitsPerSecond - kStreamStartDelay)) << "graph fell behind the clock";
    const size_t settled = log.Deliveries().size();
    Sleep(1000);
    const std::vector<Delivery> frozen = log.Deliveries();
    EXPECT_EQ(frozen.size(), settled) << "samples kept coming with the clock stopped";
    ExpectNoDeliveryAheadOfTheClock(frozen);

    // Advancing again brings the next samples.
    advanceTo(2 * kUnitsPerSecond);
    EXPECT_TRUE(log.WaitForLater(2 * kUnitsPerSecond - kStreamStartDelay)) << "no samples after advancing";

    // The rest of the file and the end of the stream.
    advanceTo(kToneSeconds * kUnitsPerSecond + kStreamStartDelay + kUnitsPerSecond);
    long code = 0;
    EXPECT_EQ(events->WaitForCompletion(kLivenessMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    const std::vector<Delivery> all = log.Deliveries();
    ExpectNoDeliveryAheadOfTheClock(all);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().end, kToneSeconds * kUnitsPerSecond);
  }
  // The graph is gone: its clock can go.
  clock.reset();
}
