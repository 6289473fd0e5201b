// FAN_PROFILE and FAN_CURVE_POINTS: one fan's curves per fan mode, as the
// board builds them from its fan variables and publishes them in the
// 672-byte table of FAN_PROFILE_TABLE_PROTOCOL.
#pragma once

#include <cstddef>

#include "uefi/uefi_base.h"

inline constexpr EFI_GUID FAN_PROFILE_TABLE_PROTOCOL_GUID =
    EFI_GUID_INIT(0x668A01C6, 0x3A88, 0x4C0A, 0x91, 0x52, 0xA1, 0xB8, 0x3F, 0xB8, 0x41, 0x96);

enum : UINT32 { FAN_ID_CPU = 14, FAN_ID_CHASSIS1 = 15, FAN_ID_CHASSIS2 = 16 };
enum : UINT32 {
  FAN_MODE_STANDARD = 0,
  FAN_MODE_SILENT = 1,
  FAN_MODE_TURBO = 2,
  FAN_MODE_MANUAL = 3,
  FAN_MODE_FULL_SPEED = 4,
};
// Curve indexes of a profile.
enum : UINT32 {
  FAN_CURVE_STANDARD = 0,
  FAN_CURVE_TURBO = 1,
  FAN_CURVE_SILENT = 2,
  FAN_CURVE_FULL_SPEED = 3,
  FAN_CURVE_MANUAL = 4,
};
constexpr UINT32 FAN_COUNT = 3;
constexpr UINT32 FAN_CURVE_COUNT = 5;
constexpr UINT32 FAN_POINT_COUNT = 5;

// Temperatures in degrees Celsius, duties on the chip's 0-255 scale.
struct FAN_CURVE_POINTS {
  UINT32 Temperature[FAN_POINT_COUNT];
  UINT32 Duty[FAN_POINT_COUNT];
};
static_assert(sizeof(FAN_CURVE_POINTS) == 40, "FAN_CURVE_POINTS layout");

struct FAN_PROFILE {
  UINT32 FanId;
  UINT32 Mode;
  UINT32 ControlKind;  // 0 two slopes; non-zero one slope; 2 the CPU fan
  UINT8 FanOffAvailable;
  UINT8 FanOff;
  UINT8 Reserved14[2];
  FAN_CURVE_POINTS Curve[FAN_CURVE_COUNT];
  UINT32 ManualLowestTemperature;
  UINT32 MinimumDuty;
};
static_assert(sizeof(FAN_PROFILE) == 224, "FAN_PROFILE layout");
static_assert(offsetof(FAN_PROFILE, Curve) == 16 && offsetof(FAN_PROFILE, ManualLowestTemperature) == 216,
              "FAN_PROFILE layout");

struct FAN_PROFILE_TABLE {
  FAN_PROFILE Fan[FAN_COUNT];
};
static_assert(sizeof(FAN_PROFILE_TABLE) == 672, "FAN_PROFILE_TABLE layout");
