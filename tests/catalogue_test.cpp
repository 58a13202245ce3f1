// The media catalogue with the real code: the probe on real media files, the
// playlist's navigation driving the real transport of an effect object, and
// the playlist control drawn and clicked in a window on the test display.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "app/plugin.h"
#include "catalogue/media_probe.h"
#include "ui/playlist_control.h"
#include "engine/audio/audio_manager.h"
#include "host/host_services.h"
#include "tests/test_support.h"
#include "ui/dialog_pavo.h"
#include "video/video_manager.h"

using namespace sonavire;
using namespace testing_support;

namespace {

bool PlainWine() { return std::getenv("SONAVIRE_PLAIN_WINE") != nullptr; }

// The host side for an effect object made in this process: the rate, a
// re-entrant host lock, everything else answered with 0.
CRITICAL_SECTION g_hostLock;
int __stdcall TestHost(RQEffect*, int code, int, int) {
  switch (code) {
    case kServiceSampleRate:
      return 44100;
    case kServiceScale:
      return 1;
    case kServiceLock:
      EnterCriticalSection(&g_hostLock);
      return 0;
    case kServiceUnlock:
      LeaveCriticalSection(&g_hostLock);
      return 0;
    default:
      return 0;
  }
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

std::wstring Copy(const std::wstring& from, const std::wstring& name) {
  const std::wstring to = ScratchDir() + name;
  CopyFileW(from.c_str(), to.c_str(), FALSE);
  return to;
}

MediaInfo Probed(const std::wstring& path) {
  MediaInfo m;
  ProbeMediaInto(&m, path.c_str(), 44100);
  return m;
}

MediaInfo Made(const wchar_t* title, std::uint32_t duration, const wchar_t* path = L"C:\\x.wav") {
  MediaInfo m = {};
  m.duration = duration;
  std::wcscpy(m.title, title);
  std::wcscpy(m.path, path);
  std::wcscpy(m.typeText, L"PCM");
  std::wcscpy(m.sampleRateText, L"44.1 kHz");
  std::wcscpy(m.bitRateText, L"1411kbps");
  m.channels = 2;
  return m;
}

std::wstring Title(const PlaylistEntry* e) { return e ? e->mediaInfo.title : L"<none>"; }

// One effect object for the whole program, as the host keeps one: its main
// window owns the playlist under test; the module's resources come from the
// built DLL.
class Catalogue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitializeCriticalSection(&g_hostLock);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    g_moduleInstance = LoadLibraryW(PluginPath().c_str());
    p_ = CreatePlugIn(TestHost, 0, nullptr);
  }
  static void TearDownTestSuite() {
    if (p_) {
      if (p_->running) Stop(*p_);
      p_->ops->Destroy(p_, 1);
    }
    p_ = nullptr;
    CoUninitialize();
  }
  void SetUp() override {
    ASSERT_TRUE(g_moduleInstance);
    ASSERT_TRUE(p_ && p_->mainWindow && p_->mainWindow->playlist);
    main_ = p_->mainWindow;
    list_ = main_->playlist.get();
    main_->loop = main_->singlePlay = main_->paused = 0;
    list_->ClearAll();
  }
  void TearDown() override {
    if (p_->running) Stop(*p_);
    list_->ClearAll();
    Pump();
  }
  std::wstring TotalText() {
    wchar_t text[32] = {};
    GetWindowTextW(main_->ChildWindow(kChildPlaylistTotal), text, 32);
    return text;
  }
  static PlugIn* p_;
  DialogPAVO* main_ = nullptr;
  PlaylistControl* list_ = nullptr;
};
PlugIn* Catalogue::p_ = nullptr;

}  // namespace

// ---------------------------------------------------------------- the probe

TEST(MediaProbe, FormatTagNames) {
  const struct {
    unsigned tag;
    const wchar_t* name;
  } cases[] = {{1, L"PCM"},       {6, L"A-law"},  {7, L"Mu-law"}, {8, L"DTS"},    {10, L"WMA"},   {11, L"WMA"},
               {0x30, L"AC2"},    {0x50, L"MPEG"}, {0x55, L"MP3"}, {0x92, L"AC3"}, {0xFF, L"AAC"}, {0x161, L"WMA"},
               {0x164, L"WMA"},   {0x2000, L"DVM"}, {0x2001, L"DTS2"}, {0xF1AC, L"FLAC"}, {0x160, nullptr},
               {0, nullptr},      {3, nullptr},    {0xFFFE, nullptr}};
  for (const auto& c : cases) {
    const wchar_t* got = FormatTagName(c.tag);
    if (!c.name) EXPECT_EQ(got, nullptr) << std::hex << c.tag;
    else EXPECT_STREQ(got, c.name) << std::hex << c.tag;
  }
}

TEST(MediaProbe, DurationsRoundUpToMilliseconds) {
  EXPECT_EQ(DurationToMs(1000001), 101u);
  EXPECT_EQ(DurationToMs(1000000), 100u);
  EXPECT_EQ(DurationToMs(1), 1u);
  EXPECT_EQ(DurationToMs(0), 0u);
  EXPECT_EQ(DurationToMs(40000000), 4000u);
}

struct ProbeCase {
  const wchar_t* file;
  const wchar_t* type;  // null: any FourCC of four letters
  int channels;
  const wchar_t* rate;
  const wchar_t* bitRate;
  int video;
  std::uint32_t minMs, maxMs;
};

