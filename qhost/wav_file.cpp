/*
 * Converts samples to and from 16-bit PCM WAV files. A writer goes through Open, then Write calls,
 * then Close: Open puts down a header with a zero data length, Write appends and counts frames,
 * and Close returns to the start to store the real length. WriteWav knows its size beforehand and
 * writes the header once. Both use the same header builder, while ReadWav loads the whole file and
 * walks its chunks until it reaches the samples.
 */
#include "qhost/wav_file.h"

#include <cmath>
#include <cstring>

namespace qhost {

namespace {

void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void Put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

// NaN is tested first because it would pass both range checks and lrint has no defined result for
// it. The bounds come before the cast, so 40000.0 gives 32767 instead of an out-of-range
// conversion.
std::int16_t Clamp16(double v) {
  if (!(v == v)) return 0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<std::int16_t>(std::lrint(v));
}

// The format tags of integer PCM: plain, and the extensible format's tag.
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// The canonical header of a 16-bit PCM file: the RIFF chunk, a 16-byte
// "fmt " chunk and the head of the "data" chunk.
constexpr size_t kHeaderBytes = 44;
using WavHeader = std::uint8_t[kHeaderBytes];

void Header(WavHeader& h, int rate, int channels, std::uint32_t dataBytes) {
  const int frameBytes = 2 * channels;
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 400 data bytes give 36 + 400 = 436.
  Put32(h + 4, static_cast<std::uint32_t>(kHeaderBytes - 8) + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, kFormatPcm);
  Put16(h + 22, static_cast<std::uint16_t>(channels));
  Put32(h + 24, rate);
  Put32(h + 28, rate * frameBytes);
  Put16(h + 32, static_cast<std::uint16_t>(frameBytes));
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}

// The writer's files: stereo frames of two 16-bit samples.
constexpr int kWriterChannels = 2;
constexpr std::uint32_t kWriterFrameBytes = 2 * kWriterChannels;

}  // namespace

// Completes the header of a writer that was not closed explicitly; the result is lost here, so
// callers who need it call Close.
WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::wstring& path, int rate) {
  file_ = _wfopen(path.c_str(), L"wb");
  if (!file_) return false;
  rate_ = rate;
  frames_ = 0;
  WavHeader h;
  Header(h, rate_, kWriterChannels, 0);
  return std::fwrite(h, 1, sizeof h, file_) == sizeof h;
}

void WavWriter::Write(const double* left, const double* right, int frames) {
  if (!file_ || frames <= 0) return;
  scratch_.resize(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    scratch_[2 * i] = Clamp16(left ? left[i] : 0.0);
    scratch_[2 * i + 1] = Clamp16(right ? right[i] : 0.0);
  }
  std::fwrite(scratch_.data(), kWriterFrameBytes, frames, file_);
  frames_ += frames;
}

bool WavWriter::Close() {
  if (!file_) return true;
  WavHeader h;
  Header(h, rate_, kWriterChannels, frames_ * kWriterFrameBytes);
  bool ok = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file_) == sizeof h;
  // fclose stands first so that the file is closed even when rewriting the header failed.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  return ok;
}

bool ReadWav(const std::wstring& path, WavData* out) {
  std::FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return false;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4)) return false;
  size_t pos = 12;
  bool haveFormat = false;
  while (pos + 8 <= bytes.size()) {
    std::uint32_t size;
    std::memcpy(&size, &bytes[pos + 4], 4);
    const std::uint8_t* body = &bytes[pos + 8];
    const size_t avail = bytes.size() - pos - 8;
    if (!std::memcmp(&bytes[pos], "fmt ", 4) && avail >= 16) {
      std::uint16_t tag, ch, bits;
      std::uint32_t rate;
      std::memcpy(&tag, body, 2);
      std::memcpy(&ch, body + 2, 2);
      std::memcpy(&rate, body + 4, 4);
      std::memcpy(&bits, body + 14, 2);
      out->rate = static_cast<int>(rate);
      out->channels = ch;
      out->bits = bits;
      haveFormat = (tag == kFormatPcm || tag == kFormatExtensible) && bits == 16;
    } else if (!std::memcmp(&bytes[pos], "data", 4) && haveFormat) {
      // A declared size beyond the end of the file is cut to what is there, and an odd last byte
      // is dropped: 4001 bytes give 2000 samples.
      const size_t len = std::min<size_t>(size, avail) / 2;
      out->samples.resize(len);
      std::memcpy(out->samples.data(), body, len * 2);
      return true;
    }
    // Chunks are padded to an even length: a size of 5 advances by 14.
    pos += 8 + size + (size & 1);
  }
  return false;
}

}  // namespace qhost

namespace qhost {
bool WriteWav(const std::wstring& path, int rate, int channels, const std::vector<std::int16_t>& samples) {
  std::FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  WavHeader h;
  Header(h, rate, channels, static_cast<std::uint32_t>(samples.size() * sizeof(std::int16_t)));
  bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h &&
            std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), f) == samples.size();
  return std::fclose(f) == 0 && ok;
}
}  // namespace qhost
