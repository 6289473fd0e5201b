// libFuzzer target: the fan profiles built from "Airvo", "AirvoConfig",
// the tuning variables and the detected fan types as they come, and every
// fan mode programmed from them into a chip that records its registers.
// Input: 54 + 74 + 3 + 12 + 7 bytes, the CPU temperature offset, and a
// byte whose bits say which optional variables exist.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "board_state.h"
#include "fans.h"

namespace {

UINT8 gRegisters[3][256];

EFI_STATUS EFIAPI ReadRegister(UINT8 bank, UINT8 reg, UINT8 *value) {
  if (bank > 2 || value == nullptr) return EFI_INVALID_PARAMETER;
  *value = gRegisters[bank][reg];
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI WriteRegister(UINT8 bank, UINT8 reg, UINT8 value) {
  if (bank > 2) return EFI_INVALID_PARAMETER;
  gRegisters[bank][reg] = value;
  return EFI_SUCCESS;
}

FAN_CHIP_ACCESS_PROTOCOL gChip = {{}, ReadRegister, WriteRegister};

constexpr size_t kInputSize = AIRVO_SIZE + AIRVO_CONFIG_SIZE + 3 + 12 + 7 + 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t bytes[kInputSize] = {};
  memcpy(bytes, data, size < kInputSize ? size : kInputSize);
  const uint8_t *at = bytes;
  FAN_SETTINGS_INPUT input = {};
  input.Airvo = at;
  at += AIRVO_SIZE;
  input.AirvoConfig = at;
  at += AIRVO_CONFIG_SIZE;
  const uint8_t *calibrate = at;
  at += 3;
  memcpy(input.CalibrateFlag, at, 12);
  at += 12;
  const uint8_t *features = at;
  at += 7;
  input.CpuTemperatureOffset = *at++;
  const uint8_t present = *at;
  input.CalibrateData = (present & 1) != 0 ? calibrate : nullptr;
  input.HwmFeatures = (present & 2) != 0 ? features : nullptr;
  ResetFanState();
  BuildFanProfiles(&input);
  gFanChip = &gChip;
  for (UINT32 mode = 0; mode <= 5; mode++) {
    ApplyCpuFanMode(&gFanCandidates[0][present >> 7], mode);
    ApplyChassisFan1Mode(&gFanCandidates[1][(present >> 6) & 1], mode, (present >> 5) & 1);
    ApplyChassisFan2Mode(&gFanCandidates[2][(present >> 4) & 1], mode, (present >> 3) & 1);
  }
  gFanChip = nullptr;
  return 0;
}
