// Files heard whole through the real DLL, driven by qhost's host: every frame
// from a file's first to its last, for files shorter than the prebuffer and
// files whose length is not a whole number of blocks, whatever times the
// decoder stamps on its buffers; rendered as fast as the plug-in delivers
// without a hole; and how the host counts the silence it hears.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_interface.h"
#include "qhost/block_pump.h"
#include "qhost/render_session.h"
#include "qhost/wav_file.h"
#include "tests/index_signal.h"
#include "tests/signal_analysis.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

constexpr double kAsDelivered = qhost::BlockPump::kAsDelivered;

struct Rendered {
  qhost::RenderResult result;
  int finishedNotices = 0;  // value 25
};

// Renders the files through the plug-in: by name one after the other, or as
// its playlist (the way qhost render gives them).
Rendered RenderFiles(const std::vector<std::wstring>& files, int rate = 44100, int block = 512,
                     bool playlist = false, double speed = kAsDelivered, double maxSeconds = 120) {
  Rendered out;
  qhost::HostSettings settings;
  settings.sampleRate = rate;
  settings.blockSize = block;
  auto host = MakeHost(settings);
  if (!host) return out;
  qhost::RenderConfig c;
  c.media = files;
  c.followPlaylist = playlist;
  c.speed = speed;
  c.maxSeconds = maxSeconds;
  c.keepSamples = true;
  out.result = qhost::Render(*host, c);
  out.finishedNotices = host->NotificationsOf(sonavire::kValueFinished);
  return out;
}

std::string Name(const std::wstring& path) { return qhost::Narrow(path.substr(path.find_last_of(L"\\/") + 1)); }

}  // namespace

// Files shorter than the 0.75 s prebuffer, down to less than one block, and
// files whose last block is partial, at three block sizes: every frame in
// its place, then only zeros.
TEST(WholeFiles, EveryFrameToTheLastThenOnlyZeros) {
  const struct {
    int rate, block, frames;
  } cases[] = {
      {44100, 512, 739},     // less than one block (a truncated WAV's worth)
      {44100, 512, 4410},    // 0.1 s
      {44100, 512, 13230},   // 0.3 s
      {44100, 512, 22050},   // 0.5 s
      {44100, 512, 30870},   // 0.7 s
      {44100, 512, 32634},   // 0.74 s
      {44100, 512, 35280},   // 0.8 s
      {44100, 512, 264600},  // 6.000 s: 408 frames in the last block
      {48000, 64, 48037},
      {44100, 4096, 89201},
      {16000, 4096, 3000},   // shorter than one 4096-frame block
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.rate) + " Hz, blocks of " +
                 std::to_string(c.block));
    const Rendered r = RenderFiles({IndexWav(c.rate, c.frames)}, c.rate, c.block);
    const auto& res = r.result;
    EXPECT_EQ(res.filesPlayed, 1);
    const size_t start = FindIndexStart(res.left, res.right);
    ASSERT_NE(start, SIZE_MAX) << "the file never sounded";
    EXPECT_EQ(start % c.block, 0u) << "the file starts on a block";
    EXPECT_TRUE(HoldsIndexRun(res.left, res.right, start, c.frames));
    EXPECT_EQ(res.underrunBlocks, 0);
    // Start, the end of the stream and the stop: once each.
    EXPECT_EQ(r.finishedNotices, 3);
  }
}

// Short sounds one after another in the plug-in's playlist: each plays
// whole, in order, and the playlist moves on after each.
TEST(WholeFiles, ShortSoundsOfAPlaylistEachPlayWhole) {
  const int lengths[] = {6174, 13230, 2000, 32634};  // 0.14 s, 0.3 s, 0.045 s, 0.74 s
  std::vector<std::wstring> files;
  for (int k = 0; k < 4; ++k) files.push_back(IndexWav(44100, lengths[k], k));
  const Rendered r = RenderFiles(files, 44100, 512, true);
  const auto& res = r.result;
  EXPECT_EQ(res.filesPlayed, 4);
  size_t from = 0;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE("file " + std::to_string(k));
    const size_t start = FindIndexStart(res.left, res.right, k, from);
    ASSERT_NE(start, SIZE_MAX) << "never sounded";
    const size_t next = k + 1 < 4 ? FindIndexStart(res.left, res.right, k + 1, start) : SIZE_MAX;
    EXPECT_TRUE(HoldsIndexRun(res.left, res.right, start, lengths[k], k, next));
    from = start + lengths[k];
  }
  EXPECT_EQ(res.underrunBlocks, 0);
  // Where the next file was ready in time it joined the one before without
  // a gap; sounds this short may end before it is.
  EXPECT_LE(res.gaps, 3) << "at most one gap between each two files";
}

