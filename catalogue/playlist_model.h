// The playlist model: a doubly linked list of entries with the selected
// entry, the entry that plays, the entry the transport's standby was made
// for and the running totals, and navigation under the Loop and Single Play
// options. Navigation only decides (this entry next, the current one again,
// or stop); whoever drives the transport acts on the answer.
//
// Readers see the entries read-only; changes go through the operations.
#pragma once

#include "catalogue/media_info.h"

namespace sonavire {

inline constexpr int kPlaylistColumns = 7;
// Per column: the text capacity in characters and, for columns 1 to 6, the
// cell width in pixels. Column 0 is drawn in the rest of the row.
inline constexpr int kColumnCapacities[kPlaylistColumns] = {260, 80, 40, 60, 80, 80, 40};

struct PlaylistEntry {
  PlaylistEntry* next;      // none for the last
  PlaylistEntry* previous;  // none for the first
  int columnCount;          // always 7
  int* columnCapacities;    // owned copy of the control's capacities
  wchar_t** columnTexts;    // owned: 7 buffers of their column's capacity
  MediaInfo mediaInfo;      // the probe's record; startOffset kept by UpdateTotals
};

// The user's play options as navigation reads them.
struct PlayOptions {
  int loop = 0;
  int singlePlay = 0;
};

// Navigation's answer.
struct PlaylistStep {
  enum class Kind {
    kStop,     // nothing comes next: playback ends
    kPlay,     // play entry
    kRestart,  // the current entry (entry, none when nothing plays) from its start
  };
  Kind kind = Kind::kStop;
  const PlaylistEntry* entry = nullptr;
};

class PlaylistModel {
 public:
  PlaylistModel() = default;
  PlaylistModel(const PlaylistModel&) = delete;
  PlaylistModel& operator=(const PlaylistModel&) = delete;
  ~PlaylistModel() { FreeAll(); }

  // Reading.
  const PlaylistEntry* First() const { return firstEntry; }
  const PlaylistEntry* Last() const { return lastEntry; }
  const PlaylistEntry* Selected() const { return selectedEntry; }
  const PlaylistEntry* Current() const { return currentEntry; }
  int Count() const { return entryCount; }
  // The text capacity of a column in characters (columns 1 to 6: its width).
  int ColumnCapacity(int column) const { return columnCapacities[column]; }
  // Sum of the entries' rounded-up durations, seconds, as of UpdateTotals.
  int TotalSeconds() const { return playlistTotal; }
  const PlaylistEntry* EntryAt(int index) const { return Find(index); }
  // -1 for none; 0 for an entry not in the list.
  int IndexOf(const PlaylistEntry* entry) const;

  // Changing. An entry passed in must be one of this list's, or none.
  void Select(const PlaylistEntry* entry) { selectedEntry = Own(entry); }
  void SetCurrent(const PlaylistEntry* entry) { currentEntry = Own(entry); }
  // Turns the entry into a marked ("!" title, no file) entry that navigation
  // skips, for a file that has gone.
  void MarkMissing(const PlaylistEntry* entry);
  // Gives every entry its start within the list and sums the list.
  void UpdateTotals();

  // Navigation from the current entry (none playing: from the top, or the
  // bottom going back). Files are not looked at: the one who plays the
  // entry finds out whether its file is still there.
  PlaylistStep DecideNext(PlayOptions options) const { return DecideNextFrom(currentEntry, options); }
  PlaylistStep DecidePrevious(PlayOptions options) const;
  // The entry that comes after the current one when it ends, by the same
  // decisions, skipping entries whose file has gone; or none. A whole pass
  // of the list without a file that exists ends the search.
  const PlaylistEntry* NextEntry(PlayOptions options) const;

 protected:
  // An allocated entry with the record and its own copy of the column
  // capacities, not yet in the list (its texts are the shower's to make);
  // none when it cannot be allocated.
  PlaylistEntry* NewEntry(const MediaInfo& info) const;
  static void FreeEntry(PlaylistEntry* entry);
  // Puts a new entry in: position 0 = first; at or beyond the count (or
  // negative) = appended.
  void Insert(PlaylistEntry* entry, int position);
  // Takes the selected entry out and frees it; the selection moves to its
  // neighbour (the next for the first entry, else the previous), and the
  // entry that plays or the standby's is forgotten when it was this one.
  // False when nothing is selected.
  bool RemoveSelected();
  // Frees every entry; nothing selected, current or standing by.
  void FreeAll();
  // Puts the entry before the given one (none = at the end) and selects it.
  void Move(PlaylistEntry* entry, PlaylistEntry* before);
  PlaylistEntry* Find(int index) const;
  PlaylistStep DecideNextFrom(const PlaylistEntry* from, PlayOptions options) const;
  // The list owns its entries: what it hands out read-only it may change.
  static PlaylistEntry* Own(const PlaylistEntry* entry) { return const_cast<PlaylistEntry*>(entry); }

  int columnCapacities[kPlaylistColumns] = {kColumnCapacities[0], kColumnCapacities[1], kColumnCapacities[2],
                                            kColumnCapacities[3], kColumnCapacities[4], kColumnCapacities[5],
                                            kColumnCapacities[6]};
  PlaylistEntry* firstEntry = nullptr;
  PlaylistEntry* lastEntry = nullptr;
  PlaylistEntry* selectedEntry = nullptr;
  PlaylistEntry* currentEntry = nullptr;
  // The entry the transport's standby was made for (the one that comes
  // next), or none.
  PlaylistEntry* standbyEntry = nullptr;
  int entryCount = 0;
  int playlistTotal = 0;

 private:
  void Unlink(PlaylistEntry* entry);
  void LinkBefore(PlaylistEntry* entry, PlaylistEntry* before);
};

}  // namespace sonavire
