// The time-ordered queue of decoded buffers that a manager's grabber callback
// fills and its consumer drains (the block call for sound, the presentation
// for pictures). Only this type follows or changes the links between nodes.
#pragma once

#include <windows.h>

namespace sonavire {

class FramePool;
class DecodedQueue;

// One decoded buffer (the video side calls them frames).
struct QueueNode {
  double startTime = 0;  // seconds, media time
  // Owned: an array of new[] (the frame pool's buffers are such arrays too),
  // freed or given back to the pool with the node.
  BYTE* data = nullptr;
  int size = 0;
  int readOffset = 0;  // audio: bytes already taken
  int consumed = 0;
  double endTime = 0;  // video only: set when the frame is taken for display

 private:
  friend class DecodedQueue;
  QueueNode* next = nullptr;
};

// A new node stamped `time` holding a copy of `length` bytes, its buffer from
// the pool when one is given, otherwise from the heap; null when the node or
// the buffer cannot be had.
QueueNode* NewFrame(FramePool* pool, double time, const BYTE* data, long length);
// Frees a node and its data: the data goes back to the pool when one is
// given, otherwise to the heap. The one way a node is freed.
void ReleaseFrame(FramePool* pool, QueueNode* node);

// Nodes are linked in non-decreasing start time; consumed nodes gather at the
// head and are removed from there.
//
// The queue takes no lock of its own. Every call, iteration included, is made
// with the owning manager's lock held: that lock also guards what the
// consumer reads and writes together with the queue (the block index and
// position, the flags of a seek, the scan frame), so that one hold covers a
// whole step of the consumer or the callback.
//
// The current node is the consumer's: for sound the node being read, one of
// the queue's; for pictures the frame on display, taken out of the queue and
// owned by it until it is replaced, released or cleared.
class DecodedQueue {
 public:
  // Forward iteration, head to tail. The nodes' fields may be changed
  // through it; the links change only through the operations below.
  class Iterator {
   public:
    QueueNode& operator*() const { return *node_; }
    QueueNode* operator->() const { return node_; }
    Iterator& operator++() {
      node_ = DecodedQueue::NextOf(node_);
      return *this;
    }
    bool operator==(const Iterator& other) const { return node_ == other.node_; }
    bool operator!=(const Iterator& other) const { return node_ != other.node_; }

   private:
    friend class DecodedQueue;
    explicit Iterator(QueueNode* node) : node_(node) {}
    QueueNode* node_;
  };
  // The nodes from one of the queue's to the tail.
  class Range {
   public:
    Iterator begin() const { return first_; }
    Iterator end() const { return Iterator(nullptr); }

   private:
    friend class DecodedQueue;
    explicit Range(QueueNode* first) : first_(first) {}
    Iterator first_;
  };

  DecodedQueue() = default;
  // Frees what is left, without a pool.
  ~DecodedQueue() { Clear(nullptr); }
  DecodedQueue(const DecodedQueue&) = delete;
  DecodedQueue& operator=(const DecodedQueue&) = delete;

  Iterator begin() const { return Iterator(head_); }
  Iterator end() const { return Iterator(nullptr); }
  Range From(QueueNode* node) const { return Range(node); }
  bool Empty() const { return !head_; }
  QueueNode* First() const { return head_; }
  QueueNode* Last() const { return tail_; }
  // Whether no node follows `node` in the queue.
  bool IsLast(const QueueNode& node) const { return !node.next; }
  // Null when there is none (empty, or every node consumed).
  QueueNode* FirstUnconsumed() const;
  // Over the nodes not consumed: the bytes not yet taken, and their count.
  long long UnconsumedBytes() const;
  int UnconsumedCount() const;

  // Places a node by its start time and takes it over:
  // - with no unconsumed node it is appended at the tail;
  // - at or before the first unconsumed node's time it is dropped;
  // - otherwise it follows the last node P not later than it: appended when
  //   P is the tail or has the same time, else linked after P with the nodes
  //   after P cut off.
  // Dropped and cut-off nodes are released into the pool (freed without
  // one). Returns whether the node was kept.
  bool Insert(QueueNode* node, FramePool* pool);
  // A seek or restart discards the queued data.
  void MarkAllConsumed();
  // Frees the consumed nodes at the head, up to the first unconsumed one.
  void PurgeConsumed(FramePool* pool);
  // Frees every node, and a taken current node.
  void Clear(FramePool* pool);

  QueueNode* Current() const { return current_; }
  // The node being read: one of the queue's, or null.
  void SetCurrent(QueueNode* node);
  // Takes the frame for `time` out of the queue and makes it the current
  // node: from the first unconsumed node on, the first node whose span
  // covers the time (from its start to the next node's start; the last node
  // spans `lastSpan`), with that span's end as its end time. The nodes
  // before it whose start the time has passed are marked consumed. A taken
  // current node it replaces is released into the pool. Returns the new
  // current node, or null (nothing covers the time; the current node stays).
  QueueNode* TakeCurrent(double time, double lastSpan, FramePool* pool);
  // Frees a taken current node (into the pool when one is given) and clears
  // the current node; a node being read is only forgotten.
  void ReleaseCurrent(FramePool* pool);

 private:
  static QueueNode* NextOf(const QueueNode* node) { return node->next; }
  void Append(QueueNode* node);
  // Frees the nodes after `node`, which becomes the tail.
  void CutAfter(QueueNode* node, FramePool* pool);
  // Frees a node no longer linked; forgets it as the node being read.
  void Free(QueueNode* node, FramePool* pool);

  QueueNode* head_ = nullptr;
  QueueNode* tail_ = nullptr;
  QueueNode* current_ = nullptr;
  bool currentTaken_ = false;  // the current node was taken out and is owned here
};

}  // namespace sonavire
