/*
 * Bounds the wait for a thread's end and records, through a thread-local pointer, the step each
 * bound thread is in.
 */
#include "platform/thread_stop.h"

namespace sonavire {

namespace {

// The place the calling thread's marks go to, if it keeps one.
thread_local ThreadPlace* t_place = nullptr;

}  // namespace

DWORD StopDeadline::WaitMs() const {
  // Unsigned subtraction stays right when GetTickCount wraps past zero.
  const DWORD elapsed = GetTickCount() - start_;
  const DWORD left = elapsed < bound_ ? bound_ - elapsed : 0;
  // With a bound of 3000, 2900 elapsed leaves 100, which is raised to 200.
  return left > kStopLeastWaitMs ? left : kStopLeastWaitMs;
}

bool AwaitThreadEnd(HANDLE thread, const StopDeadline& deadline) {
  return WaitForSingleObject(thread, deadline.WaitMs()) == WAIT_OBJECT_0;
}

PlaceBinding::PlaceBinding(ThreadPlace& place) : previous_(t_place) {
  place.Set("starting");
  t_place = &place;
}
PlaceBinding::~PlaceBinding() { t_place = previous_; }

AtPlace::AtPlace(const char* where) : place_(t_place) {
  if (!place_) return;
  previous_ = place_->Get();
  place_->Set(where);
}
// Restoring the saved text lets nested marks unwind to the enclosing step.
AtPlace::~AtPlace() {
  if (place_) place_->Set(previous_);
}

void KeepModuleLoaded() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&KeepModuleLoaded), &module);
}

}  // namespace sonavire
