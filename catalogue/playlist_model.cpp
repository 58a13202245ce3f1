// The playlist model: insertion, deletion, moving, clearing, running totals,
// the marking of entries whose file has gone ("!" title, no path), and the
// navigation decisions under the Loop and Single Play options.
#include "catalogue/playlist_model.h"

#include <cmath>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <new>

#include "engine/graph_helpers.h"

namespace sonavire {

void PlaylistModel::FreeEntry(PlaylistEntry* entry) {
  if (!entry) return;
  if (entry->columnTexts) {
    for (int i = 0; i < entry->columnCount; ++i) delete[] entry->columnTexts[i];
    delete[] entry->columnTexts;
  }
  delete[] entry->columnCapacities;
  delete entry;
}

PlaylistEntry* PlaylistModel::NewEntry(const MediaInfo& info) const {
  auto* entry = new (std::nothrow) PlaylistEntry{};
  if (!entry) return nullptr;
  entry->mediaInfo = info;
  entry->columnCount = kPlaylistColumns;
  entry->columnCapacities = new (std::nothrow) int[kPlaylistColumns];
  if (!entry->columnCapacities) {
    FreeEntry(entry);
    return nullptr;
  }
  std::memcpy(entry->columnCapacities, columnCapacities, sizeof columnCapacities);
  return entry;
}

void PlaylistModel::Unlink(PlaylistEntry* entry) {
  if (entry->previous) entry->previous->next = entry->next;
  else firstEntry = entry->next;
  if (entry->next) entry->next->previous = entry->previous;
  else lastEntry = entry->previous;
  entry->next = entry->previous = nullptr;
}

// Links entry before the given one, or after the last entry when there is none.
void PlaylistModel::LinkBefore(PlaylistEntry* entry, PlaylistEntry* before) {
  if (!before) {
    entry->previous = lastEntry;
    entry->next = nullptr;
    if (lastEntry) lastEntry->next = entry;
    else firstEntry = entry;
    lastEntry = entry;
    return;
  }
  entry->next = before;
  entry->previous = before->previous;
  if (before->previous) before->previous->next = entry;
  else firstEntry = entry;
  before->previous = entry;
}

void PlaylistModel::Insert(PlaylistEntry* entry, int position) {
  if (!firstEntry || entryCount <= 0) {
    firstEntry = lastEntry = entry;
  } else if (position == 0) {
    LinkBefore(entry, firstEntry);
  } else if (position >= entryCount) {
    LinkBefore(entry, nullptr);
  } else {
    LinkBefore(entry, Find(position));
  }
  ++entryCount;
}

bool PlaylistModel::RemoveSelected() {
  PlaylistEntry* doomed = selectedEntry;
  if (!doomed || entryCount <= 0) return false;
  PlaylistEntry* newSelection = nullptr;
  if (entryCount > 1) newSelection = doomed == firstEntry ? doomed->next : doomed->previous;
  Unlink(doomed);
  if (doomed == currentEntry) currentEntry = nullptr;
  if (doomed == standbyEntry) standbyEntry = nullptr;
  FreeEntry(doomed);
  --entryCount;
  if (entryCount == 0) firstEntry = lastEntry = nullptr;
  selectedEntry = newSelection;
  return true;
}

void PlaylistModel::FreeAll() {
  while (firstEntry) {
    PlaylistEntry* next = firstEntry->next;
    FreeEntry(firstEntry);
    firstEntry = next;
  }
  entryCount = 0;
  firstEntry = lastEntry = selectedEntry = currentEntry = standbyEntry = nullptr;
}

void PlaylistModel::Move(PlaylistEntry* entry, PlaylistEntry* before) {
  Unlink(entry);
  LinkBefore(entry, before);
  selectedEntry = entry;
}

PlaylistEntry* PlaylistModel::Find(int index) const {
  if (index < 0 || index >= entryCount) return nullptr;
  PlaylistEntry* e = firstEntry;
  for (int i = 0; i < index && e; ++i) e = e->next;
  return e;
}

int PlaylistModel::IndexOf(const PlaylistEntry* entry) const {
  if (!entry) return -1;
  int i = 0;
  for (const PlaylistEntry* e = firstEntry; e; e = e->next, ++i)
    if (e == entry) return i;
  return 0;
}

void PlaylistModel::UpdateTotals() {
  int s = 0;
  for (PlaylistEntry* e = firstEntry; e; e = e->next) {
    e->mediaInfo.startOffset = s;
    s += static_cast<int>(std::ceil(static_cast<double>(e->mediaInfo.duration) / 1000.0));
  }
  playlistTotal = s;
}

void PlaylistModel::MarkMissing(const PlaylistEntry* marked) {
  PlaylistEntry* entry = Own(marked);
  if (!entry) return;
  wchar_t kept[kMediaPathChars];
  std::wmemcpy(kept, entry->mediaInfo.title, std::size(kept));
  kept[std::size(kept) - 1] = 0;
  std::memset(&entry->mediaInfo, 0, sizeof entry->mediaInfo);
  std::swprintf(entry->mediaInfo.title, std::size(entry->mediaInfo.title), L"!%ls", kept);
  if (!entry->columnTexts) return;
  for (int i = 0; i < entry->columnCount; ++i) entry->columnTexts[i][0] = 0;
  const int capacity = entry->columnCapacities[0];
  std::wcsncpy(entry->columnTexts[0], entry->mediaInfo.title, capacity - 1);
  entry->columnTexts[0][capacity - 1] = 0;
}

PlaylistStep PlaylistModel::DecideNextFrom(const PlaylistEntry* from, PlayOptions options) const {
  if (options.singlePlay) {
    if (options.loop) return {PlaylistStep::Kind::kRestart, from};
    return {};
  }
  const PlaylistEntry* target = nullptr;
  if (from && from != lastEntry) target = from->next;
  else if (!from && firstEntry) target = firstEntry;  // entries but none playing: from the top
  else if (options.loop) target = firstEntry;
  if (!target) return {};
  return {PlaylistStep::Kind::kPlay, target};
}

PlaylistStep PlaylistModel::DecidePrevious(PlayOptions options) const {
  if (options.singlePlay) return {PlaylistStep::Kind::kRestart, currentEntry};
  const PlaylistEntry* target = nullptr;
  if (currentEntry && currentEntry != firstEntry) target = currentEntry->previous;
  else if (!currentEntry && lastEntry) target = lastEntry;  // entries but none playing: from the bottom
  else if (options.loop) target = lastEntry;
  if (!target) return {};
  return {PlaylistStep::Kind::kPlay, target};
}

// Each entry whose file has gone costs one step of the pass.
const PlaylistEntry* PlaylistModel::NextEntry(PlayOptions options) const {
  if (!currentEntry) return nullptr;
  PlaylistStep step = DecideNextFrom(currentEntry, options);
  for (int steps = 0; steps < entryCount && step.kind == PlaylistStep::Kind::kPlay; ++steps) {
    if (PathExists(step.entry->mediaInfo.path)) return step.entry;
    step = DecideNextFrom(step.entry, options);
  }
  return step.kind == PlaylistStep::Kind::kRestart ? step.entry : nullptr;
}

}  // namespace sonavire
