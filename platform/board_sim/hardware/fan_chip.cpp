// The hardware-monitor chip: its two register banks, the fan curves it
// runs once a curve is committed, and a small thermal model in virtual
// time (fan duty cools the processor, speed follows duty).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "board_hardware.h"
#include "driver_runtime.h"
#include "host_firmware.h"

namespace {

// What the chip runs a fan by, taken from the registers when a curve is
// committed (bank 0 register 0x0A bit 7 pulsed); the control register and
// the duty at the first temperature act at once.
struct FanCurve {
  uint8_t t1 = 0, upper = 255, slope = 0, breakAt = 255, increase = 0;
  bool second = false;
};

struct Chip {
  uint8_t bank[3][256] = {};
  FanCurve curve[3];
  std::vector<BoardFanChipAccess> log;
  double cpuTemperature = 40, boardTemperature = 32;
  double rpm[3] = {};
  uint64_t modelTime = 0;
  FAN_CHIP_ACCESS_PROTOCOL chipProtocol{};
  HARDWARE_MONITOR_PROTOCOL monitorProtocol{};
};
Chip gChip;

constexpr uint64_t kStep = 1000000;  // 100 ms in 100 ns units

uint8_t ControlRegister(unsigned fan) { return static_cast<uint8_t>(0x60 + 8 * (fan - 1)); }
uint8_t BreakRegister(unsigned fan) { return static_cast<uint8_t>(0x10 + 16 * (fan - 1)); }

void Latch() {
  for (unsigned fan = 1; fan <= 3; fan++) {
    const uint8_t *b0 = &gChip.bank[0][ControlRegister(fan)];
    const uint8_t *b2 = &gChip.bank[2][BreakRegister(fan)];
    FanCurve &c = gChip.curve[fan - 1];
    c.t1 = b0[1];
    c.upper = b0[2];
    c.slope = b0[4] & 0x7F;
    c.breakAt = b2[0];
    c.second = (b2[1] & 0x80) != 0;
    c.increase = b2[1] & 0x7F;
  }
}

double CurveDuty(unsigned fan, double t) {
  const uint8_t control = gChip.bank[0][ControlRegister(fan)];
  const uint8_t d1 = gChip.bank[0][ControlRegister(fan) + 3];
  const FanCurve &c = gChip.curve[fan - 1];
  // A control value without bit 7 is the temperature below which the fan stops.
  if ((control & 0x80) == 0 && t < control) return 0;
  if (t >= c.upper) return 255;
  double duty = d1;
  if (t > c.t1) duty += c.slope / 8.0 * (t - c.t1);
  if (c.second && t > c.breakAt) duty += c.increase / 8.0 * (t - c.breakAt);
  return std::clamp(duty, 0.0, 255.0);
}

// The processor's heat leaves through its fan; the board's through the
// chassis fans.
void Step(double seconds) {
  const BoardHardwareConfig &config = BoardHardwareConfigNow();
  double cpuAir = gChip.rpm[0] / kBoardFanMaxRpm[0];
  double chassisAir = (gChip.rpm[1] / kBoardFanMaxRpm[1] + gChip.rpm[2] / kBoardFanMaxRpm[2]) / 2;
  double cpuTarget = config.ambient + config.cpuWatts / (0.8 + 2.2 * cpuAir);
  double boardTarget = config.ambient + 18.0 / (1.0 + 1.5 * chassisAir);
  gChip.cpuTemperature += (cpuTarget - gChip.cpuTemperature) * (1 - std::exp(-seconds / 20.0));
  gChip.boardTemperature += (boardTarget - gChip.boardTemperature) * (1 - std::exp(-seconds / 60.0));
  for (unsigned fan = 1; fan <= 3; fan++) {
    double t = fan == 1 ? gChip.cpuTemperature : gChip.boardTemperature;
    double target = CurveDuty(fan, t) / 255.0 * kBoardFanMaxRpm[fan - 1];
    gChip.rpm[fan - 1] += (target - gChip.rpm[fan - 1]) * (1 - std::exp(-seconds / 1.0));
  }
}

void Advance() {
  uint64_t now = HostClockNow();
  if (now < gChip.modelTime) gChip.modelTime = now;
  // At most a virtual day is modelled at once; the model has settled long before.
  if (now - gChip.modelTime > 864000000000ULL) gChip.modelTime = now - 864000000000ULL;
  while (now - gChip.modelTime >= kStep) {
    Step(kStep / 1e7);
    gChip.modelTime += kStep;
  }
}

EFI_STATUS EFIAPI ReadRegister(UINT8 bank, UINT8 reg, UINT8 *value) {
  if (value == nullptr || bank > 2) return EFI_INVALID_PARAMETER;
  *value = gChip.bank[bank][reg];
  gChip.log.push_back({false, bank, reg, *value});
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI WriteRegister(UINT8 bank, UINT8 reg, UINT8 value) {
  if (bank > 2) return EFI_INVALID_PARAMETER;
  Advance();
  gChip.log.push_back({true, bank, reg, value});
  uint8_t old = gChip.bank[bank][reg];
  gChip.bank[bank][reg] = value;
  if (bank == 0 && reg == 0x0A && (old & 0x80) != 0 && (value & 0x80) == 0) Latch();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadSensor(UINT32 item, UINT32 *value) {
  if (value == nullptr) return EFI_INVALID_PARAMETER;
  Advance();
  switch (item) {
    case HWM_ITEM_CPU_TEMPERATURE: *value = static_cast<UINT32>(gChip.cpuTemperature * 10 + 0.5); break;
    case HWM_ITEM_BOARD_TEMPERATURE: *value = static_cast<UINT32>(gChip.boardTemperature * 10 + 0.5); break;
    case HWM_ITEM_CPU_FAN: *value = static_cast<UINT32>(gChip.rpm[0] + 0.5); break;
    case HWM_ITEM_CHASSIS_FAN1: *value = static_cast<UINT32>(gChip.rpm[1] + 0.5); break;
    case HWM_ITEM_CHASSIS_FAN2: *value = static_cast<UINT32>(gChip.rpm[2] + 0.5); break;
    default: *value = 0; return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadVoltage(UINT32 item, UINT32 *millivolts) {
  if (millivolts == nullptr) return EFI_INVALID_PARAMETER;
  const BoardHardwareConfig &config = BoardHardwareConfigNow();
  switch (item) {
    case HWM_ITEM_VOLTAGE_CPU_CORE: *millivolts = config.coreMillivolts; break;
    case HWM_ITEM_VOLTAGE_12V: *millivolts = config.v12Millivolts; break;
    case HWM_ITEM_VOLTAGE_5V: *millivolts = config.v5Millivolts; break;
    case HWM_ITEM_VOLTAGE_3V3: *millivolts = config.v3v3Millivolts; break;
    default: *millivolts = 0; return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

}  // namespace

void BoardFanChipStart() {
  gChip.~Chip();
  new (&gChip) Chip();
  // At power-on every fan runs a flat curve at 40 % up to 100 C, and has
  // been doing so long enough to spin at that speed.
  for (unsigned fan = 1; fan <= 3; fan++) {
    gChip.bank[0][ControlRegister(fan)] = 0x80;
    gChip.bank[0][ControlRegister(fan) + 2] = 100;
    gChip.bank[0][ControlRegister(fan) + 3] = 102;
  }
  Latch();
  for (unsigned fan = 1; fan <= 3; fan++) gChip.rpm[fan - 1] = 102.0 / 255 * kBoardFanMaxRpm[fan - 1];
  gChip.modelTime = HostClockNow();
  gChip.chipProtocol.ReadRegister = ReadRegister;
  gChip.chipProtocol.WriteRegister = WriteRegister;
  gChip.monitorProtocol.ReadSensor = ReadSensor;
  gChip.monitorProtocol.ReadVoltage = ReadVoltage;
  (void)BoardInstallOnNewHandle(FAN_CHIP_ACCESS_PROTOCOL_GUID, &gChip.chipProtocol);
  if (BoardHardwareConfigNow().monitor) (void)BoardInstallOnNewHandle(HARDWARE_MONITOR_PROTOCOL_GUID, &gChip.monitorProtocol);
}

const std::vector<BoardFanChipAccess> &BoardFanChipLog() { return gChip.log; }
void BoardClearFanChipLog() { gChip.log.clear(); }
uint8_t BoardFanChipRegister(uint8_t bank, uint8_t reg) { return bank <= 2 ? gChip.bank[bank][reg] : 0; }

double BoardCpuTemperature() {
  Advance();
  return gChip.cpuTemperature;
}
double BoardBoardTemperature() {
  Advance();
  return gChip.boardTemperature;
}
uint8_t BoardFanDuty(unsigned fan) {
  if (fan < 1 || fan > 3) return 0;
  Advance();
  return static_cast<uint8_t>(CurveDuty(fan, fan == 1 ? gChip.cpuTemperature : gChip.boardTemperature) + 0.5);
}
uint32_t BoardFanRpm(unsigned fan) {
  if (fan < 1 || fan > 3) return 0;
  Advance();
  return static_cast<uint32_t>(gChip.rpm[fan - 1] + 0.5);
}
uint8_t BoardFanCurveDuty(unsigned fan, double temperature) {
  return fan < 1 || fan > 3 ? 0 : static_cast<uint8_t>(CurveDuty(fan, temperature) + 0.5);
}