void CheckProbe(const ProbeCase& c) {
  SCOPED_TRACE(testing::Message() << qhost::Narrow(c.file));
  const std::wstring path = Media(c.file);
  const MediaInfo m = Probed(path);
  EXPECT_STREQ(m.path, path.c_str());
  std::wstring title = c.file;
  title = title.substr(0, title.rfind(L'.'));
  EXPECT_EQ(std::wstring(m.title), title);
  if (c.type) {
    EXPECT_STREQ(m.typeText, c.type);
  } else {
    ASSERT_EQ(std::wcslen(m.typeText), 4u) << qhost::Narrow(m.typeText);
  }
  EXPECT_EQ(m.channels, c.channels);
  EXPECT_STREQ(m.sampleRateText, c.rate);
  EXPECT_STREQ(m.bitRateText, c.bitRate);
  EXPECT_EQ(m.videoFlag, c.video);
  EXPECT_GE(m.duration, c.minMs);
  EXPECT_LE(m.duration, c.maxMs);
  EXPECT_EQ(m.startOffset, 0);
}

// With the GStreamer splitter in place of the listed AVI splitter, every
// audio stream leaves the splitter decoded: the probe reports the decoded
// PCM of the splitter's pin, and video pins carry raw pictures.
TEST(MediaProbe, RealFilesThroughTheGStreamerSplitter) {
  if (PlainWine()) GTEST_SKIP() << "the prefix without the splitter mapping";
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const ProbeCase cases[] = {
      {L"arpeggio.mp3", L"PCM", 2, L"44.1 kHz", L"1411kbps", 0, 3990, 4100},
      {L"tone-1k-1k5-44k1.wav", L"PCM", 2, L"44.1 kHz", L"1411kbps", 0, 1990, 10010},
      // Its AAC sound track is mono: decoded 16-bit mono.
      {L"quads-320x240-h264.mp4", L"I420", 1, L"44.1 kHz", L"706kbps", 1, 1900, 2100},
      {L"quads-321x241-mpeg4.avi", L"I420", 0, L"N/A", L"N/A", 1, 1900, 2100},
  };
  for (const auto& c : cases) CheckProbe(c);
  CoUninitialize();
}

// Wine's own filters: the MPEG-I splitter describes the compressed stream
// (tag 0x55), but leaves its average byte rate 0, so the bit rate is "N/A".
TEST(PlainWine, ProbeDescribesTheCompressedStream) {
  if (!PlainWine()) GTEST_SKIP() << "runs in the prefix with Wine's own filters";
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const ProbeCase cases[] = {
      {L"arpeggio.mp3", L"MP3", 2, L"44.1 kHz", L"N/A", 0, 3990, 4100},
      {L"tone-1k-1k5-44k1.wav", L"PCM", 2, L"44.1 kHz", L"1411kbps", 0, 1990, 10010},
  };
  for (const auto& c : cases) CheckProbe(c);
  CoUninitialize();
}

// Each probe builds its chains in graphs of its own and takes them down
// again, whichever way the build ended: a sound-only file (the picture chain
// finds no stream), a file with both, and a picture without sound (the sound
// chain finds none). A graph or a filter left behind keeps its events and
// its streaming threads, so the process's handles would grow with every
// probe (and the splitter's threads soon run out).
TEST(MediaProbe, RepeatedProbesLeaveNoGraphBehind) {
  if (PlainWine()) GTEST_SKIP() << "the prefix without the splitter mapping";
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const wchar_t* const files[] = {L"arpeggio.mp3", L"quads-320x240-h264.mp4", L"quads-321x241-mpeg4.avi"};
  const auto handles = [] {
    DWORD n = 0;
    GetProcessHandleCount(GetCurrentProcess(), &n);
    return n;
  };
  for (const wchar_t* file : files) {
    SCOPED_TRACE(qhost::Narrow(file));
    const std::wstring path = Media(file);
    // The first probes load the filters' libraries and start their services.
    for (int i = 0; i < 3; ++i) Probed(path);
    const DWORD before = handles();
    constexpr int kProbes = 6;
    for (int i = 0; i < kProbes; ++i) ASSERT_NE(Probed(path).duration, 0u);
    EXPECT_LT(handles(), before + kProbes / 2) << "handles grew with the probes";
  }
  CoUninitialize();
}

TEST(MediaProbe, MissingFileKeepsPathAndTitleWithDurationZero) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring path = ScratchDir() + L"no such dir\\gone.file.mp3";
  const MediaInfo m = Probed(path);
  EXPECT_EQ(m.duration, 0u);
  EXPECT_STREQ(m.path, path.c_str());
  EXPECT_STREQ(m.title, L"gone.file");
  EXPECT_STREQ(m.typeText, L"mp3");  // no stream format: the extension
  EXPECT_EQ(m.channels, 0);
  EXPECT_STREQ(m.sampleRateText, L"N/A");
  EXPECT_STREQ(m.bitRateText, L"N/A");
  EXPECT_EQ(m.videoFlag, 0);
  CoUninitialize();
}

TEST_F(Catalogue, ValueMinus65538ProbesIntoTheEffectRecord) {
  const std::wstring path = Media(L"tone-1k-1k5-44k1.wav");
  std::memset(&p_->mediaInfo, 0x55, sizeof p_->mediaInfo);
  SetValue(*p_, kValueProbe, const_cast<wchar_t*>(path.c_str()));
  EXPECT_STREQ(p_->mediaInfo.path, path.c_str());
  EXPECT_STREQ(p_->mediaInfo.typeText, L"PCM");
  EXPECT_GT(p_->mediaInfo.duration, 0u);
  SetValue(*p_, kValueProbe, const_cast<wchar_t*>(L"C:\\missing\\x.wav"));
  EXPECT_EQ(p_->mediaInfo.duration, 0u);
  EXPECT_STREQ(p_->mediaInfo.title, L"x");
}

// ---------------------------------------------------------------- the model