// Matroska keeps times in whole milliseconds, so its 1000-frame buffers are
// stamped up to half a millisecond off where the one before ended; the
// jittered file moves each stamp by up to 2 ms more. Both continue the
// stream: every frame in its place.
TEST(BufferTimes, CoarseOrJitteredStampsContinueTheStream) {
  qhost::WavData index;
  ASSERT_TRUE(qhost::ReadWav(Media(L"index-44k1.wav"), &index));
  const long frames = static_cast<long>(index.samples.size() / 2);
  ASSERT_GT(frames, 100000);
  for (const wchar_t* file : {L"index-ms.mkv", L"index-jitter.mkv"}) {
    SCOPED_TRACE(Name(file));
    const Rendered r = RenderFiles({Media(file)});
    const auto& res = r.result;
    const size_t start = FindIndexStart(res.left, res.right);
    ASSERT_NE(start, SIZE_MAX) << "the file never sounded";
    EXPECT_TRUE(HoldsIndexRun(res.left, res.right, start, frames));
    EXPECT_EQ(res.underrunBlocks, 0);
  }
}

// A jump in the buffer times is a real gap: silence of that length at its
// place, and the sound after it from the frame after the last before it,
// every frame to the end; also when the gap is still queued as the stream
// ends.
TEST(BufferTimes, ARealJumpIsSilenceAtItsPlace) {
  qhost::WavData index;
  ASSERT_TRUE(qhost::ReadWav(Media(L"index-44k1.wav"), &index));
  const long frames = static_cast<long>(index.samples.size() / 2);
  const struct {
    const wchar_t* file;
    long before;  // frames before the jump
    double seconds;
  } cases[] = {{L"index-jump.mkv", 66000, 0.1}, {L"index-late-end.mkv", 132000, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.file));
    const Rendered r = RenderFiles({Media(c.file)});
    const auto& res = r.result;
    const size_t start = FindIndexStart(res.left, res.right);
    ASSERT_NE(start, SIZE_MAX) << "the file never sounded";
    for (long i = 0; i < c.before; ++i)
      ASSERT_EQ(ReadIndex(res.left[start + i], res.right[start + i]).frame, i) << "frame " << i;
    // Then silence, as long as the jump give or take the millisecond of the
    // stamps.
    size_t resume = start + c.before;
    while (resume < res.left.size() && res.left[resume] == 0.0 && res.right[resume] == 0.0) ++resume;
    ASSERT_LT(resume, res.left.size()) << "no sound after the jump";
    EXPECT_NEAR(static_cast<double>(resume - start - c.before), c.seconds * 44100, 45.0) << "frames of silence";
    EXPECT_TRUE(HoldsIndexRunFrom(res.left, res.right, resume, c.before, frames));
    EXPECT_EQ(r.finishedNotices, 3) << "the end told once, after the last sound";
  }
}

