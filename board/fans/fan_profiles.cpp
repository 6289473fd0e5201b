// The fans' profiles: two candidates a fan built from "Airvo" (settings),
// "AirvoConfig" (base curves and offsets) and the tuning results, and the
// table of the chosen ones that other drivers read.
#include <cstring>

#include "board_state.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "fans.h"
#include "setup_utility.h"
#include "system_info.h"

// Builds two candidate profiles per fan from stored settings and copies the chosen one into the
// published table. LoadFanProfiles gathers the inputs, BuildFanProfiles picks the variant and
// fills the curves, and the table is then installed as a protocol. ResetFanState has to run before
// a build, because fields such as FanId and FanOffAvailable are set only in the defaults it
// writes. The table holds copies, so a later change to a candidate is not seen there until it is
// copied again.
FAN_PROFILE gFanCandidates[FAN_COUNT][2];
FAN_PROFILE_TABLE gFanProfileTable;

namespace {

// The position here is the fan index used throughout: 0 for the processor, 1 and 2 for the chassis
// fans. The setting records, base curves and tuning results follow the same order.
constexpr UINT32 kFanIds[FAN_COUNT] = {FAN_ID_CPU, FAN_ID_CHASSIS1, FAN_ID_CHASSIS2};
// The detected-type byte of each fan in "SetupHWMFeatures".
constexpr UINTN kFeatureByte[FAN_COUNT] = {0, 2, 3};
// Indexed by variant: 51 is 20 percent of 255 and 153 is 60 percent.
constexpr UINT32 kDefaultMinimumDuty[2] = {51, 153};
constexpr UINT32 kManualTopTemperature = 75;

FAN_PROFILE DefaultCandidate(UINTN fan, UINTN variant) {
  // Fields not set below stay zero, ManualLowestTemperature among them.
  FAN_PROFILE profile = {};
  profile.FanId = kFanIds[fan];
  profile.ControlKind = static_cast<UINT32>(variant);
  // Only a chassis fan in variant 1 may be offered the stop setting.
  profile.FanOffAvailable = fan != 0 && variant == 1 ? 1 : 0;
  profile.MinimumDuty = kDefaultMinimumDuty[variant];
  FAN_CURVE_POINTS &full = profile.Curve[FAN_CURVE_FULL_SPEED];
  for (UINTN i = 0; i < FAN_POINT_COUNT; i++) {
    full.Temperature[i] = i == 0 ? 0 : 100;
    full.Duty[i] = 255;
  }
  return profile;
}

// One variant's curves from its base curve and offsets.
VOID BuildCurves(FAN_PROFILE *profile, UINTN fan, UINTN variant, const FAN_SETTINGS_INPUT *input) {
  // A base curve takes 9 bytes, five temperatures and then four duties, and each fan has one per
  // variant. Fan 1 in variant 1 starts at 9 * 3 = 27, and the six curves fill bytes 0 to 53.
  const UINT8 *base = input->AirvoConfig + 9 * (2 * fan + variant);
  // The offsets are shared by all fans, five bytes per variant: turbo in bytes 54 to 63, silent in
  // 64 to 73, which ends the 74-byte block.
  const UINT8 *turbo = input->AirvoConfig + 54 + 5 * variant;
  const UINT8 *silent = input->AirvoConfig + 64 + 5 * variant;
  const UINT8 *record = input->Airvo + FAN_RECORD_SIZE * fan;
  FAN_CURVE_POINTS &standard = profile->Curve[FAN_CURVE_STANDARD];
  FAN_CURVE_POINTS &fast = profile->Curve[FAN_CURVE_TURBO];
  FAN_CURVE_POINTS &quiet = profile->Curve[FAN_CURVE_SILENT];
  for (UINTN i = 0; i < FAN_POINT_COUNT; i++) {
    // The fifth point has no stored duty; it is full speed.
    UINT32 duty = i < 4 ? base[5 + i] : 255;
    standard.Temperature[i] = base[i];
    // Turbo reaches the same duty at a lower temperature and silent at a higher one; the duties
    // themselves are equal in all three modes.
    fast.Temperature[i] = static_cast<UINT32>(base[i]) - turbo[i];
    quiet.Temperature[i] = static_cast<UINT32>(base[i]) + silent[i];
    standard.Duty[i] = fast.Duty[i] = quiet.Duty[i] = duty;
  }
  if (fan == 0) {
    // The processor's temperature offset: points 1 and 2 in variant 0,
    // point 1 in variant 1.
    FAN_CURVE_POINTS *offsetCurves[3] = {&standard, &fast, &quiet};
    for (FAN_CURVE_POINTS *curve : offsetCurves) {
      curve->Temperature[1] -= input->CpuTemperatureOffset;
      if (variant == 0) curve->Temperature[2] -= input->CpuTemperatureOffset;
    }
  }
  FAN_CURVE_POINTS &manual = profile->Curve[FAN_CURVE_MANUAL];
  manual.Temperature[0] = profile->ManualLowestTemperature;
  // Points 1 and 2 have a separate byte for each variant, while point 3 is shared by both. Duties
  // are stored in percent. StoreManualCurve writes the same positions, so the two must change
  // together.
  manual.Temperature[1] = record[11 + variant];
  manual.Temperature[2] = record[7 + variant];
  manual.Temperature[3] = record[5];
  manual.Temperature[4] = kManualTopTemperature;
  manual.Duty[0] = profile->MinimumDuty;
  manual.Duty[1] = PercentToDuty(record[13 + variant]);
  manual.Duty[2] = PercentToDuty(record[9 + variant]);
  manual.Duty[3] = PercentToDuty(record[6]);
  manual.Duty[4] = 255;
}

}  // namespace

