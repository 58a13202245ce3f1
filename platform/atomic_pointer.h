// A pointer field that one thread replaces while other threads read it. Each
// read and each write is a single atomic access (release on write, acquire
// on read), so a reader gets the old object or the new one, and sees the
// object as it was when it was stored. It guards the pointer, not the object
// it points to.
#pragma once

#include <atomic>

namespace sonavire {

template <typename T>
class AtomicPointer {
 public:
  AtomicPointer(T* p = nullptr) : p_(p) {}  // NOLINT: a pointer field, written as one
  AtomicPointer(const AtomicPointer&) = delete;
  // One field given another's pointer: a read of it, then a write.
  AtomicPointer& operator=(const AtomicPointer& other) { return *this = other.get(); }
  AtomicPointer& operator=(T* p) {
    p_.store(p, std::memory_order_release);
    return *this;
  }
  operator T*() const { return p_.load(std::memory_order_acquire); }
  T* operator->() const { return p_.load(std::memory_order_acquire); }
  T* get() const { return p_.load(std::memory_order_acquire); }

 private:
  std::atomic<T*> p_;
};

}  // namespace sonavire
