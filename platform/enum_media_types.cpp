#include "platform/enum_media_types.h"

#include <new>

#include "platform/media_type.h"

namespace sonavire {

MediaTypeEnumerator::MediaTypeEnumerator(std::shared_ptr<const TypeList> types, size_t position)
    : CUnknown(L"MediaTypeEnumerator", nullptr), types_(std::move(types)), position_(position) {}

HRESULT MediaTypeEnumerator::Create(std::shared_ptr<const TypeList> types, size_t position, IEnumMediaTypes** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* e = new (std::nothrow) MediaTypeEnumerator(std::move(types), position);
  if (!e) return E_OUTOFMEMORY;
  return e->NonDelegatingQueryInterface(IID_IEnumMediaTypes, reinterpret_cast<void**>(out));
}

HRESULT MediaTypeEnumerator::QueryInterface(REFIID iid, void** out) { return Owner()->QueryInterface(iid, out); }
ULONG MediaTypeEnumerator::AddRef() { return Owner()->AddRef(); }
ULONG MediaTypeEnumerator::Release() { return Owner()->Release(); }

HRESULT MediaTypeEnumerator::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (iid == IID_IEnumMediaTypes) return GetInterface(static_cast<IEnumMediaTypes*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT MediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (!types) return E_POINTER;
  if (count > 1 && !fetched) return E_INVALIDARG;
  ULONG n = 0;
  while (n < count && position_ < types_->size()) {
    AM_MEDIA_TYPE* copy = NewMediaType((*types_)[position_].Get());
    if (!copy) {
      // Hand back nothing rather than part of the request.
      position_ -= n;
      while (n > 0) DeleteMediaType(types[--n]);
      if (fetched) *fetched = 0;
      return E_OUTOFMEMORY;
    }
    types[n++] = copy;
    ++position_;
  }
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT MediaTypeEnumerator::Skip(ULONG count) {
  const size_t left = types_->size() - position_;
  if (count > left) {
    position_ = types_->size();
    return S_FALSE;
  }
  position_ += count;
  return S_OK;
}

HRESULT MediaTypeEnumerator::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT MediaTypeEnumerator::Clone(IEnumMediaTypes** out) { return Create(types_, position_, out); }

}  // namespace sonavire
