// The sound format every chain asks its grabber for: 16-bit stereo PCM at
// the host's rate. The media type points at its own format block, so the
// object is neither copied nor moved.
#pragma once

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>

namespace sonavire {

class HostPcmType {
 public:
  explicit HostPcmType(DWORD rate);
  HostPcmType(const HostPcmType&) = delete;
  HostPcmType& operator=(const HostPcmType&) = delete;

  const AM_MEDIA_TYPE& Get() const { return type_; }
  AM_MEDIA_TYPE* Mutable() { return &type_; }

 private:
  WAVEFORMATEX format_ = {};
  AM_MEDIA_TYPE type_ = {};
};

}  // namespace sonavire
