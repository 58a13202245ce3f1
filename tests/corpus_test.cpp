// Real sound files from Debian's sound packages (scripts/fetch-corpus),
// each played through the real DLL by qhost's host and compared with
// ffmpeg's decode of the same file at the host's rate
// (tests/media/corpus-references.sh): PCM at the host's rate sample for
// sample, everything else by correlation; and in every case the sound must
// start where the file's starts and end where it ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qhost/block_pump.h"
#include "qhost/render_session.h"
#include "qhost/wav_file.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

constexpr int kBlock = 512;
// Sound louder than this (16-bit units, -66 dBFS) marks where a file's sound
// starts; quieter sound differs in rounding between decoders.
constexpr double kAudible = 16.0;
// How far the end of the sound may stray, in frames, where the sound is
// resampled (the resamplers' last frames round differently) and where it is
// not; a lost last block would be 1 to 512. The start, found by the first
// audible frame, may stray further where ffmpeg's resampler and ours ring
// differently before an onset: up to 1 ms at 44.1 kHz.
constexpr long kResampledEdge = 8;
constexpr long kEdge = 1;
constexpr long kStartEdge = 44;

struct Entry {
  std::string file;  // relative to the corpus root
  int hostRate = 0;
  bool exact = false;  // PCM at the host's rate
  std::string reference;
  int fileRate = 0;
  double duration = 0;  // seconds, as the file's container gives it
};

std::wstring CorpusRoot() { return BinDir() + L"..\\corpus\\root\\"; }
std::wstring ReferenceDir() { return BinDir() + L"..\\test-media\\corpus\\"; }

std::wstring Windows(const std::string& relative) {
  std::wstring w = qhost::Widen(relative);
  std::replace(w.begin(), w.end(), L'/', L'\\');
  return w;
}

std::vector<Entry> ReadList() {
  std::vector<Entry> list;
  std::ifstream in(qhost::Narrow(ReferenceDir() + L"list.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Entry e;
    std::string rate, exact, fileRate, duration;
    if (std::getline(fields, e.file, '\t') && std::getline(fields, rate, '\t') && std::getline(fields, exact, '\t') &&
        std::getline(fields, e.reference, '\t') && std::getline(fields, fileRate, '\t') &&
        std::getline(fields, duration, '\t')) {
      e.hostRate = std::stoi(rate);
      e.exact = exact == "1";
      e.fileRate = std::stoi(fileRate);
      e.duration = std::stod(duration);
      list.push_back(e);
    }
  }
  return list;
}

// The reference's channels as the host's two: mono goes to both.
struct Reference {
  std::vector<double> left, right;
};

bool LoadReference(const Entry& e, Reference* out) {
  qhost::WavData wav;
  if (!qhost::ReadWav(ReferenceDir() + qhost::Widen(e.reference), &wav) || wav.channels < 1 || wav.channels > 2)
    return false;
  for (size_t i = 0; i + wav.channels <= wav.samples.size(); i += wav.channels) {
    out->left.push_back(wav.samples[i]);
    out->right.push_back(wav.samples[i + wav.channels - 1]);
  }
  return true;
}

// Normalised correlation of ours from `at` with the reference (0 when either is silent).
double CorrelationAt(const std::vector<double>& ours, size_t at, const std::vector<double>& theirs) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < theirs.size(); ++i) {
    const double a = at + i < ours.size() ? ours[at + i] : 0.0, b = theirs[i];
    ab += a * b;
    aa += a * a;
    bb += b * b;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

long FirstAbove(const std::vector<double>& l, const std::vector<double>& r, size_t from = 0) {
  for (size_t i = from; i < l.size(); ++i)
    if (std::fabs(l[i]) > kAudible || std::fabs(r[i]) > kAudible) return static_cast<long>(i);
  return -1;
}

// One past the last frame that is not silence.
long EndOfSound(const std::vector<double>& l, const std::vector<double>& r) {
  for (size_t i = l.size(); i-- > 0;)
    if (l[i] != 0.0 || r[i] != 0.0) return static_cast<long>(i) + 1;
  return 0;
}

struct Outcome {
  double correlation = 0;  // the lower of the two channels'
  long startOffset = 0;  // our audible start minus ffmpeg's, in frames
  long endOffset = 0;    // our end of sound minus where it should be
  long mismatches = -1;                 // exact entries: frames that differ
};

}  // namespace

