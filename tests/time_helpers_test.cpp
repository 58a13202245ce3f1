/*
 * Checks the clock formatting helpers against fixed strings, and that the microsecond clock runs
 * forward. Ms and Hms wrap the formatters, which append to the text already in the buffer, so both
 * start from a zeroed one.
 */
#include "platform/microsecond_clock.h"
#include "ui/time_helpers.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

using namespace sonavire;

namespace {
std::wstring Ms(int ms) {
  wchar_t text[16] = {};
  FormatClockMs(ms, text);
  return text;
}
std::wstring Hms(int seconds, int sign) {
  wchar_t text[16] = {};
  const HoursMinutesSeconds t = SplitSeconds(seconds);
  FormatClockHms(t.hours, t.minutes, t.seconds, sign, text);
  return text;
}
}  // namespace

// Milliseconds are cut, not rounded, so 999 still reads 00:00:00. From one hour on, the hours lose
// their leading zero, unlike in FormatClockHms.
TEST(TimeHelpers, FormatClockMs) {
  const struct {
    int ms;
    const wchar_t* text;
  } cases[] = {{0, L"00:00:00"},          {999, L"00:00:00"},        {61000, L"00:01:01"},
               {599000, L"00:09:59"},     {3599999, L"00:59:59"},    {3600000, L"1:00:00"},
               {3723000, L"1:02:03"},     {36000000, L"10:00:00"},   {359999000, L"99:59:59"}};
  for (const auto& c : cases) EXPECT_EQ(Ms(c.ms), c.text) << c.ms;
}

TEST(TimeHelpers, SplitAndFormatHms) {
  EXPECT_EQ(Hms(3723, 0), L"01:02:03");
  EXPECT_EQ(Hms(0, 1), L"-00:00:00");
  EXPECT_EQ(Hms(360000, 0), L"100:00:00");
  EXPECT_EQ(Hms(3599999, 1), L"-999:59:59");
  const HoursMinutesSeconds t = SplitSeconds(7322);
  EXPECT_EQ(t.hours, 2);
  EXPECT_EQ(t.minutes, 2);
  EXPECT_EQ(t.seconds, 2);
}

TEST(TimeHelpers, FormatAppendsToDestination) {
  wchar_t text[32] = L"at ";
  FormatClockMs(61000, text);
  EXPECT_STREQ(text, L"at 00:01:01");
}

TEST(TimeHelpers, MicrosecondClockNeverDecreasesAndAdvances) {
  double last = MicrosecondClock();
  const double first = last;
  for (int i = 0; i < 100000; ++i) {
    const double now = MicrosecondClock();
    ASSERT_GE(now, last);
    last = now;
  }
  Sleep(20);
  // Sleep can return a little early, so 20 ms of sleep is only required to show as more than 15000
  // microseconds.
  EXPECT_GT(MicrosecondClock() - first, 15000.0);
}
