/*
 * Converts file lists and playlist options to saved-state items and back, posts file drops to a
 * window, and reads and answers this process's message boxes. The record functions work on bytes
 * alone; the others work on window handles. MessageBoxAnswerer ties the box functions together:
 * its thread finds the boxes, reads each new one, stores the text and posts OK, then sleeps 50 ms.
 * It shares the seen list with callers under mutex_, and the atomic stop_ ends it.
 */
#include "qhost/playlist_state.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <iterator>

#include "host/host_interface.h"

namespace qhost {

namespace {

// A saved path: a path field's UTF-16 code units.
constexpr size_t kPathUnits = sonavire::kPathChars;
// The path copies below use the byte size on buffers measured in units; if the two differed, they
// could overrun.
static_assert(kPathUnits * sizeof(wchar_t) == sonavire::kSavedPathBytes);

// The bytes are in machine order, little-endian on Windows: -1 becomes four FF bytes.
std::vector<std::uint8_t> Word(std::int32_t v) {
  std::vector<std::uint8_t> item(4);
  std::memcpy(item.data(), &v, 4);
  return item;
}

// The size is checked before the copy, and *out is untouched on failure.
bool ReadWord(const std::vector<std::uint8_t>& item, int* out) {
  if (item.size() != 4) return false;
  std::int32_t v;
  std::memcpy(&v, item.data(), 4);
  *out = v;
  return true;
}

std::wstring ClassOf(HWND w) {
  wchar_t name[64] = {};
  GetClassNameW(w, name, std::size(name));
  return name;
}

// Returns TRUE even after a match, so that EnumWindows goes on to collect them all. The process
// test keeps other programs' dialogs out.
BOOL CALLBACK CollectBox(HWND w, LPARAM param) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == GetCurrentProcessId() && IsWindowVisible(w) && ClassOf(w) == L"#32770")
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(w);
  return TRUE;
}

BOOL CALLBACK FindBoxText(HWND child, LPARAM param) {
  if (ClassOf(child) != L"Static") return TRUE;
  wchar_t text[4096] = {};
  GetWindowTextW(child, text, std::size(text));
  // The icon is a static without text; the message is the one with text.
  if (text[0]) {
    *reinterpret_cast<std::wstring*>(param) = text;
    // Ends the enumeration, so a later static cannot overwrite the message.
    return FALSE;
  }
  return TRUE;
}

}  // namespace

// Two files give 8 items: six words of 4 bytes, then two paths of fixed size.
std::vector<std::vector<std::uint8_t>> PlaylistStateRecord(const std::vector<std::wstring>& paths,
                                                           const PlaylistOptions& o) {
  std::vector<std::vector<std::uint8_t>> items;
  items.push_back(Word(o.loop));
  items.push_back(Word(o.singlePlay));
  items.push_back(Word(o.paused));
  items.push_back(Word(o.selected));
  items.push_back(Word(o.current));
  items.push_back(Word(static_cast<std::int32_t>(paths.size())));
  for (const std::wstring& path : paths) {
    std::vector<std::uint8_t> item(sonavire::kSavedPathBytes, 0);
    // Keeps at least one zero unit at the end: with 260 units, a path of 300 is cut to 259.
    const size_t units = path.size() < kPathUnits - 1 ? path.size() : kPathUnits - 1;
    std::memcpy(item.data(), path.data(), units * sizeof(wchar_t));
    items.push_back(std::move(item));
  }
  return items;
}

bool ReadPlaylistStateRecord(const std::vector<std::vector<std::uint8_t>>& items, std::vector<std::wstring>* paths,
                             PlaylistOptions* o) {
  int count = 0;
  // The size test comes first so that items 0 to 5 exist, and count < 0 is tested before the cast
  // to size_t. A count of 3 demands exactly 9 items. The options may be partly written when this
  // fails.
  if (items.size() < 6 || !ReadWord(items[0], &o->loop) || !ReadWord(items[1], &o->singlePlay) ||
      !ReadWord(items[2], &o->paused) || !ReadWord(items[3], &o->selected) || !ReadWord(items[4], &o->current) ||
      !ReadWord(items[5], &count) || count < 0 || items.size() != 6 + static_cast<size_t>(count))
    return false;
  paths->clear();
  for (int i = 0; i < count; ++i) {
    const auto& item = items[6 + i];
    if (item.size() != sonavire::kSavedPathBytes) return false;
    // The extra zero unit ends a path that fills its whole field.
    wchar_t text[kPathUnits + 1] = {};
    std::memcpy(text, item.data(), sonavire::kSavedPathBytes);
    paths->emplace_back(text);
  }
  return true;
}

HWND FindPlaylistWindow(HWND mainWindow) {
  return mainWindow ? FindWindowExW(mainWindow, nullptr, kPlaylistWindowClass, nullptr) : nullptr;
}

bool PostDroppedFiles(HWND window, const std::vector<std::wstring>& paths, POINT clientPoint) {
  // Each path takes its length plus a terminator: two paths of 4 units need 5 + 5 + 1 = 11.
  size_t units = 1;  // the closing empty string
  for (const auto& p : paths) units += p.size() + 1;
  // GHND gives movable memory, which GlobalLock turns into a pointer, filled with zeros.
  HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + units * sizeof(wchar_t));
  if (!block) return false;
  auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = clientPoint;
  drop->fNC = FALSE;
  drop->fWide = TRUE;
  auto* out = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
  for (const auto& p : paths) {
    std::memcpy(out, p.c_str(), (p.size() + 1) * sizeof(wchar_t));
    out += p.size() + 1;
  }
  *out = 0;
  GlobalUnlock(block);
  if (!PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) {
    // Only a failed post leaves the block ours to free.
    GlobalFree(block);
    return false;
  }
  return true;
}

MessageBoxSeen ReadMessageBox(HWND box) {
  MessageBoxSeen seen;
  wchar_t caption[256] = {};
  GetWindowTextW(box, caption, std::size(caption));
  seen.caption = caption;
  EnumChildWindows(box, FindBoxText, reinterpret_cast<LPARAM>(&seen.text));
  return seen;
}

std::vector<HWND> FindMessageBoxes() {
  std::vector<HWND> boxes;
  EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&boxes));
  return boxes;
}

// thread_ is the last member declared, so the flag, mutex and list exist before Run uses them.
MessageBoxAnswerer::MessageBoxAnswerer() : thread_([this] { Run(); }) {}

MessageBoxAnswerer::~MessageBoxAnswerer() {
  // Run sees the flag at its next round, so the join may wait out one sleep.
  stop_ = true;
  thread_.join();
}

std::vector<MessageBoxSeen> MessageBoxAnswerer::Seen() {
  std::lock_guard<std::mutex> hold(mutex_);
  return seen_;
}

void MessageBoxAnswerer::Run() {
  std::vector<HWND> answered;
  while (!stop_) {
    for (HWND box : FindMessageBoxes()) {
      bool known = false;
      for (HWND a : answered) known |= a == box;
      // An answered box may still be standing at the next round; it must not be recorded twice.
      if (known && IsWindow(box)) continue;
      // Read before the answer, which closes the box.
      MessageBoxSeen seen = ReadMessageBox(box);
      {
        // Held just for the append, so Seen() never waits on window calls.
        std::lock_guard<std::mutex> hold(mutex_);
        seen_.push_back(seen);
      }
      answered.push_back(box);
      // The OK button's command, as a click on it gives.
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    Sleep(50);
  }
}

}  // namespace qhost
