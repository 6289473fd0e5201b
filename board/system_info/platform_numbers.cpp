// Platform numbers from the board's data, monitor and voltage protocols,
// and the system-information texts built from them.
#include "board_platform_protocols.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "setup_utility.h"
#include "system_info.h"

namespace {

// Looks the protocol up at each call and turns any failure into null, so callers test just the
// pointer.
template <typename T>
T *LocateOrNull(const EFI_GUID &guid) {
  T *interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&guid), nullptr, reinterpret_cast<VOID **>(&interface)))) {
    return nullptr;
  }
  return interface;
}

// The flag picks the voltage or the sensor reader. A missing protocol, a missing reader and a
// failed read all give 0, so callers can't tell them from a real 0.
UINT64 Monitor(BOOLEAN voltage, UINT32 item) {
  HARDWARE_MONITOR_PROTOCOL *monitor = LocateOrNull<HARDWARE_MONITOR_PROTOCOL>(HARDWARE_MONITOR_PROTOCOL_GUID);
  if (monitor == nullptr) return 0;
  UINT32 value = 0;
  auto read = voltage ? monitor->ReadVoltage : monitor->ReadSensor;
  if (read == nullptr || EFI_ERROR(read(item, &value))) return 0;
  return value;
}

UINT64 Number(UINT8 selector) {
  UINT64 value = 0;
  (void)GetPlatformNumber(selector, &value);
  return value;
}

// A voltage in millivolts as "%d.%03d V", prefixed as a warning outside
// [low, high].
VOID PutVoltage(CHAR16 *text, UINT64 millivolts, UINT64 low, UINT64 high) {
  // Both limits still count as good: with 10800 to 13200, 10800 is plain and 10799 is a warning. A
  // low limit of 0 leaves just the upper check.
  BOOLEAN warn = millivolts < low || millivolts > high;
  FormatUnicodeString(text, SYSTEM_INFO_TEXT_CHARS, u"%s%d.%03d V", warn ? SYSINFO_WARNING : SYSINFO_VALUE,
                      millivolts / 1000, millivolts % 1000);
}

// The limit itself is still plain: with 84, a warning starts at 85.
VOID PutTemperature(CHAR16 *text, UINT64 degrees, UINT64 warnAbove) {
  // The literal is split before the C because C is a hex digit and would otherwise be read as part
  // of the \x escape.
  FormatUnicodeString(text, SYSTEM_INFO_TEXT_CHARS, u"%s%d\x00B0" u"C",
                      degrees > warnAbove ? SYSINFO_WARNING : SYSINFO_VALUE, degrees);
}

// The fan record's lower limit decides the warning: (byte 4 x 100 + 100)
// RPM; a byte of 0 (limit 100) switches the warning off.
VOID PutFanSpeed(CHAR16 *text, UINT64 rpm, const UINT8 *airvo, UINTN record) {
  // A speed of 0 is shown as not available, without a warning, and covers a failed reading too.
  if (rpm == 0) {
    FormatUnicodeString(text, SYSTEM_INFO_TEXT_CHARS, u"%sN/A", SYSINFO_VALUE);
    return;
  }
  // Records are 18 bytes long, so record 2 has its limit at byte 40, inside the 54 bytes
  // GetSystemInfoText asks for.
  UINT64 limit = static_cast<UINT64>(airvo[18 * record + 4]) * 100 + 100;
  // A speed equal to the limit already warns: a byte of 5 makes the limit 600, so 600 RPM warns
  // and 601 does not.
  BOOLEAN warn = !(rpm > limit || limit == 100);
  FormatUnicodeString(text, SYSTEM_INFO_TEXT_CHARS, u"%s%d RPM", warn ? SYSINFO_WARNING : SYSINFO_VALUE, rpm);
}

