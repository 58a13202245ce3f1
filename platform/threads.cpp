/*
 * Routes thread creation through one function pointer that can be swapped atomically.
 */
#include "platform/threads.h"

#include <atomic>

namespace sonavire {

namespace {

HANDLE PlatformCreateThread(LPTHREAD_START_ROUTINE procedure, void* argument, DWORD flags) {
  return CreateThread(nullptr, 0, procedure, argument, flags, nullptr);
}

std::atomic<ThreadCreator> g_creator{PlatformCreateThread};

}  // namespace

HANDLE CreateOwnThread(LPTHREAD_START_ROUTINE procedure, void* argument, DWORD flags) {
  return g_creator.load()(procedure, argument, flags);
}

ThreadCreator SetThreadCreator(ThreadCreator creator) {
  // Null is replaced before the swap, so CreateOwnThread can call the pointer unchecked.
  return g_creator.exchange(creator ? creator : PlatformCreateThread);
}

}  // namespace sonavire
