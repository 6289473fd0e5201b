// The date and time controls over a date and a time kept in the varstore
// and a date kept in the real-time clock: drawing with the weekday, field
// moves, typed digits that keep the last ones typed, steps that wrap, the
// clock's refusal of a day past the month's end, and the board overrides.
#include "controls_fixture.h"

namespace controls_test {
namespace {

class DateTimeTest : public ControlsTest {
 protected:
  static Bytes Date(uint16_t year, uint8_t month, uint8_t day) {
    return {uint8_t(year & 0xFF), uint8_t(year >> 8), month, day};
  }
};

TEST_F(DateTimeTest, DayOfWeek) {
  struct Row {
    uint16_t year;
    uint8_t month, day, weekday;
  } rows[] = {{2024, 3, 1, 5}, {2024, 2, 29, 4}, {2000, 1, 1, 6}, {2023, 12, 31, 0}, {1999, 12, 31, 5}};
  for (const Row &row : rows) {
    EFI_TIME t{};
    t.Year = row.year;
    t.Month = row.month;
    t.Day = row.day;
    EXPECT_EQ(GetDayOfWeek(&t), row.weekday) << row.year << "-" << int(row.month) << "-" << int(row.day);
  }
}

TEST_F(DateTimeTest, DateShowsTheWeekdayAndAFourDigitYear) {
  Store(16, Date(2024, 3, 1));
  CONTROL *date = AddQuestion(0x30, 9);
  EXPECT_EQ(Draw(date), EFI_SUCCESS);
  EXPECT_EQ(Row(9, 3, 43), "Date                    [Friday 03/01/2024]");
  Store(16, Date(999, 3, 1));
  Draw(date);
  EXPECT_NE(Row(9).find("03/01/0999]"), std::string::npos) << Row(9);
}

TEST_F(DateTimeTest, TimeStepsWrapAtTheirEnds) {
  Store(20, {23, 0, 30});
  CONTROL *time = AddQuestion(0x31, 10);
  Draw(time);
  EXPECT_EQ(Row(10, 3, 34), "Time                    [23:00:30]");
  EXPECT_EQ(Press(time, Char(u'+')), EFI_SUCCESS);
  EXPECT_EQ(Cached(20, 3), (Bytes{0, 0, 30}));
  EXPECT_EQ(Press(time, kTab), EFI_SUCCESS);  // to the minute
  EXPECT_EQ(Press(time, Char(u'-')), EFI_SUCCESS);
  EXPECT_EQ(Cached(20, 3), (Bytes{0, 59, 30}));
  EXPECT_EQ(Press(time, Char(u'+')), EFI_SUCCESS);
  EXPECT_EQ(Cached(20, 3), (Bytes{0, 0, 30}));
}

TEST_F(DateTimeTest, TypedDigitsKeepTheLastTwoAndTabWritesThem) {
  Store(20, {7, 8, 9});
  CONTROL *time = AddQuestion(0x31, 10);
  for (char16_t digit : {u'1', u'2', u'3'}) EXPECT_EQ(Press(time, Char(digit)), EFI_SUCCESS);
  FlushScreenBuffer();
  EXPECT_EQ(Row(10, 27, 9), "[23:08:09") << "the hour field shows what was typed";
  EXPECT_EQ(Cached(20, 3), (Bytes{7, 8, 9})) << "nothing written yet";
  EXPECT_EQ(Press(time, kTab), EFI_SUCCESS);
  EXPECT_EQ(Cached(20, 3), (Bytes{23, 8, 9}));
  EXPECT_EQ(Press(time, Char(u'4')), EFI_SUCCESS);
  EXPECT_EQ(Press(time, kEsc), EFI_SUCCESS) << "Esc drops the typed minute";
  EXPECT_EQ(Press(time, kTab), EFI_SUCCESS);
  EXPECT_EQ(Cached(20, 3), (Bytes{23, 8, 9}));
  EXPECT_EQ(Press(time, kEsc), EFI_UNSUPPORTED) << "with nothing typed the frame takes Esc";
}

TEST_F(DateTimeTest, YearTakesTheLastFourDigits) {
  Store(16, Date(2024, 5, 6));
  CONTROL *date = AddQuestion(0x30, 9);
  EXPECT_EQ(Press(date, kTab), EFI_SUCCESS);
  EXPECT_EQ(Press(date, kTab), EFI_SUCCESS);
  for (char16_t digit : {u'1', u'9', u'9', u'9'}) EXPECT_EQ(Press(date, Char(digit)), EFI_SUCCESS);
  EXPECT_EQ(Press(date, kEnter), EFI_SUCCESS);
  EXPECT_EQ(Cached(16, 4), Date(1999, 5, 6));
}

TEST_F(DateTimeTest, DaySteppingWrapsWithinTheMonth) {
  Store(16, Date(2024, 3, 31));
  CONTROL *date = AddQuestion(0x30, 9);
  EXPECT_EQ(Press(date, kTab), EFI_SUCCESS);  // the day
  EXPECT_EQ(Press(date, Char(u'+')), EFI_SUCCESS);
  EXPECT_EQ(Cached(16, 4), Date(2024, 3, 1));
}

// The variable path only limits the day to 31; the clock refuses 31
// February, so the day becomes 1.
TEST_F(DateTimeTest, MonthStepPastTheEndOfTheMonth) {
  Store(16, Date(2024, 1, 31));
  CONTROL *date = AddQuestion(0x30, 9);
  EXPECT_EQ(Press(date, Char(u'+')), EFI_SUCCESS);
  EXPECT_EQ(Cached(16, 4), Date(2024, 2, 31));

  EFI_TIME now{};
  ASSERT_EQ(gRT->GetTime(&now, nullptr), EFI_SUCCESS);
  now.Year = 2024;
  now.Month = 1;
  now.Day = 31;
  ASSERT_EQ(gRT->SetTime(&now), EFI_SUCCESS);
  CONTROL *clock = AddQuestion(0x32, 11);
  EXPECT_EQ(Press(clock, Char(u'+')), EFI_SUCCESS);
  EFI_TIME after{};
  ASSERT_EQ(gRT->GetTime(&after, nullptr), EFI_SUCCESS);
  EXPECT_EQ(after.Year, 2024);
  EXPECT_EQ(after.Month, 2);
  EXPECT_EQ(after.Day, 1);
}

TEST_F(DateTimeTest, FocusStartsAtTheFirstFieldAndReadOnlyRefusesKeys) {
  CONTROL *date = AddQuestion(0x30, 9, false);
  EXPECT_EQ(Press(date, Char(u'+')), EFI_UNSUPPORTED) << "no focus, no keys";
  ASSERT_EQ(ControlMethods(date)->SetFocus(date, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Press(date, kTab), EFI_SUCCESS);
  EXPECT_EQ(reinterpret_cast<DATE_CONTROL *>(date)->FocusedField, 1);
  ControlMethods(date)->SetFocus(date, TRUE);
  EXPECT_EQ(reinterpret_cast<DATE_CONTROL *>(date)->FocusedField, 1) << "asking again keeps the field";
  ControlMethods(date)->SetFocus(date, FALSE);
  ControlMethods(date)->SetFocus(date, TRUE);
  EXPECT_EQ(reinterpret_cast<DATE_CONTROL *>(date)->FocusedField, 0);
  date->ControlInfo.Flags |= CONTROL_FLAG_READ_ONLY;
  EXPECT_EQ(Press(date, Char(u'+')), EFI_UNSUPPORTED);
}

// With the board's overrides a date draws nothing and never writes typed
// digits, Enter only moves the field, and a numeric control takes only
// ticks; every class on those tables sees the change.
TEST_F(DateTimeTest, BoardOverridesReplaceSlots) {
  const CONTROL_METHODS savedDate = gDateMethods, savedTime = gTimeMethods, savedNumeric = gNumericMethods;
  Store(16, Date(2024, 5, 6));
  CONTROL *date = AddQuestion(0x30, 9);
  CONTROL *number = AddQuestion(0x24, 12);
  EXPECT_EQ(InstallDateTimeControlOverrides(0, 0), reinterpret_cast<UINT64>(&ControlDrawUnsupported));
  EXPECT_EQ(Draw(date), EFI_UNSUPPORTED);
  EXPECT_EQ(Press(date, Char(u'7')), EFI_UNSUPPORTED) << "the redraw goes through the stub";
  EXPECT_EQ(Press(date, kEnter), EFI_SUCCESS);
  EXPECT_EQ(reinterpret_cast<DATE_CONTROL *>(date)->FocusedField, 1);
  EXPECT_EQ(Press(date, kTab), EFI_SUCCESS);
  EXPECT_EQ(Cached(16, 4), Date(2024, 5, 6)) << "the typed month was never written";
  EXPECT_EQ(Press(date, Char(u'+')), EFI_SUCCESS) << "on the year";
  EXPECT_EQ(Cached(16, 4), Date(2025, 5, 6));
  EXPECT_EQ(Press(number, Char(u'5')), EFI_UNSUPPORTED);
  EXPECT_EQ(Draw(number), EFI_UNSUPPORTED);
  gDateMethods = savedDate;
  gTimeMethods = savedTime;
  gNumericMethods = savedNumeric;
}

}  // namespace
}  // namespace controls_test
