/*
 * Turns the playback position and the playlist facts into the text of the chosen time mode.
 * UpdateTimeDisplay gathers the values into one TimeDisplayFacts, FormatTimeText picks the formula
 * and writes the text, and the display window shows it. File modes work in milliseconds and drop
 * the fraction, while list modes add up whole seconds after rounding the position.
 */
#include "ui/time_display.h"

#include <cmath>
#include <cwchar>

#include "ui/window_context.h"
#include "ui/text_line_wnd.h"
#include "ui/time_helpers.h"

namespace sonavire {

namespace {

// The order must follow the TimeMode values, which index this table.
const wchar_t* const kModeLabels[kTimeModeCount] = {L"Elapsed time", L"Remaining time", L"List elapsed time",
                                                    L"List remaining time"};

// Whole seconds of a position, rounded half up: 1,499 ms is 1 s, 1,500 ms is 2 s.
int RoundedSeconds(int ms) { return static_cast<int>(std::trunc(ms / 1000.0 + 0.5)); }

// Negative seconds become 0, but the sign is still written, so an overrun shows as "-00:00:00".
void FormatSeconds(int seconds, int sign, wchar_t* destination) {
  const HoursMinutesSeconds hms = SplitSeconds(seconds < 0 ? 0 : seconds);
  FormatClockHms(hms.hours, hms.minutes, hms.seconds, sign, destination);
}

}  // namespace

const wchar_t* TimeModeLabel(int mode) {
  return mode >= 0 && mode < kTimeModeCount ? kModeLabels[mode] : kModeLabels[0];
}

int NextTimeMode(int mode) { return (mode + 1) % kTimeModeCount; }

void FormatTimeText(int mode, const TimeDisplayFacts& f, wchar_t* destination) {
  // The clock helpers append, so the buffer has to start as an empty string.
  destination[0] = L'\0';
  // With Single Play on the list modes show the file's own times.
  if (f.singlePlay && mode == kTimeListElapsed) mode = kTimeElapsed;
  if (f.singlePlay && mode == kTimeListRemaining) mode = kTimeRemaining;
  switch (mode) {
    case kTimeRemaining: {
      // FormatClockMs writes no sign, so the minus goes in first. With 59,500 ms left the text is
      // "-00:00:59".
      std::wcscat(destination, L"-");
      const int left = f.durationMs - f.positionMs;
      FormatClockMs(left < 0 ? 0 : left, destination);
      return;
    }
    case kTimeListElapsed: {
      // An entry starting at 300 s and played to 61,500 ms gives 62 + 300 = 362 s, shown as
      // "00:06:02".
      const int s = f.hasCurrentEntry ? RoundedSeconds(f.positionMs) + f.entryStartSeconds : 0;
      FormatSeconds(s, 0, destination);
      return;
    }
    case kTimeListRemaining: {
      // With a list total of 600 s, the same entry and position leave 600 - 300 - 62 = 238 s,
      // shown as "-00:03:58".
      const int s =
          f.hasCurrentEntry ? f.listTotalSeconds - f.entryStartSeconds - RoundedSeconds(f.positionMs) : 0;
      FormatSeconds(s, 1, destination);
      return;
    }
    // Unknown modes also end here, matching the label TimeModeLabel falls back to.
    default:
      FormatClockMs(f.positionMs < 0 ? 0 : f.positionMs, destination);
      return;
  }
}

void UpdateTimeDisplay(TextLineWnd* display, int reset, int mode, WindowContext& effect, int singlePlay,
                       const PlaylistTimes& playlist) {
  if (!display) return;
  // A reset returns before the transport is asked for anything.
  if (reset) {
    display->SetText(L"00:00:00");
    return;
  }
  TimeDisplayFacts facts;
  facts.positionMs = effect.DisplayPositionMs();
  facts.durationMs = effect.MediaDurationMs();
  facts.singlePlay = singlePlay;
  facts.hasCurrentEntry = playlist.hasCurrentEntry;
  facts.entryStartSeconds = playlist.entryStartSeconds;
  facts.listTotalSeconds = playlist.listTotalSeconds;
  wchar_t text[kTimeTextChars];
  FormatTimeText(mode, facts, text);
  display->SetText(text);
}

}  // namespace sonavire
