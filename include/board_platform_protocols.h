// Protocols of the board's other firmware drivers that the board services
// call: hardware monitor, fan chip, platform and CPU information, DIMMs,
// voltage sources, the chipset bus record, and the boot-time services of
// the platform hooks. Only the members the board uses are typed; the rest
// keep their slots.
#pragma once

#include "uefi/uefi_base.h"

// ---- Hardware monitor, fan chip, platform information ----

inline constexpr EFI_GUID HARDWARE_MONITOR_PROTOCOL_GUID =
    EFI_GUID_INIT(0x4F52A445, 0x7682, 0x45AB, 0xCE, 0xB2, 0x15, 0x2E, 0x0C, 0x2D, 0xB4, 0xE6);
// Items of the monitor: temperatures in tenths of a degree, fan speeds in
// RPM (ReadSensor); voltages in millivolts (ReadVoltage).
enum : UINT32 {
  HWM_ITEM_CPU_TEMPERATURE = 2526,
  HWM_ITEM_BOARD_TEMPERATURE = 2528,
  HWM_ITEM_CPU_FAN = 2530,
  HWM_ITEM_CHASSIS_FAN1 = 2532,
  HWM_ITEM_CHASSIS_FAN2 = 2534,
  HWM_ITEM_VOLTAGE_3V3 = 2538,
  HWM_ITEM_VOLTAGE_5V = 2540,
  HWM_ITEM_VOLTAGE_12V = 2542,
  HWM_ITEM_VOLTAGE_CPU_CORE = 2536,
};
struct HARDWARE_MONITOR_PROTOCOL {
  EFI_STATUS(EFIAPI *ReadSensor)(UINT32 item, UINT32 *value);
  EFI_STATUS(EFIAPI *ReadVoltage)(UINT32 item, UINT32 *millivolts);
};

inline constexpr EFI_GUID FAN_CHIP_ACCESS_PROTOCOL_GUID =
    EFI_GUID_INIT(0x6903637D, 0xEDB3, 0x4B98, 0xA0, 0xC3, 0xD4, 0xAC, 0x7E, 0x87, 0x8B, 0xC3);
struct FAN_CHIP_ACCESS_PROTOCOL {
  VOID *Reserved[4];
  EFI_STATUS(EFIAPI *ReadRegister)(UINT8 bank, UINT8 reg, UINT8 *value);
  EFI_STATUS(EFIAPI *WriteRegister)(UINT8 bank, UINT8 reg, UINT8 value);
};

inline constexpr EFI_GUID BOARD_PLATFORM_INFO_PROTOCOL_GUID =
    EFI_GUID_INIT(0x9851740C, 0x22E0, 0x440D, 0x90, 0x90, 0xEF, 0x2D, 0x71, 0xC2, 0x51, 0xC9);
constexpr UINT32 PLATFORM_INFO_CPU_KIND = 0x83B0;
constexpr UINT32 PLATFORM_INFO_CPU_TEMPERATURE_OFFSET = 0x8290;
struct BOARD_PLATFORM_INFO_PROTOCOL;
struct BOARD_PLATFORM_INFO_PROTOCOL {
  EFI_STATUS(EFIAPI *ReadInfo)(BOARD_PLATFORM_INFO_PROTOCOL *This, UINT32 item, VOID *buffer);
  VOID *Reserved[3];
  // +0x20: an 8-byte record that must be readable before items are.
  EFI_STATUS(EFIAPI *GetInfoHeader)(BOARD_PLATFORM_INFO_PROTOCOL *This, UINT64 *header);
};
static_assert(__builtin_offsetof(BOARD_PLATFORM_INFO_PROTOCOL, GetInfoHeader) == 0x20, "platform info layout");

// The fans' tuning driver wakes on this GUID (no interface).
inline constexpr EFI_GUID FAN_TUNING_REQUEST_GUID =
    EFI_GUID_INIT(0x11E1E16E, 0x6536, 0x45B2, 0xB4, 0xBD, 0x1B, 0xD9, 0x2C, 0x05, 0x16, 0xDC);