TEST_F(Catalogue, InsertPositionsAndTotals) {
  // 1 ms, 1000 ms and 1001 ms: offsets 0, 1, 2 s and a total of 4 s.
  ASSERT_EQ(list_->InsertEntry(Made(L"b", 1000), 0), 0);
  ASSERT_EQ(list_->InsertEntry(Made(L"a", 1), 0), 0);   // first
  ASSERT_EQ(list_->InsertEntry(Made(L"c", 1001), 9), 0);  // beyond: appended
  EXPECT_EQ(Title(list_->Selected()), L"b");  // the first insertion, while stopped
  int expected[] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list_->EntryAt(i)->mediaInfo.startOffset, expected[i]) << i;
  EXPECT_EQ(list_->TotalSeconds(), 4);
  EXPECT_EQ(TotalText(), L"00:00:04");
  ASSERT_EQ(list_->InsertEntry(Made(L"d", 5000), 3), 0);
  ASSERT_EQ(list_->InsertEntry(Made(L"x", 1000), 2), 0);  // at 2 of 4: the third
  std::wstring order;
  for (const PlaylistEntry* e = list_->First(); e; e = e->next) order += e->mediaInfo.title;
  EXPECT_EQ(order, L"abxcd");
  EXPECT_EQ(list_->Count(), 5);
  EXPECT_EQ(list_->Last()->next, nullptr);
  EXPECT_EQ(list_->First()->previous, nullptr);
  EXPECT_EQ(list_->EntryAt(5), nullptr);
  EXPECT_EQ(list_->EntryAt(-1), nullptr);
  EXPECT_EQ(list_->IndexOf(nullptr), -1);
  EXPECT_EQ(list_->TotalSeconds(), 10);
}

TEST_F(Catalogue, DeleteSelectedMovesTheSelectionToANeighbour) {
  const struct {
    int selected;
    const wchar_t* remaining;
    const wchar_t* newSelection;
  } cases[] = {{2, L"abd", L"b"}, {0, L"bcd", L"b"}, {3, L"abc", L"c"}};
  for (const auto& c : cases) {
    list_->ClearAll();
    for (const wchar_t* t : {L"a", L"b", L"c", L"d"}) list_->InsertEntry(Made(t, 1000), list_->Count());
    list_->Select(list_->EntryAt(c.selected));
    list_->DeleteSelected();
    std::wstring order;
    for (const PlaylistEntry* e = list_->First(); e; e = e->next) order += e->mediaInfo.title;
    EXPECT_EQ(order, c.remaining) << c.selected;
    EXPECT_EQ(Title(list_->Selected()), c.newSelection) << c.selected;
    EXPECT_EQ(list_->TotalSeconds(), 3);
  }
  list_->ClearAll();
  list_->InsertEntry(Made(L"only", 1000), 0);
  list_->DeleteSelected();
  EXPECT_EQ(list_->Count(), 0);
  EXPECT_EQ(list_->First(), nullptr);
  EXPECT_EQ(list_->Last(), nullptr);
  EXPECT_EQ(list_->Selected(), nullptr);
  EXPECT_STREQ(p_->fileName, L"file not loaded");
  EXPECT_EQ(TotalText(), L"00:00:00");
}

// Navigation with the transport of a started effect object: which entry
// plays, what the transport was given, and which entries were marked.
TEST_F(Catalogue, NavigationTable) {
  const std::wstring wav = Media(L"tone-1k-1k5-44k1.wav");
  struct Case {
    const char* name;
    const char* files;  // one letter per entry: 'f' a file that exists, 'm' one deleted after adding
    int start;          // entry played first
    int loop, single;
    bool next;          // PlayNext, else PlayPrevious
    int result;
    int current;            // -1: no current entry afterwards
    const char* marked;     // '!' count per entry afterwards
  };
  const Case cases[] = {
      {"next in the middle", "fff", 0, 0, 0, true, 0, 1, "000"},
      {"deleted middle file is marked and skipped", "fmf", 0, 0, 0, true, 0, 2, "010"},
      {"next at the end stops", "ff", 1, 0, 0, true, 1, -1, "00"},
      {"next at the end with Loop plays the first", "ff", 1, 1, 0, true, 0, 0, "00"},
      {"missing files at the end stop", "fmm", 0, 0, 0, true, 0, -1, "011"},
      {"Loop skips a missing first file", "mff", 2, 1, 0, true, 0, 1, "100"},
      {"previous in the middle", "fff", 2, 0, 0, false, 0, 1, "000"},
      {"previous at the start stops", "ff", 0, 0, 0, false, 1, -1, "00"},
      {"previous at the start with Loop plays the last", "fff", 0, 1, 0, false, 0, 2, "000"},
      {"previous skips a missing file", "fmf", 2, 0, 0, false, 0, 0, "010"},
      {"Single Play with Loop restarts the entry", "fff", 1, 1, 1, true, 0, 1, "000"},
      {"Single Play without Loop stops", "fff", 1, 0, 1, true, 1, -1, "000"},
      {"previous with Single Play restarts the entry", "fff", 1, 0, 1, false, 0, 1, "000"},
      // Every file gone: one pass over the list (the first entry, marked when
      // it was played, is marked again once), then playback stops.
      {"Loop with every file missing stops after one pass", "mmm", 0, 1, 0, true, 0, -1, "211"},
  };
  Start(*p_);
  ASSERT_TRUE(p_->running);
  int caseNumber = 0;
  for (const Case& c : cases) {
    ++caseNumber;
    SCOPED_TRACE(c.name);
    list_->ClearAll();
    main_->loop = main_->singlePlay = 0;
    std::vector<std::wstring> paths;
    std::vector<std::wstring> doomed;
    const int n = static_cast<int>(std::strlen(c.files));
    for (int i = 0; i < n; ++i) {
      const std::wstring path = Copy(wav, L"nav-" + std::to_wstring(caseNumber) + L"-" + std::to_wstring(i) + L".wav");
      paths.push_back(path);
      MediaInfo m = Probed(path);
      ASSERT_GT(m.duration, 0u);
      list_->InsertEntry(m, list_->Count());
      if (c.files[i] == 'm') doomed.push_back(path);
    }
    // The first insertion while running played the first file; unload it so
    // that a deleted file is really gone (an open file stays until closed).
    {
      HostLock hold(p_);
      PlayFile(*p_, kFileNotLoaded);
    }
    for (const auto& d : doomed) ASSERT_TRUE(DeleteFileW(d.c_str())) << qhost::Narrow(d) << " " << GetLastError();
    const int first = list_->PlayEntry(c.start);
    EXPECT_EQ(first, c.files[c.start] == 'm' ? -2 : 0);
    main_->loop = c.loop;
    main_->singlePlay = c.single;
    const int r = c.next ? list_->PlayNext() : list_->PlayPrevious();
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(list_->IndexOf(list_->Current()), c.current);
    if (c.current >= 0) {
      EXPECT_STREQ(p_->fileName, paths[c.current].c_str());
      EXPECT_EQ(p_->opened, 1);
      EXPECT_EQ(list_->Selected(), list_->Current());
    } else {
      EXPECT_STREQ(p_->fileName, L"file not loaded");
    }
    for (int i = 0; i < n; ++i) {
      const PlaylistEntry* e = list_->EntryAt(i);
      const std::wstring title = e->mediaInfo.title;
      const int marks = static_cast<int>(title.find_first_not_of(L'!'));
      EXPECT_EQ(marks, c.marked[i] - '0') << "entry " << i << " " << qhost::Narrow(title);
      if (marks > 0) {
        // A marked entry: empty path, "!" title in column 0, other columns empty.
        EXPECT_EQ(e->mediaInfo.path[0], 0);
        EXPECT_EQ(e->mediaInfo.duration, 0u);
        EXPECT_STREQ(e->columnTexts[0], e->mediaInfo.title);
        for (int k = 1; k < kPlaylistColumns; ++k) EXPECT_EQ(e->columnTexts[k][0], 0) << k;
      }
    }
    for (const auto& path : paths) DeleteFileW(path.c_str());
  }
  Stop(*p_);
}

