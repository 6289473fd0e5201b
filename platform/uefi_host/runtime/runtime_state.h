// State shared by the runtime-service units of the host firmware.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/host_runtime.h"
#include "runtime/variable_store.h"

struct HostRuntimeState {
  std::string storePath;  // empty: the store lives in memory only
  HostVariableMap variables;
  bool storeDamaged = false;
  HostVariableFileReport storeReport;  // what the load at start found
  long long crashNextWriteAfter = -1;
  // Power cut: the process ends right after this persisting write (0: off).
  uint64_t stopAfterWrite = 0;
  uint64_t persistedWrites = 0;
};
HostRuntimeState &RuntimeState();

// Runtime-service members, grouped by unit.
EFI_STATUS EFIAPI HostGetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 *Attributes,
                                  UINTN *DataSize, VOID *Data);
EFI_STATUS EFIAPI HostGetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid);
EFI_STATUS EFIAPI HostSetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 Attributes,
                                  UINTN DataSize, const VOID *Data);
EFI_STATUS EFIAPI HostQueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                        UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize);

EFI_STATUS EFIAPI HostGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities);
EFI_STATUS EFIAPI HostSetTime(EFI_TIME *Time);
EFI_STATUS EFIAPI HostGetWakeupTime(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time);
EFI_STATUS EFIAPI HostSetWakeupTime(BOOLEAN Enable, EFI_TIME *Time);
// Starts the real-time clock at start (or at the host's local time when realTime).
void RtcInit(const EFI_TIME &start, bool realTime);
// True when every field of time is in the range an RTC accepts.
bool RtcTimeValid(const EFI_TIME &time);

VOID EFIAPI HostResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData);
