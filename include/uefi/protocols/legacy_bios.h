// Legacy BIOS (compatibility support) protocol, and the BBS and HDD tables
// it shares with the compatibility BIOS in low memory. The tables are
// packed exactly as the BIOS Boot Specification lays them out.
#pragma once

#include "uefi/uefi_base.h"
#include "uefi/protocols/device_path.h"

// Declares the bridge between 64-bit firmware and 16-bit BIOS code. Int86 and FarCall86 run
// real-mode code with a register image that is passed in and handed back. The ROM calls check and
// install option ROMs, GetBbsInfo exposes the boot and disk tables, and LegacyBoot starts a system
// using the priorities in them. GetLegacyRegion and CopyLegacyRegion work as a pair to place data
// where 16-bit code can reach it. The table records have to match the layouts that code expects
// byte for byte.
inline constexpr EFI_GUID EFI_LEGACY_BIOS_PROTOCOL_GUID =
    EFI_GUID_INIT(0xDB9A1E3D, 0x45CB, 0x4ABB, 0x85, 0x3B, 0xE5, 0x38, 0x7F, 0xDB, 0x2E, 0x2D);

// BBS device types.
constexpr UINT16 BBS_FLOPPY = 0x01;
// Device types are numbers, not bits: 0x03 is a CD-ROM, not floppy and hard disk together.
constexpr UINT16 BBS_HARDDISK = 0x02;
constexpr UINT16 BBS_CDROM = 0x03;
constexpr UINT16 BBS_PCMCIA = 0x04;
constexpr UINT16 BBS_USB = 0x05;
constexpr UINT16 BBS_EMBED_NETWORK = 0x06;
constexpr UINT16 BBS_BEV_DEVICE = 0x80;
constexpr UINT16 BBS_UNKNOWN = 0xFF;

// BBS boot priorities: 0, 1, 2, ... is the boot order; these are special.
constexpr UINT16 BBS_DO_NOT_BOOT_FROM = 0xFFFC;
// The special values sit at the top of the range, so sorting by priority as an unsigned number
// puts them after real positions. Code that assigns positions must stay below 0xFFFC.
constexpr UINT16 BBS_LOWEST_PRIORITY = 0xFFFD;
constexpr UINT16 BBS_UNPRIORITIZED_ENTRY = 0xFFFE;
constexpr UINT16 BBS_IGNORE_ENTRY = 0xFFFF;

// BBS_TABLE StatusFlags bits.
constexpr UINT16 BBS_STATUS_OLD_POSITION_MASK = 0x000F;
// The flags share StatusFlags with two small fields, so change them by setting or clearing bits
// and keep the rest of the word.
constexpr UINT16 BBS_STATUS_ENABLED = 0x0100;
constexpr UINT16 BBS_STATUS_FAILED = 0x0200;
// A two-bit field, not a flag. Shift it down by 10 to read it: 0x0800 gives 2.
constexpr UINT16 BBS_STATUS_MEDIA_PRESENT_MASK = 0x0C00;