namespace {

// The model on its own, without a window or a transport: one entry per
// letter, 'f' for a file that exists (the plug-in itself), 'm' for one that
// does not, titled "0", "1", ...
class DecidingList : public PlaylistModel {
 public:
  DecidingList(const char* files, int current) {
    const std::wstring here = PluginPath();
    for (int i = 0; files[i]; ++i) {
      const std::wstring title = std::to_wstring(i);
      Insert(NewEntry(Made(title.c_str(), 1000, files[i] == 'f' ? here.c_str() : L"C:\\nowhere\\gone.wav")), Count());
    }
    SetCurrent(EntryAt(current));
  }
};

}  // namespace

TEST(PlaylistModel, NavigationDecidesAndTheStandbyAsksTheSameQuestion) {
  using Kind = PlaylistStep::Kind;
  struct Case {
    const char* name;
    const char* files;
    int current;  // -1: nothing plays
    int loop, single;
    bool next;    // DecideNext, else DecidePrevious
    Kind kind;
    int entry;    // the entry the step names, -1 for none
    int standby;  // NextEntry, -1 for none
  };
  const Case cases[] = {
      {"next in the middle", "fff", 0, 0, 0, true, Kind::kPlay, 1, 1},
      {"next at the end stops", "fff", 2, 0, 0, true, Kind::kStop, -1, -1},
      {"next at the end with Loop is the first", "fff", 2, 1, 0, true, Kind::kPlay, 0, 0},
      {"nothing playing: from the top, and no standby", "fff", -1, 0, 0, true, Kind::kPlay, 0, -1},
      {"the decision names a missing file; the standby passes over it", "fmf", 0, 0, 0, true, Kind::kPlay, 1, 2},
      {"only missing files after the current one", "fmm", 0, 0, 0, true, Kind::kPlay, 1, -1},
      {"Loop passes a missing first file", "mff", 2, 1, 0, true, Kind::kPlay, 0, 1},
      {"Loop round to the current entry itself", "fmm", 0, 1, 0, true, Kind::kPlay, 1, 0},
      {"every file missing: one pass, then none", "mmm", 0, 1, 0, true, Kind::kPlay, 1, -1},
      {"Single Play with Loop: the current one again", "fff", 1, 1, 1, true, Kind::kRestart, 1, 1},
      {"Single Play without Loop stops", "fff", 1, 0, 1, true, Kind::kStop, -1, -1},
      {"Single Play with Loop and nothing playing", "fff", -1, 1, 1, true, Kind::kRestart, -1, -1},
      {"an empty list with Loop stops", "", -1, 1, 0, true, Kind::kStop, -1, -1},
      {"previous in the middle", "fff", 1, 0, 0, false, Kind::kPlay, 0, 2},
      {"previous at the start stops", "fff", 0, 0, 0, false, Kind::kStop, -1, 1},
      {"previous at the start with Loop is the last", "fff", 0, 1, 0, false, Kind::kPlay, 2, 1},
      {"previous with nothing playing: from the bottom", "fff", -1, 0, 0, false, Kind::kPlay, 2, -1},
      {"previous with Single Play: the current one again", "fff", 1, 0, 1, false, Kind::kRestart, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecidingList list(c.files, c.current);
    PlayOptions options;
    options.loop = c.loop;
    options.singlePlay = c.single;
    const PlaylistStep step = c.next ? list.DecideNext(options) : list.DecidePrevious(options);
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.entry, list.EntryAt(c.entry));
    EXPECT_EQ(list.NextEntry(options), list.EntryAt(c.standby));
    // Deciding changes nothing.
    EXPECT_EQ(list.IndexOf(list.Current()), c.current);
    EXPECT_EQ(list.Count(), static_cast<int>(std::strlen(c.files)));
  }
}

