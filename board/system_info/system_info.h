// SYSTEM_INFO_PROVIDERS and its services: platform numbers and the
// system-information texts, DIMM lines, the storage ports from IDENTIFY
// data, the tuning preset, and the memory-controller and voltage readings
// shown next to items of the advanced menu.
#pragma once

#include "system_info_providers.h"
#include "uefi/uefi.h"

extern SYSTEM_INFO_PROVIDERS gSystemInfoProviders;

// Texts are pool buffers of this many bytes.
constexpr UINTN SYSTEM_INFO_TEXT_BYTES = 162;
constexpr UINTN SYSTEM_INFO_TEXT_CHARS = SYSTEM_INFO_TEXT_BYTES / sizeof(CHAR16);

EFI_STATUS GetPlatformNumber(UINT8 selector, UINT64 *value);
EFI_STATUS GetSystemInfoText(UINT8 selector, CHAR16 **text, UINT64 *raw);
VOID GetDimmInfoLine(UINT8 slot, CHAR16 **text);
// The ratio in thousandths as "36x", "36.5x", "36.25x", "36.05x".
VOID FormatRatioText(UINT64 thousandths, CHAR16 *text, UINTN chars);

// ---- Storage ports (storage_list.cpp, identify_text.cpp) ----

constexpr UINTN STORAGE_ENTRY_COUNT = 7;
constexpr UINTN STORAGE_M2_PORT = 6;
struct STORAGE_ENTRY {
  CHAR16 Label[40];
  CHAR16 Value[128];
};
static_assert(sizeof(STORAGE_ENTRY) == 336, "STORAGE_ENTRY layout");

VOID BuildStorageDeviceList();
VOID GetStorageEntry(UINT8 index, CHAR16 **value);
// The entry of a disk at `port` (0-6) from its IDENTIFY data: label and
// value with their colour prefixes. EFI_INVALID_PARAMETER for data shorter
// than 512 bytes or a port past the entries.
EFI_STATUS FormatIdentifyEntry(const UINT8 *identify, UINTN size, UINTN port, STORAGE_ENTRY *entry);

// ---- Tuning preset (oc_tuner.cpp) ----

EFI_STATUS GetOcTunerMode(UINT8 *mode, UINT8 *count);
VOID SetOcTunerMode(UINT8 mode);
VOID SnapshotOcTunerMode();
VOID SyncOcTunerMode();

// ---- Live readings (live_values.cpp) ----

BOOLEAN IsLiveValueItem(UINT16 key, UINT8 *kind);
VOID GetLiveValueText(UINT16 key, UINT8 type, CHAR16 **text);

// ---- Set-up (system_info.cpp) ----

VOID InitBoardInfo();
BOOLEAN IsPageTransitionEnabled();

const CHAR16 *GetStorageLabel(UINT8 index);
VOID ResetSystemInfoStorage();
