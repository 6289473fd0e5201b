// The fan chip's register sequences: full speed, a one- or two-slope
// curve, the manual curve's three points, and the mode appliers.
#include "board_state.h"
#include "fans.h"

// Turns a fan profile and a mode into register writes on the fan chip, reached through this one
// shared pointer. The mode appliers pick a curve from the profile and pass its points to a setter,
// which computes slopes, writes the fan's registers in banks 0 and 2, and commits the curve. The
// pointer must be set before a mode is applied: while it is null, writes are dropped and reads
// give 0. Fans are numbered from 1 here, while the profile arrays count from 0.
FAN_CHIP_ACCESS_PROTOCOL *gFanChip;

namespace {

// Each fan has a block of 8 registers in bank 0: fan 1 starts at 0x60, fan 2 at 0x68, fan 3 at
// 0x70. Fan 0 would land below the first block, so the setters check the number first.
UINT8 ControlRegister(UINT8 fan) { return static_cast<UINT8>(0x60 + 8 * (fan - 1)); }
// The bank 2 blocks are 16 apart: 0x10, 0x20 and 0x30 for fans 1 to 3.
UINT8 BreakRegister(UINT8 fan) { return static_cast<UINT8>(0x10 + 16 * (fan - 1)); }

VOID Write(UINT8 bank, UINT8 reg, UINT8 value) {
  if (gFanChip != nullptr && gFanChip->WriteRegister != nullptr) (void)gFanChip->WriteRegister(bank, reg, value);
}

UINT8 Read(UINT8 bank, UINT8 reg) {
  UINT8 value = 0;
  // A failed read counts as 0, so a read-modify-write then starts from an empty register.
  if (gFanChip == nullptr || gFanChip->ReadRegister == nullptr || EFI_ERROR(gFanChip->ReadRegister(bank, reg, &value))) {
    return 0;
  }
  return value;
}

// The curve is marked written, then bit 7 of register 0x0A is pulsed so
// that the chip takes it.
VOID Commit(UINT8 fan) {
  // The mark register is 0x15, 0x16 or 0x17 for fans 1 to 3; the other bits are kept.
  UINT8 mark = static_cast<UINT8>(0x14 + fan);
  Write(0, mark, static_cast<UINT8>(Read(0, mark) | 0x80));
  Write(0, 0x0A, static_cast<UINT8>(Read(0, 0x0A) | 0x80));
  Write(0, 0x0A, static_cast<UINT8>(Read(0, 0x0A) & ~0x80));
}

BOOLEAN ValidFan(UINT8 fan) { return fan >= 1 && fan <= FAN_COUNT; }

UINT8 Cap127(UINT8 slope) { return slope > 127 ? 127 : slope; }

VOID ApplyFanMode(UINT8 fan, const FAN_PROFILE *profile, UINT32 mode, UINT8 flag) {
  if (profile == nullptr) return;
  if (mode <= FAN_MODE_TURBO) {
    // Indexed directly by the mode, so the order of the entries must follow the mode values up to
    // FAN_MODE_TURBO.
    static const UINT32 kCurveOfMode[3] = {FAN_CURVE_STANDARD, FAN_CURVE_SILENT, FAN_CURVE_TURBO};
    const FAN_CURVE_POINTS &c = profile->Curve[kCurveOfMode[mode]];
    auto byte = [](UINT32 value) { return static_cast<UINT8>(value & 0xFF); };
    if (profile->ControlKind == 0) {
      SetFanCurveTwoSlope(fan, byte(c.Temperature[0]), byte(c.Temperature[1]), byte(c.Temperature[2]),
                          byte(c.Duty[0]), byte(c.Duty[1]));
    } else {
      SetFanCurveSingleSlope(fan, byte(c.Temperature[0]), byte(c.Temperature[1]), byte(c.Duty[0]));
    }
  } else if (mode == FAN_MODE_MANUAL) {
    const FAN_CURVE_POINTS &c = profile->Curve[FAN_CURVE_MANUAL];
    auto byte = [](UINT32 value) { return static_cast<UINT8>(value & 0xFF); };
    SetFanCurveThreePoint(fan, byte(c.Duty[3]), byte(c.Temperature[3]), byte(c.Duty[2]), byte(c.Temperature[2]),
                          byte(c.Duty[1]), byte(c.Temperature[1]));
    // A chassis fan that may stop stays off below the curve's first point.
    UINT8 control = fan != 1 && flag == 1 ? byte(c.Temperature[1]) : 0x80;
    // SetFanCurveThreePoint leaves the control register alone, so it is written here. Fan 1 gets
    // 0x80 whatever the flag says.
    Write(0, ControlRegister(fan), control);
  } else if (mode == FAN_MODE_FULL_SPEED) {
    SetFanFullSpeed(fan);
  }
}

}  // namespace

VOID ResetFanControllerState() { gFanChip = nullptr; }

UINT8 FanCurveSlope(UINT32 t1, UINT32 d1, UINT32 t2, UINT32 d2) {
  // Temperature is tested first: a segment with no run gives 127 even if its duty falls, and the
  // division below never sees a zero run.
  if (t2 <= t1) return 127;
  if (d2 <= d1) return 0;
  UINT32 rise = d2 - d1, run = t2 - t1;
  UINT32 steps = rise / run;
  // The fraction is cut down to whole eighths. From (40, 51) to (70, 153) the rise is 102 over 30:
  // 3 whole steps, remainder 400 thousandths, 3 eighths, so the result is 3 * 8 + 3 = 27, or 3.375
  // per degree.
  UINT32 eighths = ((rise * 1000 / run) % 1000) / 125;
  UINT32 slope = (steps << 3) | eighths;
  return static_cast<UINT8>(slope > 255 ? 255 : slope);
}