TEST_F(Catalogue, DeletingThePlayingEntryPlaysTheNeighbour) {
  const std::wstring wav = Media(L"tone-1k-1k5-44k1.wav");
  Start(*p_);
  list_->InsertEntry(Probed(Copy(wav, L"del-a.wav")), 0);  // while running: plays it
  EXPECT_EQ(list_->IndexOf(list_->Current()), 0);
  list_->InsertEntry(Probed(Copy(wav, L"del-b.wav")), 1);
  list_->InsertEntry(Probed(Copy(wav, L"del-c.wav")), 2);
  ASSERT_EQ(list_->PlayEntry(1), 0);
  list_->DeleteSelected();
  EXPECT_EQ(Title(list_->Current()), L"del-a");
  EXPECT_STREQ(p_->fileName, (ScratchDir() + L"del-a.wav").c_str());
  Stop(*p_);
}

// ---------------------------------------------------------------- the control

TEST(PlaylistTexts, ColumnTexts) {
  const struct {
    std::uint32_t ms;
    const wchar_t* time;
  } cases[] = {{3725000, L"1:02:05"}, {600000, L"00:10:00"}, {59999, L"00:00:59"}, {0, L"!!unsupported!!"}};
  PlaylistControl c;
  // A list never shown has the control's capacities from the start.
  for (int k = 0; k < kPlaylistColumns; ++k) EXPECT_EQ(c.ColumnCapacity(k), kColumnCapacities[k]) << k;
  for (const auto& k : cases) {
    MediaInfo m = Made(L"song", k.ms);
    m.videoFlag = 1;
    ASSERT_EQ(c.InsertEntry(m, 0), 0);
    const PlaylistEntry* e = c.First();
    EXPECT_STREQ(e->columnTexts[1], k.time);
    EXPECT_STREQ(e->columnTexts[0], L"song");
    EXPECT_STREQ(e->columnTexts[2], L"2");
    EXPECT_STREQ(e->columnTexts[3], L"PCM");
    EXPECT_STREQ(e->columnTexts[4], L"44.1 kHz");
    EXPECT_STREQ(e->columnTexts[5], L"1411kbps");
    EXPECT_STREQ(e->columnTexts[6], L"y");
    c.ClearAll();
  }
  c.Teardown();
}

namespace {

LRESULT CALLBACK TestWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// A visible test window holding a playlist control whose client area is
// 600 x 111 (five rows) at the top left of the screen.
struct ShownControl {
  explicit ShownControl(PlugIn* effect) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = TestWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"CatalogueTestWindow";
    RegisterClassW(&wc);
    frame = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 200, nullptr,
                            nullptr, wc.hInstance, nullptr);
    owner.effect = effect ? &effect->context : nullptr;
    owner.paused = &paused;
    owner.loop = &loop;
    owner.singlePlay = &single;
    control.Create(owner, frame, 0, 0, 602, 113);
    Pump();
  }
  ~ShownControl() {
    control.Teardown();
    DestroyWindow(frame);
    Pump();
  }
  COLORREF Back(int x, int y) { return GetPixel(control.backBuffer, x, y); }
  COLORREF Screen(int x, int y) {
    HDC dc = GetDC(control.window);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(control.window, dc);
    return c;
  }
  // Number of pixels of the colour in the rectangle of the back buffer.
  int Count(const RECT& r, COLORREF colour) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += GetPixel(control.backBuffer, x, y) == colour;
    return n;
  }
  void Click(UINT down, UINT up, int x, int y) {
    const LPARAM at = MAKELPARAM(x, y);
    SendMessageW(control.window, down, MK_LBUTTON, at);
    if (up) SendMessageW(control.window, up, 0, at);
  }
  HWND frame = nullptr;
  int paused = 0, loop = 0, single = 0;
  PlaylistOwner owner;
  PlaylistControl control;
};

constexpr COLORREF kGrey = RGB(130, 130, 130);
constexpr COLORREF kSelected = RGB(185, 185, 185);
constexpr COLORREF kAmber = RGB(255, 204, 0);
constexpr COLORREF kWhiteText = RGB(255, 255, 255);
constexpr COLORREF kDark = RGB(15, 15, 15);

RECT TextArea(const RECT& row) { return {row.left, row.top + 2, row.right, row.bottom - 3}; }

std::wstring Order(const PlaylistControl& c) {
  std::wstring s;
  for (const PlaylistEntry* e = c.First(); e; e = e->next) s += e->mediaInfo.title;
  return s;
}

}  // namespace