// WMA keeps times in milliseconds too (ASF), on Windows as well: its
// 2048-frame buffers land a few frames off. The whole file sounds, without
// a silent block inside it, and matches ffmpeg's decode of the same file.
TEST(BufferTimes, WmaSoundsWholeAndMatchesAReferenceDecode) {
  qhost::WavData ref;
  ASSERT_TRUE(qhost::ReadWav(Media(L"arpeggio-wma-reference.wav"), &ref));
  ASSERT_EQ(ref.channels, 2);
  std::vector<double> refLeft;
  for (size_t i = 0; i < ref.samples.size(); i += 2) refLeft.push_back(ref.samples[i]);
  const Rendered r = RenderFiles({Media(L"arpeggio.wma")});
  const auto& res = r.result;
  ASSERT_GE(res.firstSoundBlock, 0) << "no sound";
  EXPECT_EQ(res.underrunBlocks, 0);
  // Every block from the first with sound to the last has sound.
  const size_t first = static_cast<size_t>(res.firstSoundBlock) * 512;
  const size_t last = static_cast<size_t>(res.lastSoundBlock + 1) * 512;
  long silentBlocks = 0;
  for (size_t b = first; b + 512 <= last; b += 512) {
    bool silent = true;
    for (size_t i = b; i < b + 512 && silent; ++i) silent = res.left[i] == 0.0 && res.right[i] == 0.0;
    silentBlocks += silent;
  }
  EXPECT_EQ(silentBlocks, 0) << "holes inside the sound";
  // The file lasts its 87 WMA frames of 2048 (4.040 s; the header says
  // 4.039 s), to within the last block. GStreamer's decoder keeps the
  // codec's priming at the start, which ffmpeg trims: its decode is shorter.
  EXPECT_NEAR((last - first) / 44100.0, 87 * 2048 / 44100.0, 512 / 44100.0);
  // The reference decode, wherever the decoder's priming put it, correlates
  // over its whole length.
  const std::vector<double> ours(res.left.begin() + first, res.left.begin() + last);
  int lag = 0;
  EXPECT_GT(BestCorrelation(ours, refLeft, 6000, &lag), 0.99) << "lag " << lag;
}

// The render at the pace the plug-in delivers holds every frame of a longer
// file, and of files one after another, without a hole.
TEST(Pace, AsDeliveredHoldsEveryFrameWithoutAHole) {
  const int frames = 44100 * 20 + 333;
  const Rendered one = RenderFiles({IndexWav(44100, frames)});
  const size_t start = FindIndexStart(one.result.left, one.result.right);
  ASSERT_NE(start, SIZE_MAX);
  EXPECT_TRUE(HoldsIndexRun(one.result.left, one.result.right, start, frames));
  EXPECT_EQ(one.result.underrunBlocks, 0);

  // A resampled file first, then two at the host's rate: those sample-exact.
  const int lengths[] = {48000 * 3 + 5, 48000 + 4001};
  const Rendered list = RenderFiles({Media(L"index-jitter.mkv"), IndexWav(48000, lengths[0], 1),
                                     IndexWav(48000, lengths[1], 2)},
                                    48000, 256, true);
  const auto& res = list.result;
  EXPECT_EQ(res.filesPlayed, 3);
  EXPECT_EQ(res.underrunBlocks, 0);
  const size_t second = FindIndexStart(res.left, res.right, 1);
  const size_t third = FindIndexStart(res.left, res.right, 2, second);
  ASSERT_NE(second, SIZE_MAX);
  ASSERT_NE(third, SIZE_MAX);
  EXPECT_TRUE(HoldsIndexRun(res.left, res.right, second, lengths[0], 1, third));
  EXPECT_TRUE(HoldsIndexRun(res.left, res.right, third, lengths[1], 2));
}

// How the host counts silence: a file's own digital silence and the gaps
// between files are not underruns; an unpaced host that outruns decoding
// hears real ones.
TEST(SilenceCount, OwnSilenceAndGapsAreNotUnderrunsButOutrunningIs) {
  // 1 s of index frames, 1 s of digital silence, 1 s of index frames.
  const std::wstring quiet = ScratchDir() + L"index-with-silence.wav";
  {
    std::vector<std::int16_t> s(44100 * 3 * 2, 0);
    for (int i = 0; i < 44100; ++i) {
      for (int part : {0, 2}) {
        const size_t at = (static_cast<size_t>(part) * 44100 + i) * 2;
        s[at] = static_cast<std::int16_t>(1 + i % 30000);
        s[at + 1] = static_cast<std::int16_t>(-1 - i / 30000);
      }
    }
    ASSERT_TRUE(qhost::WriteWav(quiet, 44100, 2, s));
  }
  const Rendered r = RenderFiles({quiet, IndexWav(44100, 30000, 1), IndexWav(44100, 30000, 2)}, 44100, 512, true);
  const auto& res = r.result;
  EXPECT_EQ(res.underrunBlocks, 0);
  // The silent second lies in 86 whole blocks, give or take its edges.
  EXPECT_NEAR(static_cast<double>(res.fileSilenceBlocks), 86.0, 2.0);
  // The files join, or a file change and a prebuffer come between them.
  EXPECT_LE(res.gaps, 2);

  // Unpaced, the host takes blocks far faster than the file is decoded.
  const Rendered outrun = RenderFiles({Media(L"arpeggio.mp3")}, 44100, 512, false, 0.0, 30);
  EXPECT_GT(outrun.result.underrunBlocks, 10) << "the blocks lost as silence are counted";
}

