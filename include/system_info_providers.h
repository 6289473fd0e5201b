// SYSTEM_INFO_PROVIDERS: where the setup application finds the board's
// live facts (clocks, voltages, temperatures, fans, DIMMs, storage ports,
// tuning presets, memory-controller and voltage readings).
#pragma once

#include "uefi/uefi_base.h"

struct SYSTEM_INFO_PROVIDERS {
  EFI_STATUS (*GetPlatformNumber)(UINT8 selector, UINT64 *value);
  UINT64 FanCount;
  UINT64 DimmCount;
  VOID (*GetDimmInfoLine)(UINT8 slot, CHAR16 **text);
  EFI_STATUS (*GetSystemInfoText)(UINT8 selector, CHAR16 **text, UINT64 *raw);
  UINT64 TuningPresetCount;
  EFI_STATUS (*GetOcTunerMode)(UINT8 *mode, UINT8 *count);
  VOID (*SetOcTunerMode)(UINT8 mode);
  UINT64 StorageCount;
  VOID (*GetStorageEntry)(UINT8 index, CHAR16 **value);
  UINT64 RaidSwitchPresent;
  BOOLEAN (*GetRaidSwitchState)();
  EFI_STATUS (*SetRaidSwitchState)(BOOLEAN on);
  BOOLEAN (*IsLiveValueItem)(UINT16 key, UINT8 *kind);
  VOID (*GetLiveValueText)(UINT16 key, UINT8 type, CHAR16 **text);
};

// The colour escapes of system-information texts (ESC then the sequence).
#define SYSINFO_LABEL u"\x1b[;37;m"
#define SYSINFO_VALUE u"\x1b[;45;m"
#define SYSINFO_WARNING u"\x1b[;42;m"
