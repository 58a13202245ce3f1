// The README's main command: the demo media rendered by qhost into a WAV at
// its default pace (as fast as the plug-in delivers). Every file's sound is
// in the WAV, in order, whole and without a hole, matching ffmpeg's decode of
// the same file (tests/media/demo-references.sh), with no underrun.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qhost/wav_file.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;

struct Channels {
  std::vector<double> left, right;
};

bool Load(const std::wstring& path, Channels* out) {
  qhost::WavData wav;
  if (!qhost::ReadWav(path, &wav) || wav.channels != 2) return false;
  for (size_t i = 0; i + 1 < wav.samples.size(); i += 2) {
    out->left.push_back(wav.samples[i]);
    out->right.push_back(wav.samples[i + 1]);
  }
  return true;
}

double Correlation(const std::vector<double>& ours, long at, const std::vector<double>& ref, size_t n) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n && i < ref.size(); ++i) {
    const long k = at + static_cast<long>(i);
    const double a = k >= 0 && k < static_cast<long>(ours.size()) ? ours[k] : 0.0, b = ref[i];
    ab += a * b;
    aa += a * a;
    bb += b * b;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Each eight frames' mean: a coarse copy for finding where a sound lies.
std::vector<double> Eighths(const std::vector<double>& x) {
  std::vector<double> y(x.size() / 8);
  for (size_t i = 0; i < y.size(); ++i) {
    double sum = 0;
    for (size_t k = 0; k < 8; ++k) sum += x[i * 8 + k];
    y[i] = sum / 8;
  }
  return y;
}

// The demo folder of the source tree, as a Windows path.
std::wstring DemoDir() {
  std::wstring dir = L"Z:" + qhost::Widen(SONAVIRE_SOURCE_DIR) + L"/media/demo/";
  std::replace(dir.begin(), dir.end(), L'/', L'\\');
  return dir;
}

}  // namespace

