// Placing decoded buffers in the time-ordered queue.
#include <gtest/gtest.h>

#include <vector>

#include "engine/audio/audio_capture.h"
#include "engine/buffering_manager.h"

using sonavire::InsertByTime;
using sonavire::QueueNode;

namespace {

struct Queue {
  QueueNode* head = nullptr;
  QueueNode* tail = nullptr;
  ~Queue() {
    for (QueueNode* n = head; n;) {
      QueueNode* next = n->next;
      sonavire::DeleteNode(n);
      n = next;
    }
  }
  // Inserts a node at time t; returns whether it was kept.
  bool Add(double t, bool consumed = false) {
    auto* n = new QueueNode;
    n->startTime = t;
    n->consumed = consumed;
    if (InsertByTime(head, tail, n)) return true;
    sonavire::DeleteNode(n);
    return false;
  }
  std::vector<double> Times() const {
    std::vector<double> t;
    for (QueueNode* n = head; n; n = n->next) t.push_back(n->startTime);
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
    int k = 0;
    for (QueueNode* n = q.head; n && k < c.consumedAtHead; n = n->next, ++k) n->consumed = 1;
    EXPECT_EQ(q.Add(c.time), c.kept);
    EXPECT_EQ(q.Times(), c.after);
    ASSERT_NE(q.tail, nullptr);
    EXPECT_EQ(q.tail->next, nullptr);
    EXPECT_EQ(q.tail->startTime, c.after.back());
  }
}
