// The real-time clock: it runs on the host clock, validates dates like an
// RTC, and keeps a wake-up alarm.
#include "runtime_fixture.h"

namespace {

using TimeTest = RuntimeFixture;

// One second in the 100-nanosecond units that HostClockAdvance takes. The tests set or read the
// clock through the runtime services, move the host clock forward by hand and read again, so no
// real waiting is involved. The same movement makes a wake-up alarm fall due.
constexpr uint64_t kSecond = 10000000;

// Nothing is checked here, so the tests can also build impossible dates such as month 13. The time
// zone is unspecified and the nanoseconds and daylight bits are 0.
EFI_TIME Make(UINT16 y, UINT8 mo, UINT8 d, UINT8 h = 0, UINT8 mi = 0, UINT8 s = 0) {
  return {y, mo, d, h, mi, s, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
}

TEST_F(TimeTest, ClockStartsAtTheConfiguredTimeAndRunsWithTheHostClock) {
  EFI_TIME now;
  EFI_TIME_CAPABILITIES caps;
  ASSERT_EQ(rt_->GetTime(&now, &caps), EFI_SUCCESS);
  EXPECT_EQ(now.Year, config_.startTime.Year);
  EXPECT_EQ(now.Month, config_.startTime.Month);
  EXPECT_EQ(now.Second, config_.startTime.Second);
  EXPECT_EQ(caps.Resolution, 1u);
  EXPECT_EQ(caps.SetsToZero, FALSE);
  // 90.5 seconds after a start on a full hour read as minute 1, second 30: the half second is not
  // rounded up.
  HostClockAdvance(90 * kSecond + kSecond / 2);
  ASSERT_EQ(rt_->GetTime(&now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(now.Minute, 1);
  EXPECT_EQ(now.Second, 30);
  EXPECT_EQ(rt_->GetTime(nullptr, &caps), EFI_INVALID_PARAMETER);
}

// Centuries are leap years only when divisible by 400, so 28 February is followed by the 29th in
// 2000 but by 1 March in 1900. The last case adds a whole day, 86400 seconds, and must keep the
// hour at 12.
TEST_F(TimeTest, CalendarRollsOverLikeAnRtc) {
  struct Case {
    EFI_TIME set;
    uint64_t advanceSeconds;
    EFI_TIME expected;
  } cases[] = {
      {Make(2024, 2, 28, 23, 59, 59), 1, Make(2024, 2, 29)},
      {Make(2023, 2, 28, 23, 59, 59), 1, Make(2023, 3, 1)},
      {Make(1900, 2, 28, 23, 59, 59), 1, Make(1900, 3, 1)},
      {Make(2000, 2, 28, 23, 59, 59), 1, Make(2000, 2, 29)},
      {Make(2025, 12, 31, 23, 59, 59), 1, Make(2026, 1, 1)},
      {Make(2025, 4, 30, 12, 0, 0), 86400, Make(2025, 5, 1, 12)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.set.Year);
    EFI_TIME set = c.set;
    // Zone and daylight are stored beside the time and returned as set; an offset of 60 minutes
    // does not shift the hour.
    set.TimeZone = 60;
    set.Daylight = EFI_TIME_ADJUST_DAYLIGHT;
    ASSERT_EQ(rt_->SetTime(&set), EFI_SUCCESS);
    HostClockAdvance(c.advanceSeconds * kSecond);
    EFI_TIME now;
    ASSERT_EQ(rt_->GetTime(&now, nullptr), EFI_SUCCESS);
    EXPECT_EQ(now.Year, c.expected.Year);
    EXPECT_EQ(now.Month, c.expected.Month);
    EXPECT_EQ(now.Day, c.expected.Day);
    EXPECT_EQ(now.Hour, c.expected.Hour);
    EXPECT_EQ(now.Minute, c.expected.Minute);
    EXPECT_EQ(now.Second, c.expected.Second);
    EXPECT_EQ(now.TimeZone, 60);
    EXPECT_EQ(now.Daylight, EFI_TIME_ADJUST_DAYLIGHT);
  }
}

TEST_F(TimeTest, SetTimeValidatesEveryField) {
  struct Case {
    const char *what;
    EFI_TIME time;
    EFI_STATUS expected;
  };
  // Takes the time by value, so each case changes a copy and base stays valid.
  auto with = [](EFI_TIME t, auto change) {
    change(t);
    return t;
  };
  // The unspecified time zone lies outside -1440 to 1440, yet it is accepted as a value of its
  // own.
  const EFI_TIME base = Make(2024, 6, 15, 10, 20, 30);
  Case cases[] = {
      {"plain date", base, EFI_SUCCESS},
      {"leap day in a leap year", Make(2024, 2, 29), EFI_SUCCESS},
      {"leap day in 2000", Make(2000, 2, 29), EFI_SUCCESS},
      {"leap day in 2023", Make(2023, 2, 29), EFI_INVALID_PARAMETER},
      {"leap day in 1900", Make(1900, 2, 29), EFI_INVALID_PARAMETER},
      {"31 April", Make(2024, 4, 31), EFI_INVALID_PARAMETER},
      {"31 December", Make(2024, 12, 31), EFI_SUCCESS},
      {"day 0", Make(2024, 1, 0), EFI_INVALID_PARAMETER},
      {"month 0", Make(2024, 0, 1), EFI_INVALID_PARAMETER},
      {"month 13", Make(2024, 13, 1), EFI_INVALID_PARAMETER},
      {"year 1899", Make(1899, 12, 31), EFI_INVALID_PARAMETER},
      {"year 1900", Make(1900, 1, 1), EFI_SUCCESS},
      {"year 9999", Make(9999, 12, 31, 23, 59, 59), EFI_SUCCESS},
      {"year 10000", Make(10000, 1, 1), EFI_INVALID_PARAMETER},
      {"hour 24", Make(2024, 1, 1, 24), EFI_INVALID_PARAMETER},
      {"minute 60", Make(2024, 1, 1, 0, 60), EFI_INVALID_PARAMETER},
      {"second 60", Make(2024, 1, 1, 0, 0, 60), EFI_INVALID_PARAMETER},
      {"nanosecond 999999999", with(base, [](EFI_TIME &t) { t.Nanosecond = 999999999; }), EFI_SUCCESS},
      {"nanosecond 1e9", with(base, [](EFI_TIME &t) { t.Nanosecond = 1000000000; }), EFI_INVALID_PARAMETER},
      {"time zone -1440", with(base, [](EFI_TIME &t) { t.TimeZone = -1440; }), EFI_SUCCESS},
      {"time zone 1440", with(base, [](EFI_TIME &t) { t.TimeZone = 1440; }), EFI_SUCCESS},
      {"time zone 1441", with(base, [](EFI_TIME &t) { t.TimeZone = 1441; }), EFI_INVALID_PARAMETER},
      {"time zone -1441", with(base, [](EFI_TIME &t) { t.TimeZone = -1441; }), EFI_INVALID_PARAMETER},
      {"both daylight bits", with(base, [](EFI_TIME &t) { t.Daylight = 3; }), EFI_SUCCESS},
      {"undefined daylight bit", with(base, [](EFI_TIME &t) { t.Daylight = 4; }), EFI_INVALID_PARAMETER},
  };
  // This valid time is set again after each case, so that no case starts from the date left by the
  // one before.
  EFI_TIME before;
  ASSERT_EQ(rt_->GetTime(&before, nullptr), EFI_SUCCESS);
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rt_->SetTime(&c.time), c.expected);
    EFI_TIME now;
    ASSERT_EQ(rt_->GetTime(&now, nullptr), EFI_SUCCESS);
    // For a refused time only the status is checked.
    if (c.expected == EFI_SUCCESS) {
      EXPECT_EQ(now.Year, c.time.Year);
      EXPECT_EQ(now.Day, c.time.Day);
      EXPECT_EQ(now.TimeZone, c.time.TimeZone);
    }
    ASSERT_EQ(rt_->SetTime(&before), EFI_SUCCESS);
  }
  EXPECT_EQ(rt_->SetTime(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(TimeTest, WakeupAlarmIsKeptAndBecomesPending) {
  // Both start as TRUE so that the FALSE results must have been written by the call.
  BOOLEAN enabled = TRUE, pending = TRUE;
  EFI_TIME alarm;
  ASSERT_EQ(rt_->GetWakeupTime(&enabled, &pending, &alarm), EFI_SUCCESS);
  EXPECT_EQ(enabled, FALSE);
  EXPECT_EQ(pending, FALSE);

  // The alarm is one minute after the start time, so advancing 61 seconds passes it by one.
  EFI_TIME at = config_.startTime;
  at.Minute = 1;
  ASSERT_EQ(rt_->SetWakeupTime(TRUE, &at), EFI_SUCCESS);
  ASSERT_EQ(rt_->GetWakeupTime(&enabled, &pending, &alarm), EFI_SUCCESS);
  EXPECT_EQ(enabled, TRUE);
  EXPECT_EQ(pending, FALSE);
  EXPECT_EQ(alarm.Minute, 1);
  HostClockAdvance(61 * kSecond);
  ASSERT_EQ(rt_->GetWakeupTime(&enabled, &pending, &alarm), EFI_SUCCESS);
  EXPECT_EQ(pending, TRUE);

  // Switching the alarm off needs no time and also clears the pending state.
  ASSERT_EQ(rt_->SetWakeupTime(FALSE, nullptr), EFI_SUCCESS);
  ASSERT_EQ(rt_->GetWakeupTime(&enabled, &pending, &alarm), EFI_SUCCESS);
  EXPECT_EQ(enabled, FALSE);
  EXPECT_EQ(pending, FALSE);

  // Alarms go through the same kind of date check as SetTime: 2023 has no 29 February.
  EFI_TIME bad = Make(2023, 2, 29);
  EXPECT_EQ(rt_->SetWakeupTime(TRUE, &bad), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt_->SetWakeupTime(TRUE, nullptr), EFI_INVALID_PARAMETER);
  // All three outputs are required; leaving out any one fails the call.
  EXPECT_EQ(rt_->GetWakeupTime(nullptr, &pending, &alarm), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt_->GetWakeupTime(&enabled, nullptr, &alarm), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt_->GetWakeupTime(&enabled, &pending, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
