// The encoder's delay and padding of a lossy file, read from the file
// itself: an MP3's LAME/Xing header, an M4A's edit list or its iTunSMPB
// tag. The decoded stream is trimmed by them so that the pieces of one
// recording join without the encoders' silence between them. The file is
// untrusted input: every read is bounds-checked, and a header that does not
// add up gives no trim at all (the file plays as decoded).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sonavire {

// Where the file's real sound lies in the platform's decoded stream, in
// frames at `rate`: from frame `lead` (frames before it are the encoder's
// and the decoder's delay), `frames` long (what follows is padding).
struct GaplessTrim {
  long long lead = 0;
  long long frames = 0;
  int rate = 0;
  // Whether the graph's positions count the lead: an MP3's decoded stream
  // starts with the delay, and so does a file whose trim is only tagged;
  // where the file has an edit list, the platform positions by the edit
  // (its 0 is the first real frame) while it stamps the buffers in the
  // media's time, the lead included.
  bool positionsCountLead = true;
  bool Known() const { return rate > 0 && frames > 0 && lead >= 0; }
  double LeadSeconds() const { return Known() ? static_cast<double>(lead) / rate : 0.0; }
  double LengthSeconds() const { return Known() ? static_cast<double>(frames) / rate : 0.0; }
};

// The frames an MP3 (layer III) decoder hands out before the first frame of
// the encoder's input, beyond the delay the LAME header states.
inline constexpr long long kMp3DecoderDelay = 529;

// From the first bytes of an MP3 file (an ID3v2 tag, then the first frame
// with its Xing/Info header and LAME extension). Unknown when absent.
GaplessTrim ParseMp3Gapless(const std::uint8_t* data, std::size_t size);
// From the bytes of an MP4/M4A file's "moov" box (the box itself, header
// included): the first sound track's edit list, or else the iTunSMPB tag.
// None for a movie with a picture track.
GaplessTrim ParseMp4Gapless(const std::uint8_t* data, std::size_t size);
// Opens the file (MP3 and MP4/M4A by their content) and reads its trim.
// Unknown for every other file, and where the file cannot be read.
GaplessTrim ReadGaplessTrim(const wchar_t* path);

}  // namespace sonavire