// Strings are real-mode addresses: Segment * 16 + Offset; 0:0 means none.
struct EFI_PACKED BBS_TABLE {
  // Rewriting this field in the table is how the boot order is changed.
  UINT16 BootPriority;
  UINT32 Bus;
  UINT32 Device;
  UINT32 Function;
  UINT8 Class;
  UINT8 SubClass;
  // Offset comes before segment, the order of a real-mode far pointer in memory. Segment 0xF000
  // with offset 0x1234 is address 0xF1234.
  UINT16 MfgStringOffset;
  UINT16 MfgStringSegment;
  UINT16 DeviceType;
  UINT16 StatusFlags;
  // Far pointer to the 16-bit code that boots the entry; it cannot be called from 64-bit code
  // directly.
  UINT16 BootHandlerOffset;
  UINT16 BootHandlerSegment;
  UINT16 DescStringOffset;
  UINT16 DescStringSegment;
  UINT32 InitPerReserved;
  UINT32 AdditionalIrq13Handler;
  UINT32 AdditionalIrq18Handler;
  UINT32 AdditionalIrq19Handler;
  UINT32 AdditionalIrq40Handler;
  // This single byte at offset 52 puts the following 32-bit fields at odd offsets, starting with
  // 53. Take care not to form ordinary UINT32 pointers to them.
  UINT8 AssignedDriveNumber;
  UINT32 AdditionalIrq41Handler;
  UINT32 AdditionalIrq46Handler;
  UINT32 IBV1;
  UINT32 IBV2;
};
// The size is also the step between entries of the table. Rounding it to 72 would make entry 1
// start 3 bytes late and each later entry drift further.
static_assert(sizeof(BBS_TABLE) == 69, "BBS_TABLE layout");
static_assert(offsetof(BBS_TABLE, DeviceType) == 20, "BBS_TABLE layout");
static_assert(offsetof(BBS_TABLE, DescStringOffset) == 28, "BBS_TABLE layout");
static_assert(offsetof(BBS_TABLE, AssignedDriveNumber) == 52, "BBS_TABLE layout");
static_assert(offsetof(BBS_TABLE, IBV1) == 61 && offsetof(BBS_TABLE, IBV2) == 65, "BBS_TABLE layout");

// HDD_INFO Status bits.
constexpr UINT16 HDD_PRIMARY = 0x01;
// These are bits: 0x21 is the primary channel with a hard disk as master. The disk and ZIP bits
// for master and slave are not in matching order, so a slave bit cannot be had by shifting the
// master bit.
constexpr UINT16 HDD_SECONDARY = 0x02;
constexpr UINT16 HDD_MASTER_ATAPI_CDROM = 0x04;
constexpr UINT16 HDD_SLAVE_ATAPI_CDROM = 0x08;
constexpr UINT16 HDD_MASTER_ATAPI_ZIPDISK = 0x10;
constexpr UINT16 HDD_MASTER_IDE = 0x20;
constexpr UINT16 HDD_SLAVE_IDE = 0x40;
constexpr UINT16 HDD_SLAVE_ATAPI_ZIPDISK = 0x80;

struct EFI_PACKED ATAPI_IDENTIFY {
  // The 256 words of the drive's identify data, left undecoded.
  UINT16 Raw[256];
};
static_assert(sizeof(ATAPI_IDENTIFY) == 512, "ATAPI_IDENTIFY layout");

// One IDE channel: master in IdentifyDrive[0], slave in [1].
struct EFI_PACKED HDD_INFO {
  UINT16 Status;
  UINT32 Bus;
  UINT32 Device;
  UINT32 Function;
  UINT16 CommandBaseAddress;
  UINT16 ControlBaseAddress;
  UINT16 BusMasterAddress;
  // One byte wide, which leaves IdentifyDrive at the odd offset 21; its words are therefore
  // unaligned.
  UINT8 HddIrq;
  ATAPI_IDENTIFY IdentifyDrive[2];
};
// 21 bytes of header and two identify blocks of 512 bytes make 1045.
static_assert(sizeof(HDD_INFO) == 1045, "HDD_INFO layout");
static_assert(offsetof(HDD_INFO, IdentifyDrive) == 21, "HDD_INFO layout");

// Register images for Int86 and FarCall86. Flag words are plain integers.
struct EFI_DWORD_REGS {
  // The order is fixed by the table's users and is not the processor's PUSHA order. Segment
  // registers lie between the flags and EBP, so EBP is at offset 40.
  UINT32 EAX, EBX, ECX, EDX, ESI, EDI;
  UINT32 EFlags;
  UINT16 ES, CS, SS, DS, FS, GS;
  UINT32 EBP, ESP;
};
static_assert(sizeof(EFI_DWORD_REGS) == 48, "EFI_DWORD_REGS layout");

struct EFI_WORD_REGS {
  // Each Reserved word covers the upper half of the 32-bit register, which keeps every field at
  // the offset of its EFI_DWORD_REGS counterpart.
  UINT16 AX, ReservedAX, BX, ReservedBX, CX, ReservedCX, DX, ReservedDX;
  UINT16 SI, ReservedSI, DI, ReservedDI;
  UINT16 Flags, ReservedFlags;
  UINT16 ES, CS, SS, DS, FS, GS;
  UINT16 BP, ReservedBP, SP, ReservedSP;
};
static_assert(sizeof(EFI_WORD_REGS) == 48, "EFI_WORD_REGS layout");

