// The media-information record: what the probe found out about one file,
// copied as one block of plain data into each playlist entry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sonavire {

// The record's text fields, in wide characters with the terminator: the
// path and the title hold one more than a path field elsewhere.
inline constexpr int kMediaPathChars = 261;
inline constexpr int kMediaTypeTextChars = 260;
inline constexpr int kMediaRateTextChars = 30;

struct MediaInfo {
  // Length in milliseconds, rounded up; 0 = the file cannot be played.
  std::uint32_t duration;
  // Seconds of the playlist before this entry; the playlist keeps it up to date.
  std::int32_t startOffset;
  wchar_t path[kMediaPathChars];
  // The file-name part of the path, without directory and extension.
  wchar_t title[kMediaPathChars];
  // FourCC of a video stream, name of the audio format tag, or the extension.
  wchar_t typeText[kMediaTypeTextChars];
  // "44.1 kHz" or "N/A".
  wchar_t sampleRateText[kMediaRateTextChars];
  // "128kbps" or "N/A".
  wchar_t bitRateText[kMediaRateTextChars];
  // 1 when the video chain could be built.
  std::int32_t videoFlag;
  // Channel count of the (compressed) audio stream; 0 without a stream format.
  std::int32_t channels;
};
static_assert(sizeof(wchar_t) == 2);
static_assert(offsetof(MediaInfo, startOffset) == 4);
static_assert(offsetof(MediaInfo, path) == 8);
static_assert(offsetof(MediaInfo, title) == 530);
static_assert(offsetof(MediaInfo, typeText) == 1052);
static_assert(offsetof(MediaInfo, sampleRateText) == 1572);
static_assert(offsetof(MediaInfo, bitRateText) == 1632);
static_assert(offsetof(MediaInfo, videoFlag) == 1692);
static_assert(offsetof(MediaInfo, channels) == 1696);
static_assert(sizeof(MediaInfo) == 1700);

}  // namespace sonavire
