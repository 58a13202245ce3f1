// A filter that blocks in one of its state changes until it is let go, as a
// decoder or renderer stuck in a driver call or on a damaged file: the
// graph's call that changes state, on whichever thread makes it, does not
// return meanwhile, and the graph's own lock stays taken.
#pragma once

#include <windows.h>

#include <atomic>

#include "platform/filter_base.h"
#include "platform/unique_handle.h"

namespace testing_support {

class BlockingFilter : public sonavire::FilterBase {
 public:
  // kInStart: the change from stopped to paused (the first half of a run);
  // kInStop: any change to stopped.
  enum class Blocks { kInStart, kInStop };

  explicit BlockingFilter(Blocks where)
      : FilterBase(L"Blocking", nullptr, GUID_NULL),
        where_(where),
        entered_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        letGo_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  HRESULT STDMETHODCALLTYPE Stop() override {
    if (where_ == Blocks::kInStop) Block();
    return FilterBase::Stop();
  }
  HRESULT STDMETHODCALLTYPE Pause() override {
    if (where_ == Blocks::kInStart && IsStopped()) Block();
    return FilterBase::Pause();
  }

  // Signalled once a state change is blocked.
  HANDLE Entered() const { return entered_.get(); }
  // Lets every state change through from now on.
  void LetGo() { SetEvent(letGo_.get()); }

 protected:
  int PinCount() override { return 0; }
  IPin* PinAt(int) override { return nullptr; }

 private:
  void Block() {
    SetEvent(entered_.get());
    WaitForSingleObject(letGo_.get(), INFINITE);
  }

  const Blocks where_;
  sonavire::UniqueHandle entered_;
  sonavire::UniqueHandle letGo_;
};

}  // namespace testing_support
