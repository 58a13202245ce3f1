/*
 * Keeps media types whose format block and interface reference belong to one holder. Copying goes
 * through Set, which frees the old contents before taking a deep copy; moving hands over the
 * pointers and leaves the source zeroed. The zeroed structure is the empty state, so a later Clear
 * finds nothing to free in it.
 */
#include "platform/owned_media_type.h"

#include <objbase.h>

#include <utility>

#include "platform/media_type.h"
#include "platform/task_memory.h"

namespace sonavire {

OwnedMediaType& OwnedMediaType::operator=(const OwnedMediaType& other) {
  if (this != &other) Set(other.type_);
  return *this;
}

OwnedMediaType::OwnedMediaType(OwnedMediaType&& other) noexcept : type_(std::exchange(other.type_, AM_MEDIA_TYPE{})) {}

OwnedMediaType& OwnedMediaType::operator=(OwnedMediaType&& other) noexcept {
  if (this != &other) {
    Clear();
    type_ = std::exchange(other.type_, AM_MEDIA_TYPE{});
  }
  return *this;
}

HRESULT OwnedMediaType::Set(const AM_MEDIA_TYPE& type) {
  // Get() hands out type_ itself, so a caller can pass it back; Clear would then free the source
  // before the copy.
  if (&type == &type_) return S_OK;
  Clear();
  const HRESULT hr = CopyMediaType(&type_, &type);
  // A failed copy owns nothing (no format block, no reference taken).
  if (FAILED(hr)) type_ = AM_MEDIA_TYPE{};
  return hr;
}

BYTE* OwnedMediaType::AllocFormat(ULONG size) {
  if (type_.pbFormat) CoTaskMemFree(type_.pbFormat);
  type_.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(size));
  // Size and pointer agree even when the allocation fails: null goes with 0.
  type_.cbFormat = type_.pbFormat ? size : 0;
  if (type_.pbFormat) ZeroMemory(type_.pbFormat, size);
  return type_.pbFormat;
}

void OwnedMediaType::Clear() {
  FreeMediaType(type_);
  type_ = AM_MEDIA_TYPE{};
}

AM_MEDIA_TYPE* NewMediaType(const AM_MEDIA_TYPE& type) {
  // Only the block until the copy is whole: a failed copy owns no contents.
  TaskMemory<AM_MEDIA_TYPE> copy(static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE))));
  if (!copy || FAILED(CopyMediaType(copy.get(), &type))) return nullptr;
  return copy.release();
}

bool MatchesPartialType(const AM_MEDIA_TYPE& partial, const AM_MEDIA_TYPE& full) {
  // Only the wanted side has a wildcard: a set subtype does not match a full type whose subtype is
  // GUID_NULL.
  const auto agrees = [](const GUID& wanted, const GUID& actual) { return wanted == GUID_NULL || wanted == actual; };
  return agrees(partial.majortype, full.majortype) && agrees(partial.subtype, full.subtype) &&
         agrees(partial.formattype, full.formattype);
}

}  // namespace sonavire
