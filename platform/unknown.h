// The COM object base: a non-delegating IUnknown with an owner (outer
// object) to which the interface-level IUnknown calls are forwarded.
#pragma once

#include <unknwn.h>

namespace sonavire {

struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class CUnknown : public INonDelegatingUnknown {
 public:
  // owner null: the object is its own owner.
  CUnknown(const wchar_t* name, IUnknown* owner);
  virtual ~CUnknown() = default;
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  IUnknown* Owner() const { return owner_; }
  const wchar_t* Name() const { return name_; }

 protected:
  // Hands out an interface with a reference.
  static HRESULT GetInterface(IUnknown* unknown, void** out);

 private:
  const wchar_t* name_;
  IUnknown* owner_;
  volatile LONG refs_ = 0;
};

}  // namespace sonavire
