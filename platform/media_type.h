// Helpers for DirectShow media types: the format block and the owned
// interface belong to the type and are freed with it.
#pragma once

#include <strmif.h>

namespace sonavire {

// Frees the format block and the owned interface, leaving the type empty.
void FreeMediaType(AM_MEDIA_TYPE& type);
// Frees a type allocated with CoTaskMemFree, contents included.
void DeleteMediaType(AM_MEDIA_TYPE* type);
// Deep copy; dst's previous contents are not freed.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);

}  // namespace sonavire