TEST_F(Catalogue, RowsColoursAndPlayMarkOnScreen) {
  ShownControl s(p_);
  PlaylistControl& c = s.control;
  ASSERT_TRUE(c.window);
  RECT client;
  GetClientRect(c.window, &client);
  ASSERT_EQ(client.right, 600);
  ASSERT_EQ(client.bottom, 111);
  EXPECT_EQ(c.TitleColumnWidth(), 180);
  c.InsertEntry(Made(L"first", 1000), 0);
  c.InsertEntry(Made(L"second", 1000), 1);
  c.InsertEntry(Made(L"third", 1000), 2);
  c.MarkMissing(c.EntryAt(2));
  c.SelectIndex(1);
  c.Refresh();
  Pump();
  const PlaylistEntry* rows[] = {c.EntryAt(0), c.EntryAt(1), c.EntryAt(2)};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.RowRectOf(rows[i]).top, 16 + 19 * i);
  // The shapes, in the empty Video cell (x 540..580) of each row.
  const int vx = 560;
  EXPECT_EQ(s.Back(vx, c.RowRectOf(rows[0]).top + 9), kGrey);
  EXPECT_EQ(s.Back(vx, c.RowRectOf(rows[1]).top + 9), kSelected);
  EXPECT_EQ(s.Back(vx, c.RowRectOf(rows[2]).top + 9), kGrey);
  // Text colours: white, dark on the selection, amber for the missing file.
  EXPECT_GT(s.Count(TextArea(c.RowRectOf(rows[0])), kWhiteText), 20);
  EXPECT_EQ(s.Count(TextArea(c.RowRectOf(rows[0])), kAmber), 0);
  EXPECT_GT(s.Count(TextArea(c.RowRectOf(rows[1])), kDark), 20);
  EXPECT_GT(s.Count(TextArea(c.RowRectOf(rows[2])), kAmber), 10);
  EXPECT_EQ(s.Count(TextArea(c.RowRectOf(rows[2])), kWhiteText), 0);
  EXPECT_STREQ(rows[2]->columnTexts[0], L"!third");
  // The header's dark line, and WM_PAINT's copy on the screen.
  EXPECT_EQ(s.Back(300, 15), kDark);
  EXPECT_EQ(s.Screen(vx, c.RowRectOf(rows[1]).top + 9), kSelected);
  EXPECT_EQ(s.Screen(300, 15), kDark);

  // The play marks while running: the triangle, then the pause sign.
  const RECT cell = {0, c.RowRectOf(rows[0]).top, 16, c.RowRectOf(rows[0]).top + 16};
  EXPECT_EQ(s.Count(cell, kWhiteText), 0);
  p_->running = 1;
  c.SetCurrent(c.EntryAt(0));
  c.Refresh();
  const int playWhite = s.Count(cell, kWhiteText);
  EXPECT_GT(playWhite, 10);
  EXPECT_EQ(playWhite + s.Count(cell, kGrey), 256);  // white on the list's grey
  std::vector<COLORREF> play;
  for (int y = cell.top; y < cell.bottom; ++y)
    for (int x = 0; x < 16; ++x) play.push_back(s.Back(x, y));
  s.paused = 1;
  c.Refresh();
  int differing = 0, k = 0;
  for (int y = cell.top; y < cell.bottom; ++y)
    for (int x = 0; x < 16; ++x) differing += s.Back(x, y) != play[k++];
  EXPECT_GT(differing, 10);
  EXPECT_GT(s.Count(cell, kWhiteText), 10);
  c.ErasePlayMark();
  EXPECT_EQ(s.Count(cell, kGrey), 256);
  p_->running = 0;
  c.SetCurrent(nullptr);
}

