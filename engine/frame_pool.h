// The frame pool: a few buffers given back by the presentation are kept and
// handed out again, so that a steady stream of equally sized frames needs no
// heap allocation per frame. Its buffers are arrays of new[]: one it handed
// out may be given back with Free or freed with delete[] alike, so a frame's
// buffer is freed the same way whether or not a pool is at hand.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/critical_section.h"

namespace sonavire {

class FramePool {
 public:
  FramePool() = default;
  virtual ~FramePool();
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // A buffer of at least size bytes, or null.
  BYTE* Alloc(int size);
  // 1 when kept in the pool, 0 when freed or refused.
  int Free(BYTE* buffer, int size);

 private:
  struct Slot {
    std::unique_ptr<BYTE[]> buffer;
    int size = 0;
    int age = 0;
  };
  static constexpr int kSlots = 8;
  static constexpr int kMaxAge = 16;
  CCritSec lock_{"frame pool lock", kRankFramePoolLock};
  Slot slots_[kSlots];
};

}  // namespace sonavire
