// The board's three fans: profiles built from the fan variables, the
// published profile table, the fan chip's register sequences, and the
// apply step of the fan page with its variant choice and tuning request.
#pragma once

#include "board_platform_protocols.h"
#include "fan_profile.h"
#include "uefi/uefi.h"

// Two candidates a fan (variant 0 and 1) and the table of the chosen ones.
extern FAN_PROFILE gFanCandidates[FAN_COUNT][2];
extern FAN_PROFILE_TABLE gFanProfileTable;

// Percent (0-100; more counts as 100) to the chip's 0-255 duty and back,
// rounded, in single precision.
UINT32 PercentToDuty(UINT32 percent);
UINT32 DutyToPercent(UINT32 duty);

// What the profiles are built from, as read from storage and the cache.
struct FAN_SETTINGS_INPUT {
  const UINT8 *Airvo;        // 54 bytes: three 18-byte fan records
  const UINT8 *AirvoConfig;  // 74 bytes: base curves and mode offsets
  const UINT8 *CalibrateData;  // 3 bytes or null: tuned minimum duty in percent
  UINT32 CalibrateFlag[FAN_COUNT];  // 1 tuned for variant 1, 2 for variant 0
  const UINT8 *HwmFeatures;  // 7 bytes or null: detected fan types
  UINT8 CpuTemperatureOffset;
};
constexpr UINTN AIRVO_SIZE = 54;
constexpr UINTN AIRVO_CONFIG_SIZE = 74;
constexpr UINTN FAN_RECORD_SIZE = 18;

// Rebuilds both candidates of every fan and the table from `input`.
VOID BuildFanProfiles(const FAN_SETTINGS_INPUT *input);
// Reads the fan variables, rebuilds the profiles and installs one more
// instance of FAN_PROFILE_TABLE_PROTOCOL; EFI_NOT_FOUND (nothing changed)
// without the cached "Airvo" and "AirvoConfig".
EFI_STATUS LoadFanProfiles();
// Keeps the manual curve's temperatures rising from `minimum`, at most 75.
VOID NormalizeManualCurve(FAN_CURVE_POINTS *curve, UINT32 minimum);

// ---- The fan chip (fan_controller.cpp) ----

// The chip the sequences write; ApplyFanSettings locates it.
extern FAN_CHIP_ACCESS_PROTOCOL *gFanChip;
VOID ResetFanControllerState();
// 5.3 fixed-point duty steps per degree from (t1, d1) to (t2, d2); 127 for
// a segment that does not rise in temperature, 0 for one that falls in duty.
UINT8 FanCurveSlope(UINT32 t1, UINT32 d1, UINT32 t2, UINT32 d2);
VOID SetFanFullSpeed(UINT8 fan);
VOID SetFanCurveSingleSlope(UINT8 fan, UINT8 t1, UINT8 t2, UINT8 d1);
VOID SetFanCurveTwoSlope(UINT8 fan, UINT8 t1, UINT8 t2, UINT8 t3, UINT8 d1, UINT8 d2);
VOID SetFanCurveThreePoint(UINT8 fan, UINT8 d3, UINT8 t3, UINT8 d2, UINT8 t2, UINT8 d1, UINT8 t1);
VOID ApplyCpuFanMode(const FAN_PROFILE *profile, UINT32 mode);
VOID ApplyChassisFan1Mode(const FAN_PROFILE *profile, UINT32 mode, UINT8 flag);
VOID ApplyChassisFan2Mode(const FAN_PROFILE *profile, UINT32 mode, UINT8 flag);

// ---- The fan page's apply step (fan_settings.cpp) ----

constexpr UINTN FAN_DRIVE_SELECT = 0xFEC30000;
constexpr UINTN FAN_DRIVE_SELECT_CLEAR = 0xFEC30008;

VOID ApplyFanSettings(UINT32 fanId, UINT32 mode, const FAN_CURVE_POINTS *manual, UINT32 variant, UINT8 fanOff);
VOID SelectFanProfileVariant(UINT32 fanId, UINT32 variant);
EFI_STATUS RequestFanTuning();
// The fan page's charts shown again from the table after a tuning run.
VOID RefreshFanCharts();
