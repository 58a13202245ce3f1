// The main window's side of the time display: the four time modes with their
// labels, the text each mode shows, and UpdateTimeDisplay. The main window
// keeps the mode and the playlist facts; these functions take what they need.
#pragma once

#include <windows.h>

namespace sonavire {

class WindowContext;
class TextLineWnd;

enum TimeMode : int {
  kTimeElapsed = 0,
  kTimeRemaining = 1,
  kTimeListElapsed = 2,
  kTimeListRemaining = 3,
};
inline constexpr int kTimeModeCount = 4;

// "Elapsed time", "Remaining time", "List elapsed time", "List remaining time".
const wchar_t* TimeModeLabel(int mode);
// The mode after a click on the display: (mode + 1) mod 4.
int NextTimeMode(int mode);

// What a time text is computed from.
struct TimeDisplayFacts {
  int positionMs = 0;          // P: playback position in the current file
  int durationMs = 0;          // D: MediaDurationMs
  int singlePlay = 0;          // the Single Play option
  bool hasCurrentEntry = false;
  int entryStartSeconds = 0;   // the current entry's start offset in the list
  int listTotalSeconds = 0;    // the playlist total
};

inline constexpr int kTimeTextChars = 16;  // the longest text is 10 characters
// Writes the text of mode for facts into destination (kTimeTextChars).
// Remaining times that would be negative (the position ran past the end)
// show as zero.
void FormatTimeText(int mode, const TimeDisplayFacts& facts, wchar_t* destination);

// The playlist facts the main window passes along (from the playlist model).
struct PlaylistTimes {
  bool hasCurrentEntry = false;
  int entryStartSeconds = 0;
  int listTotalSeconds = 0;
};

// UpdateTimeDisplay(reset) of the main window: does nothing without a
// display; with reset shows "00:00:00"; otherwise reads P and D from the
// transport (DisplayPositionMs, MediaDurationMs) and shows the text of mode.
void UpdateTimeDisplay(TextLineWnd* display, int reset, int mode, WindowContext& effect, int singlePlay,
                       const PlaylistTimes& playlist);

}  // namespace sonavire
