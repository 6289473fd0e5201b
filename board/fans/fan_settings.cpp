// The fan page's apply step: a fan's choice into its cached setting record,
// the profiles and the chip at once; the variant choice with the board's
// fan-drive select register; the request to tune the fans.
#include "board_state.h"
#include "cpu_access.h"
#include "driver_runtime.h"
#include "fans.h"
#include "setup_utility.h"

namespace {

// Carries a fan's choice from the fan page into its cached "Airvo" record, the shared profiles and
// the chip. The fan id is first turned into the index shared by the records and profile arrays; an
// unknown id gives -1 and the callers stop. ApplyFanSettings changes the cached bytes in place, so
// a later BuildFanProfiles reads the same choice back. Choosing a variant swaps the fan's whole
// table entry, and a tuning request reloads all profiles.
INTN FanIndex(UINT32 fanId) {
  switch (fanId) {
    case FAN_ID_CPU: return 0;
    case FAN_ID_CHASSIS1: return 1;
    case FAN_ID_CHASSIS2: return 2;
    default: return -1;
  }
}

UINT8 LowByte(UINT32 value) { return static_cast<UINT8>(value & 0xFF); }

// The manual curve's points 1-3 in the record's percent and temperature
// bytes (variant 0 or 1 positions); no duty is kept below the minimum.
VOID StoreManualCurve(UINT8 *record, UINTN v, const FAN_CURVE_POINTS &curve, UINT32 minimum) {
  auto atLeastMinimum = [minimum](UINT32 duty) { return duty < minimum ? minimum : duty; };
  record[11 + v] = LowByte(curve.Temperature[1]);
  record[7 + v] = LowByte(curve.Temperature[2]);
  record[5] = curve.Temperature[3] > 75 ? 75 : LowByte(curve.Temperature[3]);
  // The minimum is applied in duty steps before the conversion: with a minimum of 51, a duty of 40
  // is stored as 20 percent.
  record[13 + v] = LowByte(DutyToPercent(atLeastMinimum(curve.Duty[1])));
  record[9 + v] = LowByte(DutyToPercent(curve.Duty[2]));
  UINT32 third = DutyToPercent(atLeastMinimum(curve.Duty[3]));
  record[6] = LowByte(third > 100 ? 100 : third);
}

}  // namespace

VOID ApplyFanSettings(UINT32 fanId, UINT32 mode, const FAN_CURVE_POINTS *manual, UINT32 variant, UINT8 fanOff) {
  FAN_CHIP_ACCESS_PROTOCOL *chip = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&FAN_CHIP_ACCESS_PROTOCOL_GUID), nullptr,
                                     reinterpret_cast<VOID **>(&chip)))) {
    // If the lookup fails, the pointer from an earlier call stays in use.
    gFanChip = chip;
  }
  if (LocateSetupUtility() == nullptr) return;
  UINT8 *airvo = FindCachedSetupBytes(u"Airvo", &BOARD_SETUP_VARIABLE_GUID, AIRVO_SIZE, nullptr);
  INTN fan = FanIndex(fanId);
  if (airvo == nullptr || fan < 0) return;
  UINT8 *record = airvo + FAN_RECORD_SIZE * static_cast<UINTN>(fan);
  FAN_PROFILE &block = gFanProfileTable.Fan[fan];
  if (fan == 0) {
    if (variant == 2) variant = 0;
    // BuildFanProfiles leaves kind 2 here, which would select the single-slope curve; 0 selects
    // the two-slope one.
    gFanCandidates[0][0].ControlKind = 0;
  }
  UINTN v = variant != 0 ? 1 : 0;
  FAN_PROFILE &candidate = gFanCandidates[fan][v];
  // Storing 2 or 3 fixes the variant, so the next build no longer goes by the detected fan type.
  if (mode != FAN_MODE_FULL_SPEED) record[0] = v != 0 ? 2 : 3;
  block.Mode = mode;
  if (mode == FAN_MODE_MANUAL) {
    if (fan != 0 && v != 0) {
      record[15] = fanOff;
      block.FanOff = fanOff;
    }
    record[1] = FAN_MODE_MANUAL;
    // Without a curve from the caller, the one already in the candidate is applied and the stored
    // points stay.
    if (manual != nullptr) {
      candidate.Curve[FAN_CURVE_MANUAL] = *manual;
      block.Curve[FAN_CURVE_MANUAL] = *manual;
      StoreManualCurve(record, v, *manual, block.MinimumDuty);
    }
  } else if (mode <= FAN_MODE_TURBO) {
    record[1] = static_cast<UINT8>(mode);
  } else if (mode == FAN_MODE_FULL_SPEED) {
    // The mode byte is left as it was; the 0 alone makes the next build choose full speed.
    record[0] = 0;
  }
  // In variant 0 the fan-off choice is ignored.
  UINT8 flag = v != 0 ? fanOff : 0;
  if (fan == 0) ApplyCpuFanMode(&candidate, mode);
  else if (fan == 1) ApplyChassisFan1Mode(&candidate, mode, flag);
  else ApplyChassisFan2Mode(&candidate, mode, flag);
}

VOID SelectFanProfileVariant(UINT32 fanId, UINT32 variant) {
  INTN fan = FanIndex(fanId);
  if (fan < 0) return;
  UINTN v = variant == 1 ? 1 : 0;
  if (fan != 0) {
    // Bit 3 belongs to chassis fan 1 and bit 4 to chassis fan 2; the processor fan has no bit
    // here.
    UINT32 bit = fan == 1 ? (1u << 3) : (1u << 4);
    if (v == 0) {
      MmioWrite32(FAN_DRIVE_SELECT, MmioRead32(FAN_DRIVE_SELECT) & ~bit);
    } else {
      MmioWrite32(FAN_DRIVE_SELECT, MmioRead32(FAN_DRIVE_SELECT) | bit);
      // Only variant 1 also clears the fan's bit in the second register; variant 0 leaves that
      // register untouched.
      MmioWrite32(FAN_DRIVE_SELECT_CLEAR, MmioRead32(FAN_DRIVE_SELECT_CLEAR) & ~bit);
    }
  }
  gFanProfileTable.Fan[fan] = gFanCandidates[fan][v];
}

EFI_STATUS RequestFanTuning() {
  EFI_HANDLE handle = nullptr;
  (void)gBS->InstallMultipleProtocolInterfaces(&handle, const_cast<EFI_GUID *>(&FAN_TUNING_REQUEST_GUID), nullptr,
                                               nullptr);
  (void)LoadFanProfiles();
  // Comes after the reload so that the charts are drawn from the rebuilt table. Failures of the
  // steps above are not reported.
  RefreshFanCharts();
  return EFI_SUCCESS;
}