TEST(Demo, TheReadmeCommandHoldsEveryFileWhole) {
  const std::wstring refs = BinDir() + L"..\\test-media\\demo\\";
  std::ifstream list(qhost::Narrow(refs + L"list.tsv"));
  struct File {
    std::string name, reference;
    double seconds;
  };
  std::vector<File> files;
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    File f;
    std::string seconds;
    if (std::getline(fields, f.name, '\t') && std::getline(fields, f.reference, '\t') &&
        std::getline(fields, seconds, '\t')) {
      f.seconds = std::stod(seconds);
      files.push_back(f);
    }
  }
  ASSERT_GE(files.size(), 2u) << "no demo references (the demo_references test makes them)";

  const std::wstring wav = ScratchDir() + L"demo.wav", out = ScratchDir() + L"demo-render.txt";
  std::wstring cmd = L"\"" + BinDir() + L"qhost.exe\" render --out \"" + wav + L"\"";
  for (const File& f : files) cmd += L" \"" + DemoDir() + qhost::Widen(f.name) + L"\"";
  const int code = RunProgram(cmd, out, 300000);
  const std::string text = ReadTextFile(out);
  ASSERT_EQ(code, 0) << text;
  EXPECT_NE(text.find("qhost: underrun blocks 0;"), std::string::npos) << text;
  EXPECT_NE(text.find("as fast as the plug-in delivered"), std::string::npos) << text;
  Channels ours;
  ASSERT_TRUE(Load(wav, &ours));

  // Where each file's sound lies in ours: found one after the other, each
  // file within 3 s after where the one before should end (directly after
  // it, where the plug-in joined them, or after a change of file and its
  // prebuffer): on a block, or where a decoder that keeps its codec's delay
  // puts it (an MP3's 1105 frames later).
  std::vector<Channels> refSounds(files.size());
  std::vector<long> starts;
  long from = 0;  // a little before where the previous file's sound should end
  for (size_t fi = 0; fi < files.size(); ++fi) {
    const File& f = files[fi];
    SCOPED_TRACE(f.name);
    Channels& ref = refSounds[fi];
    ASSERT_TRUE(Load(refs + qhost::Widen(f.reference), &ref));
    const size_t n = ref.left.size();
    const size_t window = std::min<size_t>(n, kRate);
    // First by eighths (each frame of those the mean of eight), over every
    // place in the 3 s, then frame by frame around the best, both channels:
    // a sound whose left is a low drone matches itself a little off in
    // eighths of the left alone.
    const std::vector<double> coarseLeft = Eighths(ours.left), coarseRight = Eighths(ours.right);
    const std::vector<double> refLeft = Eighths(ref.left), refRight = Eighths(ref.right);
    long at = -1;
    double best = -4;
    for (long k = from / 8; k < (from + 3 * kRate) / 8; ++k) {
      const double c = Correlation(coarseLeft, k, refLeft, window / 8) + Correlation(coarseRight, k, refRight, window / 8);
      if (c > best) best = c, at = k * 8;
    }
    const long coarse = at;
    // A steady drone matches itself a period later almost as well: of the
    // places that match as well as the best, the earliest.
    std::vector<double> fine;
    for (long k = coarse - 1024; k <= coarse + 1024; ++k)
      fine.push_back(Correlation(ours.left, k, ref.left, window / 2) + Correlation(ours.right, k, ref.right, window / 2));
    best = *std::max_element(fine.begin(), fine.end());
    for (size_t i = 0; i < fine.size(); ++i) {
      if (fine[i] >= best - 0.002) {
        at = coarse - 1024 + static_cast<long>(i);
        break;
      }
    }
    starts.push_back(at);
    from = std::max(0L, at + static_cast<long>(n) - kRate / 20);
  }
  for (size_t fi = 0; fi < files.size(); ++fi) {
    const File& f = files[fi];
    SCOPED_TRACE(f.name);
    const Channels& ref = refSounds[fi];
    const size_t n = ref.left.size();
    const long at = starts[fi];
    const double left = Correlation(ours.left, at, ref.left, n), right = Correlation(ours.right, at, ref.right, n);
    EXPECT_GT(left, 0.99);
    EXPECT_GT(right, 0.99);
    // The sound lasts the file's duration: up to where it falls silent, or
    // where the next file follows it.
    long end = at + static_cast<long>(n) + kRate / 10;
    end = std::min<long>(end, static_cast<long>(ours.left.size()));
    if (fi + 1 < files.size()) end = std::min(end, starts[fi + 1]);
    while (end > at && ours.left[end - 1] == 0.0 && ours.right[end - 1] == 0.0) --end;
    // Decoders of lossy formats differ by a few tens of milliseconds in
    // what they trim at the end (GStreamer's AAC decode of the clip is 12 ms
    // shorter than its container says, its MP3 decode 26 ms).
    // Where the next file follows directly, its decoder's delay (an Ogg
    // decoder keeps part of its pre-skip that ffmpeg trims) lies between this
    // file's end and the place its sound is found.
    auto lossy = [&](size_t i) {
      const std::string& name = files[i].name;
      return name.find(".mp3") != std::string::npos || name.find(".mp4") != std::string::npos ||
             name.find(".ogg") != std::string::npos;
    };
    const bool loose = lossy(fi) || (fi + 1 < files.size() && lossy(fi + 1));
    EXPECT_NEAR((end - std::max(at, 0L)) / static_cast<double>(kRate), f.seconds, loose ? 0.03 : 0.001);
    // No hole: every block of ours inside the file's sound (up to where it
    // ends) that is silent is silent in ffmpeg's decode too.
    long holes = 0;
    std::string where;
    for (long b = (at + kBlock - 1) / kBlock * kBlock; b + kBlock <= std::min(at + static_cast<long>(n), end); b += kBlock) {
      bool silent = true;
      double refPeak = 0;
      for (long i = b; i < b + kBlock; ++i) {
        silent = silent && ours.left[i] == 0.0 && ours.right[i] == 0.0;
        refPeak = std::max({refPeak, std::fabs(ref.left[i - at]), std::fabs(ref.right[i - at])});
      }
      if (silent && refPeak > 2) {
        ++holes;
        where += " " + std::to_string(b - at) + " (peak " + std::to_string(static_cast<int>(refPeak)) + ")";
      }
    }
    EXPECT_EQ(holes, 0) << "silent blocks where the file has sound, at frames of the file:" << where;
    std::printf("demo: %s at frame %ld, correlation %.5f / %.5f, %.3f s of sound (file %.3f s)\n", f.name.c_str(), at,
                left, right, (end - at) / static_cast<double>(kRate), f.seconds);
  }
}
