/*
 * Fills in one wave format block and a media type whose format pointer refers to it, for 16-bit
 * stereo PCM at 2 x 2 = 4 bytes a frame.
 */
#include "engine/audio/audio_media_types.h"

#include <uuids.h>

namespace sonavire {

HostPcmType::HostPcmType(DWORD rate) {
  format_.wFormatTag = WAVE_FORMAT_PCM;
  format_.nChannels = 2;
  format_.nSamplesPerSec = rate;
  format_.nAvgBytesPerSec = rate * 4;
  format_.nBlockAlign = 4;
  format_.wBitsPerSample = 16;
  format_.cbSize = 0;
  type_.majortype = MEDIATYPE_Audio;
  type_.subtype = MEDIASUBTYPE_PCM;
  type_.formattype = FORMAT_WaveFormatEx;
  type_.cbFormat = sizeof format_;
  type_.pbFormat = reinterpret_cast<BYTE*>(&format_);
}

}  // namespace sonavire