inline constexpr EFI_GUID FAN_CALIBRATE_DATA_GUID =
    EFI_GUID_INIT(0x948343AC, 0xA700, 0x4FAB, 0x91, 0xC1, 0xAC, 0x27, 0xC1, 0x6A, 0x0C, 0xC3);

// ---- Processor, memory and voltage data ----

// A data record: CPU clock (MHz), base clock (0.1 MHz), ratio (x1000),
// memory clock (MHz), memory size (MB).
inline constexpr EFI_GUID CPU_DATA_RECORD_PROTOCOL_GUID =
    EFI_GUID_INIT(0xC95F8BD2, 0x6C07, 0x488D, 0x95, 0xD3, 0x60, 0x35, 0x97, 0xAC, 0xFA, 0xBF);
struct CPU_DATA_RECORD {
  UINT32 CpuClockMhz;
  UINT32 BaseClockTenthsMhz;
  UINT32 RatioThousandths;
  UINT32 MemoryClockMhz;
  UINT32 MemorySizeMb;
};

inline constexpr EFI_GUID CPU_NAME_PROTOCOL_GUID =
    EFI_GUID_INIT(0xF109F361, 0x370C, 0x4D9C, 0xB1, 0xAB, 0x7C, 0xA2, 0xD4, 0xC8, 0xB3, 0xFF);
struct CPU_NAME_RECORD {
  CHAR8 Name[64];  // zero-terminated within the array
};
struct CPU_NAME_PROTOCOL;
struct CPU_NAME_PROTOCOL {
  EFI_STATUS(EFIAPI *GetName)(CPU_NAME_PROTOCOL *This, UINTN processor, CPU_NAME_RECORD *record);
};

inline constexpr EFI_GUID DIMM_INFO_PROTOCOL_GUID =
    EFI_GUID_INIT(0x2B1A35EE, 0xE799, 0x40B4, 0xA7, 0xBB, 0xB3, 0xEA, 0x35, 0x35, 0xD1, 0xC7);
struct DIMM_INFO_RECORD {
  CHAR16 MakerName[52];  // zero-terminated within the array
  UINT64 SizeMb;
  UINT64 SpeedMhz;
};
struct DIMM_INFO_PROTOCOL {
  EFI_STATUS(EFIAPI *GetDimmInfo)(UINT8 slot, DIMM_INFO_RECORD *record);
};

// One voltage source; the board's SoC voltage has its own GUID, the
// voltage rows of the advanced menu name theirs.
inline constexpr EFI_GUID SOC_VOLTAGE_PROTOCOL_GUID =
    EFI_GUID_INIT(0x6895BF48, 0x92A7, 0x4AAE, 0xBD, 0xC8, 0x7E, 0x8B, 0x12, 0x31, 0xC4, 0xFF);
struct VOLTAGE_SOURCE_PROTOCOL {
  EFI_STATUS(EFIAPI *ReadMillivolts)(UINT32 *millivolts);
};

inline constexpr EFI_GUID MEMORY_PROFILE_PROTOCOL_GUID =
    EFI_GUID_INIT(0x20E28787, 0xDF32, 0x4BDA, 0xB7, 0xEF, 0xCB, 0xBD, 0xA3, 0x37, 0x1E, 0xF8);

// The chipset bus record: the interface holds at byte 24 a pointer to a
// record whose byte 29 is the chipset bridge's index (0xFF: none).
inline constexpr EFI_GUID CHIPSET_BUS_PROTOCOL_GUID =
    EFI_GUID_INIT(0xDB4A79AC, 0x5BBB, 0x4625, 0xA6, 0x9E, 0xFE, 0xBF, 0x9D, 0x6D, 0x95, 0xEB);
struct CHIPSET_BUS_RECORD {
  UINT8 Reserved[29];
  UINT8 BridgeIndex;
  UINT8 Reserved30[2];
};
struct CHIPSET_BUS_PROTOCOL {
  UINT8 Reserved[24];
  CHIPSET_BUS_RECORD *Record;
};

