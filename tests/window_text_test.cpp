// The texts of the plug-in's main window read whole: for every button, check
// box and static text, the playlist's header and rows and the time display,
// the text's extent in the control's own font fits the room the control
// gives it. Measured in the plug-in's process, with the real DLL's windows
// and fonts, the playlist holding the demo media.
//
// A prefix that lacks the faces the window asks for ("Palatino", "Arial",
// "Courier New") falls back to a wider font and cuts the labels ("Single
// Pla", "Delete Fil"); the prefix maps them to the free fonts made to their
// metrics, and the second test checks that mapping itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ui/playlist_control.h"
#include "host/host_interface.h"
#include "qhost/playlist_state.h"
#include "qhost/render_session.h"
#include "tests/test_support.h"
#include "ui/base_wnd.h"
#include "ui/text_line_wnd.h"

using namespace testing_support;

namespace {

constexpr DWORD kWaitMs = 60000;  // a bound for things that must happen; never a measure

bool PumpUntil(const std::function<bool()>& done) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > kWaitMs) return false;
    qhost::PumpMessages(10);
  }
  return true;
}

std::string Narrow(const std::wstring& w) { return qhost::Narrow(w); }

// The room a control leaves its text, by kind. Push buttons draw a raised
// frame two pixels wide on each side; check boxes draw their 13-pixel box
// and a 4-pixel gap before the text (at 96 dots per inch); static texts and
// the owner-drawn controls give the text their whole client area.
enum class Kind { kPushButton, kCheckBox, kStatic, kCell };

struct Room {
  int width, height;
};

Room RoomOf(Kind kind, const RECT& client) {
  const int w = client.right - client.left, h = client.bottom - client.top;
  switch (kind) {
    case Kind::kPushButton:
      return {w - 4, h - 4};
    case Kind::kCheckBox:
      return {w - 17, h};
    default:
      return {w, h};
  }
}

// A text measured in a font: its extent, the font's ascent and the face the
// font became.
struct Measured {
  SIZE extent{};
  int ascent = 0;
  std::wstring face;
  bool oneLine = true;  // drawn word-wrapped at the room's width, it stays on one line
};

Measured Measure(HFONT font, const std::wstring& text, int wrapWidth) {
  Measured m;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &m.extent);
  TEXTMETRICW tm = {};
  GetTextMetricsW(dc, &tm);
  m.ascent = tm.tmAscent;
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, face);
  m.face = face;
  if (wrapWidth > 0) {
    RECT r = {0, 0, wrapWidth, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    m.oneLine = r.bottom - r.top <= tm.tmHeight;
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  return m;
}

// One text in its control: what must fit, and where it is shown.
struct Label {
  std::string where;
  std::wstring text;
  HFONT font;
  Kind kind;
  Room room;
};

// Checks the label and prints its figures (the before-and-after record of a
// prefix's fonts).
void ExpectFits(const Label& l) {
  SCOPED_TRACE(l.where + " \"" + Narrow(l.text) + "\"");
  ASSERT_TRUE(l.font) << "the control has no font of its own";
  const Measured m = Measure(l.font, l.text, l.kind == Kind::kStatic ? l.room.width : 0);
  std::printf("%-26s %-22s %-16s %3ld x %2ld in %3d x %2d\n", l.where.c_str(), ("\"" + Narrow(l.text) + "\"").c_str(),
              Narrow(m.face).c_str(), m.extent.cx, m.extent.cy, l.room.width, l.room.height);
  EXPECT_LE(m.extent.cx, l.room.width) << "in " << Narrow(m.face);
  EXPECT_TRUE(m.oneLine) << "the static text wraps onto a second line, outside its control";
  if (l.kind == Kind::kStatic) {
    // The layout gives the 14-pixel font 12-pixel statics: the letters stand
    // on their baseline inside, the descenders may be cut (as on Windows).
    EXPECT_LE(m.ascent, l.room.height) << "in " << Narrow(m.face);
  } else {
    EXPECT_LE(m.extent.cy, l.room.height) << "in " << Narrow(m.face);
  }
}

std::wstring TextOf(HWND w) {
  wchar_t text[512] = {};
  GetWindowTextW(w, text, 512);
  return text;
}

RECT ClientOf(HWND w) {
  RECT r = {};
  GetClientRect(w, &r);
  return r;
}

HFONT FontOf(HWND w) { return reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)); }

