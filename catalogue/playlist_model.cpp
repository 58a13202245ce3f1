// The playlist model: insertion, deletion, clearing, running totals and
// navigation under the main window's Loop and Single Play options, with the
// file-existence check that turns an entry whose file has gone into a marked
// ("!" title, amber) entry that navigation skips.
#include <cmath>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <new>

#include "app/plugin.h"
#include "catalogue/playlist_control.h"
#include "engine/graph_helpers.h"
#include "host/host_services.h"
#include "ui/time_helpers.h"

namespace sonavire {

bool PlaylistControl::Running() const { return owner.effect && owner.effect->running; }
int PlaylistControl::Paused() const { return owner.paused ? *owner.paused : 0; }
int PlaylistControl::Loop() const { return owner.loop ? *owner.loop : 0; }
int PlaylistControl::SinglePlay() const { return owner.singlePlay ? *owner.singlePlay : 0; }

// The transport's change of file takes the host lock itself, and only for
// moments: the host's processing call must never wait for a file to open.
void PlaylistControl::UnloadTransport() {
  if (!owner.effect) return;
  PlayFile(*owner.effect, kFileNotLoaded);
}

void PlaylistControl::ResetPositionDisplays() {
  if (owner.setSliderPosition) owner.setSliderPosition(owner.window, 0);
  if (owner.updateTimeDisplay) owner.updateTimeDisplay(owner.window, 1);
}

void PlaylistControl::FreeEntry(PlaylistEntry* entry) {
  if (!entry) return;
  if (entry->columnTexts) {
    for (int i = 0; i < entry->columnCount; ++i) delete[] entry->columnTexts[i];
    delete[] entry->columnTexts;
  }
  delete[] entry->columnCapacities;
  delete entry;
}

void PlaylistControl::Unlink(PlaylistEntry* entry) {
  if (entry->previous) entry->previous->next = entry->next;
  else firstEntry = entry->next;
  if (entry->next) entry->next->previous = entry->previous;
  else lastEntry = entry->previous;
  entry->next = entry->previous = nullptr;
}

// Links entry before the given one, or after the last entry when there is none.
void PlaylistControl::LinkBefore(PlaylistEntry* entry, PlaylistEntry* before) {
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

int PlaylistControl::InsertEntry(MediaInfo info, int position) {
  auto* entry = new (std::nothrow) PlaylistEntry{};
  if (!entry) return -1;
  entry->mediaInfo = info;
  entry->columnCount = kPlaylistColumns;
  entry->columnCapacities = new (std::nothrow) int[kPlaylistColumns];
  if (!entry->columnCapacities) {
    FreeEntry(entry);
    return -1;
  }
  std::memcpy(entry->columnCapacities, columnCapacities, sizeof columnCapacities);
  BuildEntryTexts(entry);
  if (!entry->columnTexts) {
    FreeEntry(entry);
    return -1;
  }

  const bool wasEmpty = !firstEntry || entryCount <= 0;
  if (wasEmpty) {
    firstEntry = lastEntry = entry;
  } else if (position == 0) {
    LinkBefore(entry, firstEntry);
  } else if (position >= entryCount) {
    LinkBefore(entry, nullptr);
  } else {
    LinkBefore(entry, EntryAt(position));
  }
  ++entryCount;
  if (wasEmpty) {
    if (Running()) PlayEntry(position);
    else if (position >= 0) SelectIndex(position);
  }
  UpdateScrollRange();
  Refresh();
  UpdateTotals();
  RefreshStandby();
  return 0;
}

int PlaylistControl::DeleteSelected() {
  PlaylistEntry* doomed = selectedEntry;
  if (!doomed || entryCount <= 0) return 0;
  PlaylistEntry* newSelection = nullptr;
  if (entryCount > 1) newSelection = doomed == firstEntry ? doomed->next : doomed->previous;
  Unlink(doomed);
  if (doomed == currentEntry) currentEntry = nullptr;
  if (doomed == standbyEntry) standbyEntry = nullptr;
  FreeEntry(doomed);
  --entryCount;
  if (entryCount == 0) {
    firstEntry = lastEntry = nullptr;
    UnloadTransport();
  }
  selectedEntry = newSelection;
  UpdateScrollRange();
  // Playback goes on with the neighbour when the playing entry went.
  if (Running() && !currentEntry) PlayEntry(IndexOf(newSelection));
  if (entryCount == 0) {
    ResetPositionDisplays();
    ErasePlayMarkAndRefresh();
  }
  Refresh();
  UpdateTotals();
  RefreshStandby();
  return 0;
}

int PlaylistControl::ClearAll() {
  while (firstEntry) {
    PlaylistEntry* next = firstEntry->next;
    FreeEntry(firstEntry);
    firstEntry = next;
    --entryCount;
  }
  firstEntry = lastEntry = selectedEntry = currentEntry = standbyEntry = nullptr;
  if (owner.effect) DropStandby(*owner.effect);
  if (window) ShowScrollBar(window, SB_VERT, FALSE);
  if (scrollInfo) {
    scrollInfo->nMax = 0;
    if (window) {
      SCROLLINFO range = *scrollInfo;
      range.fMask = SIF_RANGE;
      SetScrollInfo(window, SB_VERT, &range, TRUE);
    }
  }
  if (entryCount == 0) {
    ResetPositionDisplays();
    ErasePlayMarkAndRefresh();
  }
  Refresh();
  UpdateTotals();
  UnloadTransport();
  return 0;
}

PlaylistEntry* PlaylistControl::EntryAt(int index) const {
  if (index < 0 || index >= entryCount) return nullptr;
  PlaylistEntry* e = firstEntry;
  for (int i = 0; i < index && e; ++i) e = e->next;
  return e;
}

int PlaylistControl::IndexOf(const PlaylistEntry* entry) const {
  if (!entry) return -1;
  int i = 0;
  for (const PlaylistEntry* e = firstEntry; e; e = e->next, ++i)
    if (e == entry) return i;
  return 0;
}

void PlaylistControl::UpdateTotals() {
  int s = 0;
  for (PlaylistEntry* e = firstEntry; e; e = e->next) {
    e->mediaInfo.startOffset = s;
    s += static_cast<int>(std::ceil(static_cast<double>(e->mediaInfo.duration) / 1000.0));
  }
  playlistTotal = s;
  const HoursMinutesSeconds hms = SplitSeconds(s);
  // Ten characters hold the "hh:mm:ss" total; FormatClockHms asks for room
  // for a sign as well.
  wchar_t text[12] = {};
  FormatClockHms(hms.hours, hms.minutes, hms.seconds, 0, text);
  text[9] = 0;
  if (owner.totalStatic) SetWindowTextW(owner.totalStatic, text);
}

void PlaylistControl::SetSliderRangeForCurrent() {
  if (owner.setSliderRange && currentEntry)
    owner.setSliderRange(owner.window, static_cast<int>(currentEntry->mediaInfo.duration));
}

int PlaylistControl::PlayEntry(int index) { return PlayEntryOpening(index, true); }

int PlaylistControl::PlayEntryOpening(int index, bool open) {
  if (index < 0 || index >= entryCount || entryCount == 0 || !Running()) return -1;
  if (currentEntry) ErasePlayMark();
  currentEntry = EntryAt(index);
  selectedEntry = currentEntry;
  DrawPlayMark(PlayMarkFor(Paused()));
  if (PathExists(currentEntry->mediaInfo.path)) {
    if (open) {
      SetPauseState(*owner.effect, 1);
      PlayFile(*owner.effect, currentEntry->mediaInfo.path);
    }
    SetSliderRangeForCurrent();
    RefreshStandby();
    return 0;
  }
  UnloadTransport();
  MarkMissing(currentEntry);
  DrawEntry(currentEntry, currentEntry == selectedEntry, true);
  SetSliderRangeForCurrent();
  return -2;
}

void PlaylistControl::MarkMissing(PlaylistEntry* entry) {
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

void PlaylistControl::StopAtEnd() {
  standbyEntry = nullptr;
  if (owner.effect) DropStandby(*owner.effect);
  ErasePlayMark();
  Refresh();
  UnloadTransport();
  if (currentEntry) {
    DrawEntry(currentEntry, false, true);
    ErasePlayMark();
    currentEntry = nullptr;
  }
  ResetPositionDisplays();
  ErasePlayMarkAndRefresh();
}

// Each missing file skipped costs one step; after a whole pass of the list
// without a file that exists, playback stops instead of circling for ever.
PlaylistEntry* PlaylistControl::NextEntry() const {
  if (!currentEntry) return nullptr;
  if (SinglePlay()) return Loop() ? currentEntry : nullptr;
  PlaylistEntry* e = currentEntry;
  for (int steps = 0; steps < entryCount; ++steps) {
    e = e->next ? e->next : (Loop() ? firstEntry : nullptr);
    if (!e) return nullptr;
    if (PathExists(e->mediaInfo.path)) return e;
  }
  return nullptr;
}

void PlaylistControl::RefreshStandby() {
  if (!owner.effect) return;
  PlugIn& p = *owner.effect;
  PlaylistEntry* next = Running() ? NextEntry() : nullptr;
  if (!next) {
    standbyEntry = nullptr;
    DropStandby(p);
    return;
  }
  if (next == standbyEntry && StandbyHolds(p, next->mediaInfo.path)) return;
  standbyEntry = next;
  PrepareStandby(p, next->mediaInfo.path, next->mediaInfo.videoFlag != 0);
}

// The processing call has joined the standby's entry to the one that
// ended: it becomes the current entry as if PlayNext had played it, the
// entries gone missing on the way are marked, and the next standby is made.
bool PlaylistControl::AdoptJoinedEntry() {
  if (!owner.effect || !JoinPending(*owner.effect)) return false;
  PlaylistEntry* joined = standbyEntry;
  standbyEntry = nullptr;
  if (currentEntry) ErasePlayMark();
  if (joined && currentEntry && joined != currentEntry) {
    int steps = entryCount;
    for (PlaylistEntry* e = currentEntry->next ? currentEntry->next : firstEntry; e && e != joined && steps-- > 0;
         e = e->next ? e->next : firstEntry) {
      if (!PathExists(e->mediaInfo.path)) {
        MarkMissing(e);
        DrawEntry(e, e == selectedEntry, true);
      }
    }
  }
  if (joined) {
    currentEntry = joined;
    selectedEntry = joined;
    DrawPlayMark(PlayMarkFor(Paused()));
  }
  // The next standby first (the entry now playing may be short), then the
  // new entry's picture, and last the old sound chain, whose stop may take
  // a while.
  RefreshStandby();
  AdoptJoin(*owner.effect);
  SetSliderRangeForCurrent();
  ResetPositionDisplays();
  Refresh();
  RetireJoined(*owner.effect);
  return true;
}

int PlaylistControl::PlayNextBounded(int stepsLeft) {
  if (stepsLeft == entryCount) {
    if (AdoptJoinedEntry()) return 0;
    // The entry ended before the one after it was ready: that one goes on
    // from its prebuffer instead of being opened anew.
    if (owner.effect && standbyEntry && standbyEntry == NextEntry() &&
        StandbyHolds(*owner.effect, standbyEntry->mediaInfo.path) && PromoteStandby(*owner.effect) &&
        AdoptJoinedEntry())
      return 0;
  }
  if (SinglePlay()) {
    if (Loop()) {
      if (owner.effect) SeekMs(*owner.effect, 0);
      return 0;
    }
    StopAtEnd();
    return 1;
  }
  PlaylistEntry* target = nullptr;
  if (currentEntry && currentEntry != lastEntry) target = currentEntry->next;
  else if (!currentEntry && firstEntry) target = firstEntry;  // entries but none playing: from the top
  else if (Loop()) target = firstEntry;
  if (!target || stepsLeft <= 0) {
    StopAtEnd();
    return 1;
  }
  currentEntry = target;
  const int r = PlayEntry(IndexOf(target));
  Refresh();
  if (r == -2) PlayNextBounded(stepsLeft - 1);  // the missing file is skipped
  return 0;
}

int PlaylistControl::PlayPreviousBounded(int stepsLeft) {
  if (SinglePlay()) {
    if (owner.effect) SeekMs(*owner.effect, 0);
    return 0;
  }
  PlaylistEntry* target = nullptr;
  if (currentEntry && currentEntry != firstEntry) target = currentEntry->previous;
  else if (!currentEntry && lastEntry) target = lastEntry;  // entries but none playing: from the bottom
  else if (Loop()) target = lastEntry;
  if (!target || stepsLeft <= 0) {
    StopAtEnd();
    return 1;
  }
  currentEntry = target;
  const int r = PlayEntry(IndexOf(target));
  Refresh();
  if (r == -2) PlayPreviousBounded(stepsLeft - 1);
  return 0;
}

int PlaylistControl::PlayNext() { return PlayNextBounded(entryCount); }
int PlaylistControl::PlayPrevious() { return PlayPreviousBounded(entryCount); }

// The transport has just started with the file it holds: when that is the
// entry's file it is not opened again, only marked as playing.
int PlaylistControl::StartCurrent() {
  if (!currentEntry) currentEntry = selectedEntry ? selectedEntry : firstEntry;
  const bool alreadyOpen = currentEntry && owner.effect &&
                           std::wcsncmp(owner.effect->fileName, currentEntry->mediaInfo.path, kPathChars) == 0;
  PlayEntryOpening(IndexOf(currentEntry), !alreadyOpen);
  return 0;
}

}  // namespace sonavire
