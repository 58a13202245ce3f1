/*
 * Builds and frees decoded buffers and keeps them in a singly linked list that is filled at the
 * tail and drained from the head. Insert places a new node by its start time. Consuming a node
 * only sets its flag, and PurgeConsumed later unlinks and frees the flagged nodes at the head. The
 * current node is either still linked here or, after TakeCurrent, detached and owned through
 * currentTaken_, which decides who frees it.
 */
#include "engine/decoded_queue.h"

#include <cstring>
#include <new>

#include "engine/frame_pool.h"

namespace sonavire {

QueueNode* NewFrame(FramePool* pool, double time, const BYTE* data, long length) {
  QueueNode* node = new (std::nothrow) QueueNode;
  if (!node) return nullptr;
  node->data = pool ? pool->Alloc(length) : new (std::nothrow) BYTE[length];
  if (!node->data) {
    ReleaseFrame(nullptr, node);
    return nullptr;
  }
  std::memcpy(node->data, data, length);
  node->startTime = time;
  node->size = static_cast<int>(length);
  return node;
}

void ReleaseFrame(FramePool* pool, QueueNode* node) {
  if (!node) return;
  if (node->data) {
    // The pool is given the node's size along with the buffer, so size must keep the value
    // NewFrame stored; reading progress goes in readOffset instead.
    if (pool) pool->Free(node->data, node->size);
    else delete[] node->data;
  }
  node->data = nullptr;
  delete node;
}

QueueNode* DecodedQueue::FirstUnconsumed() const {
  QueueNode* n = head_;
  while (n && n->consumed) n = n->next;
  return n;
}

long long DecodedQueue::UnconsumedBytes() const {
  long long bytes = 0;
  for (const QueueNode* n = head_; n; n = n->next)
    if (!n->consumed) bytes += n->size - n->readOffset;
  return bytes;
}

int DecodedQueue::UnconsumedCount() const {
  int count = 0;
  for (const QueueNode* n = head_; n; n = n->next)
    if (!n->consumed) ++count;
  return count;
}

void DecodedQueue::Append(QueueNode* node) {
  node->next = nullptr;
  if (tail_) tail_->next = node;
  else head_ = node;
  tail_ = node;
}

void DecodedQueue::Free(QueueNode* node, FramePool* pool) {
  // Forgetting a node that is still being read keeps Current() from returning freed memory.
  if (node == current_ && !currentTaken_) current_ = nullptr;
  ReleaseFrame(pool, node);
}

void DecodedQueue::CutAfter(QueueNode* node, FramePool* pool) {
  for (QueueNode* n = node->next; n;) {
    QueueNode* next = n->next;
    Free(n, pool);
    n = next;
  }
  node->next = nullptr;
  tail_ = node;
}

bool DecodedQueue::Insert(QueueNode* node, FramePool* pool) {
  QueueNode* first = FirstUnconsumed();
  if (!first) {
    Append(node);
    return true;
  }
  const double time = node->startTime;
  if (time <= first->startTime) {
    ReleaseFrame(pool, node);
    return false;
  }
  QueueNode* p = first;
  while (p->next && p->next->startTime <= time) p = p->next;
  if (!p->next || p->startTime == time) {
    Append(node);
    return true;
  }
  // A node that lands between two others replaces everything later. With unconsumed nodes at 1.0,
  // 2.0 and 3.0, inserting 1.5 stops at 1.0, frees 2.0 and 3.0, and leaves 1.0, 1.5.
  CutAfter(p, pool);
  Append(node);
  return true;
}

void DecodedQueue::MarkAllConsumed() {
  for (QueueNode* n = head_; n; n = n->next) n->consumed = 1;
}

void DecodedQueue::PurgeConsumed(FramePool* pool) {
  while (head_ && head_->consumed) {
    QueueNode* next = head_->next;
    Free(head_, pool);
    head_ = next;
  }
  // Without this, the tail would still point at a freed node and the next Append would write
  // through it.
  if (!head_) tail_ = nullptr;
}

void DecodedQueue::Clear(FramePool* pool) {
  // A taken node is no longer linked, so the loop below would miss it; one merely being read is
  // forgotten here and freed by the loop.
  ReleaseCurrent(pool);
  for (QueueNode* n = head_; n;) {
    QueueNode* next = n->next;
    ReleaseFrame(pool, n);
    n = next;
  }
  head_ = tail_ = nullptr;
}

void DecodedQueue::SetCurrent(QueueNode* node) {
  current_ = node;
  currentTaken_ = false;
}

QueueNode* DecodedQueue::TakeCurrent(double time, double lastSpan, FramePool* pool) {
  QueueNode* previous = nullptr;
  QueueNode* n = head_;
  while (n && n->consumed) {
    previous = n;
    n = n->next;
  }
  for (; n; previous = n, n = n->next) {
    const double end = n->next ? n->next->startTime : n->startTime + lastSpan;
    // Both ends are inclusive, so a time on a boundary picks the earlier node. With starts 1.00,
    // 1.04 and 1.08, time 1.05 marks the first consumed and takes the second with end time 1.08.
    if (n->startTime <= time && time <= end) {
      if (previous) previous->next = n->next;
      else head_ = n->next;
      if (tail_ == n) tail_ = previous;
      n->endTime = end;
      n->next = nullptr;
      ReleaseCurrent(pool);
      current_ = n;
      currentTaken_ = true;
      return n;
    }
    // The mark stays even when nothing is found: a time beyond the last span leaves every node it
    // passed consumed.
    if (time > n->startTime) n->consumed = 1;
  }
  return nullptr;
}

void DecodedQueue::ReleaseCurrent(FramePool* pool) {
  if (currentTaken_) ReleaseFrame(pool, current_);
  current_ = nullptr;
  currentTaken_ = false;
}

}  // namespace sonavire