namespace {

struct CommandRun {
  int exitCode;
  std::string output;
};

CommandRun RunRender(const std::wstring& options, const std::vector<std::wstring>& files, const wchar_t* tag) {
  std::wstring cmd = L"\"" + BinDir() + L"qhost.exe\" render " + options;
  for (const auto& f : files) cmd += L" \"" + f + L"\"";
  const std::wstring out = ScratchDir() + L"render-command-" + tag + L".txt";
  const int code = RunProgram(cmd, out, 120000);
  return {code, ReadTextFile(out)};
}

bool Names(const std::string& output, const std::wstring& file) {
  const std::string name = Name(file);
  for (size_t at = output.find("qhost: refused: "); at != std::string::npos;
       at = output.find("qhost: refused: ", at + 1)) {
    const std::string line = output.substr(at, output.find('\n', at) - at);
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// qhost render into a file: by default as fast as the plug-in delivers; the
// summary names the files that did not play, and a render in which no file
// played ends with exit code 3.
TEST(RenderCommand, NamesRefusedFilesAndFailsWhenNothingPlayed) {
  const std::wstring wav = ScratchDir() + L"render-command.wav";
  const std::vector<std::wstring> refused = {Media(L"missing.wav"), Media(L"empty.wav"), Media(L"a-directory.wav")};
  const CommandRun none = RunRender(L"--out \"" + wav + L"\"", refused, L"none");
  EXPECT_EQ(none.exitCode, 3) << none.output;
  EXPECT_NE(none.output.find("qhost: nothing played"), std::string::npos) << none.output;
  for (const auto& f : refused) EXPECT_TRUE(Names(none.output, f)) << Name(f) << "\n" << none.output;

  const std::vector<std::wstring> mixed = {Media(L"empty.wav"), Media(L"tone-1k-1k5-44k1.wav"), Media(L"missing.wav"),
                                           Media(L"arpeggio.ogg")};
  const CommandRun some = RunRender(L"--out \"" + wav + L"\"", mixed, L"some");
  EXPECT_EQ(some.exitCode, 0) << some.output;
  EXPECT_TRUE(Names(some.output, mixed[0])) << some.output;
  EXPECT_TRUE(Names(some.output, mixed[2])) << some.output;
  EXPECT_FALSE(Names(some.output, mixed[1])) << some.output;
  EXPECT_NE(some.output.find("as fast as the plug-in delivered"), std::string::npos) << some.output;
  EXPECT_NE(some.output.find("qhost: underrun blocks 0;"), std::string::npos) << some.output;
  // The two files join (or, where the second was not ready in time, one gap).
  EXPECT_TRUE(some.output.find(" in 0 gaps;") != std::string::npos || some.output.find(" in 1 gaps;") != std::string::npos)
      << some.output;
  // Both files' sound is in the WAV: 3 s and 4 s, whole.
  qhost::WavData data;
  ASSERT_TRUE(qhost::ReadWav(wav, &data));
  long sounding = 0;
  for (size_t i = 0; i < data.samples.size(); i += 2) sounding += data.samples[i] != 0 || data.samples[i + 1] != 0;
  EXPECT_NEAR(sounding / 44100.0, 7.0, 0.05);
}
