// A playlist plays as one stream: the entry that comes next is opened and
// prebuffered while the current one plays, and its first frame follows the
// current one's last in the same block. The pieces of one recording come
// back as the recording.
#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <uuids.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/free_picture.h"
#include "engine/gapless_info.h"
#include "engine/graph_helpers.h"
#include "ui/playlist_control.h"
#include "host/host_interface.h"
#include "qhost/playlist_state.h"
#include "qhost/render_session.h"
#include "qhost/wav_file.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

constexpr int kRate = 44100;

struct Sound {
  std::vector<double> left, right;
  size_t frames() const { return left.size(); }
};

Sound LoadSound(const std::wstring& path) {
  Sound s;
  qhost::WavData w;
  EXPECT_TRUE(qhost::ReadWav(path, &w)) << qhost::Narrow(path);
  for (size_t i = 0; i + 1 < w.samples.size(); i += 2) {
    s.left.push_back(w.samples[i]);
    s.right.push_back(w.samples[i + 1]);
  }
  return s;
}

size_t FirstSound(const qhost::RenderResult& r) {
  for (size_t i = 0; i < r.left.size(); ++i)
    if (r.left[i] != 0.0 || r.right[i] != 0.0) return i;
  return r.left.size();
}

// The longest run of silent frames between the first sound and the last.
size_t LongestSilenceInside(const qhost::RenderResult& r) {
  size_t first = FirstSound(r), last = r.left.size();
  while (last > first && r.left[last - 1] == 0.0 && r.right[last - 1] == 0.0) --last;
  size_t longest = 0, run = 0;
  for (size_t i = first; i < last; ++i) {
    run = r.left[i] == 0.0 && r.right[i] == 0.0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// The render holds `expected` from its first sound on, frame for frame;
// only zeros follow it when `thenSilence`.
::testing::AssertionResult HoldsFromFirstSound(const qhost::RenderResult& r, const Sound& expected,
                                               bool thenSilence = true) {
  const size_t start = FirstSound(r);
  if (start + expected.frames() > r.left.size())
    return ::testing::AssertionFailure() << "the render holds " << r.left.size() - std::min(start, r.left.size())
                                         << " frames from its first sound, " << expected.frames() << " expected";
  for (size_t k = 0; k < expected.frames(); ++k)
    if (r.left[start + k] != expected.left[k] || r.right[start + k] != expected.right[k])
      return ::testing::AssertionFailure() << "frame " << k << " of the sound reads " << r.left[start + k] << "/"
                                           << r.right[start + k] << ", expected " << expected.left[k] << "/"
                                           << expected.right[k];
  if (thenSilence)
    for (size_t i = start + expected.frames(); i < r.left.size(); ++i)
      if (r.left[i] != 0.0 || r.right[i] != 0.0)
        return ::testing::AssertionFailure() << "sound " << i - start - expected.frames() << " frames after the end";
  return ::testing::AssertionSuccess();
}

// The render holds the sounds one after the other, each whole, with nothing
// but zeros between them (the standby may not be ready when the playlist
// changed late), and only zeros after the last.
::testing::AssertionResult HoldsInOrder(const qhost::RenderResult& r, const std::vector<Sound>& sounds) {
  size_t at = 0;
  for (size_t s = 0; s < sounds.size(); ++s) {
    while (at < r.left.size() && r.left[at] == 0.0 && r.right[at] == 0.0) ++at;
    const Sound& sound = sounds[s];
    if (at + sound.frames() > r.left.size()) return ::testing::AssertionFailure() << "sound " << s << " is cut short";
    for (size_t k = 0; k < sound.frames(); ++k)
      if (r.left[at + k] != sound.left[k] || r.right[at + k] != sound.right[k])
        return ::testing::AssertionFailure() << "sound " << s << ", frame " << k << " reads " << r.left[at + k] << "/"
                                             << r.right[at + k];
    at += sound.frames();
  }
  for (; at < r.left.size(); ++at)
    if (r.left[at] != 0.0 || r.right[at] != 0.0) return ::testing::AssertionFailure() << "sound after the last";
  return ::testing::AssertionSuccess();
}

struct Playlist {
  std::vector<std::wstring> files;
  qhost::PlaylistOptions options;
  double speed = qhost::BlockPump::kAsDelivered;
  double maxSeconds = 60;
  std::function<void(qhost::PluginHost&, HWND mainWindow, double t)> onTick;
};

qhost::RenderResult Play(const Playlist& list) {
  qhost::HostSettings s;
  s.sampleRate = kRate;
  s.blockSize = 512;
  auto host = MakeHost(s);
  EXPECT_TRUE(host);
  if (!host) return {};
  HWND mainWindow = host->Ops().GetWindow(host->Effect());
  qhost::RenderConfig c;
  c.media = list.files;
  c.followPlaylist = true;
  c.playlistOptions = list.options;
  c.speed = list.speed;
  c.maxSeconds = list.maxSeconds;
  c.keepSamples = true;
  if (list.onTick) c.onTick = [&](double t) { list.onTick(*host, mainWindow, t); };
  return qhost::Render(*host, c);
}

// A click on row `row` of the playlist selects it.
void SelectRow(HWND mainWindow, int row) {
  HWND list = qhost::FindPlaylistWindow(mainWindow);
  ASSERT_TRUE(list);
  const LPARAM at = MAKELPARAM(100, sonavire::kHeaderHeight + row * sonavire::kRowHeight + 9);
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(list, WM_LBUTTONUP, 0, at);
}

void Click(HWND mainWindow, const wchar_t* caption) {
  HWND button = FindWindowExW(mainWindow, nullptr, L"Button", caption);
  ASSERT_TRUE(button) << qhost::Narrow(caption);
  SendMessageW(mainWindow, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Sets a check box of the main window as the user would click it.
void Check(HWND mainWindow, const wchar_t* caption, bool on) {
  HWND box = FindWindowExW(mainWindow, nullptr, L"Button", caption);
  ASSERT_TRUE(box) << qhost::Narrow(caption);
  SendMessageW(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(mainWindow, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(box));
}

}  // namespace

// Pieces cut at frames that are no multiple of a block, in WAV and FLAC,
// rendered into a file and in real time: the recording, every frame. Into a
// file at four times real time: as fast as the plug-in delivers (ten times
// and more), a piece of a second or two can end before the standby that
// the user-interface thread opens for the next one is ready.
TEST(Joins, PcmPiecesOfARecordingPlayBackAsTheRecording) {
  const Sound recording = LoadSound(Media(L"join-recording.wav"));
  ASSERT_GT(recording.frames(), 200000u);
  for (const double speed : {4.0, 1.0}) {
    SCOPED_TRACE(speed > 1 ? "into a file at 4x" : "in real time");
    Playlist list;
    list.files = {Media(L"join-1.wav"), Media(L"join-2.flac"), Media(L"join-3.wav")};
    list.speed = speed;
    const auto r = Play(list);
    EXPECT_EQ(r.filesStarted.size(), 3u);
    EXPECT_EQ(r.gaps, 0);
    EXPECT_TRUE(HoldsFromFirstSound(r, recording));
  }
}

namespace {

constexpr double kDecoderRounding = 4.0;  // in 16-bit steps

// Whether frame `k` of `piece` is at frame `at + k` of the render, within a
// decoder's rounding of ffmpeg's.
bool SameFrame(const qhost::RenderResult& r, size_t at, const Sound& piece, size_t k) {
  return at + k < r.left.size() && k < piece.frames() &&
         std::fabs(r.left[at + k] - piece.left[k]) <= kDecoderRounding &&
         std::fabs(r.right[at + k] - piece.right[k]) <= kDecoderRounding;
}

// Of the piece's frames [0, n), those the render holds from frame `at` on.
size_t HeldFrames(const qhost::RenderResult& r, size_t at, const Sound& piece, size_t n) {
  size_t held = 0;
  for (size_t k = 0; k < n; ++k) held += SameFrame(r, at, piece, k);
  return held;
}

std::vector<std::uint8_t> FileBytes(const std::wstring& path) {
  std::vector<std::uint8_t> bytes;
  FILE* f = _wfopen(path.c_str(), L"rb");
  EXPECT_TRUE(f) << qhost::Narrow(path);
  if (!f) return bytes;
  std::uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}

// The lengths of the recording's three pieces, in frames.
std::vector<size_t> PieceLengths() {
  const size_t first = LoadSound(Media(L"join-1.wav")).frames(), third = LoadSound(Media(L"join-3.wav")).frames();
  const size_t whole = LoadSound(Media(L"join-recording.wav")).frames();
  return {first, whole - first - third, third};
}

}  // namespace

// MP3 and AAC pieces: each file tells its encoder's delay and padding, which
// are trimmed, so that every piece follows the one before as the recording
// has it, as ffmpeg decodes the piece, with nothing after the last. The
// platform's AAC path differs from ffmpeg's in the first frames after the
// priming (it does not decode the priming packet) and in places where a
// packet decodes otherwise, and it may lose up to a packet at a piece's end
// (sound, not padding): the next piece then follows what came.
TEST(Joins, LossyPiecesJoinWithoutAGap) {
  const std::vector<size_t> lengths = PieceLengths();
  const struct {
    const wchar_t* ext;
    size_t lostAtEnd;   // frames of a piece's end the platform's decoder may not hand out
    double unlikeShare; // of a piece's frames, those that may differ from ffmpeg's decode
  } cases[] = {{L"mp3", 0, 0.0}, {L"m4a", 1024, 0.02}};
  for (const auto& k : cases) {
    const std::wstring e(k.ext);
    SCOPED_TRACE(qhost::Narrow(e));
    Playlist list;
    for (int i = 1; i <= 3; ++i) list.files.push_back(Media((L"join-" + std::to_wstring(i) + L"." + e).c_str()));
    // In real time, so that each standby is ready at its join however busy
    // the machine is.
    list.speed = 1.0;
    const auto r = Play(list);
    EXPECT_EQ(r.filesStarted.size(), 3u);
    EXPECT_EQ(r.gaps, 0);
    size_t next = FirstSound(r);  // where the piece is due: the end of the one before
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("piece " + std::to_string(i + 1));
      const Sound piece = LoadSound(Media((L"join-" + std::to_wstring(i + 1) + L"." + e + L".wav").c_str()));
      ASSERT_GE(piece.frames(), lengths[i]);
      const size_t n = lengths[i] - k.lostAtEnd;
      // The piece starts where the one before ended, or as much earlier as
      // the platform lost of that one's end.
      size_t at = next, held = 0;
      for (size_t from = next >= k.lostAtEnd ? next - k.lostAtEnd : 0; from <= next; ++from) {
        const size_t h = HeldFrames(r, from, piece, n);
        if (h > held) held = h, at = from;
      }
      EXPECT_GE(static_cast<double>(held), n * (1.0 - k.unlikeShare))
          << "the render holds " << held << " of the piece's first " << n << " frames, at best from frame " << at
          << " (due at " << next << ")";
      next = at + lengths[i];
      if (i == 2) {
        // Nothing after the last piece's end but where the piece itself is.
        size_t after = 0;
        for (size_t f = at + n; f < r.left.size(); ++f)
          after += (r.left[f] != 0.0 || r.right[f] != 0.0) && (f >= next || !SameFrame(r, at, piece, f - at));
        EXPECT_EQ(after, 0u) << "frames of sound after the last piece's end";
      }
    }
  }
}

// An MP3 whose gapless header is missing or does not add up plays as the
// platform decodes it, as it did before the trim: the piece whole, after the
// encoder's and the decoder's delay, and the padding after it.
TEST(Joins, LossyPieceWithoutATrustedHeaderPlaysAsDecoded) {
  const Sound piece = LoadSound(Media(L"join-1.mp3.wav"));
  const size_t length = PieceLengths()[0];
  for (const wchar_t* name : {L"join-1-plain.mp3", L"join-1-damaged.mp3"}) {
    SCOPED_TRACE(qhost::Narrow(name));
    Playlist list;
    list.files = {Media(name)};
    const auto r = Play(list);
    EXPECT_EQ(r.filesStarted.size(), 1u);
    const size_t first = FirstSound(r);
    size_t at = first;
    auto whole = [&](size_t from) {
      for (size_t k = 0; k < length; ++k)
        if (!SameFrame(r, from, piece, k)) return false;
      return true;
    };
    while (at < first + 4096 && !whole(at)) ++at;
    ASSERT_LT(at, first + 4096) << "the piece is not in the render whole";
    EXPECT_GE(at - first, static_cast<size_t>(sonavire::kMp3DecoderDelay)) << "the delay was trimmed";
    bool padding = false;
    for (size_t i = at + length; i < r.left.size(); ++i) padding = padding || r.left[i] != 0.0;
    EXPECT_TRUE(padding) << "the padding was trimmed";
  }
}

// The files' gapless information is untrusted input. The pieces' headers
// give their lengths; a header missing or that does not add up gives none;
// and every cut of a header, and every byte of it changed, reads without a
// fault, either as the whole header does or as no trim.
TEST(Joins, GaplessHeadersAreReadAsUntrustedInput) {
  const std::vector<size_t> lengths = PieceLengths();
  for (const wchar_t* ext : {L"mp3", L"m4a"})
    for (int i = 1; i <= 3; ++i) {
      const std::wstring name = L"join-" + std::to_wstring(i) + L"." + ext;
      SCOPED_TRACE(qhost::Narrow(name));
      const sonavire::GaplessTrim t = sonavire::ReadGaplessTrim(Media(name.c_str()).c_str());
      EXPECT_TRUE(t.Known());
      EXPECT_EQ(t.rate, kRate);
      EXPECT_EQ(t.frames, static_cast<long long>(lengths[i - 1]));
    }
  // A movie keeps its sound on the platform's timeline, with its picture.
  for (const wchar_t* name :
       {L"join-1-plain.mp3", L"join-1-damaged.mp3", L"join-1.wav", L"no-such-file.mp3", L"halfsound.mp4"})
    EXPECT_FALSE(sonavire::ReadGaplessTrim(Media(name).c_str()).Known()) << qhost::Narrow(name);

  // An M4A's header damaged where it tells the trim.
  {
    const std::vector<std::uint8_t> m4a = FileBytes(Media(L"join-1.m4a"));
    auto find = [&](const char* type) {
      const auto at = std::search(m4a.begin(), m4a.end(), type, type + 4);
      return static_cast<size_t>(at - m4a.begin());
    };
    const size_t elst = find("elst"), mdhd = find("mdhd");
    ASSERT_LT(elst, m4a.size());
    ASSERT_LT(mdhd, m4a.size());
    const struct {
      const char* name;
      size_t at;  // a 32-bit field, from the box's type
      std::uint32_t value;
    } damages[] = {
        {"the edit starts past the sound", elst + 16, 0x7FFFFFFF},
        {"two edits", elst + 8, 2},
        {"a media scale of 1", mdhd + 16, 1},
        {"the edit list larger than its box", elst - 4, 0x10000},
    };
    for (const auto& d : damages) {
      std::vector<std::uint8_t> bytes = m4a;
      for (int i = 0; i < 4; ++i) bytes[d.at + i] = static_cast<std::uint8_t>(d.value >> (24 - 8 * i));
      EXPECT_FALSE(sonavire::ParseMp4Gapless(bytes.data(), bytes.size()).Known()) << d.name;
    }
  }

  using Parse = sonavire::GaplessTrim (*)(const std::uint8_t*, std::size_t);
  const struct {
    const wchar_t* file;
    Parse parse;
  } formats[] = {{L"join-1.mp3", sonavire::ParseMp3Gapless}, {L"join-1.m4a", sonavire::ParseMp4Gapless}};
  for (const auto& f : formats) {
    SCOPED_TRACE(qhost::Narrow(f.file));
    const std::vector<std::uint8_t> bytes = FileBytes(Media(f.file));
    ASSERT_FALSE(bytes.empty());
    const sonavire::GaplessTrim whole = f.parse(bytes.data(), bytes.size());
    ASSERT_TRUE(whole.Known());
    auto same = [&](const sonavire::GaplessTrim& t) {
      return t.lead == whole.lead && t.frames == whole.frames && t.rate == whole.rate;
    };
    for (size_t n = 0; n < bytes.size(); ++n) {
      // Each cut in a buffer of its own size, so that a read past it reads
      // no bytes of the file.
      const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + n);
      const sonavire::GaplessTrim t = f.parse(cut.data(), cut.size());
      ASSERT_TRUE(!t.Known() || same(t)) << "cut at " << n;
    }
    std::vector<std::uint8_t> changed = bytes;
    const size_t headEnd = std::min<size_t>(bytes.size(), 512);
    const size_t moov = bytes.size() > 2048 ? bytes.size() - 2048 : 0;
    for (size_t at = 0; at < bytes.size(); ++at) {
      if (at >= headEnd && at < moov) continue;  // the sound's own bytes are not read
      for (const std::uint8_t v : {std::uint8_t{0x00}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(bytes[at] + 1)}) {
        changed[at] = v;
        const sonavire::GaplessTrim t = f.parse(changed.data(), changed.size());
        ASSERT_TRUE(!t.Known() || (t.frames > 0 && t.lead >= 0 && t.rate > 0)) << "byte " << at << " set to " << int{v};
      }
      changed[at] = bytes[at];
    }
  }
}

// A loop sample under Single Play with Loop: the sample over and over,
// each pass straight after the one before.
TEST(Joins, SinglePlayWithLoopIsSeamless) {
  const Sound loop = LoadSound(Media(L"join-loop.wav"));
  ASSERT_GT(loop.frames(), 20000u);
  Playlist list;
  list.files = {Media(L"join-loop.wav")};
  list.options.loop = 1;
  list.options.singlePlay = 1;
  list.speed = 1.0;
  list.maxSeconds = 4.0;
  const auto r = Play(list);
  Sound passes;
  for (int k = 0; k < 5; ++k) {
    passes.left.insert(passes.left.end(), loop.left.begin(), loop.left.end());
    passes.right.insert(passes.right.end(), loop.right.begin(), loop.right.end());
  }
  EXPECT_TRUE(HoldsFromFirstSound(r, passes, false)) << "five passes in a row";
}

// The standby follows the playlist: an entry deleted, a missing file, and
// Single Play switched on, each while the entry before plays.
TEST(Joins, TheStandbyFollowsThePlaylist) {
  const std::wstring a = Media(L"join-1.wav"), b = Media(L"join-2.flac"), c = Media(L"join-3.wav");
  const std::wstring gone = ScratchDir() + L"join-goes-missing.wav";
  struct Case {
    const char* name;
    std::vector<std::wstring> files;
    std::function<void(HWND)> during;  // while the first entry plays
    std::function<std::vector<Sound>()> heard;
  };
  const std::vector<Case> cases = {
      {"the next entry deleted", {a, Media(L"tone-1k-1k5-44k1.wav"), c},
       [](HWND w) {
         SelectRow(w, 1);
         Click(w, L"Delete File");
       },
       [&] { return std::vector<Sound>{LoadSound(a), LoadSound(c)}; }},
      {"a file gone missing", {a, b, gone, c}, [&](HWND) { DeleteFileW(gone.c_str()); },
       [] { return std::vector<Sound>{LoadSound(Media(L"join-recording.wav"))}; }},
      {"Single Play switched on", {a, b, c}, [](HWND w) { Check(w, L"Single Play", true); },
       [&] { return std::vector<Sound>{LoadSound(a)}; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(CopyFileW(Media(L"tone-1k-1k5-44k1.wav").c_str(), gone.c_str(), FALSE));
    bool done = false;
    Playlist list;
    list.files = k.files;
    list.speed = 1.0;
    list.maxSeconds = 8;
    list.onTick = [&](qhost::PluginHost&, HWND w, double t) {
      if (!done && t > 0.3) {
        k.during(w);
        done = true;
      }
    };
    const auto r = Play(list);
    EXPECT_TRUE(done);
    EXPECT_LE(r.gaps, 1);
    EXPECT_TRUE(HoldsInOrder(r, k.heard()));
  }
}

// ---- Files with a picture ----------------------------------------------------

namespace {

using sonavire::FreePicture;

// A picture type as a splitter offers it: subtype, size, VIDEOINFOHEADER or
// VIDEOINFOHEADER2.
struct OfferedType {
  AM_MEDIA_TYPE type{};
  VIDEOINFOHEADER vih{};
  VIDEOINFOHEADER2 vih2{};
  OfferedType(REFGUID major, REFGUID subtype, int width, int height, bool second) {
    type.majortype = major;
    type.subtype = subtype;
    BITMAPINFOHEADER& bmi = second ? vih2.bmiHeader : vih.bmiHeader;
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = width;
    bmi.biHeight = height;
    type.formattype = second ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
    type.cbFormat = second ? sizeof(vih2) : sizeof(vih);
    type.pbFormat = second ? reinterpret_cast<BYTE*>(&vih2) : reinterpret_cast<BYTE*>(&vih);
  }
};

GUID FourccSubtype(const char* code) {
  GUID g = MEDIASUBTYPE_YUY2;
  g.Data1 = static_cast<DWORD>(static_cast<unsigned char>(code[0])) |
            static_cast<DWORD>(static_cast<unsigned char>(code[1])) << 8 |
            static_cast<DWORD>(static_cast<unsigned char>(code[2])) << 16 |
            static_cast<DWORD>(static_cast<unsigned char>(code[3])) << 24;
  return g;
}

const char* KindName(FreePicture::Kind k) {
  return k == FreePicture::kNone ? "none" : k == FreePicture::kCompressed ? "compressed" : "decoded";
}

}  // namespace

// What the free picture stream of a sound graph offers decides whether a
// standby may hold it: a compressed stream at any size, decoded pictures up
// to 640 x 360.
TEST(StandbyPicture, TheOfferedTypeDecidesWhetherTheStandbyHoldsIt) {
  const struct {
    const char* name;
    GUID major, subtype;
    int width, height;
    bool second;
    FreePicture::Kind kind;
    int rows;  // as classified
    bool holds;
  } cases[] = {
      {"H.264, full HD", MEDIATYPE_Video, FourccSubtype("avc1"), 1920, 1080, false, FreePicture::kCompressed, 1080, true},
      {"MPEG-4 part 2, full HD", MEDIATYPE_Video, FourccSubtype("XVID"), 1920, 1080, true, FreePicture::kCompressed, 1080, true},
      {"I420, 640x360", MEDIATYPE_Video, FourccSubtype("I420"), 640, 360, false, FreePicture::kDecoded, 360, true},
      {"NV12, 360x640", MEDIATYPE_Video, MEDIASUBTYPE_NV12, 360, 640, true, FreePicture::kDecoded, 640, true},
      {"YV12, 640x361", MEDIATYPE_Video, MEDIASUBTYPE_YV12, 640, 361, false, FreePicture::kDecoded, 361, false},
      {"I420, 1280x720", MEDIATYPE_Video, FourccSubtype("I420"), 1280, 720, true, FreePicture::kDecoded, 720, false},
      {"I420, full HD", MEDIATYPE_Video, FourccSubtype("I420"), 1920, 1080, false, FreePicture::kDecoded, 1080, false},
      {"RGB32 bottom-up, full HD", MEDIATYPE_Video, MEDIASUBTYPE_RGB32, 1920, 1080, false, FreePicture::kDecoded, 1080, false},
      {"RGB565 top-down, 320x240", MEDIATYPE_Video, MEDIASUBTYPE_RGB565, 320, -240, true, FreePicture::kDecoded, 240, true},
      {"decoded of no size", MEDIATYPE_Video, MEDIASUBTYPE_YUY2, 0, 0, false, FreePicture::kDecoded, 0, false},
      {"a sound type", MEDIATYPE_Audio, MEDIASUBTYPE_PCM, 0, 0, false, FreePicture::kNone, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OfferedType offered(c.major, c.subtype, c.width, c.height, c.second);
    const FreePicture p = sonavire::ClassifyFreePicture(&offered.type);
    EXPECT_EQ(p.kind, c.kind) << KindName(p.kind);
    EXPECT_EQ(p.height, c.rows);
    if (c.kind != FreePicture::kNone) {
      EXPECT_EQ(p.width, c.width);
    }
    EXPECT_EQ(sonavire::StandbyHoldsPicture(p), c.holds);
  }
  EXPECT_EQ(sonavire::ClassifyFreePicture(nullptr).kind, FreePicture::kNone);
}

// The platform's splitter in a sound graph: the picture stream of each
// file is found, of the file's own size; what it offers is printed (this
// platform's splitter decodes; a Windows one hands out the stream).
TEST(StandbyPicture, TheSplitterOfASoundGraphOffersThePictureOfTheFilesSize) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const struct {
    const wchar_t* file;
    int width, height;
  } cases[] = {{L"timecode-25fps.mp4", 320, 240},
               {L"quads-1920x1080-h264.mp4", 1920, 1080},
               {L"quads-320x240-mpeg4.avi", 320, 240}};
  for (const auto& c : cases) {
    SCOPED_TRACE(qhost::Narrow(c.file));
    sonavire::ComPtr<IGraphBuilder> graph;
    ASSERT_HRESULT_SUCCEEDED(
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.PutVoid()));
    sonavire::ComPtr<IBaseFilter> source, splitter;
    sonavire::ComPtr<IPin> sound;
    ASSERT_TRUE(sonavire::OpenSplitter(graph.Get(), Media(c.file).c_str(), MEDIATYPE_Audio, &source, &splitter, &sound));
    EXPECT_TRUE(sound);
    const FreePicture p = sonavire::FreePictureOf(splitter.Get());
    std::printf("%s: the free picture stream offers %s pictures of %dx%d\n", qhost::Narrow(c.file).c_str(),
                KindName(p.kind), p.width, p.height);
    EXPECT_NE(p.kind, FreePicture::kNone);
    EXPECT_EQ(p.width, c.width);
    // Decoders may round the rows up to a whole macroblock.
    EXPECT_GE(p.height, c.height);
    EXPECT_LT(p.height, c.height + 16);
    sonavire::RemoveAllFilters(graph.Get());
  }
  CoUninitialize();
}

// A playlist of files with a picture: the next file's sound joins the end
// of the one before without a gap where its standby may hold the picture
// stream (a small decoded one); a decoded full-HD picture is opened at the
// change instead, after a silence.
TEST(StandbyPicture, TheSoundOfTheNextFileWithAPictureJoinsWhereItFits) {
  const struct {
    const char* name;
    const wchar_t* file;
    bool joins;
  } cases[] = {
      {"320x240, decoded", L"timecode-25fps.mp4", true},
      {"320x240, decoded, 2 s", L"quads-320x240-h264.mp4", true},
      {"full HD, decoded", L"quads-1920x1080-h264.mp4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Playlist list;
    list.files = {Media(c.file), Media(c.file), Media(c.file)};
    const auto r = Play(list);
    EXPECT_EQ(r.filesStarted.size(), 3u);
    EXPECT_GT(r.lastSoundBlock, 0);
    if (c.joins) {
      EXPECT_EQ(r.gaps, 0) << r.gapBlocks << " silent blocks between files";
      // AAC's priming, which the platform's decoder keeps, at most.
      EXPECT_LE(LongestSilenceInside(r), 2048u);
    } else {
      EXPECT_GE(r.gaps, 1) << "the full-HD files joined";
    }
    // The blocks come far faster than real time: a joined file's sound
    // that ends before its picture has been opened does not wait for the
    // picture of the file before it, which plays out in real time.
    EXPECT_LT(r.fileSilenceBlocks, kRate / 512) << "blocks of silence inside the files";
    EXPECT_LT(r.blocks - r.lastSoundBlock, kRate / 512) << "blocks after the last sound";
  }
}

// Two time-coded clips in a row, in real time with the render window shown:
// the sound joins without a gap, and the next file's picture appears, in
// step with its sound, soon after the join.
TEST(StandbyPicture, TheNextFilesPictureAppearsWithItsSound) {
  const std::wstring clip = Media(L"timecode-25fps.mp4");
  const std::wstring out = ScratchDir() + L"joins-picture-output.txt";
  const std::wstring command = L"\"" + BinDir() + L"qhost.exe\" render --snap-every 0.1 --code-fps 25 \"" + clip +
                               L"\" \"" + clip + L"\"";
  ASSERT_EQ(RunProgram(command, out, 120000), 0) << ReadTextFile(out);
  const std::string output = ReadTextFile(out);
  long long gapBlocks = -1;
  int gaps = -1;
  const size_t between = output.find("qhost: between files ");
  ASSERT_NE(between, std::string::npos) << output;
  ASSERT_EQ(std::sscanf(output.c_str() + between, "qhost: between files %lld silent blocks (%*f s) in %d gaps", &gapBlocks,
                        &gaps),
            2);
  EXPECT_EQ(gaps, 0) << gapBlocks << " silent blocks between the files";
  // "qhost: sample at host H s: audio position A-B ms, code C, frame F (T s), error E s"
  struct Sample {
    double host;
    int before, after;
    bool read;
    double error;
  };
  std::vector<Sample> samples;
  for (size_t at = 0; (at = output.find("qhost: sample at host ", at)) != std::string::npos; ++at) {
    Sample s{};
    int code = -1;
    long long frame = -1;
    double time = 0;
    const int n = std::sscanf(output.c_str() + at, "qhost: sample at host %lf s: audio position %d-%d ms, code %d, frame %lld (%lf s), error %lf",
                              &s.host, &s.before, &s.after, &code, &frame, &time, &s.error);
    if (n < 3) continue;
    s.read = n == 7;
    samples.push_back(s);
  }
  ASSERT_GT(samples.size(), 40u) << output;
  // The join: the audio position falls back to the second file's start.
  size_t join = 0;
  for (size_t i = 1; i < samples.size() && !join; ++i)
    if (samples[i].before >= 0 && samples[i - 1].after > 3000 && samples[i].before < 1000) join = i;
  ASSERT_GT(join, 0u) << "the audio position never went back to a second file's start\n" << output;
  // Within 1.5 s of sound after it, the picture shows the frame of the
  // sound's time (the first file's last frames are some 4 s from it).
  bool inStep = false;
  for (size_t i = join; i < samples.size() && samples[i].before < 1500; ++i)
    if (samples[i].read && std::fabs(samples[i].error) < 0.2) inStep = true;
  EXPECT_TRUE(inStep) << "the second file's picture did not appear in step with its sound\n" << output;
}