TEST_F(Catalogue, ScrollingKeysClicksAndDragging) {
  ShownControl s(p_);
  PlaylistControl& c = s.control;
  ASSERT_TRUE(c.window);
  for (const wchar_t* t : {L"a", L"b", L"c", L"d", L"e", L"f", L"g"}) c.InsertEntry(Made(t, 1000), c.Count());
  SCROLLINFO si = {sizeof si, SIF_ALL};
  GetScrollInfo(c.window, SB_VERT, &si);
  EXPECT_EQ(si.nMin, 0);
  EXPECT_EQ(si.nMax, 2);
  EXPECT_TRUE(GetWindowLongW(c.window, GWL_STYLE) & WS_VSCROLL);
  SendMessageW(c.window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
  EXPECT_EQ(c.scrollInfo->nPos, 0);
  SendMessageW(c.window, WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(c.scrollInfo->nPos, 2);
  EXPECT_EQ(c.RowRectOf(c.EntryAt(2)).top, 16);
  SendMessageW(c.window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
  EXPECT_EQ(c.scrollInfo->nPos, 1);
  SendMessageW(c.window, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(c.scrollInfo->nPos, 0);
  c.ClearAll();
  for (const wchar_t* t : {L"a", L"b", L"c", L"d", L"e", L"f"}) c.InsertEntry(Made(t, 1000 * (t[0] - 'a' + 1)), c.Count());
  SendMessageW(c.window, WM_VSCROLL, SB_TOP, 0);
  c.Refresh();

  auto rowY = [&](int i) { return c.RowRectOf(c.EntryAt(i)).top + 9; };
  // A click selects the row; keys wrap around.
  s.Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 100, rowY(2));
  EXPECT_EQ(c.IndexOf(c.Selected()), 2);
  EXPECT_EQ(s.Back(560, rowY(2)), kSelected);
  EXPECT_EQ(s.Back(560, rowY(0)), kGrey);
  s.Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 100, rowY(0));
  SendMessageW(c.window, WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(c.IndexOf(c.Selected()), 5);
  SendMessageW(c.window, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(c.IndexOf(c.Selected()), 0);
  SendMessageW(c.window, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(c.IndexOf(c.Selected()), 1);

  // Dragging the row at index 4 onto the row at index 1 moves it there.
  s.Click(WM_LBUTTONDOWN, 0, 100, rowY(4));
  SendMessageW(c.window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, rowY(1)));
  EXPECT_EQ(c.dropIndex, 1);
  SendMessageW(c.window, WM_LBUTTONUP, 0, MAKELPARAM(100, rowY(1)));
  EXPECT_EQ(Order(c), L"aebcdf");
  EXPECT_EQ(Title(c.Selected()), L"e");
  // The totals follow the new order: a 1 s, e 5 s, b 2 s...
  EXPECT_EQ(c.EntryAt(2)->mediaInfo.startOffset, 6);
  // Released on itself: only the selection changes.
  s.Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 100, rowY(3));
  EXPECT_EQ(Order(c), L"aebcdf");
  EXPECT_EQ(Title(c.Selected()), L"c");
  // Delete removes the selected row.
  SendMessageW(c.window, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(Order(c), L"aebdf");
  EXPECT_EQ(Title(c.Selected()), L"b");

  // With three rows, a click below them selects the first entry.
  c.ClearAll();
  for (const wchar_t* t : {L"a", L"b", L"c"}) c.InsertEntry(Made(t, 1000), c.Count());
  EXPECT_FALSE(IsWindowVisible(c.window) && (GetWindowLongW(c.window, GWL_STYLE) & WS_VSCROLL));
  s.Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 100, rowY(2));
  EXPECT_EQ(c.IndexOf(c.Selected()), 2);
  s.Click(WM_LBUTTONDOWN, WM_LBUTTONUP, 100, 100);
  EXPECT_EQ(c.IndexOf(c.Selected()), 0);
}

// Each scroll request moves the list by one row, to an end or to the thumb;
// the bar keeps the position in range and the rows follow it.
TEST_F(Catalogue, ScrollRequests) {
  ShownControl s(p_);
  PlaylistControl& c = s.control;
  ASSERT_TRUE(c.window);
  // Seven rows, five shown: the first row shown is 0 to 2.
  for (const wchar_t* t : {L"a", L"b", L"c", L"d", L"e", L"f", L"g"}) c.InsertEntry(Made(t, 1000), c.Count());
  auto wheel = [](int delta) { return MAKEWPARAM(0, static_cast<WORD>(delta)); };
  const struct {
    const char* name;
    int from;
    UINT message;
    WPARAM wParam;
    int to;
  } cases[] = {
      {"line down", 0, WM_VSCROLL, SB_LINEDOWN, 1},
      {"page down is one row", 0, WM_VSCROLL, SB_PAGEDOWN, 1},
      {"line down at the bottom stays", 2, WM_VSCROLL, SB_LINEDOWN, 2},
      {"line up", 2, WM_VSCROLL, SB_LINEUP, 1},
      {"page up is one row", 1, WM_VSCROLL, SB_PAGEUP, 0},
      {"line up at the top stays", 0, WM_VSCROLL, SB_LINEUP, 0},
      {"thumb track", 0, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 2), 2},
      {"thumb position is left to the track", 0, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 2), 0},
      {"end of scroll", 1, WM_VSCROLL, SB_ENDSCROLL, 1},
      {"bottom", 0, WM_VSCROLL, SB_BOTTOM, 2},
      {"top", 2, WM_VSCROLL, SB_TOP, 0},
      {"wheel towards the user", 0, WM_MOUSEWHEEL, wheel(-WHEEL_DELTA), 1},
      {"wheel away from the user", 2, WM_MOUSEWHEEL, wheel(WHEEL_DELTA), 1},
      {"a long turn of the wheel is one row", 0, WM_MOUSEWHEEL, wheel(-3 * WHEEL_DELTA), 1},
      {"the wheel at the bottom stays", 2, WM_MOUSEWHEEL, wheel(-WHEEL_DELTA), 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SendMessageW(c.window, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, k.from), 0);
    ASSERT_EQ(c.scrollInfo->nPos, k.from);
    SendMessageW(c.window, k.message, k.wParam, 0);
    EXPECT_EQ(c.scrollInfo->nPos, k.to);
    SCROLLINFO bar = {};
    bar.cbSize = sizeof bar;
    bar.fMask = SIF_POS;
    GetScrollInfo(c.window, SB_VERT, &bar);
    EXPECT_EQ(bar.nPos, k.to);
    EXPECT_EQ(c.RowRectOf(c.EntryAt(k.to)).top, kHeaderHeight);
  }
}

// A resized control draws into a back buffer of its new size, and a scroll
// position beyond the new range comes back into it.
TEST_F(Catalogue, ResizeKeepsTheScrollPositionInRange) {
  ShownControl s(p_);
  PlaylistControl& c = s.control;
  ASSERT_TRUE(c.window);
  for (const wchar_t* t : {L"a", L"b", L"c", L"d", L"e", L"f", L"g"}) c.InsertEntry(Made(t, 1000), c.Count());
  SendMessageW(c.window, WM_VSCROLL, SB_BOTTOM, 0);
  ASSERT_EQ(c.scrollInfo->nPos, 2);
  EXPECT_EQ(s.Back(560, 139), CLR_INVALID);  // below the 111-pixel client area
  // Tall enough for all seven rows (the border takes one pixel each side).
  SetWindowPos(c.window, nullptr, 0, 0, 602, kHeaderHeight + 7 * kRowHeight + 2, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  EXPECT_EQ(c.scrollInfo->nMax, 0);
  EXPECT_EQ(c.scrollInfo->nPos, 0);
  EXPECT_EQ(c.RowRectOf(c.First()).top, kHeaderHeight);
  EXPECT_EQ(c.RowRectOf(c.Last()).top, kHeaderHeight + 6 * kRowHeight);
  EXPECT_EQ(s.Back(560, c.RowRectOf(c.Last()).top + 9), kGrey);
  SetWindowPos(c.window, nullptr, 0, 0, 602, 113, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  EXPECT_EQ(c.scrollInfo->nMax, 2);
  EXPECT_EQ(c.scrollInfo->nPos, 0);
}

// A row let go below the rows moves to the end, one let go above them (on
// the header) to the top. Moving without the button, or with it pressed
// where there was no row, drags nothing.
TEST_F(Catalogue, RowsDraggedBeyondTheRows) {
  ShownControl s(p_);
  PlaylistControl& c = s.control;
  ASSERT_TRUE(c.window);
  for (const wchar_t* t : {L"a", L"b", L"c"}) c.InsertEntry(Made(t, 1000), c.Count());
  auto rowY = [&](int i) { return c.RowRectOf(c.EntryAt(i)).top + 9; };
  auto drag = [&](int fromRow, int toY) {
    s.Click(WM_LBUTTONDOWN, 0, 100, rowY(fromRow));
    SendMessageW(c.window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, toY));
    SendMessageW(c.window, WM_LBUTTONUP, 0, MAKELPARAM(100, toY));
  };
  drag(0, 100);
  EXPECT_EQ(Order(c), L"bca");
  EXPECT_EQ(Title(c.Selected()), L"a");
  EXPECT_EQ(c.dropIndex, 2);
  drag(2, 5);
  EXPECT_EQ(Order(c), L"abc");
  EXPECT_EQ(Title(c.Selected()), L"a");
  EXPECT_EQ(c.dropIndex, 0);

  s.Click(WM_LBUTTONDOWN, 0, 100, rowY(2));
  SendMessageW(c.window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, rowY(0)));
  EXPECT_EQ(c.dropIndex, 0);
  SendMessageW(c.window, WM_MOUSEMOVE, 0, MAKELPARAM(100, rowY(0)));
  EXPECT_EQ(c.dropIndex, -1);
  SendMessageW(c.window, WM_LBUTTONUP, 0, MAKELPARAM(100, 100));
  EXPECT_EQ(Order(c), L"abc");

  s.Click(WM_LBUTTONDOWN, 0, 100, 100);
  EXPECT_EQ(c.dragSourceIndex, -1);
  SendMessageW(c.window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, rowY(1)));
  EXPECT_EQ(c.dropIndex, -1);
  SendMessageW(c.window, WM_LBUTTONUP, 0, MAKELPARAM(100, rowY(1)));
  EXPECT_EQ(Order(c), L"abc");
  EXPECT_EQ(Title(c.Selected()), L"b");

  // A row clicked, then a press outside the list (the main window's
  // background) held into it and let go on another row: nothing is dragged.
  s.Click(WM_LBUTTONDOWN, 0, 100, rowY(0));
  SendMessageW(c.window, WM_LBUTTONUP, 0, MAKELPARAM(100, rowY(0)));
  SendMessageW(c.window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, rowY(2)));
  EXPECT_EQ(c.dropIndex, -1);
  SendMessageW(c.window, WM_LBUTTONUP, 0, MAKELPARAM(100, rowY(2)));
  EXPECT_EQ(Order(c), L"abc");
  EXPECT_EQ(Title(c.Selected()), L"c");
}

