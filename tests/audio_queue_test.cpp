// The time-ordered queue of decoded buffers: where each buffer goes by its
// time, the node the consumer reads or shows, and where freed buffers go.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/decoded_queue.h"
#include "engine/frame_pool.h"

using sonavire::DecodedQueue;
using sonavire::FramePool;
using sonavire::QueueNode;

namespace {

constexpr int kBufferBytes = 64;

struct Queue {
  DecodedQueue q;
  // Inserts a node at time t, with a buffer when `pool` is given (from the
  // pool); returns whether it was kept.
  bool Add(double t, bool consumed = false, FramePool* pool = nullptr) {
    auto* n = new QueueNode;
    n->startTime = t;
    n->consumed = consumed;
    if (pool) {
      n->data = pool->Alloc(kBufferBytes);
      n->size = kBufferBytes;
    }
    return q.Insert(n, pool);
  }
  void MarkConsumed(size_t count) {
    size_t k = 0;
    for (QueueNode& n : q) {
      if (k++ == count) break;
      n.consumed = 1;
    }
  }
  QueueNode* At(double t) const {
    for (QueueNode& n : q)
      if (n.startTime == t) return &n;
    return nullptr;
  }
  std::vector<BYTE*> Buffers() const {
    std::vector<BYTE*> b;
    for (const QueueNode& n : q) b.push_back(n.data);
    return b;
  }
  std::vector<double> Times() const {
    std::vector<double> t;
    for (const QueueNode& n : q) t.push_back(n.startTime);
    return t;
  }
};

}  // namespace

