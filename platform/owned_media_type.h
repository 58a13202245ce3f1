// A media type that owns its format block and interface, freed with it;
// and the task-allocated copies that enumerators and callers hand out.
#pragma once

#include <strmif.h>

namespace sonavire {

class OwnedMediaType {
 public:
  OwnedMediaType() = default;
  ~OwnedMediaType() { Clear(); }
  OwnedMediaType(const OwnedMediaType& other) { Set(other.type_); }
  OwnedMediaType& operator=(const OwnedMediaType& other);
  OwnedMediaType(OwnedMediaType&& other) noexcept;
  OwnedMediaType& operator=(OwnedMediaType&& other) noexcept;

  // Replaces the contents with a deep copy of type.
  HRESULT Set(const AM_MEDIA_TYPE& type);
  // Allocates a zeroed format block of size bytes (any old one is freed).
  BYTE* AllocFormat(ULONG size);
  void Clear();
  bool Empty() const { return type_.majortype == GUID_NULL; }

  const AM_MEDIA_TYPE& Get() const { return type_; }
  AM_MEDIA_TYPE& Get() { return type_; }
  const AM_MEDIA_TYPE* operator->() const { return &type_; }
  AM_MEDIA_TYPE* operator->() { return &type_; }

 private:
  AM_MEDIA_TYPE type_{};
};

// A deep copy in task memory, for the caller to free with DeleteMediaType;
// null when out of memory.
AM_MEDIA_TYPE* NewMediaType(const AM_MEDIA_TYPE& type);

// Whether the fields a partial type sets (major type, subtype, format type:
// GUID_NULL means "any") agree with a full type.
bool MatchesPartialType(const AM_MEDIA_TYPE& partial, const AM_MEDIA_TYPE& full);

}  // namespace sonavire
