/*
 * Implements the object's own reference count and identity, apart from the owner's.
 */
#include "platform/unknown.h"

#include "platform/exception_barrier.h"

namespace sonavire {

// The cast relies on INonDelegatingUnknown declaring its three methods in IUnknown's order and
// with matching signatures.
CUnknown::CUnknown(const wchar_t* name, IUnknown* owner)
    : name_(name), owner_(owner ? owner : reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this))) {}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** out) {
  return ExceptionBarrier(E_UNEXPECTED, [&] {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown)
      return GetInterface(reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this)), out);
    *out = nullptr;
    return E_NOINTERFACE;
  });
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG CUnknown::NonDelegatingRelease() {
  // The result is kept in a local because another thread may change the count straight afterwards.
  const LONG n = InterlockedDecrement(&refs_);
  if (n == 0) {
    // Guard against re-entry while the destructor runs.
    refs_ = 1;
    ExceptionBarrier([&] { delete this; });
    return 0;
  }
  return static_cast<ULONG>(n);
}

HRESULT CUnknown::GetInterface(IUnknown* unknown, void** out) {
  if (!out) return E_POINTER;
  *out = unknown;
  // For IID_IUnknown this lands in NonDelegatingAddRef, so the object's own count rises, not the
  // owner's.
  unknown->AddRef();
  return S_OK;
}

}  // namespace sonavire