// The processor's name with a line break at the last space at or before
// character 37 of a longer name.
VOID PutProcessorName(CHAR16 *text) {
  CPU_NAME_PROTOCOL *names = LocateOrNull<CPU_NAME_PROTOCOL>(CPU_NAME_PROTOCOL_GUID);
  CPU_NAME_RECORD record = {};
  if (names == nullptr || names->GetName == nullptr || EFI_ERROR(names->GetName(names, 0, &record))) {
    FormatUnicodeString(text, SYSTEM_INFO_TEXT_CHARS, u" ");
    return;
  }
  // Ends the name inside its array, so the length count below can't run past it.
  record.Name[sizeof(record.Name) - 1] = 0;
  UINTN length = 0;
  while (record.Name[length] != 0) length++;
  if (length > 37) {
    // The index is unsigned, so the test and the decrement share one step: the body sees 37 down
    // to 0 and then stops. A name with no space in that range stays on one line.
    for (UINTN i = 37 + 1; i-- > 0;) {
      if (record.Name[i] == ' ') {
        record.Name[i] = '\n';
        break;
      }
    }
  }
  FormatUnicodeString(text, SYSTEM_INFO_TEXT_CHARS, u"%s%a", SYSINFO_VALUE, record.Name);
}

}  // namespace

// Fails just for a null pointer. An unknown selector or a value that can't be read is success with
// 0.
EFI_STATUS GetPlatformNumber(UINT8 selector, UINT64 *value) {
  if (value == nullptr) return EFI_INVALID_PARAMETER;
  *value = 0;
  switch (selector) {
    case 0: case 1: case 2: case 7: case 10: {
      // The located interface is itself the record of numbers, so its fields are read directly
      // with no call.
      const CPU_DATA_RECORD *data = LocateOrNull<CPU_DATA_RECORD>(CPU_DATA_RECORD_PROTOCOL_GUID);
      if (data == nullptr) break;
      *value = selector == 0 ? data->CpuClockMhz
               : selector == 1 ? data->BaseClockTenthsMhz
               : selector == 2 ? data->RatioThousandths
               : selector == 7 ? data->MemoryClockMhz
                               : data->MemorySizeMb;
      break;
    }
    case 3: *value = Monitor(TRUE, HWM_ITEM_VOLTAGE_CPU_CORE); break;
    case 11: *value = Monitor(TRUE, HWM_ITEM_VOLTAGE_12V); break;
    case 12: *value = Monitor(TRUE, HWM_ITEM_VOLTAGE_5V); break;
    case 13: *value = Monitor(TRUE, HWM_ITEM_VOLTAGE_3V3); break;
    // The sensor value is divided by ten and cut, not rounded: 458 becomes 45.
    case 4: *value = Monitor(FALSE, HWM_ITEM_CPU_TEMPERATURE) / 10; break;
    case 5: *value = Monitor(FALSE, HWM_ITEM_BOARD_TEMPERATURE) / 10; break;
    case 14: *value = Monitor(FALSE, HWM_ITEM_CPU_FAN); break;
    case 15: *value = Monitor(FALSE, HWM_ITEM_CHASSIS_FAN1); break;
    case 16: *value = Monitor(FALSE, HWM_ITEM_CHASSIS_FAN2); break;
    case 17: case 18: case 19: *value = Monitor(FALSE, 0); break;
    case 8: {
      VOLTAGE_SOURCE_PROTOCOL *source = LocateOrNull<VOLTAGE_SOURCE_PROTOCOL>(SOC_VOLTAGE_PROTOCOL_GUID);
      UINT32 millivolts = 0;
      if (source != nullptr && source->ReadMillivolts != nullptr && !EFI_ERROR(source->ReadMillivolts(&millivolts))) {
        *value = millivolts;
      }
      break;
    }
    default: break;
  }
  return EFI_SUCCESS;
}

VOID FormatRatioText(UINT64 thousandths, CHAR16 *text, UINTN chars) {
  UINT64 whole = thousandths / 1000, fraction = thousandths % 1000;
  // Besides giving the short form, this keeps 0 away from the loop below, which would never end on
  // it.
  if (fraction == 0) {
    FormatUnicodeString(text, chars, u"%dx", whole);
    return;
  }
  // The fraction's digits with its leading zeros, less the trailing ones.
  UINT64 digits = 3;
  while (fraction % 10 == 0) fraction /= 10, digits--;
  // The digit count is the field width, which restores leading zeros: 36050 has fraction 050, cut
  // to 5 with 2 digits, giving "36.05x", while 36250 gives "36.25x".
  FormatUnicodeString(text, chars, u"%d.%0*dx", whole, digits, fraction);
}

