// What the playlist's edits and navigation mean for the transport and the
// displays: playing the entry navigation names (an entry whose file has gone
// is marked and passed over), stopping at the end of the list, keeping the
// standby on the entry that comes next, and taking over an entry the
// processing call joined on.
//
// The transport's change of file takes the host lock itself, and only for
// moments: the host's processing call must never wait for a file to open.
#include <cwchar>

#include "ui/window_context.h"
#include "engine/graph_helpers.h"
#include "host/host_services.h"
#include "ui/playlist_control.h"
#include "ui/time_helpers.h"

namespace sonavire {

bool PlaylistControl::Running() const { return owner.effect && owner.effect->Running(); }
int PlaylistControl::Paused() const { return owner.paused ? *owner.paused : 0; }

PlayOptions PlaylistControl::Options() const {
  PlayOptions options;
  options.loop = owner.loop ? *owner.loop : 0;
  options.singlePlay = owner.singlePlay ? *owner.singlePlay : 0;
  return options;
}

void PlaylistControl::UnloadTransport() {
  if (!owner.effect) return;
  owner.effect->PlayFile(kFileNotLoaded);
}

void PlaylistControl::ResetPositionDisplays() {
  if (owner.setSliderPosition) owner.setSliderPosition(owner.window, 0);
  if (owner.updateTimeDisplay) owner.updateTimeDisplay(owner.window, 1);
}

int PlaylistControl::InsertEntry(MediaInfo info, int position) {
  PlaylistEntry* entry = NewEntry(info);
  if (!entry) return -1;
  BuildEntryTexts(entry);
  if (!entry->columnTexts) {
    FreeEntry(entry);
    return -1;
  }
  const bool wasEmpty = !firstEntry || entryCount <= 0;
  Insert(entry, position);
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
  const PlaylistEntry* doomed = selectedEntry;
  if (!RemoveSelected()) return 0;
  rowRects.erase(doomed);
  if (entryCount == 0) UnloadTransport();
  UpdateScrollRange();
  // Playback goes on with the neighbour when the playing entry went.
  if (Running() && !currentEntry) PlayEntry(IndexOf(selectedEntry));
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
  FreeAll();
  rowRects.clear();
  if (owner.effect) owner.effect->DropStandby();
  if (window) ShowScrollBar(window, SB_VERT, FALSE);
  if (scrollInfo) {
    scrollInfo->nMax = 0;
    if (window) {
      SCROLLINFO range = *scrollInfo;
      range.fMask = SIF_RANGE;
      SetScrollInfo(window, SB_VERT, &range, TRUE);
    }
  }
  ResetPositionDisplays();
  ErasePlayMarkAndRefresh();
  Refresh();
  UpdateTotals();
  UnloadTransport();
  return 0;
}

void PlaylistControl::UpdateTotals() {
  PlaylistModel::UpdateTotals();
  const HoursMinutesSeconds hms = SplitSeconds(playlistTotal);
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
  currentEntry = Find(index);
  selectedEntry = currentEntry;
  DrawPlayMark(PlayMarkFor(Paused()));
  if (PathExists(currentEntry->mediaInfo.path)) {
    if (open) {
      owner.effect->SetPauseState(1);
      owner.effect->PlayFile(currentEntry->mediaInfo.path);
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

void PlaylistControl::StopAtEnd() {
  standbyEntry = nullptr;
  if (owner.effect) owner.effect->DropStandby();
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

void PlaylistControl::RefreshStandby() {
  if (!owner.effect) return;
  WindowContext& p = *owner.effect;
  PlaylistEntry* next = Running() ? Own(NextEntry(Options())) : nullptr;
  if (!next) {
    standbyEntry = nullptr;
    p.DropStandby();
    return;
  }
  if (next == standbyEntry && p.StandbyHolds(next->mediaInfo.path)) return;
  standbyEntry = next;
  p.PrepareStandby(next->mediaInfo.path, next->mediaInfo.videoFlag != 0);
}

// The processing call has joined the standby's entry to the one that
// ended: it becomes the current entry as if PlayNext had played it, the
// entries gone missing on the way are marked, and the next standby is made.
bool PlaylistControl::AdoptJoinedEntry() {
  if (!owner.effect || !owner.effect->JoinPending()) return false;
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
  owner.effect->AdoptJoin();
  SetSliderRangeForCurrent();
  ResetPositionDisplays();
  Refresh();
  owner.effect->RetireJoined();
  return true;
}

int PlaylistControl::CarryOut(PlaylistStep step, bool forward) {
  bool played = false;
  for (int stepsLeft = entryCount;; --stepsLeft) {
    if (step.kind == PlaylistStep::Kind::kRestart) {
      if (owner.effect) owner.effect->SeekMs(0);
      return 0;
    }
    if (step.kind == PlaylistStep::Kind::kStop || stepsLeft <= 0) {
      StopAtEnd();
      return played ? 0 : 1;
    }
    currentEntry = Own(step.entry);
    const int result = PlayEntry(IndexOf(step.entry));
    Refresh();
    if (result != -2) return 0;
    // The file was gone: the entry is marked, and the one after it is asked for.
    played = true;
    step = forward ? DecideNext(Options()) : DecidePrevious(Options());
  }
}

int PlaylistControl::PlayNext() {
  if (AdoptJoinedEntry()) return 0;
  // The entry ended before the one after it was ready: that one goes on
  // from its prebuffer instead of being opened anew.
  if (owner.effect && standbyEntry && standbyEntry == NextEntry(Options()) &&
      owner.effect->StandbyHolds(standbyEntry->mediaInfo.path) && owner.effect->PromoteStandby() && AdoptJoinedEntry())
    return 0;
  return CarryOut(DecideNext(Options()), true);
}

int PlaylistControl::PlayPrevious() { return CarryOut(DecidePrevious(Options()), false); }

// The transport has just started with the file it holds: when that is the
// entry's file it is not opened again, only marked as playing.
int PlaylistControl::StartCurrent() {
  if (!currentEntry) currentEntry = selectedEntry ? selectedEntry : firstEntry;
  const bool alreadyOpen = currentEntry && owner.effect &&
                           std::wcsncmp(owner.effect->FileName(), currentEntry->mediaInfo.path, kPathChars) == 0;
  PlayEntryOpening(IndexOf(currentEntry), !alreadyOpen);
  return 0;
}

}  // namespace sonavire
