// Putting files into the playlist and keeping the playlist in the host's
// saved state: AddFiles probes each file of a selection and inserts the
// playable ones, SavePlaylist writes the playlist state record item by item
// (kServiceSaveItem), RestorePlaylist reads it back (kServiceLoadItem) and rebuilds
// the list from the files that still exist.
#include "ui/add_files.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <memory>
#include <string>

#include "ui/window_context.h"
#include "catalogue/media_probe.h"
#include "ui/playlist_control.h"
#include "engine/graph_helpers.h"
#include "host/host_services.h"
#include "ui/dialog_pavo.h"

namespace sonavire {

namespace {

constexpr wchar_t kNotSupportedSentence[] = L"File(s) not supported or codec not found.";

// The path in the system's ANSI code page, cut to what 260 bytes hold.
void ToAnsi(const wchar_t* path, char (&out)[kPathChars]) {
  out[0] = 0;
  if (!WideCharToMultiByte(CP_ACP, 0, path, -1, out, kPathChars, nullptr, nullptr)) {
    // Too long for the buffer: what fits, terminated.
    WideCharToMultiByte(CP_ACP, 0, path, -1, out, kPathChars - 1, nullptr, nullptr);
    out[kPathChars - 1] = 0;
  }
}

// Appends text to the warning buffer when it fits with room kept for the
// closing sentence; a list that would overflow the buffer is cut there.
void AppendWarning(wchar_t* warning, const wchar_t* text) {
  const size_t used = std::wcslen(warning), add = std::wcslen(text);
  const size_t reserve = sizeof kNotSupportedSentence / sizeof(wchar_t);
  if (used + add + reserve > kWarningTextChars) return;
  std::wmemcpy(warning + used, text, add + 1);
}

void SaveItem(WindowContext* effect, int bytes, const void* data) {
  CallHost(effect->Host(), kServiceSaveItem, bytes, reinterpret_cast<int>(data));
}

void LoadItem(WindowContext* effect, int bytes, void* data) {
  CallHost(effect->Host(), kServiceLoadItem, bytes, reinterpret_cast<int>(data));
}

// The record's options, indices and count are 32-bit words.
void SaveWord(WindowContext* effect, const std::int32_t& word) { SaveItem(effect, sizeof word, &word); }
void LoadWord(WindowContext* effect, std::int32_t* word) { LoadItem(effect, sizeof *word, word); }

}  // namespace

void ListSelection(const wchar_t* selection, std::vector<std::wstring>* paths) {
  paths->clear();
  if (!selection || !*selection) return;
  const wchar_t* first = selection;
  const wchar_t* name = first + std::wcslen(first) + 1;
  if (!*name) {
    paths->emplace_back(first);
    return;
  }
  for (; *name; name += std::wcslen(name) + 1) paths->push_back(std::wstring(first) + L"\\" + name);
}

void DialogPAVO::AddFiles(const wchar_t* selection, int insertionIndex) {
  if (!effect || !playlist) return;
  std::unique_ptr<wchar_t[]> warning(new wchar_t[kWarningTextChars]());
  std::vector<std::wstring> paths;
  ListSelection(selection, &paths);
  for (const std::wstring& path : paths) {
    const int position = insertionIndex != -1 ? insertionIndex : playlist->Count();
    char ansi[kPathChars];
    if (path.size() >= static_cast<size_t>(kPathChars)) {
      // A joined directory and name beyond what a path field holds cannot be
      // opened: refused like a file the probe does not support.
      ToAnsi(path.c_str(), ansi);
      LogLine(effect->Host(), "File not supported: %s", ansi);
      AppendWarning(warning.get(), (path + L"\n").c_str());
      continue;
    }
    ProbeMediaInto(&effect->ProbeRecord(), path.c_str(), effect->SampleRate());
    if (effect->ProbeRecord().duration == 0) {
      ToAnsi(path.c_str(), ansi);
      LogLine(effect->Host(), "File not supported: %s", ansi);
      AppendWarning(warning.get(), (std::wstring(effect->ProbeRecord().path) + L"\n").c_str());
    } else {
      playlist->InsertEntry(effect->ProbeRecord(), position);
    }
  }
  if (warning[0]) {
    std::wcscat(warning.get(), kNotSupportedSentence);
    MessageBoxW(window, warning.get(), L"warning", MB_ICONWARNING | MB_OK);
  }
}

void DialogPAVO::SavePlaylist() {
  if (!effect) return;
  SaveWord(effect, loop);
  SaveWord(effect, singlePlay);
  SaveWord(effect, paused);
  const std::int32_t selected = playlist && playlist->Selected() ? playlist->IndexOf(playlist->Selected()) : -1;
  const std::int32_t current = playlist && playlist->Current() ? playlist->IndexOf(playlist->Current()) : -1;
  const std::int32_t count = playlist ? playlist->Count() : 0;
  SaveWord(effect, selected);
  SaveWord(effect, current);
  SaveWord(effect, count);
  int written = 0;
  for (const PlaylistEntry* e = playlist ? playlist->First() : nullptr; e && written < count; e = e->next, ++written) {
    wchar_t field[kPathChars] = {};
    std::wcsncpy(field, e->mediaInfo.path, std::size(field) - 1);
    SaveItem(effect, kSavedPathBytes, field);
  }
}

void DialogPAVO::RestorePlaylist() {
  if (!effect) return;
  SavedOptions saved;
  LoadWord(effect, &saved.loop);
  LoadWord(effect, &saved.singlePlay);
  LoadWord(effect, &saved.paused);
  LoadWord(effect, &saved.selected);
  LoadWord(effect, &saved.current);
  LoadWord(effect, &saved.count);
  // An empty path is the saved form of an entry marked missing; it is left
  // out and counted like any other file not found. Empty paths are held back
  // until a real one follows, because a host fills whatever it has no more
  // items for with zeros: a damaged count (up to 2^31 - 1) then reads as an
  // endless run of them. Such a run, longer than any playlist holds, ends the
  // restore without being counted, instead of holding the host for billions
  // of reads.
  int missing = 0;
  const auto notFound = [&](const wchar_t* path) {
    char ansi[kPathChars];
    ToAnsi(path, ansi);
    LogLine(effect->Host(), "File not found: %s", ansi);
    ++missing;
  };
  int emptyRun = 0;
  for (int i = 0; i < saved.count && emptyRun <= kMaxEmptySavedPaths; ++i) {
    // One character more than the item, so that the path is always terminated.
    wchar_t path[kPathChars + 1] = {};
    LoadItem(effect, kSavedPathBytes, path);
    if (!path[0]) {
      ++emptyRun;
      continue;
    }
    for (; emptyRun > 0; --emptyRun) notFound(L"");
    if (PathExists(path)) {
      // A single-file selection: the path, then the empty string.
      wchar_t selection[kPathChars + 2] = {};
      std::wcscpy(selection, path);
      AddFiles(selection, -1);
    } else {
      notFound(path);
    }
  }
  if (emptyRun <= kMaxEmptySavedPaths)
    for (; emptyRun > 0; --emptyRun) notFound(L"");
  if (missing) {
    wchar_t text[128];
    std::swprintf(text, std::size(text), L"%d File(s) not found.\nPlease see Output tab for details.", missing);
    MessageBoxW(window, text, L"Warning", MB_ICONWARNING | MB_OK);
  }
  loop = saved.loop;
  if (children[kChildLoop].window) SendMessageW(children[kChildLoop].window, BM_SETCHECK, loop, 0);
  singlePlay = saved.singlePlay;
  if (children[kChildSinglePlay].window)
    SendMessageW(children[kChildSinglePlay].window, BM_SETCHECK, singlePlay, 0);
  paused = saved.paused;
  DrawCurrentPlayMark();
  effect->SetPauseState(paused);
  if (children[kChildPause].window) SendMessageW(children[kChildPause].window, BM_SETCHECK, paused, 0);
  if (!playlist) return;
  // EntryAt gives none for an index outside the list as it is now.
  const PlaylistEntry* selected = playlist->EntryAt(saved.selected);
  playlist->Select(selected ? selected : playlist->First());
  const PlaylistEntry* current = playlist->EntryAt(saved.current);
  playlist->SetCurrent(current ? current : playlist->First());
  playlist->Refresh();
}

}  // namespace sonavire