// The objects behind the plug-in's own controls, found as the plug-in's
// window procedures find them: through the window's user data.
const sonavire::TextLineWnd* TimeDisplayOf(HWND w) {
  return static_cast<const sonavire::TextLineWnd*>(
      reinterpret_cast<const sonavire::BaseWnd*>(GetWindowLongPtrW(w, GWLP_USERDATA)));
}
const sonavire::PlaylistControl* PlaylistOf(HWND w) {
  return reinterpret_cast<const sonavire::PlaylistControl*>(GetWindowLongPtrW(w, GWLP_USERDATA));
}

std::wstring DemoMedia(const wchar_t* name) {
  wchar_t full[MAX_PATH];
  const std::wstring unixPath = std::wstring(L"" SONAVIRE_SOURCE_DIR "/media/demo/") + name;
  const DWORD n = GetFullPathNameW(unixPath.c_str(), MAX_PATH, full, nullptr);
  return std::wstring(full, n);
}

}  // namespace

TEST(MainWindowTexts, EveryLabelFitsItsControl) {
  auto host = MakeHost();
  ASSERT_TRUE(host);
  HWND main = host->Ops().GetWindow(host->Effect());
  ASSERT_TRUE(main);

  // The playlist holds the demo media, as in the window's picture.
  HWND list = qhost::FindPlaylistWindow(main);
  ASSERT_TRUE(list);
  const sonavire::PlaylistControl* playlist = PlaylistOf(list);
  ASSERT_TRUE(playlist);
  const std::vector<std::wstring> media = {DemoMedia(L"arpeggio.mp3"), DemoMedia(L"chime-22k-mono.wav"),
                                           DemoMedia(L"drone-48k.ogg"), DemoMedia(L"testcard.mp4")};
  const RECT listClient = ClientOf(list);
  ASSERT_TRUE(qhost::PostDroppedFiles(list, media, POINT{listClient.right / 2, listClient.bottom - 2}));
  ASSERT_TRUE(PumpUntil([&] { return playlist->Count() == static_cast<int>(media.size()); }))
      << playlist->Count() << " of the demo files are in the playlist";

  std::vector<Label> labels;
  // Buttons and check boxes, by their texts.
  const struct {
    const wchar_t* text;
    Kind kind;
  } buttons[] = {
      {L"|<<", Kind::kPushButton},         {L"Pause", Kind::kPushButton},      {L">>|", Kind::kPushButton},
      {L"Delete File", Kind::kPushButton}, {L"Clear List", Kind::kPushButton}, {L"Add File(s)", Kind::kPushButton},
      {L"Video", Kind::kPushButton},       {L"Loop", Kind::kCheckBox},         {L"Single Play", Kind::kCheckBox},
  };
  for (const auto& b : buttons) {
    HWND w = FindWindowExW(main, nullptr, L"Button", b.text);
    ASSERT_TRUE(w) << Narrow(b.text);
    labels.push_back({b.kind == Kind::kCheckBox ? "check box" : "button", b.text, FontOf(w), b.kind,
                      RoomOf(b.kind, ClientOf(w))});
  }
  // The static texts: the total label, the playlist total as the demo media
  // make it, and the time-mode label in each of the four modes.
  std::vector<HWND> statics;
  for (HWND w = FindWindowExW(main, nullptr, L"Static", nullptr); w; w = FindWindowExW(main, w, L"Static", nullptr))
    statics.push_back(w);
  ASSERT_EQ(statics.size(), 3u) << "the time-mode label, the playlist total and the total label";
  HWND display = FindWindowExW(main, nullptr, sonavire::kBaseWndClassName, nullptr);
  ASSERT_TRUE(display);
  const sonavire::TextLineWnd* time = TimeDisplayOf(display);
  ASSERT_TRUE(time && time->window == display);
  HWND modeLabel = nullptr;
  for (HWND w : statics)
    if (TextOf(w) == L"Elapsed time") modeLabel = w;
  ASSERT_TRUE(modeLabel);
  for (HWND w : statics)
    if (w != modeLabel) labels.push_back({"static text", TextOf(w), FontOf(w), Kind::kStatic, RoomOf(Kind::kStatic, ClientOf(w))});
  std::vector<std::wstring> modeLabels;
  for (int mode = 0; mode < 4; ++mode) {
    modeLabels.push_back(TextOf(modeLabel));
    labels.push_back({"time-mode label", TextOf(modeLabel), FontOf(modeLabel), Kind::kStatic,
                      RoomOf(Kind::kStatic, ClientOf(modeLabel))});
    labels.push_back({"time display", time->text, time->font, Kind::kCell, RoomOf(Kind::kCell, ClientOf(display))});
    // A click on the display, as it posts one.
    SendMessageW(main, sonavire::MSG_TIME_CLICK, 0, reinterpret_cast<LPARAM>(display));
    qhost::PumpMessages(20);
  }
  EXPECT_EQ(modeLabels, (std::vector<std::wstring>{L"Elapsed time", L"Remaining time", L"List elapsed time",
                                                   L"List remaining time"}));
  // The playlist: the header's titles and each row's texts in their cells
  // (the title column ends its text with an ellipsis where it must).
  const int titleWidth = playlist->TitleColumnWidth();
  const wchar_t* headers[] = {L"Title", L"Time", L"Ch", L"Type", L"SampleRate", L"BitRate", L"Video"};
  for (int c = 0; c < sonavire::kPlaylistColumns; ++c) {
    const int width = c == 0 ? titleWidth : sonavire::kColumnCapacities[c];
    labels.push_back({"playlist header", headers[c], playlist->font, Kind::kCell, {width, sonavire::kHeaderHeight}});
  }
  int row = 0;
  for (const sonavire::PlaylistEntry* e = playlist->First(); e; e = e->next, ++row) {
    for (int c = 1; c < sonavire::kPlaylistColumns; ++c) {
      if (!e->columnTexts[c][0]) continue;
      labels.push_back({"playlist row " + std::to_string(row) + " column " + std::to_string(c), e->columnTexts[c],
                        playlist->font, Kind::kCell, {sonavire::kColumnCapacities[c], sonavire::kRowHeight}});
    }
  }
  for (const Label& l : labels) ExpectFits(l);
  host->DestroyEffect();
}