TEST(Corpus, EveryFileSoundsWholeAgainstFfmpegsDecode) {
  const std::vector<Entry> list = ReadList();
  ASSERT_GT(list.size(), 50u) << "no corpus list in " << qhost::Narrow(ReferenceDir())
                              << " (scripts/fetch-corpus, then the corpus_references test, make it)";
  std::map<int, std::unique_ptr<qhost::PluginHost>> hosts;  // one effect object per host rate
  double worst = 1.0;
  long widestStart = 0, shortest = 0, past = 0;  // frames: the start's stray, an end short, sound past the file's end
  std::string worstFile, widestStartFile, shortestFile, pastFile;
  int exactCount = 0;
  for (const Entry& e : list) {
    const std::string what = e.file + " (" + std::to_string(e.fileRate) + " Hz) at " + std::to_string(e.hostRate);
    SCOPED_TRACE(what);
    Reference ref;
    ASSERT_TRUE(LoadReference(e, &ref)) << e.reference;
    auto& host = hosts[e.hostRate];
    if (!host) {
      qhost::HostSettings s;
      s.sampleRate = e.hostRate;
      s.blockSize = kBlock;
      host = MakeHost(s);
      ASSERT_TRUE(host);
    }
    qhost::RenderConfig c;
    c.media = {CorpusRoot() + Windows(e.file)};
    c.speed = qhost::BlockPump::kAsDelivered;
    c.maxSeconds = ref.left.size() * 2.0 / e.hostRate + 10;
    c.keepSamples = true;
    const qhost::RenderResult r = qhost::Render(*host, c);
    EXPECT_EQ(r.filesPlayed, 1);
    EXPECT_EQ(r.underrunBlocks, 0);
    const long ourStart = FirstAbove(r.left, r.right), refStart = FirstAbove(ref.left, ref.right);
    ASSERT_GE(refStart, 0) << "the reference is silent";
    ASSERT_GE(ourStart, 0) << "no sound";
    // The file's first frame lands on a block: try the blocks around where
    // the audible starts say it is.
    const long guess = (ourStart - refStart) / kBlock;
    Outcome best;
    size_t at = 0;
    best.correlation = -2;
    for (long k = std::max(0L, guess - 2); k <= guess + 2; ++k) {
      const size_t candidate = static_cast<size_t>(k) * kBlock;
      const double cl = CorrelationAt(r.left, candidate, ref.left), cr = CorrelationAt(r.right, candidate, ref.right);
      if (std::min(cl, cr) > best.correlation) {
        best.correlation = std::min(cl, cr);
        at = candidate;
      }
    }
    best.startOffset = ourStart - static_cast<long>(at) - refStart;
    // The sound ends where the file does: at the end its container gives
    // (decoders trim Vorbis to it; ffmpeg's may not, either way), or where
    // ffmpeg's decode ends in silence before that. Nothing after it.
    const long ourEnd = EndOfSound(r.left, r.right) - static_cast<long>(at);
    const long fileEnd = std::lround(e.duration * e.hostRate);
    const long end = std::min(fileEnd, EndOfSound(ref.left, ref.right));
    const long edge = e.hostRate == e.fileRate ? kEdge : kResampledEdge;
    best.endOffset = ourEnd - end;
    EXPECT_LE(ourEnd, fileEnd + edge) << "sound after the file's end (" << fileEnd << " frames)";
    EXPECT_GE(best.endOffset, -edge) << "the file's last " << -best.endOffset << " frames are missing";
    if (e.exact) {
      ++exactCount;
      best.mismatches = 0;
      const size_t n = ref.left.size();
      for (size_t i = 0; i < n; ++i) {
        const bool same = at + i < r.left.size() && r.left[at + i] == ref.left[i] && r.right[at + i] == ref.right[i];
        best.mismatches += !same;
      }
      EXPECT_EQ(best.mismatches, 0) << "frames of " << n << " differ";
      long after = 0;
      for (size_t i = at + n; i < r.left.size(); ++i) after += r.left[i] != 0.0 || r.right[i] != 0.0;
      EXPECT_EQ(after, 0) << "frames of sound after the file's last";
    } else {
      EXPECT_GE(best.correlation, 0.99);
      EXPECT_LE(std::labs(best.startOffset), kStartEdge) << "the sound starts late or early";
    }
    if (best.correlation < worst) {
      worst = best.correlation;
      worstFile = what;
    }
    if (std::labs(best.startOffset) > widestStart) {
      widestStart = std::labs(best.startOffset);
      widestStartFile = what;
    }
    if (-best.endOffset > shortest) {
      shortest = -best.endOffset;
      shortestFile = what;
    }
    if (ourEnd - fileEnd > past) {
      past = ourEnd - fileEnd;
      pastFile = what;
    }
  }
  std::printf("corpus: %zu renders (%d sample-exact); lowest correlation %.5f (%s); start at most %ld frames off (%s); "
              "end at most %ld frames short (%s) and %ld past the file's end (%s)\n",
              list.size(), exactCount, worst, worstFile.c_str(), widestStart, widestStartFile.c_str(), shortest,
              shortestFile.c_str(), past, pastFile.c_str());
}
