// 16-bit stereo PCM WAV files: written by qhost render, read by the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qhost {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool Open(const std::wstring& path, int rate);
  // Appends frames; values outside the 16-bit range are clamped.
  void Write(const double* left, const double* right, int frames);
  bool Close();
  std::uint32_t Frames() const { return frames_; }

 private:
  std::FILE* file_ = nullptr;
  int rate_ = 0;
  std::uint32_t frames_ = 0;
  std::vector<std::int16_t> scratch_;
};

struct WavData {
  int rate = 0;
  int channels = 0;
  int bits = 0;
  std::vector<std::int16_t> samples;  // interleaved, 16-bit files only
};

// Reads a PCM WAV file of 16 bits per sample; false when it is not one.
bool ReadWav(const std::wstring& path, WavData* out);

}  // namespace qhost

namespace qhost {
// Writes interleaved 16-bit PCM with any channel count.
bool WriteWav(const std::wstring& path, int rate, int channels, const std::vector<std::int16_t>& samples);
}  // namespace qhost
