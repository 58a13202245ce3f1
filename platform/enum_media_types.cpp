#include "platform/enum_media_types.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/owned_media_type.h"
#include "platform/task_memory.h"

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
  if (fetched) *fetched = 0;
  const size_t left = position_ < types_->size() ? types_->size() - position_ : 0;
  const auto n = static_cast<ULONG>(std::min<size_t>(count, left));
  // The copies are ours until all of them are made: the caller gets the
  // whole request or nothing.
  std::vector<UniqueMediaType> copies;
  try {
    copies.reserve(n);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (ULONG i = 0; i < n; ++i) {
    copies.emplace_back(NewMediaType((*types_)[position_ + i].Get()));
    if (!copies.back()) return E_OUTOFMEMORY;
  }
  for (ULONG i = 0; i < n; ++i) types[i] = copies[i].release();
  position_ += n;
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
