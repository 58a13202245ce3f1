#include "engine/gapless_info.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/unique_handle.h"

namespace sonavire {

namespace {

// Bounds-checked big-endian reads: false where the bytes are not there.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;

  bool Has(std::size_t at, std::size_t n) const { return at <= size && n <= size - at; }
  bool U8(std::size_t at, std::uint32_t* v) const {
    if (!Has(at, 1)) return false;
    *v = data[at];
    return true;
  }
  bool U32(std::size_t at, std::uint32_t* v) const {
    if (!Has(at, 4)) return false;
    *v = (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) | (std::uint32_t{data[at + 2]} << 8) |
         data[at + 3];
    return true;
  }
  bool U64(std::size_t at, std::uint64_t* v) const {
    std::uint32_t hi, lo;
    if (!U32(at, &hi) || !U32(at + 4, &lo)) return false;
    *v = (std::uint64_t{hi} << 32) | lo;
    return true;
  }
  bool Is(std::size_t at, const char* tag) const {
    const std::size_t n = std::strlen(tag);
    return Has(at, n) && std::memcmp(data + at, tag, n) == 0;
  }
};

// ---- MP3 ----

// The bytes of an ID3v2 tag at the start, 0 when there is none.
std::size_t Id3Size(const Bytes& b) {
  if (!b.Is(0, "ID3") || !b.Has(0, 10)) return 0;
  std::size_t size = 0;
  for (int i = 6; i < 10; ++i) {
    if (b.data[i] & 0x80) return 0;  // not a syncsafe size
    size = size << 7 | b.data[i];
  }
  const bool footer = (b.data[5] & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

struct Mp3Frame {
  int rate = 0;
  int samplesPerFrame = 0;
  std::size_t sideInfo = 0;
};

// A layer III frame header at `at`.
bool ReadMp3Header(const Bytes& b, std::size_t at, Mp3Frame* f) {
  if (!b.Has(at, 4)) return false;
  const std::uint8_t* h = b.data + at;
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  const int version = (h[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer = (h[1] >> 1) & 3;    // 1: layer III
  const int bitrate = h[2] >> 4;
  const int rateIndex = (h[2] >> 2) & 3;
  if (version == 1 || layer != 1 || bitrate == 0 || bitrate == 15 || rateIndex == 3) return false;
  static const int kRates[3] = {44100, 48000, 32000};
  const int divisor = version == 3 ? 1 : version == 2 ? 2 : 4;
  f->rate = kRates[rateIndex] / divisor;
  const bool mono = (h[3] >> 6) == 3;
  f->samplesPerFrame = version == 3 ? 1152 : 576;
  f->sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  return true;
}

// The CRC-16 (polynomial 0x8005, reflected, from 0) that the LAME extension
// keeps of the frame's bytes before it.
std::uint32_t Crc16(const std::uint8_t* p, std::size_t n) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// The trim of the first frame, at `start`.
GaplessTrim ParseMp3Frame(const Bytes& b, std::size_t start) {
  GaplessTrim trim;
  Mp3Frame f;
  if (!ReadMp3Header(b, start, &f)) return trim;
  // The Xing/Info header follows the side information of the first frame.
  std::size_t at = start + 4 + f.sideInfo;
  if (!b.Is(at, "Xing") && !b.Is(at, "Info")) return trim;
  std::uint32_t flags, frames = 0;
  if (!b.U32(at + 4, &flags)) return trim;
  at += 8;
  if (!(flags & 1) || !b.U32(at, &frames)) return trim;
  at += 4;
  if (flags & 2) at += 4;    // byte count
  if (flags & 4) at += 100;  // seek table
  if (flags & 8) at += 4;    // quality
  // The LAME extension: a 9-byte encoder version, at +21 the delay and the
  // padding as two 12-bit numbers, and at +34 the CRC of the frame's bytes
  // up to there: a header whose CRC does not match is damaged.
  if (!b.Has(at, 36)) return trim;
  for (int i = 0; i < 4; ++i)
    if (b.data[at + i] < 0x20 || b.data[at + i] > 0x7E) return trim;  // no encoder name
  const std::uint32_t crc = (std::uint32_t{b.data[at + 34]} << 8) | b.data[at + 35];
  if (Crc16(b.data + start, at + 34 - start) != crc) return trim;
  const std::uint8_t* p = b.data + at + 21;
  const long long delay = (p[0] << 4) | (p[1] >> 4);
  const long long padding = ((p[1] & 0x0F) << 8) | p[2];
  const long long total = static_cast<long long>(frames) * f.samplesPerFrame;
  const long long lead = delay + kMp3DecoderDelay;
  const long long real = total - delay - padding;
  // A stream shorter than its delay and padding is a damaged header.
  if (frames == 0 || real <= 0 || lead + real > total) return trim;
  trim.lead = lead;
  trim.frames = real;
  trim.rate = f.rate;
  return trim;
}

}  // namespace

GaplessTrim ParseMp3Gapless(const std::uint8_t* data, std::size_t size) {
  if (!data) return GaplessTrim();
  const Bytes b{data, size};
  return ParseMp3Frame(b, Id3Size(b));
}

namespace {

// ---- MP4 ----

struct Box {
  std::size_t body = 0;  // the offset of the box's contents
  std::size_t end = 0;   // the offset just after the box
};

// The child box of `type` within [from, to), or false.
bool FindBox(const Bytes& b, std::size_t from, std::size_t to, const char* type, Box* out) {
  std::size_t at = from;
  while (at < to && b.Has(at, 8) && to - at >= 8) {
    std::uint32_t size32;
    b.U32(at, &size32);
    std::uint64_t size = size32;
    std::size_t header = 8;
    if (size32 == 1) {
      if (!b.U64(at + 8, &size)) return false;
      header = 16;
    } else if (size32 == 0) {
      size = to - at;
    }
    if (size < header || size > to - at) return false;
    if (b.Is(at + 4, type)) {
      out->body = at + header;
      out->end = at + static_cast<std::size_t>(size);
      return true;
    }
    at += static_cast<std::size_t>(size);
  }
  return false;
}

bool FindPath(const Bytes& b, Box within, std::initializer_list<const char*> path, Box* out) {
  for (const char* type : path) {
    if (!FindBox(b, within.body, within.end, type, &within)) return false;
    // "meta" is a full box: its children follow a version and flags.
    if (std::strcmp(type, "meta") == 0) within.body += 4;
  }
  *out = within;
  return true;
}

// The time scale and duration of a full box laid out as mvhd and mdhd are:
// version, flags, two times, then the scale and the duration.
bool ReadScaleAndDuration(const Bytes& b, const Box& box, std::uint32_t* scale, std::uint64_t* duration) {
  std::uint32_t version;
  if (!b.U8(box.body, &version)) return false;
  if (version == 1) {
    if (!b.U32(box.body + 20, scale) || !b.U64(box.body + 24, duration) || box.body + 32 > box.end) return false;
  } else {
    std::uint32_t d;
    if (!b.U32(box.body + 12, scale) || !b.U32(box.body + 16, &d) || box.body + 20 > box.end) return false;
    *duration = d;
  }
  return *scale > 0;
}

// Whether the movie has a picture track.
bool HasPicture(const Bytes& b, const Box& moov) {
  std::size_t at = moov.body;
  Box trak, hdlr;
  while (FindBox(b, at, moov.end, "trak", &trak)) {
    if (FindPath(b, trak, {"mdia", "hdlr"}, &hdlr) && b.Is(hdlr.body + 8, "vide")) return true;
    at = trak.end;
  }
  return false;
}

// The first sound track: its "trak" box and the "mdia" box in it.
bool FindSoundTrack(const Bytes& b, const Box& moov, Box* trak, Box* mdia) {
  std::size_t at = moov.body;
  while (FindBox(b, at, moov.end, "trak", trak)) {
    Box hdlr;
    if (FindPath(b, *trak, {"mdia"}, mdia) && FindPath(b, *mdia, {"hdlr"}, &hdlr) && b.Is(hdlr.body + 8, "soun"))
      return true;
    at = trak->end;
  }
  return false;
}

// The iTunSMPB tag's text (" 00000000 00000840 000001CA 00000000000FF5B6
// ..."): the delay, the padding and the real length, in hexadecimal.
bool ParseSmpb(const std::string& text, long long* delay, long long* length) {
  unsigned long long v[4] = {};
  std::size_t at = 0;
  for (unsigned long long& x : v) {
    while (at < text.size() && text[at] == ' ') ++at;
    std::size_t digits = 0;
    while (at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])) && digits < 16) {
      const char c = text[at];
      x = x * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      ++at;
      ++digits;
    }
    if (digits == 0) return false;
  }
  if (v[1] >= (1ULL << 32) || v[3] == 0 || v[3] >= (1ULL << 40)) return false;
  *delay = static_cast<long long>(v[1]);
  *length = static_cast<long long>(v[3]);
  return true;
}

// The iTunSMPB tag of moov/udta/meta/ilst: a "----" box named so, whose
// "data" box holds the text after 8 bytes of type and locale.
bool FindSmpb(const Bytes& b, const Box& moov, long long* delay, long long* length) {
  Box ilst;
  if (!FindPath(b, moov, {"udta", "meta", "ilst"}, &ilst)) return false;
  std::size_t at = ilst.body;
  Box item;
  while (FindBox(b, at, ilst.end, "----", &item)) {
    Box name, data;
    if (FindBox(b, item.body, item.end, "name", &name) && name.end - name.body >= 12 &&
        std::memcmp(b.data + name.body + 4, "iTunSMPB", 8) == 0 && FindBox(b, item.body, item.end, "data", &data) &&
        data.end - data.body > 8) {
      const std::string text(reinterpret_cast<const char*>(b.data + data.body + 8), data.end - data.body - 8);
      return ParseSmpb(text, delay, length);
    }
    at = item.end;
  }
  return false;
}

// A sound track's media scale is its sample rate, and an encoder's priming
// lasts far less than a second: a trim outside that is a damaged header.
GaplessTrim Plausible(const GaplessTrim& t) {
  return t.rate >= 8000 && t.rate <= 384000 && t.lead <= t.rate ? t : GaplessTrim();
}

GaplessTrim ParseMp4Moov(const std::uint8_t* data, std::size_t size) {
  GaplessTrim trim;
  if (!data) return trim;
  const Bytes b{data, size};
  Box moov;
  if (!FindBox(b, 0, size, "moov", &moov)) return trim;
  // A movie's sound stays on the platform's timeline, which the
  // presentation of its picture follows.
  if (HasPicture(b, moov)) return trim;
  Box mvhd, trak, mdia, mdhd;
  std::uint32_t movieScale, mediaScale;
  std::uint64_t movieDuration, mediaDuration;
  if (!FindPath(b, moov, {"mvhd"}, &mvhd) || !ReadScaleAndDuration(b, mvhd, &movieScale, &movieDuration) ||
      !FindSoundTrack(b, moov, &trak, &mdia) || !FindPath(b, mdia, {"mdhd"}, &mdhd) ||
      !ReadScaleAndDuration(b, mdhd, &mediaScale, &mediaDuration) || mediaDuration == 0 ||
      mediaDuration >= (1ULL << 40))
    return trim;
  // The sound track's edit list: a single edit that starts the sound at
  // `mediaTime` (the encoder's priming) and lasts `editDuration` (in the
  // movie's scale, rounded: the media's length is the finer measure where
  // the two agree within one of the movie's units).
  Box elst;
  if (FindPath(b, trak, {"edts", "elst"}, &elst)) {
    std::uint32_t version, count;
    if (!b.U8(elst.body, &version) || !b.U32(elst.body + 4, &count) || count != 1) return trim;
    std::uint64_t editDuration;
    long long mediaTime;
    if (version == 1) {
      std::uint64_t t;
      if (!b.U64(elst.body + 8, &editDuration) || !b.U64(elst.body + 16, &t) || elst.body + 28 > elst.end)
        return trim;
      mediaTime = static_cast<long long>(t);
    } else {
      std::uint32_t d, t;
      if (!b.U32(elst.body + 8, &d) || !b.U32(elst.body + 12, &t) || elst.body + 20 > elst.end) return trim;
      editDuration = d;
      mediaTime = static_cast<std::int32_t>(t);
    }
    if (mediaTime < 0 || static_cast<std::uint64_t>(mediaTime) >= mediaDuration || editDuration >= (1ULL << 40))
      return trim;
    long long frames = static_cast<long long>(mediaDuration) - mediaTime;
    const double edit = static_cast<double>(editDuration) * mediaScale / movieScale;
    const double unit = static_cast<double>(mediaScale) / movieScale;
    if (editDuration > 0 && edit + unit < static_cast<double>(frames)) frames = static_cast<long long>(edit + 0.5);
    trim.lead = mediaTime;
    trim.frames = frames;
    trim.rate = static_cast<int>(mediaScale);
    trim.positionsCountLead = false;
    return trim;
  }
  long long delay, length;
  if (FindSmpb(b, moov, &delay, &length) && delay + length <= static_cast<long long>(mediaDuration)) {
    trim.lead = delay;
    trim.frames = length;
    trim.rate = static_cast<int>(mediaScale);
  }
  return trim;
}

}  // namespace

GaplessTrim ParseMp4Gapless(const std::uint8_t* data, std::size_t size) {
  return Plausible(ParseMp4Moov(data, size));
}

namespace {

// Reads `n` bytes at `offset` of the file; false where fewer are there.
bool ReadAt(HANDLE file, std::uint64_t offset, void* into, DWORD n) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  DWORD got = 0;
  return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) && ReadFile(file, into, n, &got, nullptr) && got == n;
}

