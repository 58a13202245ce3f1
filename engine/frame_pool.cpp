#include "video/frame_pool.h"

#include <new>
#include <utility>

#include "engine/decoded_queue.h"
#include "host/plugin.h"
#include "video/video_manager.h"

namespace sonavire {

MemoryManager::~MemoryManager() = default;

BYTE* MemoryManager::Alloc(int size) {
  CAutoLock hold(&lock_);
  BYTE* taken = nullptr;
  for (Slot& s : slots_) {
    if (!taken && s.buffer && s.size >= size) {
      taken = s.buffer.release();
      s = Slot{};
      continue;
    }
    if (!s.buffer) continue;
    if (s.age >= kMaxAge) {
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

void ReleaseFramePool(PlugIn& effect) {
  MemoryManager* pool = std::exchange(effect.framePool, nullptr);
  const bool kept = effect.presentationLeft || (effect.videoManager && effect.videoManager->retired);
  if (!kept) delete pool;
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
