// The decoder's media types: which uncompressed video it takes on its input,
// which it offers on its output (in order of preference), and the frame
// layouts those types describe.
#pragma once

#include <strmif.h>

#include <optional>

#include "platform/owned_media_type.h"
#include "video/decoder/frame_layout.h"

namespace sonavire::vdec {

struct InputSubtype {
  GUID subtype;
  PixelFormat format;
  WORD bitCount;
  bool vFirst;  // 4:2:0 with the V plane before U
};

struct OutputSubtype {
  GUID subtype;
  PixelFormat format;
  WORD bitCount;
  DWORD compression;  // bitmap header biCompression
};

// Accepted on the input pin, with FORMAT_VideoInfo or FORMAT_VideoInfo2.
extern const InputSubtype kInputSubtypes[5];
// Offered on the output pin, most preferred first, with FORMAT_VideoInfo.
extern const OutputSubtype kOutputSubtypes[4];

// RGB565's colour masks, in the format block's colour table.
inline constexpr DWORD kRgb565Masks[3] = {0xF800, 0x07E0, 0x001F};

// What the input pin was given: the frames' layout and their rate.
struct InputVideo {
  FrameLayout layout;
  REFERENCE_TIME avgTimePerFrame = 0;
};

// How the offered output frames are laid out: tightly packed (the default),
// or as many decoders on Windows deliver them, with each row aligned to
// rowAlignment bytes and the buffer's height to heightAlignment rows, the
// bitmap header giving the buffer (its width the row length in pixels) and
// rcTarget the picture at its top-left corner. The padding is painted
// magenta, so that a consumer that shows it is seen to.
struct OutputPadding {
  int rowAlignment = 0;  // bytes, a power of two; 0: tight
  int heightAlignment = 0;
};
// The padding set by the environment variable SONAVIRE_VDEC_ROW_ALIGN: rows
// aligned to that many bytes (a power of two from 4 to 4096) and heights to
// 16 rows; tight when unset or not such a number.
OutputPadding PaddingFromEnvironment();

// The input a media type describes, or nothing when it is not accepted.
std::optional<InputVideo> ParseInputType(const AM_MEDIA_TYPE& type);
// The output type at index of the preference list for this input; nothing
// past the end.
std::optional<OwnedMediaType> OutputType(size_t index, const InputVideo& input, const OutputPadding& padding = {});
// The layout to write when a downstream pin takes this type, or nothing
// when the decoder cannot produce it from this input. The type's buffer may
// be larger than the picture when rcTarget puts the picture, of the input's
// size, at its top-left corner.
std::optional<FrameLayout> ParseOutputType(const AM_MEDIA_TYPE& type, const InputVideo& input);

}  // namespace sonavire::vdec
