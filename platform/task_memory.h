// Owners of task memory (CoTaskMemAlloc): what COM calls hand out for the
// caller to free, such as a pin's id or an enumerator's media types.
#pragma once

#include <objbase.h>
#include <strmif.h>

#include <memory>

namespace sonavire {

struct TaskMemoryFree {
  void operator()(void* block) const { CoTaskMemFree(block); }
};

// A block of task memory, freed with CoTaskMemFree.
template <class T>
using TaskMemory = std::unique_ptr<T, TaskMemoryFree>;

// A media type in task memory, freed with its contents (DeleteMediaType).
struct MediaTypeDelete {
  void operator()(AM_MEDIA_TYPE* type) const;
};
using UniqueMediaType = std::unique_ptr<AM_MEDIA_TYPE, MediaTypeDelete>;

}  // namespace sonavire
