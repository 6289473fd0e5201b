// Runtime services of the host firmware: variables, time, reset.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_firmware.h"
#include "runtime/variable_store.h"

// Called by HostFirmwareStart after the boot services exist.
EFI_RUNTIME_SERVICES *HostRuntimeServicesCreate(const HostFirmwareConfig &config);

// The last ResetSystem call (or chipset reset) seen by the stand-in.
struct HostResetRecord {
  bool happened = false;
  EFI_RESET_TYPE type = EfiResetCold;
  EFI_STATUS status = EFI_SUCCESS;
  std::vector<uint8_t> data;  // ResetData bytes as passed
  uint32_t count = 0;         // resets since the process started
};
const HostResetRecord &HostLastReset();
void HostClearLastReset();

// Runs fn until it returns or until a reset ends the run; returns true when a
// reset ended it. Frames between the reset and fn are abandoned without
// running their destructors, as a real reset abandons the boot. Runs nest.
bool HostRunUntilReset(const std::function<void()> &fn);

// Records a reset and ends the current run (exit() outside HostRunUntilReset).
[[noreturn]] void HostResetNow(EFI_RESET_TYPE type, EFI_STATUS status, const void *data, size_t dataSize);

// Variable store inspection and fault injection for tests.
// True when the store file found at start was damaged: it was set aside as
// "<path>.damaged" and the variables still whole were stored again.
bool HostVariableStoreWasDamaged();
// What the load at start found (the variables kept and lost).
const HostVariableFileReport &HostVariableStoreLoadReport();
// The next persisting write stops after writing this many bytes of the
// temporary file (all of it when it is shorter), before the rename, as a crash
// would: the store file stays as it was and the SetVariable call fails with
// EFI_DEVICE_ERROR. A negative value disarms it.
void HostVariableStoreCrashNextWrite(long long afterBytes);
// Power cut: the process stops (exit status kHostPowerCutExitStatus, no
// clean-up) right after the n-th persisting write from now has replaced the
// store file, as a machine that loses power between two writes; 0 disarms.
// Writes that only touch volatile variables do not count.
constexpr int kHostPowerCutExitStatus = 86;
void HostVariableStoreStopAfterWrite(uint64_t n);
// Persisting writes (store file replaced) since the firmware started.
uint64_t HostVariableStoreWriteCount();
// Capacity of each store (non-volatile and volatile), and the largest
// variable (name, data and per-variable overhead).
constexpr uint64_t kHostVariableStoreSize = 256 * 1024;
constexpr uint64_t kHostMaxVariableSize = 64 * 1024;
constexpr uint64_t kHostVariableOverhead = 32;