// The largest "moov" box read whole; a larger one is no file of ours.
constexpr std::uint64_t kMoovLimit = 32u << 20;

GaplessTrim ReadMp4(HANDLE file, std::uint64_t fileSize) {
  std::uint64_t at = 0;
  for (int boxes = 0; boxes < 1000 && at + 8 <= fileSize; ++boxes) {
    std::uint8_t h[16];
    if (!ReadAt(file, at, h, 8)) break;
    const Bytes hb{h, sizeof h};
    std::uint32_t size32;
    hb.U32(0, &size32);
    std::uint64_t size = size32;
    if (size32 == 1) {
      if (!ReadAt(file, at + 8, h + 8, 8)) break;
      hb.U64(8, &size);
      if (size < 16) break;
    } else if (size32 == 0) {
      size = fileSize - at;
    } else if (size < 8) {
      break;
    }
    if (size > fileSize - at) break;
    if (hb.Is(4, "moov")) {
      if (size > kMoovLimit) break;
      std::vector<std::uint8_t> moov(static_cast<std::size_t>(size));
      if (!ReadAt(file, at, moov.data(), static_cast<DWORD>(size))) break;
      return ParseMp4Gapless(moov.data(), moov.size());
    }
    at += size;
  }
  return GaplessTrim();
}

