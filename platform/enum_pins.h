// IEnumPins over a filter's pins, listed when the enumerator is made (the
// filters built on this layer have a fixed set of pins).
#pragma once

#include <strmif.h>

#include <memory>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/module_lock.h"
#include "platform/unknown.h"

namespace sonavire {

class PinEnumerator : public CUnknown, public IEnumPins {
 public:
  // The pins live as long as their filter: the enumerator keeps the filter
  // (one reference, whatever the number of pins) and the pins unreferenced.
  using PinList = std::vector<IPin*>;
  static HRESULT Create(ComPtr<IBaseFilter> filter, std::shared_ptr<const PinList> pins, size_t position,
                        IEnumPins** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
  // A count past the end fails (S_FALSE) and leaves the position as it was.
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override;

 private:
  PinEnumerator(ComPtr<IBaseFilter> filter, std::shared_ptr<const PinList> pins, size_t position);

  ModuleLock moduleLock_;
  ComPtr<IBaseFilter> filter_;
  std::shared_ptr<const PinList> pins_;
  size_t position_;
};

}  // namespace sonavire
