// UniqueHandle: sole owner of a kernel handle (event, semaphore, thread,
// file, process). The handle is closed when the owner goes out of scope or is
// reset, so an early return or an error path never leaks one. The closer
// skips null and INVALID_HANDLE_VALUE (CreateFile's failure result), but the
// owner's bool test only sees null: check CreateFile's result before handing
// it over.
#pragma once

#include <windows.h>

#include <memory>

namespace sonavire {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

using UniqueHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace sonavire