// A double click plays the row under the pointer (a file that is gone, so
// the row is marked); below the rows it plays nothing.
TEST_F(Catalogue, DoubleClickPlaysTheRow) {
  ShownControl s(p_);
  PlaylistControl& c = s.control;
  ASSERT_TRUE(c.window);
  for (const wchar_t* t : {L"a", L"b", L"c"}) c.InsertEntry(Made(t, 1000, L"C:\\gone.wav"), c.Count());
  Start(*p_);
  ASSERT_TRUE(p_->running);
  SendMessageW(c.window, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(100, 100));
  EXPECT_EQ(c.Current(), nullptr);
  SendMessageW(c.window, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(100, c.RowRectOf(c.EntryAt(1)).top + 9));
  EXPECT_EQ(c.IndexOf(c.Current()), 1);
  EXPECT_EQ(Title(c.Current()), L"!b");
  EXPECT_EQ(c.Selected(), c.Current());
  Stop(*p_);
}

namespace {

// A shell drop of the paths at a client point, as DragQueryFile reads it.
HDROP MakeDrop(const std::vector<std::wstring>& paths, POINT at) {
  size_t chars = 1;
  for (const auto& p : paths) chars += p.size() + 1;
  HGLOBAL h = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* d = static_cast<DROPFILES*>(GlobalLock(h));
  d->pFiles = sizeof(DROPFILES);
  d->pt = at;
  d->fNC = FALSE;
  d->fWide = TRUE;
  auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(d) + sizeof(DROPFILES));
  for (const auto& p : paths) {
    std::wmemcpy(text, p.c_str(), p.size());
    text += p.size() + 1;
  }
  GlobalUnlock(h);
  return static_cast<HDROP>(h);
}

}  // namespace

// Files dropped on the main window's playlist are probed and inserted at the
// row under the drop point (so in reverse order), or appended below the rows;
// a path that does not exist is skipped.
TEST_F(Catalogue, FilesDroppedFromTheShell) {
  const std::wstring wav = Media(L"tone-1k-1k5-44k1.wav");
  for (const wchar_t* name : {L"drop-a.wav", L"drop-b.wav", L"drop-c.wav", L"drop-one.wav", L"drop-two.wav"})
    Copy(wav, name);
  std::wstring selection;
  for (const wchar_t* name : {L"drop-a.wav", L"drop-b.wav", L"drop-c.wav"}) list_->InsertEntry(Probed(ScratchDir() + name), list_->Count());
  ASSERT_TRUE(list_->window);
  const POINT onRow2 = {100, list_->RowRectOf(list_->EntryAt(2)).top + 5};
  SendMessageW(list_->window, WM_DROPFILES,
               reinterpret_cast<WPARAM>(MakeDrop({ScratchDir() + L"drop-one.wav", ScratchDir() + L"gone.wav",
                                                  ScratchDir() + L"drop-two.wav"},
                                                 onRow2)),
               0);
  std::wstring order;
  for (const PlaylistEntry* e = list_->First(); e; e = e->next) order += std::wstring(e->mediaInfo.title) + L" ";
  EXPECT_EQ(order, L"drop-a drop-b drop-two drop-one drop-c ");
  const POINT below = {100, list_->RowRectOf(list_->Last()).bottom + 30};
  SendMessageW(list_->window, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({ScratchDir() + L"drop-a.wav"}, below)), 0);
  EXPECT_EQ(list_->Count(), 6);
  EXPECT_EQ(Title(list_->Last()), L"drop-a");
}