TEST(AudioQueue, InsertionRules) {
  const struct {
    const char* what;
    std::vector<double> before;
    int consumedAtHead;
    double time;
    bool kept;
    std::vector<double> after;
  } cases[] = {
      {"empty queue: appended", {}, 0, 1.0, true, {1.0}},
      {"increasing times: appended", {1.0, 2.0}, 0, 3.0, true, {1.0, 2.0, 3.0}},
      {"equal to the first unconsumed: dropped", {1.0, 2.0}, 0, 1.0, false, {1.0, 2.0}},
      {"earlier than the first unconsumed: dropped", {1.0, 2.0}, 0, 0.5, false, {1.0, 2.0}},
      {"between: cuts the queue after its place", {1.0, 2.0, 3.0, 4.0}, 0, 2.5, true, {1.0, 2.0, 2.5}},
      {"consumed head is passed over", {1.0, 2.0, 3.0}, 1, 1.5, false, {1.0, 2.0, 3.0}},
      {"all consumed: appended", {1.0, 2.0}, 2, 0.5, true, {1.0, 2.0, 0.5}},
      {"equal to a later node: appended at the tail", {1.0, 2.0, 3.0}, 0, 2.0, true, {1.0, 2.0, 3.0, 2.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Queue q;
    for (size_t i = 0; i < c.before.size(); ++i) ASSERT_TRUE(q.Add(c.before[i]));
    q.MarkConsumed(c.consumedAtHead);
    EXPECT_EQ(q.Add(c.time), c.kept);
    EXPECT_EQ(q.Times(), c.after);
    ASSERT_NE(q.q.Last(), nullptr);
    EXPECT_TRUE(q.q.IsLast(*q.q.Last()));
    EXPECT_EQ(q.q.Last()->startTime, c.after.back());
  }
}

// The node being read (sound) is one of the queue's: when the queue frees it,
// it is no longer the current node.
TEST(DecodedQueue, TheNodeBeingReadIsForgottenWhenItIsFreed) {
  const struct {
    const char* what;
    double reading;
    size_t consumed;
    double arriving;  // 0: nothing arrives, the consumed head is purged
    bool stillCurrent;
  } cases[] = {
      {"purged as consumed", 1.0, 1, 0, false},
      {"not purged: still unconsumed", 2.0, 1, 0, true},
      {"cut off by an earlier arrival", 3.0, 0, 1.5, false},
      {"before the cut", 1.0, 0, 1.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Queue q;
    for (double t : {1.0, 2.0, 3.0}) ASSERT_TRUE(q.Add(t));
    q.q.SetCurrent(q.At(c.reading));
    q.MarkConsumed(c.consumed);
    if (c.arriving > 0) ASSERT_TRUE(q.Add(c.arriving));
    else q.q.PurgeConsumed(nullptr);
    if (c.stillCurrent) {
      ASSERT_NE(q.q.Current(), nullptr);
      EXPECT_EQ(q.q.Current()->startTime, c.reading);
    } else {
      EXPECT_EQ(q.q.Current(), nullptr);
    }
  }
}

// The frame for a presentation time is taken out of the queue: its span runs
// from its start to the next frame's start, the last frame's for the given
// length; frames whose start the time has passed are marked consumed on the
// way.
TEST(DecodedQueue, TheFrameForATimeIsTakenOutWithItsSpan) {
  const struct {
    const char* what;
    std::vector<double> queued;
    size_t consumed;
    double time;
    double taken;  // start of the frame taken; -1: none
    double end;
    std::vector<double> left;
    size_t consumedLeft;  // of the frames left, how many are consumed (at the head)
  } cases[] = {
      {"the first frame at its start", {1.00, 1.04, 1.08}, 0, 1.00, 1.00, 1.04, {1.04, 1.08}, 0},
      {"a frame at the end of its span", {1.00, 1.04, 1.08}, 0, 1.04, 1.00, 1.04, {1.04, 1.08}, 0},
      {"frames passed are consumed", {1.00, 1.04, 1.08, 1.12}, 0, 1.09, 1.08, 1.12, {1.00, 1.04, 1.12}, 2},
      {"the last frame spans the given length", {1.00, 1.04}, 0, 1.07, 1.04, 1.08, {1.00}, 1},
      {"past the last frame's span: nothing", {1.00, 1.04}, 0, 1.09, -1, 0, {1.00, 1.04}, 2},
      {"before the first frame: nothing", {1.00, 1.04}, 0, 0.90, -1, 0, {1.00, 1.04}, 0},
      {"consumed frames are passed over", {1.00, 1.04, 1.08}, 2, 1.10, 1.08, 1.12, {1.00, 1.04}, 2},
      {"a consumed frame is not taken though its time is", {1.00, 1.04, 1.08}, 2, 1.02, -1, 0, {1.00, 1.04, 1.08}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Queue q;
    for (double t : c.queued) ASSERT_TRUE(q.Add(t));
    q.MarkConsumed(c.consumed);
    QueueNode* taken = q.q.TakeCurrent(c.time, 0.04, nullptr);
    if (c.taken < 0) {
      EXPECT_EQ(taken, nullptr);
      EXPECT_EQ(q.q.Current(), nullptr);
    } else {
      ASSERT_NE(taken, nullptr);
      EXPECT_EQ(q.q.Current(), taken);
      EXPECT_EQ(taken->startTime, c.taken);
      EXPECT_NEAR(taken->endTime, c.end, 1e-12);
      EXPECT_TRUE(q.q.IsLast(*taken)) << "out of the queue, linked to nothing";
    }
    EXPECT_EQ(q.Times(), c.left);
    size_t consumed = 0;
    for (const QueueNode& n : q.q) consumed += n.consumed ? 1 : 0;
    EXPECT_EQ(consumed, c.consumedLeft);
    if (c.left.empty()) {
      EXPECT_EQ(q.q.Last(), nullptr);
    } else {
      ASSERT_NE(q.q.Last(), nullptr);
      EXPECT_EQ(q.q.Last()->startTime, c.left.back());
      EXPECT_TRUE(q.q.IsLast(*q.q.Last()));
    }
  }
}

// With a pool, every buffer the queue lets go of goes back into it: a
// dropped arrival, the nodes an arrival cuts off, purged nodes, a taken
// frame that another replaces, and what is left when the queue is cleared.
TEST(DecodedQueue, FreedBuffersGoBackToThePool) {
  const struct {
    const char* what;
    double arriving;  // 0: none
    bool purge, replaceTaken, clear;
    std::vector<double> pooled;  // the nodes whose buffers the pool holds afterwards
  } cases[] = {
      {"a dropped arrival", 0.5, false, false, false, {0.5}},
      {"the nodes an arrival cuts off", 1.5, false, false, false, {2.0, 3.0}},
      {"purged consumed nodes", 0, true, false, false, {1.0}},
      {"a taken frame replaced by the next", 0, false, true, false, {1.0}},
      {"everything left, the taken frame too", 0, false, true, true, {1.0, 2.0, 3.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FramePool pool;
    Queue q;
    std::vector<std::pair<double, BYTE*>> buffers;
    auto add = [&](double t) {
      auto* n = new QueueNode;
      n->startTime = t;
      n->size = kBufferBytes;
      n->data = new BYTE[kBufferBytes];
      buffers.emplace_back(t, n->data);
      return q.q.Insert(n, &pool);
    };
    for (double t : {1.0, 2.0, 3.0}) ASSERT_TRUE(add(t));
    if (c.arriving > 0) add(c.arriving);
    if (c.purge) {
      q.MarkConsumed(1);
      q.q.PurgeConsumed(&pool);
    }
    if (c.replaceTaken) {
      ASSERT_NE(q.q.TakeCurrent(1.0, 1.0, &pool), nullptr);
      ASSERT_NE(q.q.TakeCurrent(2.0, 1.0, &pool), nullptr);
    }
    if (c.clear) q.q.Clear(&pool);

    // The pool's free slots say how many buffers it holds; those come out
    // first, every one from the pool.
    std::vector<BYTE*> fillers;
    for (int i = 0; i < 8; ++i) {
      fillers.push_back(new BYTE[kBufferBytes]);
      if (!pool.Free(fillers.back(), kBufferBytes)) {
        delete[] fillers.back();
        fillers.pop_back();
        break;
      }
    }
    ASSERT_EQ(8 - fillers.size(), c.pooled.size());
    std::vector<BYTE*> got, expected;
    for (size_t i = 0; i < c.pooled.size(); ++i) got.push_back(pool.Alloc(kBufferBytes));
    for (double t : c.pooled)
      for (const auto& [bt, b] : buffers)
        if (bt == t) expected.push_back(b);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    for (BYTE* b : got) delete[] b;
  }
}
