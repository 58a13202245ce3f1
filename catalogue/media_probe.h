// The media probe: opens a file in two private filter graphs, building the
// chains the audio and video engines would build, and reads its duration,
// the head of the audio stream's format and the video stream's FourCC.
// Nothing is played.
#pragma once

#include <windows.h>

#include "catalogue/media_info.h"

namespace sonavire {

// Fills the media-information record for the path (at most 260 characters
// with the terminator), asking the audio grabber for the sample rate given
// (the host's current one). A duration of 0 in the record means the file is
// not supported. COM must be initialised on the calling thread.
void ProbeMediaInto(MediaInfo* info, const wchar_t* path, int grabberSampleRate);

// Name of an audio format tag ("PCM", "MP3", ...), or null when it has none.
const wchar_t* FormatTagName(unsigned tag);

// Milliseconds, rounded up, of a graph duration in 100-ns units.
std::uint32_t DurationToMs(LONGLONG duration);

}  // namespace sonavire