// Covers only the first four registers, since the others have no byte halves; hence 16 bytes
// against 48.
struct EFI_BYTE_REGS {
  UINT8 AL, AH;
  UINT16 ReservedAX;
  UINT8 BL, BH;
  UINT16 ReservedBX;
  UINT8 CL, CH;
  UINT16 ReservedCX;
  UINT8 DL, DH;
  UINT16 ReservedDX;
};
static_assert(sizeof(EFI_BYTE_REGS) == 16, "EFI_BYTE_REGS layout");

// Three views of the same bytes. With EAX = 0x00004F02, X.AX is 0x4F02, H.AH is 0x4F and H.AL is
// 0x02. Writing a narrow view leaves the remaining bytes as they were, so clear the whole union
// before filling in a few registers.
union EFI_IA32_REGISTER_SET {
  EFI_DWORD_REGS E;
  EFI_WORD_REGS X;
  EFI_BYTE_REGS H;
};
static_assert(sizeof(EFI_IA32_REGISTER_SET) == 48, "EFI_IA32_REGISTER_SET layout");

// Attributes of an unconventional boot device, one byte passed by value.
struct UDC_ATTRIBUTES {
  UINT8 Bits;
};
static_assert(sizeof(UDC_ATTRIBUTES) == 1, "UDC_ATTRIBUTES layout");
// Masks for Bits; they can be combined, for example 0x03 for the first two.
constexpr UINT8 UDC_DIRECTORY_SERVICE_VALID = 0x01;
constexpr UINT8 UDC_RABCA_USED = 0x02;
constexpr UINT8 UDC_EXECUTE_HDD_DIAGNOSTICS = 0x04;

// CheckPciRom / InstallPciRom flags.
constexpr UINTN LEGACY_ROM_PRESENT = 0x01;
// Separate from LEGACY_ROM_PRESENT, so a ROM that is both present and installed reports 0x03.
constexpr UINTN LEGACY_ROM_INSTALLED = 0x02;

// The BBS device-path node (type 5, subtype 1) is declared with the other
// device-path nodes.
struct BBS_BBS_DEVICE_PATH;

struct EFI_LEGACY_BIOS_PROTOCOL;

// Returns BOOLEAN, not EFI_STATUS, so EFI_ERROR must not be applied to the result. Regs is both
// input and output: the values the BIOS leaves behind replace the ones passed in.
typedef BOOLEAN(EFIAPI *EFI_LEGACY_BIOS_INT86)(EFI_LEGACY_BIOS_PROTOCOL *This, UINT8 BiosInt,
                                               EFI_IA32_REGISTER_SET *Regs);
// Same convention as Int86, but the target is a segment and offset. Stack and StackSize supply
// arguments that the 16-bit routine expects on its stack.
typedef BOOLEAN(EFIAPI *EFI_LEGACY_BIOS_FARCALL86)(EFI_LEGACY_BIOS_PROTOCOL *This, UINT16 Segment, UINT16 Offset,
                                                   EFI_IA32_REGISTER_SET *Regs, VOID *Stack, UINTN StackSize);
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_CHECK_ROM)(EFI_LEGACY_BIOS_PROTOCOL *This, EFI_HANDLE PciHandle,
                                                      VOID **RomImage, UINTN *RomSize, UINTN *Flags);
// DiskStart and DiskEnd are BIOS drive numbers; comparing them shows whether the ROM added disks.
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_INSTALL_ROM)(EFI_LEGACY_BIOS_PROTOCOL *This, EFI_HANDLE PciHandle,
                                                        VOID **RomImage, UINTN *Flags, UINT8 *DiskStart,
                                                        UINT8 *DiskEnd, VOID **RomShadowAddress,
                                                        UINT32 *ShadowedRomSize);