GaplessTrim ReadMp3(HANDLE file, std::uint64_t fileSize) {
  std::uint8_t head[10];
  if (!ReadAt(file, 0, head, sizeof head)) return GaplessTrim();
  const std::size_t id3 = Id3Size(Bytes{head, sizeof head});
  // The first frame's header, side information and Xing/LAME part, after
  // the tag (whose pictures may be large).
  if (id3 >= fileSize) return GaplessTrim();
  std::uint8_t frame[512];
  const auto want = static_cast<DWORD>(std::min<std::uint64_t>(sizeof frame, fileSize - id3));
  if (!ReadAt(file, id3, frame, want)) return GaplessTrim();
  return ParseMp3Frame(Bytes{frame, want}, 0);
}

}  // namespace

GaplessTrim ReadGaplessTrim(const wchar_t* path) {
  if (!path) return GaplessTrim();
  UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file || file.get() == INVALID_HANDLE_VALUE) return GaplessTrim();
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 16) return GaplessTrim();
  const auto fileSize = static_cast<std::uint64_t>(size.QuadPart);
  std::uint8_t head[12];
  if (!ReadAt(file.get(), 0, head, sizeof head)) return GaplessTrim();
  if (std::memcmp(head + 4, "ftyp", 4) == 0) return ReadMp4(file.get(), fileSize);
  const Bytes hb{head, sizeof head};
  Mp3Frame f;
  if (hb.Is(0, "ID3") || ReadMp3Header(hb, 0, &f)) return ReadMp3(file.get(), fileSize);
  return GaplessTrim();
}

}  // namespace sonavire