// On success the caller owns *text, which may still be null. *raw is written just for the fan
// selectors.
EFI_STATUS GetSystemInfoText(UINT8 selector, CHAR16 **text, UINT64 *raw) {
  if (text == nullptr) return EFI_INVALID_PARAMETER;
  const UINT8 *setup = FindCachedSetupBytes(u"Setup", &BOARD_SETUP_VARIABLE_GUID, 0, nullptr);
  const UINT8 *airvo = FindCachedSetupBytes(u"Airvo", &BOARD_SETUP_VARIABLE_GUID, 54, nullptr);
  // Until both variables are cached this reports success and leaves the old text in place, as the
  // free comes after it.
  if (setup == nullptr || airvo == nullptr) return EFI_SUCCESS;
  FreePoolAndClear(text);
  // These selectors have no text, so the caller gets success and a null *text.
  if (selector > 21 || selector == 19 || selector == 20) return EFI_SUCCESS;
  CHAR16 *out = static_cast<CHAR16 *>(AllocZeroedPool(SYSTEM_INFO_TEXT_BYTES));
  if (out == nullptr) return EFI_OUT_OF_RESOURCES;
  *text = out;
  switch (selector) {
    case 0:
      FormatUnicodeString(out, SYSTEM_INFO_TEXT_CHARS, u"%s%a    BIOS Ver. %a%a", SYSINFO_VALUE,
                          "ZAV K300M-CORE STRIDE", "18", "23");
      break;
    case 1: PutProcessorName(out); break;
    case 2: FormatUnicodeString(out, SYSTEM_INFO_TEXT_CHARS, u"%s%d MHz", SYSINFO_VALUE, Number(0)); break;
    case 3: {
      // The number is in tenths of a MHz: 1000 prints as 100.0.
      UINT64 base = Number(1);
      FormatUnicodeString(out, SYSTEM_INFO_TEXT_CHARS, u"%s%d.%d MHz", SYSINFO_VALUE, base / 10, base % 10);
      break;
    }
    case 4: {
      CHAR16 ratio[24];
      FormatRatioText(Number(2), ratio, sizeof(ratio) / sizeof(ratio[0]));
      FormatUnicodeString(out, SYSTEM_INFO_TEXT_CHARS, u"%s%s", SYSINFO_VALUE, ratio);
      break;
    }
    case 5: PutVoltage(out, Number(3), 0, 1630); break;
    case 6: PutTemperature(out, Number(4), 84); break;
    case 7: PutTemperature(out, Number(5), 59); break;
    case 8:
      FormatUnicodeString(out, SYSTEM_INFO_TEXT_CHARS, u"%s%d MB (DDR4 %dMHz)", SYSINFO_VALUE, Number(10), Number(7));
      break;
    case 9: FormatUnicodeString(out, SYSTEM_INFO_TEXT_CHARS, u"%s%d MHz", SYSINFO_VALUE, Number(7)); break;
    case 10: PutVoltage(out, Number(8), 0, 2000); break;
    case 11: PutVoltage(out, 0, 0, ~0ULL); break;
    case 12: FormatUnicodeString(out, SYSTEM_INFO_TEXT_CHARS, u"%s%d MB", SYSINFO_VALUE, Number(10)); break;
    case 13: PutVoltage(out, Number(13), 2970, 3630); break;
    case 14: PutVoltage(out, Number(12), 4500, 5500); break;
    case 15: PutVoltage(out, Number(11), 10800, 13200); break;
    case 16: case 17: case 18: case 21: {
      static const UINT8 kSelector[] = {14, 15, 16, 19};
      // The two tables run in step: selectors 16, 17 and 18 use entries 0 to 2, and 21 uses entry
      // 3, which reads number 19 and shares fan record 0 for its limit.
      static const UINTN kRecord[] = {0, 1, 2, 0};
      UINTN fan = selector == 21 ? 3 : selector - 16u;
      UINT64 rpm = Number(kSelector[fan]);
      if (raw != nullptr) *raw = rpm;
      PutFanSpeed(out, rpm, airvo, kRecord[fan]);
      break;
    }
    default: break;
  }
  return EFI_SUCCESS;
}