VOID ClearFanState() {
  ResetFanControllerState();
  memset(gFanCandidates, 0, sizeof(gFanCandidates));
  memset(&gFanProfileTable, 0, sizeof(gFanProfileTable));
}

VOID ResetFanState() {
  ResetFanControllerState();
  for (UINTN fan = 0; fan < FAN_COUNT; fan++) {
    for (UINTN variant = 0; variant < 2; variant++) gFanCandidates[fan][variant] = DefaultCandidate(fan, variant);
    gFanProfileTable.Fan[fan] = gFanCandidates[fan][0];
  }
}

// Adding 0.5 before the cut rounds to nearest: 33 percent is 84.15 and gives 84, which
// DutyToPercent turns back from 32.94 into 33.
UINT32 PercentToDuty(UINT32 percent) {
  float clamped = static_cast<float>(percent > 100 ? 100 : percent);
  return static_cast<UINT32>(clamped * 255.0f / 100.0f + 0.5f);
}

UINT32 DutyToPercent(UINT32 duty) { return static_cast<UINT32>(static_cast<float>(duty) * 100.0f / 255.0f + 0.5f); }

VOID NormalizeManualCurve(FAN_CURVE_POINTS *curve, UINT32 minimum) {
  UINT32 *t = curve->Temperature;
  t[0] = minimum;
  // This pass only raises: with a minimum of 20 the floors for points 1 to 4 are 20, 25, 30 and
  // 35.
  for (UINT32 i = 1; i < FAN_POINT_COUNT; i++) {
    if (t[i] < minimum + 5 * (i - 1)) t[i] = minimum + 5 * (i - 1);
  }
  // The caps run from the top point down, since each uses the neighbour already corrected. With
  // minimum 0, points 70, 72, 80, 75 become 65, 70, 75, 75.
  if (t[4] > kManualTopTemperature) t[4] = kManualTopTemperature;
  if (t[3] > t[4]) t[3] = t[4];
  if (t[2] > t[3] - 5) t[2] = t[3] - 5;
  if (t[1] > t[2] - 5) t[1] = t[2] - 5;
}

VOID BuildFanProfiles(const FAN_SETTINGS_INPUT *input) {
  if (input == nullptr || input->Airvo == nullptr || input->AirvoConfig == nullptr) return;
  for (UINTN fan = 0; fan < FAN_COUNT; fan++) {
    const UINT8 *record = input->Airvo + FAN_RECORD_SIZE * fan;
    UINT8 detected = input->HwmFeatures != nullptr ? input->HwmFeatures[kFeatureByte[fan]] : 0;
    // A first byte of 2 forces variant 1; 0 and 1 follow the detected type; other values, such as
    // the 3 that ApplyFanSettings stores, give variant 0.
    BOOLEAN useVariant1 = record[0] == 2 || ((record[0] == 0 || record[0] == 1) && input->HwmFeatures != nullptr &&
                                             detected == 1);
    UINTN selected = useVariant1 ? 1 : 0;
    for (UINTN variant = 0; variant < 2; variant++) {
      FAN_PROFILE &candidate = gFanCandidates[fan][variant];
      // A first byte of 0 means full speed, whatever mode the second byte still holds.
      candidate.Mode = record[0] != 0 ? static_cast<UINT32>(record[1]) : static_cast<UINT32>(FAN_MODE_FULL_SPEED);
      if (fan == 0) {
        // Any kind but 0 makes ApplyFanMode use the single-slope curve; ApplyFanSettings puts
        // variant 0 back to 0 before it applies a mode.
        candidate.ControlKind = 2;
        candidate.FanOff = 0;
      } else {
        candidate.FanOff = variant == 0 ? 0 : record[15];
      }
    }
    // Only the chosen variant takes the tuned minimum duty; the other keeps its own.
    BOOLEAN tuned = input->CalibrateData != nullptr && input->CalibrateFlag[fan] == (selected == 1 ? 1u : 2u);
    // This must come before BuildCurves, which copies the minimum duty into the manual curve's
    // first point.
    gFanCandidates[fan][selected].MinimumDuty =
        tuned ? PercentToDuty(input->CalibrateData[fan]) : kDefaultMinimumDuty[selected];
    for (UINTN variant = 0; variant < 2; variant++) {
      FAN_PROFILE &candidate = gFanCandidates[fan][variant];
      BuildCurves(&candidate, fan, variant, input);
      NormalizeManualCurve(&candidate.Curve[FAN_CURVE_MANUAL], candidate.ManualLowestTemperature & 0xFF);
    }
    gFanProfileTable.Fan[fan] = gFanCandidates[fan][selected];
  }
}

