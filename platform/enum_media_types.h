// IEnumMediaTypes over a fixed list of types, taken when the enumerator is
// made (a pin's preferred types at that moment).
#pragma once

#include <strmif.h>

#include <memory>
#include <vector>

#include "platform/owned_media_type.h"
#include "platform/module_lock.h"
#include "platform/unknown.h"

namespace sonavire {

class MediaTypeEnumerator : public CUnknown, public IEnumMediaTypes {
 public:
  using TypeList = std::vector<OwnedMediaType>;
  // The list is shared with clones; position starts at 0.
  static HRESULT Create(std::shared_ptr<const TypeList> types, size_t position, IEnumMediaTypes** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** out) override;

 private:
  MediaTypeEnumerator(std::shared_ptr<const TypeList> types, size_t position);

  ModuleLock moduleLock_;
  std::shared_ptr<const TypeList> types_;
  size_t position_;
};

}  // namespace sonavire
