/*
 * Hands out kept buffers by first fit and frees those that go unused for too long.
 */
#include "engine/frame_pool.h"

#include <new>


namespace sonavire {

FramePool::~FramePool() = default;

BYTE* FramePool::Alloc(int size) {
  CAutoLock hold(&lock_);
  BYTE* taken = nullptr;
  for (Slot& s : slots_) {
    if (!taken && s.buffer && s.size >= size) {
      taken = s.buffer.release();
      s = Slot{};
      continue;
    }
    if (!s.buffer) continue;
    // A buffer enters at age 0, outlasts 16 Alloc calls that pass it over, and goes on the 17th.
    if (s.age >= kMaxAge) {
      s = Slot{};
    } else {
      ++s.age;
    }
  }
  if (!taken && size > 0) taken = new (std::nothrow) BYTE[size];
  return taken;
}

int FramePool::Free(BYTE* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Declared before the lock, so a buffer that finds no slot is deleted after the lock is
  // released.
  std::unique_ptr<BYTE[]> given(buffer);
  CAutoLock hold(&lock_);
  for (Slot& s : slots_) {
    if (!s.buffer) {
      s = Slot{std::move(given), size, 0};
      return 1;
    }
  }
  return 0;
}

}  // namespace sonavire
