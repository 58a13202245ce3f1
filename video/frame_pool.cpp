/*
 * Recycles frame buffers under one lock: Free parks them in empty slots, Alloc hands them out
 * again. SetScanFrame keeps the latest scan frame, releasing the one before.
 */
#include "video/frame_pool.h"

#include <new>

#include "engine/decoded_queue.h"
#include "host/plugin.h"
#include "video/video_manager.h"

namespace sonavire {

MemoryManager::~MemoryManager() {
  for (Slot& s : slots_) delete[] s.buffer;
}

BYTE* MemoryManager::Alloc(int size) {
  CAutoLock hold(&lock_);
  BYTE* taken = nullptr;
  for (Slot& s : slots_) {
    if (!taken && s.buffer && s.size >= size) {
      taken = s.buffer;
      // Ownership passes to the caller; the loop runs on to age the remaining slots.
      s = Slot{};
      continue;
    }
    if (!s.buffer) continue;
    // Passed over kMaxAge times, a buffer is deleted at the next Alloc that doesn't take it.
    if (s.age >= kMaxAge) {
      delete[] s.buffer;
      s = Slot{};
    } else {
      ++s.age;
    }
  }
  if (!taken && size > 0) taken = new (std::nothrow) BYTE[size];
  return taken;
}

int MemoryManager::Free(BYTE* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  CAutoLock hold(&lock_);
  for (Slot& s : slots_) {
    if (!s.buffer) {
      s = Slot{buffer, size, 0};
      return 1;
    }
  }
  // No slot is empty; the caller gives up the buffer either way.
  delete[] buffer;
  return 0;
}

void SetScanFrame(PlugIn& effect, VideoBufferingManager& m, QueueNode* node) {
  if (!effect.scanDirection) {
    ReleaseFrame(effect.framePool, node);
    return;
  }
  CAutoLock hold(&m.lock);
  ReleaseFrame(effect.framePool, m.scanFrame);
  m.scanFrame = node;
}

}  // namespace sonavire
