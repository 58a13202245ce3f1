// The class object a COM server hands out from DllGetClassObject: makes
// instances through a creation function and keeps the module loaded while
// locked.
#pragma once

#include <unknwn.h>

#include "platform/module_lock.h"

namespace sonavire {

// Makes a new object and queries it for iid. With an outer object the new
// one is part of that aggregate: it forwards its interfaces' IUnknown calls
// to outer, and iid is IID_IUnknown, answered with its non-delegating one.
using CreateInstanceFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);

class ClassFactory final : public IClassFactory {
 public:
  static HRESULT Create(CreateInstanceFunction create, REFIID iid, void** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  explicit ClassFactory(CreateInstanceFunction create) : create_(create) {}
  ~ClassFactory() = default;

  ModuleLock moduleLock_;
  CreateInstanceFunction create_;
  volatile LONG refs_ = 0;
};

}  // namespace sonavire
