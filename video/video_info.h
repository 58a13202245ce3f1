// The video information file: a small XML file beside a media file, named
// after it with ".quota" appended, describing its frame size, frame rates,
// compressed format and duration.
#pragma once

#include <windows.h>

namespace sonavire {

class VideoBufferingManager;

struct VideoInfo {
  int width = 0;
  int height = 0;
  double fileRate = 0;          // frames per second of the file
  double presentationRate = 0;  // frames per second shown
  DWORD fourCC = 0;             // its four bytes in memory order are the code's letters
  LONGLONG duration = 0;        // 100-ns units
};

// The sidecar's name for a media path: false (and nothing written to `out`)
// when the path followed by ".quota" does not fit in `outChars` characters,
// terminator included. Never cutting the name keeps the sidecar from ever
// naming the media file itself.
bool SidecarPath(const wchar_t* mediaPath, wchar_t* out, size_t outChars);

// Writes (or overwrites) the sidecar of `mediaPath`; writes nothing when the
// sidecar's name would not fit in a path field.
void WriteVideoInfoFile(const wchar_t* mediaPath, const VideoInfo& info);

// Writes the sidecar of the file at mediaPath from what the video manager
// learned while building its chain; nothing for a file whose video chain
// was not built (or without a manager).
void WriteVideoInfo(const VideoBufferingManager* video, const wchar_t* mediaPath);

}  // namespace sonavire