EFI_STATUS LoadFanProfiles() {
  UINT8 *calibrate = static_cast<UINT8 *>(AllocZeroedPool(FAN_COUNT));
  UINTN size = FAN_COUNT;
  if (calibrate != nullptr &&
      EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"FanCalibrateData"),
                                 const_cast<EFI_GUID *>(&FAN_CALIBRATE_DATA_GUID), nullptr, &size, calibrate))) {
    // Without stored results the pointer has to be null, which BuildFanProfiles takes as not
    // tuned.
    FreePoolAndClear(&calibrate);
  }
  FAN_SETTINGS_INPUT input = {};
  input.CalibrateData = calibrate;
  UINT32 flags[FAN_COUNT] = {};
  // GetVariable uses the size both as input and output, so it is set again before each call.
  size = sizeof(flags);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"FanCalibrateFlag"),
                                 const_cast<EFI_GUID *>(&BOARD_SETUP_VARIABLE_GUID), nullptr, &size, flags))) {
    // Zero matches neither flag value, 1 or 2, so each fan keeps its default minimum duty.
    memset(flags, 0, sizeof(flags));
  }
  memcpy(input.CalibrateFlag, flags, sizeof(flags));
  input.Airvo = FindCachedSetupBytes(u"Airvo", &BOARD_SETUP_VARIABLE_GUID, AIRVO_SIZE, nullptr);
  input.AirvoConfig = FindCachedSetupBytes(u"AirvoConfig", &BOARD_SETUP_VARIABLE_GUID, AIRVO_CONFIG_SIZE, nullptr);
  if (input.Airvo == nullptr || input.AirvoConfig == nullptr) {
    FreePoolAndClear(&calibrate);
    return EFI_NOT_FOUND;
  }
  BOARD_PLATFORM_INFO_PROTOCOL *info = nullptr;
  UINT64 header = 0;
  UINT8 item[8] = {};
  if (!EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&BOARD_PLATFORM_INFO_PROTOCOL_GUID), nullptr,
                                     reinterpret_cast<VOID **>(&info))) &&
      info != nullptr && info->GetInfoHeader != nullptr && info->ReadInfo != nullptr &&
      !EFI_ERROR(info->GetInfoHeader(info, &header)) &&
      !EFI_ERROR(info->ReadInfo(info, PLATFORM_INFO_CPU_TEMPERATURE_OFFSET, item))) {
    // The offset stays 0 unless the protocol is found and both of its calls succeed.
    input.CpuTemperatureOffset = item[0];
  }
  UINT8 features[7] = {};
  size = sizeof(features);
  if (!EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"SetupHWMFeatures"),
                                  const_cast<EFI_GUID *>(&BOARD_SETUP_VARIABLE_GUID), nullptr, &size, features))) {
    // Left null when the variable cannot be read, so detection then never picks variant 1. The
    // array is local, and the input must not be kept beyond this call.
    input.HwmFeatures = features;
  }
  gSystemInfoProviders.FanCount = FAN_COUNT;
  BuildFanProfiles(&input);
  // The build has already turned the tuning bytes into duties, so nothing refers to the buffer any
  // more.
  FreePoolAndClear(&calibrate);
  // A null handle makes the firmware create a new one on each load. All the instances point to the
  // same table, so readers of an older one see the rebuilt profiles too.
  EFI_HANDLE handle = nullptr;
  return gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID *>(&FAN_PROFILE_TABLE_PROTOCOL_GUID),
                                       EFI_NATIVE_INTERFACE, &gFanProfileTable);
}
