#include "platform/class_factory.h"

#include <windows.h>

#include <new>

#include "platform/com_ptr.h"
#include "platform/exception_barrier.h"

namespace sonavire {

HRESULT ClassFactory::Create(CreateInstanceFunction create, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Held across the query, so that a failed one frees the factory.
  const auto factory = ComPtr<ClassFactory>::Share(new (std::nothrow) ClassFactory(create));
  if (!factory) return E_OUTOFMEMORY;
  return factory->QueryInterface(iid, out);
}

HRESULT ClassFactory::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG ClassFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG ClassFactory::Release() {
  const LONG n = InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The outer object can only hold the inner one by its own IUnknown.
  if (outer && iid != IID_IUnknown) return E_NOINTERFACE;
  return ComBarrier([&] { return create_(outer, iid, out); });
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    ++g_moduleLocks;
  } else {
    --g_moduleLocks;
  }
  return S_OK;
}

}  // namespace sonavire
