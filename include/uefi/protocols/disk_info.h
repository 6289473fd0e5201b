// Disk Info protocol: identify and inquiry data of a disk, and its IDE position.
#pragma once

#include "uefi/uefi_base.h"

inline constexpr EFI_GUID EFI_DISK_INFO_PROTOCOL_GUID =
    EFI_GUID_INIT(0xD432A67F, 0x14DC, 0x484B, 0xB3, 0xBB, 0x3F, 0x02, 0x91, 0x84, 0x93, 0x27);

// Values of the Interface field: the bus the disk sits on.
inline constexpr EFI_GUID EFI_DISK_INFO_IDE_INTERFACE_GUID =
    EFI_GUID_INIT(0x5E948FE3, 0x26D3, 0x42B5, 0xAF, 0x17, 0x61, 0x02, 0x87, 0x18, 0x8D, 0xEC);
inline constexpr EFI_GUID EFI_DISK_INFO_SCSI_INTERFACE_GUID =
    EFI_GUID_INIT(0x08F74BAA, 0xEA36, 0x41D9, 0x95, 0x21, 0x21, 0xA7, 0x0F, 0x87, 0x80, 0xBC);
inline constexpr EFI_GUID EFI_DISK_INFO_USB_INTERFACE_GUID =
    EFI_GUID_INIT(0xCB871572, 0xC11A, 0x47B5, 0xB4, 0x92, 0x67, 0x5E, 0xAF, 0xA7, 0x77, 0x27);
inline constexpr EFI_GUID EFI_DISK_INFO_AHCI_INTERFACE_GUID =
    EFI_GUID_INIT(0x9E498932, 0x4ABC, 0x45AF, 0xA3, 0x4D, 0x02, 0x47, 0x78, 0x7B, 0xE7, 0xC6);
inline constexpr EFI_GUID EFI_DISK_INFO_NVME_INTERFACE_GUID =
    EFI_GUID_INIT(0x3AB14680, 0x5D3F, 0x4A4D, 0xBC, 0xDC, 0xCC, 0x38, 0x00, 0x18, 0xC7, 0xF7);

struct EFI_DISK_INFO_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_INQUIRY)(EFI_DISK_INFO_PROTOCOL *This, VOID *InquiryData,
                                                  UINT32 *InquiryDataSize);
typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_IDENTIFY)(EFI_DISK_INFO_PROTOCOL *This, VOID *IdentifyData,
                                                   UINT32 *IdentifyDataSize);
typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_SENSE_DATA)(EFI_DISK_INFO_PROTOCOL *This, VOID *SenseData,
                                                     UINT32 *SenseDataSize, UINT8 *SenseDataNumber);
typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_WHICH_IDE)(EFI_DISK_INFO_PROTOCOL *This, UINT32 *IdeChannel,
                                                    UINT32 *IdeDevice);

struct EFI_DISK_INFO_PROTOCOL {
  EFI_GUID Interface;
  EFI_DISK_INFO_INQUIRY Inquiry;
  EFI_DISK_INFO_IDENTIFY Identify;
  EFI_DISK_INFO_SENSE_DATA SenseData;
  EFI_DISK_INFO_WHICH_IDE WhichIde;
};
static_assert(sizeof(EFI_DISK_INFO_PROTOCOL) == 48, "EFI_DISK_INFO_PROTOCOL layout");
static_assert(offsetof(EFI_DISK_INFO_PROTOCOL, WhichIde) == 40, "EFI_DISK_INFO_PROTOCOL layout");
