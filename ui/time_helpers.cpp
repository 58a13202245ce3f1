/*
 * Builds clock texts by appending each part to the caller's buffer, which must therefore already
 * hold a terminated string.
 */
#include "ui/time_helpers.h"

#include <windows.h>

#include <cwchar>
#include <iterator>

namespace sonavire {

namespace {

// Pads values below 10, so 5 becomes "05"; longer numbers are written whole.
void AppendTwoDigits(wchar_t* destination, int value) {
  wchar_t text[16];
  std::swprintf(text, std::size(text), value < 10 ? L"0%d" : L"%d", value);
  std::wcscat(destination, text);
}

}  // namespace

void FormatClockMs(int ms, wchar_t* destination) {
  float x = static_cast<float>(ms) / 1000.0f;
  const int h = static_cast<int>(x / 3600.0f);
  wchar_t text[8];
  if (h == 0) {
    std::wcscat(destination, L"00");
  } else {
    // Hours other than 0 are written without padding and then taken off: 3,725,000 ms gives "1",
    // leaves 125 s and ends as "1:02:05".
    x = x - 3600.0f * static_cast<float>(h);
    std::swprintf(text, std::size(text), L"%d", h);
    std::wcscat(destination, text);
  }
  std::wcscat(destination, L":");
  const int m = static_cast<int>(x / 60.0f);
  if (m == 0)
    std::wcscat(destination, L"00");
  else
    AppendTwoDigits(destination, m);
  std::wcscat(destination, L":");
  // The minutes were not subtracted from x, so the remainder gives the seconds: 125 % 60 is 5.
  AppendTwoDigits(destination, static_cast<int>(x) % 60);
}

// 3,725 s splits into 1, 2 and 5.
HoursMinutesSeconds SplitSeconds(int seconds) {
  return {seconds / 3600, (seconds % 3600) / 60, (seconds % 3600) % 60};
}

void FormatClockHms(int hours, int minutes, int seconds, int sign, wchar_t* destination) {
  if (sign) std::wcscat(destination, L"-");
  AppendTwoDigits(destination, hours);
  std::wcscat(destination, L":");
  AppendTwoDigits(destination, minutes);
  std::wcscat(destination, L":");
  AppendTwoDigits(destination, seconds);
}

}  // namespace sonavire
