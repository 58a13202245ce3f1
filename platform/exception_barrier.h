// Where our code is entered from code that is not C++ of ours (the host, the
// platform's COM, window and thread machinery), a C++ exception must go no
// further: unwinding into such a frame ends the whole process, the host's.
// Every entry point from outside (exported function, operation-table entry,
// window procedure, thread procedure, COM method) runs its body through the
// barrier below and answers with its ordinary failure result instead.
#pragma once

#include <windows.h>

#include <new>
#include <utility>

namespace sonavire {

// body()'s result; when body throws, onFailure runs (an exception of its own
// ends here too) and `failure` is returned.
template <typename Result, typename Body, typename OnFailure>
Result ExceptionBarrier(Result failure, Body&& body, OnFailure&& onFailure) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
  }
  try {
    std::forward<OnFailure>(onFailure)();
  } catch (...) {
  }
  return failure;
}

template <typename Result, typename Body>
Result ExceptionBarrier(Result failure, Body&& body) noexcept {
  return ExceptionBarrier(failure, std::forward<Body>(body), [] {});
}

// For an entry point without a result.
template <typename Body>
void ExceptionBarrier(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

// For a COM method: body()'s result; E_OUTOFMEMORY when it ran out of
// memory, E_UNEXPECTED for any other exception.
template <typename Body>
HRESULT ComBarrier(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// A window procedure behind the barrier, for the window class's registration:
// a message whose handling throws is answered with 0 (for WM_NCCREATE: the
// window is not created).
template <WNDPROC Procedure>
LRESULT CALLBACK GuardedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ExceptionBarrier(LRESULT{0}, [&] { return Procedure(window, message, wParam, lParam); });
}

}  // namespace sonavire
