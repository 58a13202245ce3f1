#include "qhost/wav_file.h"

#include <cmath>
#include <cstring>

namespace qhost {

namespace {

void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void Put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

std::int16_t Clamp16(double v) {
  if (!(v == v)) return 0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<std::int16_t>(std::lrint(v));
}

void Header(std::uint8_t h[44], int rate, std::uint32_t frames) {
  const std::uint32_t data = frames * 4;
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, 2);
  Put32(h + 24, rate);
  Put32(h + 28, rate * 4);
  Put16(h + 32, 4);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data);
}

}  // namespace

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::wstring& path, int rate) {
  file_ = _wfopen(path.c_str(), L"wb");
  if (!file_) return false;
  rate_ = rate;
  frames_ = 0;
  std::uint8_t h[44];
  Header(h, rate_, 0);
  return std::fwrite(h, 1, 44, file_) == 44;
}

void WavWriter::Write(const double* left, const double* right, int frames) {
  if (!file_ || frames <= 0) return;
  scratch_.resize(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    scratch_[2 * i] = Clamp16(left ? left[i] : 0.0);
    scratch_[2 * i + 1] = Clamp16(right ? right[i] : 0.0);
  }
  std::fwrite(scratch_.data(), 4, frames, file_);
  frames_ += frames;
}

bool WavWriter::Close() {
  if (!file_) return true;
  std::uint8_t h[44];
  Header(h, rate_, frames_);
  bool ok = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, 44, file_) == 44;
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
      haveFormat = (tag == 1 || tag == 0xFFFE) && bits == 16;
    } else if (!std::memcmp(&bytes[pos], "data", 4) && haveFormat) {
      const size_t len = std::min<size_t>(size, avail) / 2;
      out->samples.resize(len);
      std::memcpy(out->samples.data(), body, len * 2);
      return true;
    }
    pos += 8 + size + (size & 1);
  }
  return false;
}

}  // namespace qhost

namespace qhost {
bool WriteWav(const std::wstring& path, int rate, int channels, const std::vector<std::int16_t>& samples) {
  std::FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
  std::uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, static_cast<std::uint16_t>(channels));
  Put32(h + 24, rate);
  Put32(h + 28, rate * 2 * channels);
  Put16(h + 32, static_cast<std::uint16_t>(2 * channels));
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data);
  bool ok = std::fwrite(h, 1, 44, f) == 44 && std::fwrite(samples.data(), 2, samples.size(), f) == samples.size();
  return std::fclose(f) == 0 && ok;
}
}  // namespace qhost
