/*
 * Copies and frees DirectShow media types together with what they own: a format block in COM task
 * memory and a counted interface pointer.
 */
#include "platform/media_type.h"

#include <objbase.h>

#include <cstring>

#include "platform/task_memory.h"

namespace sonavire {

void FreeMediaType(AM_MEDIA_TYPE& type) {
  if (type.pbFormat) CoTaskMemFree(type.pbFormat);
  type.cbFormat = 0;
  type.pbFormat = nullptr;
  if (type.pUnk) type.pUnk->Release();
  type.pUnk = nullptr;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  FreeMediaType(*type);
  CoTaskMemFree(type);
}

void MediaTypeDelete::operator()(AM_MEDIA_TYPE* type) const { DeleteMediaType(type); }

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
  if (!dst || !src) return E_POINTER;
  *dst = *src;
  // A size without a block, or a block without a size, becomes an empty format in the copy.
  if (src->cbFormat && src->pbFormat) {
    dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
    if (!dst->pbFormat) {
      dst->cbFormat = 0;
      return E_OUTOFMEMORY;
    }
    std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
  } else {
    dst->pbFormat = nullptr;
    dst->cbFormat = 0;
  }
  // The struct assignment copied the pointer without counting it.
  if (dst->pUnk) dst->pUnk->AddRef();
  return S_OK;
}

}  // namespace sonavire
