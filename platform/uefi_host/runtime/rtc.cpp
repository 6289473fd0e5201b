// GetTime/SetTime and the wake-up alarm: a 1 Hz real-time clock that runs on
// the host firmware's clock (virtual in tests), with RTC-style date checks.
#include <ctime>

#include "runtime/runtime_state.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;  // the host clock counts 100 ns units

struct Rtc {
  int64_t baseSeconds = 0;  // seconds since 1900-01-01 00:00:00 at baseClock
  uint64_t baseClock = 0;
  INT16 timeZone = EFI_UNSPECIFIED_TIMEZONE;
  UINT8 daylight = 0;
  bool wakeupEnabled = false;
  EFI_TIME wakeup = {};
};
Rtc gRtc;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days from 1900-01-01 to the given civil date.
int64_t DaysFromCivil(int year, int month, int day) {
  int64_t days = 0;
  for (int y = 1900; y < year; ++y) days += IsLeap(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days + day - 1;
}

int64_t ToSeconds(const EFI_TIME &t) {
  return DaysFromCivil(t.Year, t.Month, t.Day) * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
}

void FromSeconds(int64_t seconds, EFI_TIME *t) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  int year = 1900;
  while (days >= (IsLeap(year) ? 366 : 365)) days -= IsLeap(year++) ? 366 : 365;
  int month = 1;
  while (days >= DaysInMonth(year, month)) days -= DaysInMonth(year, month++);
  *t = {};
  t->Year = static_cast<UINT16>(year);
  t->Month = static_cast<UINT8>(month);
  t->Day = static_cast<UINT8>(days + 1);
  t->Hour = static_cast<UINT8>(rest / 3600);
  t->Minute = static_cast<UINT8>(rest / 60 % 60);
  t->Second = static_cast<UINT8>(rest % 60);
}

int64_t NowSeconds() {
  return gRtc.baseSeconds + static_cast<int64_t>((HostClockNow() - gRtc.baseClock) / kTicksPerSecond);
}

}  // namespace

// Checks every field as an RTC would: years 1900-9999, real month lengths,
// nanoseconds below one second, time zone in minutes or unspecified, and
// only the two defined daylight bits.
bool RtcTimeValid(const EFI_TIME &t) {
  if (t.Year < 1900 || t.Year > 9999 || t.Month < 1 || t.Month > 12) return false;
  if (t.Day < 1 || t.Day > DaysInMonth(t.Year, t.Month)) return false;
  if (t.Hour > 23 || t.Minute > 59 || t.Second > 59 || t.Nanosecond > 999999999) return false;
  if (t.TimeZone != EFI_UNSPECIFIED_TIMEZONE && (t.TimeZone < -1440 || t.TimeZone > 1440)) return false;
  return (t.Daylight & ~(EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT)) == 0;
}

// Sets the clock to start (host local time in real-time mode; an invalid
// start falls back to 2026-01-01) and disarms the alarm.
void RtcInit(const EFI_TIME &start, bool realTime) {
  gRtc = Rtc();
  EFI_TIME begin = start;
  if (realTime) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    begin = {static_cast<UINT16>(local.tm_year + 1900), static_cast<UINT8>(local.tm_mon + 1),
             static_cast<UINT8>(local.tm_mday), static_cast<UINT8>(local.tm_hour),
             static_cast<UINT8>(local.tm_min), static_cast<UINT8>(local.tm_sec > 59 ? 59 : local.tm_sec),
             0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
  }
  if (!RtcTimeValid(begin)) begin = {2026, 1, 1, 0, 0, 0, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
  gRtc.baseSeconds = ToSeconds(begin);
  gRtc.baseClock = HostClockNow();
  gRtc.timeZone = begin.TimeZone;
  gRtc.daylight = begin.Daylight;
}

// Current time; capabilities of a 1 Hz clock, 50 ppm, not reset to zero by SetTime.
EFI_STATUS EFIAPI HostGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  if (!Time) return EFI_INVALID_PARAMETER;
  int64_t now = NowSeconds();
  const int64_t kLast = ToSeconds({9999, 12, 31, 23, 59, 59, 0, 0, 0, 0, 0});
  FromSeconds(now > kLast ? kLast : now, Time);
  Time->TimeZone = gRtc.timeZone;
  Time->Daylight = gRtc.daylight;
  if (Capabilities) {
    Capabilities->Resolution = 1;
    Capabilities->Accuracy = 50000000;
    Capabilities->SetsToZero = FALSE;
  }
  return EFI_SUCCESS;
}

// Sets the clock; the clock keeps running from the new time.
EFI_STATUS EFIAPI HostSetTime(EFI_TIME *Time) {
  if (!Time || !RtcTimeValid(*Time)) return EFI_INVALID_PARAMETER;
  gRtc.baseSeconds = ToSeconds(*Time);
  gRtc.baseClock = HostClockNow();
  gRtc.timeZone = Time->TimeZone;
  gRtc.daylight = Time->Daylight;
  return EFI_SUCCESS;
}

// The alarm: pending once the clock has reached an enabled alarm time.
EFI_STATUS EFIAPI HostGetWakeupTime(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time) {
  if (!Enabled || !Pending || !Time) return EFI_INVALID_PARAMETER;
  *Enabled = gRtc.wakeupEnabled ? TRUE : FALSE;
  *Pending = gRtc.wakeupEnabled && NowSeconds() >= ToSeconds(gRtc.wakeup) ? TRUE : FALSE;
  *Time = gRtc.wakeup;
  return EFI_SUCCESS;
}

// Arms the alarm at a valid Time, or disarms it (Time may then be null).
EFI_STATUS EFIAPI HostSetWakeupTime(BOOLEAN Enable, EFI_TIME *Time) {
  if (Enable) {
    if (!Time || !RtcTimeValid(*Time)) return EFI_INVALID_PARAMETER;
    gRtc.wakeup = *Time;
    gRtc.wakeupEnabled = true;
    return EFI_SUCCESS;
  }
  gRtc.wakeupEnabled = false;
  return EFI_SUCCESS;
}