// ---- Boot-time services of the platform hooks ----

// A 2-byte record: pending, reset type.
inline constexpr EFI_GUID BOARD_RESET_REQUEST_GUID =
    EFI_GUID_INIT(0x6CECD5BB, 0x28B5, 0x479A, 0x95, 0x32, 0x69, 0x9B, 0x9A, 0x09, 0x12, 0xDE);
struct BOARD_RESET_REQUEST {
  UINT8 Pending;
  UINT8 ResetType;
};

inline constexpr EFI_GUID POST_HOTKEY_NOTIFY_PROTOCOL_GUID =
    EFI_GUID_INIT(0xC7D5F90C, 0x142D, 0x4378, 0x9C, 0xEA, 0x50, 0x99, 0x9C, 0x88, 0x39, 0x13);
struct POST_HOTKEY_NOTIFY_PROTOCOL;
struct POST_HOTKEY_NOTIFY_PROTOCOL {
  VOID *Reserved0;
  EFI_STATUS(EFIAPI *NotifyHotkeyAction)(POST_HOTKEY_NOTIFY_PROTOCOL *This, UINTN action);
};

inline constexpr EFI_GUID BOARD_BOOT_EVENT_PROTOCOL_GUID =
    EFI_GUID_INIT(0xA33319B5, 0x8EE1, 0x45E0, 0x8C, 0x9F, 0x80, 0x9F, 0x5B, 0x09, 0x02, 0xCC);
struct BOARD_BOOT_EVENT_PROTOCOL {
  EFI_STATUS(EFIAPI *BeforeEfiBoot)();
  EFI_STATUS(EFIAPI *AfterEfiBoot)();
};

inline constexpr EFI_GUID OS_BOOT_SELECT_PROTOCOL_GUID =
    EFI_GUID_INIT(0x473A2909, 0xED0E, 0x4A61, 0x87, 0x92, 0xDC, 0x33, 0x83, 0xC8, 0xC0, 0x1A);
constexpr UINTN OS_BOOT_FOLDER_CHARS = 64;
struct OS_BOOT_SELECT_RECORD {
  UINT8 Enabled;
  UINT8 Reserved1;
  CHAR16 Folder[OS_BOOT_FOLDER_CHARS];
};
struct OS_BOOT_SELECT_PROTOCOL {
  VOID *Reserved0;
  EFI_STATUS(EFIAPI *SetupEntered)();
  BOOLEAN(EFIAPI *BootManagerWanted)();
  EFI_STATUS(EFIAPI *GetBootSelection)(OS_BOOT_SELECT_RECORD *record);
};

// Copies data into the legacy BIOS region; its GUID also names "Exitflag".
inline constexpr EFI_GUID LEGACY_REGION_COPY_PROTOCOL_GUID =
    EFI_GUID_INIT(0x01FA319E, 0xC36C, 0x4F19, 0x9D, 0x9D, 0xD0, 0x29, 0x0D, 0xBE, 0xE9, 0x28);
struct LEGACY_REGION_COPY_PROTOCOL {
  EFI_STATUS(EFIAPI *CopyToLegacyRegion)(const VOID *source, UINT64 alignment, UINT64 length, VOID **copy);
};

inline constexpr EFI_GUID SMBIOS_TABLE_GUID =
    EFI_GUID_INIT(0xEB9D2D31, 0x2D88, 0x11D3, 0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D);

// The voltage sources of the advanced menu's voltage items, one GUID each
// (n = 0-9), and the items' keys in the same order.
constexpr EFI_GUID VoltageReadingSourceGuid(UINT8 n) {
  return EFI_GUID_INIT(0x5E1A0C30, 0x4B7D, 0x4F21, 0x9C, 0x3A, 0x7E, 0x12, 0x64, 0xB8, 0xD0, n);
}
inline constexpr UINT16 kVoltageReadingKeys[10] = {1862, 1869, 1873, 1874, 1877, 1880, 1969, 1975, 1985, 1992};
