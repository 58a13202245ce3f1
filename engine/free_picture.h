// What the splitter of a sound-only graph offers on the picture stream that
// nobody takes. A splitter that hands out the compressed stream leaves it
// undecoded, so a sound chain of a file with a picture costs no more than
// one of a sound file; one that hands out decoded pictures (Wine's GStreamer
// splitter) decodes them whether or not a pin is connected, and the chain
// then holds a picture decoder's frames and threads.
#pragma once

#include <dshow.h>

namespace sonavire {

struct FreePicture {
  enum Kind { kNone, kCompressed, kDecoded };
  Kind kind = kNone;
  int width = 0;   // from the type's format block; 0 when it has none
  int height = 0;  // rows, positive whichever way up
};

// The kind and size of a picture type a splitter offers; kNone for a null
// type or one of another major type.
FreePicture ClassifyFreePicture(const AM_MEDIA_TYPE* type);

// What the splitter's first output of the picture type offers (its first
// type); kNone when it has no such output or the output lists no types.
FreePicture FreePictureOf(IBaseFilter* splitter);

// Decoded pictures up to this many pixels may sit in a standby's sound
// graph beside the two chains of a playing picture: 640 x 360. Measured
// under Wine (the address space of the host's process, which ends at
// 4 GiB): a 640 x 360 standby costs some 160-200 MiB for as long as the
// playlist plays (the per-file growth stays as it was, about 2 MiB); a
// full-HD standby beside a playing full-HD picture reaches the end of the
// address space within a few files.
inline constexpr long long kStandbyDecodedPixels = 640LL * 360LL;

// Whether a standby's sound graph may keep what its splitter offers on the
// free picture stream. A compressed stream always may; decoded pictures
// within kStandbyDecodedPixels; decoded pictures of unknown size never.
bool StandbyHoldsPicture(const FreePicture& picture);

}  // namespace sonavire
