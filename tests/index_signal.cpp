/*
 * Writes stereo test files whose samples encode their own frame and file number, and decodes
 * rendered samples back to those numbers. Encoding and decoding are exact inverses, so a change to
 * one needs the same change to the other. The checks decode frame by frame and compare with a
 * running count, so a dropped, repeated or altered frame shows up as a mismatch. A search for
 * frame 0 can supply the start position they need.
 */
#include "tests/index_signal.h"

#include <cstdint>

#include "qhost/wav_file.h"
#include "tests/test_support.h"

namespace testing_support {

std::wstring IndexWav(int rate, int frames, int file) {
  const std::wstring path = ScratchDir() + L"index-" + std::to_wstring(file) + L"-" + std::to_wstring(rate) + L"-" +
                            std::to_wstring(frames) + L".wav";
  std::vector<std::int16_t> s(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    // Frame 60004 of file 2 gets left 1 + 4 = 5 and right -1 - 2 - 2000 = -2003. The file number
    // has the thousands to itself only while i / 30000 stays below 1000.
    s[2 * static_cast<size_t>(i)] = static_cast<std::int16_t>(1 + i % 30000);
    s[2 * static_cast<size_t>(i) + 1] = static_cast<std::int16_t>(-1 - i / 30000 - 1000 * file);
  }
  EXPECT_TRUE(qhost::WriteWav(path, rate, 2, s)) << qhost::Narrow(path);
  return path;
}

IndexFrame ReadIndex(double left, double right) {
  IndexFrame f;
  // Fractional values are refused too, so scaled or interpolated sound does not pass for an index
  // frame.
  if (left < 1 || left > 30000 || right > -1 || left != static_cast<long>(left) || right != static_cast<long>(right))
    return f;
  // Undoes the encoding: 5/-2003 gives r = 2002, hence file 2 and frame 4 + 30000 * 2 = 60004.
  const long r = static_cast<long>(-right) - 1;
  f.file = static_cast<int>(r / 1000);
  f.frame = static_cast<long>(left) - 1 + 30000L * (r % 1000);
  return f;
}

::testing::AssertionResult HoldsIndexRunFrom(const std::vector<double>& left, const std::vector<double>& right,
                                             size_t start, long first, long end) {
  if (start + (end - first) > left.size())
    return ::testing::AssertionFailure() << "the render ends before frame " << end;
  for (long i = first; i < end; ++i) {
    const size_t at = start + (i - first);
    const IndexFrame f = ReadIndex(left[at], right[at]);
    if (f.frame != i || f.file != 0)
      return ::testing::AssertionFailure() << "frame " << i << " reads " << left[at] << "/" << right[at];
  }
  for (size_t i = start + (end - first); i < left.size(); ++i)
    if (left[i] != 0.0 || right[i] != 0.0)
      return ::testing::AssertionFailure() << "sound after the file's last frame, at output frame " << i;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult HoldsIndexRun(const std::vector<double>& left, const std::vector<double>& right,
                                         size_t start, long frames, int file, size_t until) {
  // SIZE_MAX, a failed search, is tested first because adding `frames` to it would wrap round to a
  // small number and pass the size test.
  if (start == SIZE_MAX || start + frames > left.size())
    return ::testing::AssertionFailure() << "the render has no room for the file's " << frames << " frames from "
                                         << start << " (it holds " << left.size() << ")";
  // Counts every misplaced frame instead of stopping at the first, which tells a single bad frame
  // from a shifted run.
  long wrong = 0;
  std::string first;
  for (long i = 0; i < frames; ++i) {
    const IndexFrame f = ReadIndex(left[start + i], right[start + i]);
    if (f.frame == i && f.file == file) continue;
    if (wrong++ == 0)
      first = "frame " + std::to_string(i) + " reads " + std::to_string(left[start + i]) + "/" +
              std::to_string(right[start + i]);
  }
  if (wrong)
    return ::testing::AssertionFailure() << wrong << " of " << frames << " frames out of place; the first: " << first;
  // A caller expecting more sound later passes `until` to end the silence check before it; the
  // default is cut to the render's length.
  const size_t end = std::min(until, left.size());
  for (size_t i = start + frames; i < end; ++i)
    if (left[i] != 0.0 || right[i] != 0.0)
      return ::testing::AssertionFailure() << "sound " << left[i] << "/" << right[i] << " at output frame " << i
                                           << ", " << i - start - frames << " frames after the file's last";
  return ::testing::AssertionSuccess();
}

size_t FindIndexStart(const std::vector<double>& left, const std::vector<double>& right, int file, size_t from) {
  for (size_t i = from; i < left.size(); ++i) {
    const IndexFrame f = ReadIndex(left[i], right[i]);
    // Only frame 0 counts, so a file whose beginning was lost is not found by its later frames.
    if (f.frame == 0 && f.file == file) return i;
  }
  return SIZE_MAX;
}

}  // namespace testing_support
