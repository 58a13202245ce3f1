// The lock order check: built here with the check compiled in, it must let
// every acquisition down the order through, and stop one against it on the
// thread that makes it, naming both locks.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/critical_section.h"
#include "platform/lock_order.h"

namespace {

using sonavire::CAutoLock;
using sonavire::CCritSec;
using sonavire::HeldLockMark;

// The names are copied into strings, so a recorded fault stays readable after the locks it names
// are gone.
struct Fault {
  std::string taking;
  int takingRank;
  std::string holding;
  int holdingRank;
};

// RecordFault is installed as a plain function with no context argument, so it reaches the running
// test's vector through this pointer. It is null between tests.
std::vector<Fault>* g_faults = nullptr;

// Returns instead of aborting, so the acquisition that faulted still goes ahead and its lock has
// to be released as usual. It needs g_faults to be set.
void RecordFault(const char* taking, int takingRank, const char* holding, int holdingRank) {
  g_faults->push_back({taking, takingRank, holding, holdingRank});
}

// Records the faults instead of aborting, for one test.
class LockOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the handler is installed, and cleared after it is removed in TearDown, so the
    // handler never runs with a null g_faults.
    g_faults = &faults_;
    sonavire::LockOrderFaultHandler() = RecordFault;
  }
  void TearDown() override {
    sonavire::LockOrderFaultHandler() = nullptr;
    g_faults = nullptr;
  }
  // GoogleTest builds a new fixture object for each test, so this starts empty every time.
  std::vector<Fault> faults_;
};