// Under Wine: each face the window asks for is the font made to its metrics
// (a prefix without the mapping falls back to one wider font for all three).
TEST(PrefixFonts, TheWindowsFacesAreTheirMetricTwins) {
  if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
    GTEST_SKIP() << "Windows has the faces themselves";
  const struct {
    const wchar_t* face;
    const wchar_t* twin;
    int height;
  } faces[] = {{L"Palatino", L"P052", 14}, {L"Palatino", L"P052", 20}, {L"Arial", L"Liberation Sans", 14},
               {L"Courier New", L"Liberation Mono", -11}};
  const std::wstring sample = L"Single Play | Delete File | 00:00:07 | SampleRate 44.1 kHz";
  for (const auto& f : faces) {
    SCOPED_TRACE(Narrow(f.face) + " " + std::to_string(f.height));
    auto make = [&](const wchar_t* face) {
      return CreateFontW(f.height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
    };
    HFONT asked = make(f.face), twin = make(f.twin);
    const Measured a = Measure(asked, sample, 0), t = Measure(twin, sample, 0);
    DeleteObject(asked);
    DeleteObject(twin);
    EXPECT_EQ(Narrow(t.face), Narrow(f.twin)) << "the system has no " << Narrow(f.twin);
    EXPECT_EQ(a.extent.cx, t.extent.cx) << "\"" << Narrow(f.face) << "\" became " << Narrow(a.face);
    EXPECT_EQ(a.extent.cy, t.extent.cy);
  }
}
