// Firmware Volume Block protocol: block access to the storage behind a
// firmware volume, and its memory-mapped address.
#pragma once

#include "uefi/pi_firmware_volume.h"
#include "uefi/uefi_base.h"

// The same GUID names the first and the second revision of the protocol.
inline constexpr EFI_GUID EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL_GUID =
    EFI_GUID_INIT(0x8F644FA9, 0xE850, 0x4DB1, 0x9C, 0xE2, 0x0B, 0x44, 0x69, 0x8E, 0x8D, 0xA4);

struct EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_FVB_GET_ATTRIBUTES)(const EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL *This,
                                                   EFI_FVB_ATTRIBUTES_2 *Attributes);
typedef EFI_STATUS(EFIAPI *EFI_FVB_SET_ATTRIBUTES)(const EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL *This,
                                                   EFI_FVB_ATTRIBUTES_2 *Attributes);
typedef EFI_STATUS(EFIAPI *EFI_FVB_GET_PHYSICAL_ADDRESS)(const EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL *This,
                                                         EFI_PHYSICAL_ADDRESS *Address);
// Size of block Lba, and how many blocks of that size follow from it on.
typedef EFI_STATUS(EFIAPI *EFI_FVB_GET_BLOCK_SIZE)(const EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL *This, EFI_LBA Lba,
                                                   UINTN *BlockSize, UINTN *NumberOfBlocks);
typedef EFI_STATUS(EFIAPI *EFI_FVB_READ)(const EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL *This, EFI_LBA Lba,
                                         UINTN Offset, UINTN *NumBytes, UINT8 *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FVB_WRITE)(const EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL *This, EFI_LBA Lba,
                                          UINTN Offset, UINTN *NumBytes, UINT8 *Buffer);
// Variadic: pairs of (start LBA, block count) ended by EFI_LBA_LIST_TERMINATOR.
typedef EFI_STATUS(EFIAPI *EFI_FVB_ERASE_BLOCKS)(const EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL *This, ...);

constexpr EFI_LBA EFI_LBA_LIST_TERMINATOR = 0xFFFFFFFFFFFFFFFFULL;

struct EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL {
  EFI_FVB_GET_ATTRIBUTES GetAttributes;
  EFI_FVB_SET_ATTRIBUTES SetAttributes;
  EFI_FVB_GET_PHYSICAL_ADDRESS GetPhysicalAddress;
  EFI_FVB_GET_BLOCK_SIZE GetBlockSize;
  EFI_FVB_READ Read;
  EFI_FVB_WRITE Write;
  EFI_FVB_ERASE_BLOCKS EraseBlocks;
  EFI_HANDLE ParentHandle;
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL) == 64, "EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL layout");