VOID SetFanFullSpeed(UINT8 fan) {
  if (!ValidFan(fan)) return;
  UINT8 b0 = ControlRegister(fan), b2 = BreakRegister(fan);
  Write(0, b0, 0x80);
  // With the starting duty at 255 no slope is needed; the bank 2 writes below clear what an
  // earlier curve left there.
  Write(0, static_cast<UINT8>(b0 + 3), 0xFF);
  Write(2, static_cast<UINT8>(b2 + 1), 0);
  Write(2, static_cast<UINT8>(b2 + 5), 0);
  Write(2, static_cast<UINT8>(b2 + 9), 0);
}

VOID SetFanCurveSingleSlope(UINT8 fan, UINT8 t1, UINT8 t2, UINT8 d1) {
  if (!ValidFan(fan)) return;
  UINT8 b0 = ControlRegister(fan), b2 = BreakRegister(fan);
  Write(0, b0, 0x80);
  Write(0, static_cast<UINT8>(b0 + 1), t1);
  Write(0, static_cast<UINT8>(b0 + 2), t2);
  Write(0, static_cast<UINT8>(b0 + 3), d1);
  // The line runs from d1 at t1 up to full duty, 255, at t2.
  Write(0, static_cast<UINT8>(b0 + 4), static_cast<UINT8>(FanCurveSlope(t1, d1, t2, 255) & 0x7F));
  Write(0, static_cast<UINT8>(b0 + 5), 0);
  Write(2, static_cast<UINT8>(b2 + 1), 0);
  Write(2, static_cast<UINT8>(b2 + 5), 0);
  Write(2, static_cast<UINT8>(b2 + 9), 0);
  Commit(fan);
}

VOID SetFanCurveTwoSlope(UINT8 fan, UINT8 t1, UINT8 t2, UINT8 t3, UINT8 d1, UINT8 d2) {
  if (!ValidFan(fan)) return;
  UINT8 b0 = ControlRegister(fan), b2 = BreakRegister(fan);
  // The second slope is cleared before the new points go in and is written again, with bit 7 set,
  // after the break temperature t2.
  Write(2, static_cast<UINT8>(b2 + 1), 0);
  Write(0, b0, 0x80);
  Write(0, static_cast<UINT8>(b0 + 1), t1);
  Write(0, static_cast<UINT8>(b0 + 2), t3);
  Write(0, static_cast<UINT8>(b0 + 3), d1);
  UINT8 s1 = FanCurveSlope(t1, d1, t2, d2);
  Write(0, static_cast<UINT8>(b0 + 4), static_cast<UINT8>(s1 & 0x7F));
  Write(0, static_cast<UINT8>(b0 + 5), 0);
  Write(2, b2, t2);
  Write(2, static_cast<UINT8>(b2 + 3), 0);
  UINT8 s2 = FanCurveSlope(t2, d2, t3, 255);
  // The register takes the change from the first slope, not the second slope itself: slopes of 16
  // and 24 give 8, written as 0x88.
  Write(2, static_cast<UINT8>(b2 + 1), static_cast<UINT8>(((s2 - s1) & 0xFF) | 0x80));
  Write(2, static_cast<UINT8>(b2 + 5), 0);
  Write(2, static_cast<UINT8>(b2 + 9), 0);
  Commit(fan);
}

VOID SetFanCurveThreePoint(UINT8 fan, UINT8 d3, UINT8 t3, UINT8 d2, UINT8 t2, UINT8 d1, UINT8 t1) {
  if (!ValidFan(fan)) return;
  UINT8 b0 = ControlRegister(fan), b2 = BreakRegister(fan);
  UINT8 s1 = t2 > t1 ? Cap127(FanCurveSlope(t1, d1, t2, d2)) : 127;
  UINT8 s2 = t3 > t2 ? Cap127(FanCurveSlope(t2, d2, t3, d3)) : 127;
  UINT8 increase = 0;
  // For (40, 51), (50, 153), (70, 204) the slopes are 81 and 20, so the curve flattens; the line
  // from point 1 to 3 has slope 40 and the increase stays 0.
  if (s1 > s2 && t3 > t1) {
    // A curve that flattens is drawn as one straight line from point 1 to 3.
    s1 = Cap127(FanCurveSlope(t1, d1, t3, d3));
  } else {
    increase = static_cast<UINT8>(s2 - s1);
  }
  Write(2, static_cast<UINT8>(b2 + 1), 0);
  Write(0, static_cast<UINT8>(b0 + 1), t1);
  Write(0, static_cast<UINT8>(b0 + 2), t3);
  Write(0, static_cast<UINT8>(b0 + 3), d1);
  UINT8 old = Read(0, static_cast<UINT8>(b0 + 4));
  // Bit 7 of the slope register is carried over from the chip; Cap127 keeps the slope out of it.
  Write(0, static_cast<UINT8>(b0 + 4), static_cast<UINT8>((old & 0x80) | s1));
  Write(2, b2, t2);
  Write(2, static_cast<UINT8>(b2 + 3), 0);
  Write(2, static_cast<UINT8>(b2 + 1), static_cast<UINT8>(increase | 0x80));
  Write(2, static_cast<UINT8>(b2 + 5), 0);
  Write(2, static_cast<UINT8>(b2 + 9), 0);
  Commit(fan);
}

VOID ApplyCpuFanMode(const FAN_PROFILE *profile, UINT32 mode) { ApplyFanMode(1, profile, mode, 0); }
VOID ApplyChassisFan1Mode(const FAN_PROFILE *profile, UINT32 mode, UINT8 flag) { ApplyFanMode(2, profile, mode, flag); }
VOID ApplyChassisFan2Mode(const FAN_PROFILE *profile, UINT32 mode, UINT8 flag) { ApplyFanMode(3, profile, mode, flag); }