// BootOption may be null: boot from the BBS priorities as they stand.
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_BOOT)(EFI_LEGACY_BIOS_PROTOCOL *This, BBS_BBS_DEVICE_PATH *BootOption,
                                                 UINT32 LoadOptionsSize, VOID *LoadOptions);
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_UPDATE_KEYBOARD_LED_STATUS)(EFI_LEGACY_BIOS_PROTOCOL *This, UINT8 Leds);
// The tables returned live in compatibility memory and are edited in place.
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_GET_BBS_INFO)(EFI_LEGACY_BIOS_PROTOCOL *This, UINT16 *HddCount,
                                                         HDD_INFO **HddInfo, UINT16 *BbsCount,
                                                         BBS_TABLE **BbsTable);
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_SHADOW_ALL_LEGACY_OPROMS)(EFI_LEGACY_BIOS_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_PREPARE_TO_BOOT_EFI)(EFI_LEGACY_BIOS_PROTOCOL *This, UINT16 *BbsCount,
                                                                BBS_TABLE **BbsTable);
// Reserves space below 1 MB and returns its address; the contents are filled in by
// CopyLegacyRegion.
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_GET_LEGACY_REGION)(EFI_LEGACY_BIOS_PROTOCOL *This,
                                                              UINTN LegacyMemorySize, UINTN Region,
                                                              UINTN Alignment, VOID **LegacyMemoryAddress);
// LegacyMemoryAddress is the destination and comes from GetLegacyRegion; the size must not exceed
// what was reserved there.
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_COPY_LEGACY_REGION)(EFI_LEGACY_BIOS_PROTOCOL *This,
                                                               UINTN LegacyMemorySize, VOID *LegacyMemoryAddress,
                                                               VOID *LegacyMemorySourceAddress);
// Attributes is passed by value, and BbsEntry is an index into the BBS table, not a pointer to an
// entry.
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_BOOT_UNCONVENTIONAL_DEVICE)(EFI_LEGACY_BIOS_PROTOCOL *This,
                                                                       UDC_ATTRIBUTES Attributes, UINTN BbsEntry,
                                                                       VOID *BeerData, VOID *ServiceAreaData);

struct EFI_LEGACY_BIOS_PROTOCOL {
  EFI_LEGACY_BIOS_INT86 Int86;
  EFI_LEGACY_BIOS_FARCALL86 FarCall86;
  EFI_LEGACY_BIOS_CHECK_ROM CheckPciRom;
  EFI_LEGACY_BIOS_INSTALL_ROM InstallPciRom;
  EFI_LEGACY_BIOS_BOOT LegacyBoot;
  EFI_LEGACY_BIOS_UPDATE_KEYBOARD_LED_STATUS UpdateKeyboardLedStatus;
  EFI_LEGACY_BIOS_GET_BBS_INFO GetBbsInfo;
  EFI_LEGACY_BIOS_SHADOW_ALL_LEGACY_OPROMS ShadowAllLegacyOproms;
  EFI_LEGACY_BIOS_PREPARE_TO_BOOT_EFI PrepareToBootEfi;
  EFI_LEGACY_BIOS_GET_LEGACY_REGION GetLegacyRegion;
  EFI_LEGACY_BIOS_COPY_LEGACY_REGION CopyLegacyRegion;
  EFI_LEGACY_BIOS_BOOT_UNCONVENTIONAL_DEVICE BootUnconventionalDevice;
};
static_assert(sizeof(EFI_LEGACY_BIOS_PROTOCOL) == 96, "EFI_LEGACY_BIOS_PROTOCOL layout");
// LegacyBoot is the fifth pointer, 4 * 8 = 32, and GetBbsInfo the seventh, 6 * 8 = 48. Together
// with the total size these checks pin the entries that come before each of them in number, though
// not their order.
static_assert(offsetof(EFI_LEGACY_BIOS_PROTOCOL, LegacyBoot) == 32, "EFI_LEGACY_BIOS_PROTOCOL layout");
static_assert(offsetof(EFI_LEGACY_BIOS_PROTOCOL, GetBbsInfo) == 48, "EFI_LEGACY_BIOS_PROTOCOL layout");
