// Starting the plug-in's own threads (the managers' workers, the
// presentation). Creating a thread is a step the machine may refuse (no
// memory or address space left for its stack); every caller must then undo
// what it prepared for the thread. Tests stand in a creator that refuses, to
// show that they do.
#pragma once

#include <windows.h>

#include <objbase.h>

namespace sonavire {

using ThreadCreator = HANDLE (*)(LPTHREAD_START_ROUTINE procedure, void* argument, DWORD flags);

// CreateThread with the default stack, through the creator in force.
HANDLE CreateOwnThread(LPTHREAD_START_ROUTINE procedure, void* argument, DWORD flags = 0);

// Puts `creator` in force (null: the platform's CreateThread) and returns the
// one it replaces.
ThreadCreator SetThreadCreator(ThreadCreator creator);

// Initialises COM on the calling thread for the scope, if it can.
class ComApartment {
 public:
  explicit ComApartment(DWORD model) : initialised_(SUCCEEDED(CoInitializeEx(nullptr, model))) {}
  ~ComApartment() {
    if (initialised_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised_;
};

}  // namespace sonavire