TEST_F(LockOrder, NestingsFollowTheRanks) {
  struct Case {
    const char* what;
    int outerRank;
    int innerRank;
    // Given to both locks of the case. It decides the outcome only when the two ranks are equal,
    // as in the last two cases.
    sonavire::LockNesting nesting;
    bool fault;
  };
  const Case cases[] = {
      {"manager then clock", sonavire::kRankManagerLock, sonavire::kRankClockLock, sonavire::kNestsNotWithItsRank, false},
      {"clock then manager", sonavire::kRankClockLock, sonavire::kRankManagerLock, sonavire::kNestsNotWithItsRank, true},
      {"conversion then manager", sonavire::kRankConversionLock, sonavire::kRankManagerLock,
       sonavire::kNestsNotWithItsRank, false},
      {"schedule then effect", sonavire::kRankScheduleLock, sonavire::kRankEffectLock, sonavire::kNestsNotWithItsRank,
       true},
      {"two managers", sonavire::kRankManagerLock, sonavire::kRankManagerLock, sonavire::kNestsNotWithItsRank, true},
      {"two filters down a chain", sonavire::kRankFilterLock, sonavire::kRankFilterLock, sonavire::kNestsWithItsRank,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The vector outlives one pass of the loop, so a fault left from the case before would spoil
    // the count.
    faults_.clear();
    CCritSec outer("outer lock", c.outerRank, c.nesting);
    CCritSec inner("inner lock", c.innerRank, c.nesting);
    {
      // Declaration order is the order of taking: outer first, then inner, so a fault can arise
      // only at the second line and names inner as the lock being taken.
      CAutoLock a(&outer);
      CAutoLock b(&inner);
    }
    // An ASSERT, because the checks below index faults_[0].
    ASSERT_EQ(faults_.size(), c.fault ? 1u : 0u);
    if (c.fault) {
      EXPECT_EQ(faults_[0].taking, "inner lock");
      EXPECT_EQ(faults_[0].takingRank, c.innerRank);
      EXPECT_EQ(faults_[0].holding, "outer lock");
      EXPECT_EQ(faults_[0].holdingRank, c.outerRank);
    }
    // Once both are let go, the thread holds nothing: either lock alone is
    // taken without a fault.
    faults_.clear();
    { CAutoLock b(&inner); }
    { CAutoLock a(&outer); }
    EXPECT_TRUE(faults_.empty());
  }
}

TEST_F(LockOrder, ALockHeldAlreadyIsTakenAgainAtAnyDepth) {
  CCritSec manager("manager lock", sonavire::kRankManagerLock);
  CCritSec clock("clock lock", sonavire::kRankClockLock);
  CAutoLock a(&manager);
  CAutoLock b(&clock);
  // Rank 50 under a held rank 70 would be a fault for a lock not yet held.
  CAutoLock again(&manager);  // re-entrant: the thread has it already
  EXPECT_TRUE(faults_.empty());
  CAutoLock b2(&clock);
  EXPECT_TRUE(faults_.empty());
}

TEST_F(LockOrder, ALockLetGoInTheMiddleLeavesTheOthersHeld) {
  CCritSec effect("effect lock", sonavire::kRankEffectLock);
  CCritSec manager("manager lock", sonavire::kRankManagerLock);
  CCritSec pool("frame pool lock", sonavire::kRankFramePoolLock);
  effect.Lock();
  manager.Lock();
  effect.Unlock();  // out of the order of taking: the manager lock stays held
  pool.Lock();
  pool.Unlock();
  EXPECT_TRUE(faults_.empty());
  // Faults only if the bookkeeping is right on both counts: the manager lock must still be listed,
  // and the effect lock must be gone, or this would pass as a re-entry.
  effect.Lock();
  ASSERT_EQ(faults_.size(), 1u);
  EXPECT_EQ(faults_[0].taking, "effect lock");
  EXPECT_EQ(faults_[0].holding, "manager lock");
  effect.Unlock();
  manager.Unlock();
}

TEST_F(LockOrder, TheHostLockMarkedHeldIsOutermost) {
  // Only its address matters: it identifies a lock that has no CCritSec here.
  const char hostId = 0;
  CCritSec effect("effect lock", sonavire::kRankEffectLock);
  {
    HeldLockMark host(&hostId, "host lock", sonavire::kRankHostLock);
    CAutoLock a(&effect);
  }
  EXPECT_TRUE(faults_.empty());
  {
    // The reverse nesting: the mark is checked like an acquisition, so it is the host lock that is
    // reported as being taken.
    CAutoLock a(&effect);
    HeldLockMark host(&hostId, "host lock", sonavire::kRankHostLock);
  }
  ASSERT_EQ(faults_.size(), 1u);
  EXPECT_EQ(faults_[0].taking, "host lock");
  EXPECT_EQ(faults_[0].holding, "effect lock");
}

// What one thread holds says nothing about another's acquisitions.
struct OtherThread {
  CCritSec* manager;
  HANDLE holding;
  HANDLE done;
};

DWORD WINAPI HoldManagerLock(void* argument) {
  OtherThread& o = *static_cast<OtherThread*>(argument);
  o.manager->Lock();
  // Signalled only after the lock is held, so the test knows both locks are held at once, by
  // different threads.
  SetEvent(o.holding);
  WaitForSingleObject(o.done, INFINITE);
  o.manager->Unlock();
  return 0;
}

TEST_F(LockOrder, EachThreadIsCheckedAgainstItsOwnLocks) {
  CCritSec manager("manager lock", sonavire::kRankManagerLock);
  CCritSec clock("clock lock", sonavire::kRankClockLock);
  // Manual-reset events, initially unsignalled: once set they stay set, so it doesn't matter
  // whether the wait or the SetEvent comes first.
  OtherThread other{&manager, CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  // Taken before the thread starts. If held locks were tracked for the whole process, the other
  // thread's manager lock (50) under this clock lock (70) would be recorded as a fault.
  CAutoLock hold(&clock);
  HANDLE thread = CreateThread(nullptr, 0, HoldManagerLock, &other, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(other.holding, 10000), WAIT_OBJECT_0);
  SetEvent(other.done);
  // The thread uses manager and other, which live on this stack, so it is waited for before they
  // go away.
  WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
  CloseHandle(other.holding);
  CloseHandle(other.done);
  EXPECT_TRUE(faults_.empty());
}

// Without a handler of its own the process reports both locks and ends
// before the inversion can deadlock.
TEST(LockOrderDeathTest, AnInversionAbortsWithALineNamingBothLocks) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The statement runs in a child process, whose error output must match the pattern. The ranks
  // are written out as 50 and 70, so renumbering them means editing the pattern too.
  EXPECT_DEATH(
      {
        CCritSec manager("manager lock", sonavire::kRankManagerLock);
        CCritSec clock("clock lock", sonavire::kRankClockLock);
        CAutoLock a(&clock);
        CAutoLock b(&manager);
      },
      "lock order inversion.*taking \"manager lock\" \\(rank 50\\) while holding \"clock lock\" \\(rank 70\\)");
}

}  // namespace
