// The clock texts ("00:01:01") of the time display and the playlist totals.
#pragma once

namespace sonavire {

struct HoursMinutesSeconds {
  int hours;
  int minutes;
  int seconds;
};

// Appends the clock text of ms (0 <= ms < 100 hours) to destination, which
// starts empty and holds 9 characters.
void FormatClockMs(int ms, wchar_t* destination);
HoursMinutesSeconds SplitSeconds(int seconds);
// Appends "[-]hh:mm:ss" to destination (at least 11 characters).
void FormatClockHms(int hours, int minutes, int seconds, int sign, wchar_t* destination);

}  // namespace sonavire
