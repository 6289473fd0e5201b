// The disk security driver's interface on every security-capable disk, the
// protocol it installs once a disk's security state is ready, and the
// program's list of those disks that the driver may reach.
#pragma once

#include "uefi/uefi_base.h"

inline constexpr EFI_GUID HDD_SECURITY_PROTOCOL_GUID =
    EFI_GUID_INIT(0xF4F63529, 0x281E, 0x4040, 0xA3, 0x13, 0xC1, 0xD6, 0x76, 0x63, 0x84, 0xBE);
inline constexpr EFI_GUID HDD_SECURITY_INIT_PROTOCOL_GUID =
    EFI_GUID_INIT(0xAD77AE29, 0x4C20, 0x4FDD, 0x85, 0x04, 0x81, 0x76, 0x61, 0x9B, 0x67, 0x6A);

// ReturnSecurityStatus bits.
constexpr UINT16 HDD_SECURITY_SUPPORTED = 0x0001;
constexpr UINT16 HDD_SECURITY_ENABLED = 0x0002;
constexpr UINT16 HDD_SECURITY_LOCKED = 0x0004;
constexpr UINT16 HDD_SECURITY_FROZEN = 0x0008;
constexpr UINT16 HDD_SECURITY_COUNT_EXPIRED = 0x0010;
// GetPasswordFlags bits.
constexpr UINT32 HDD_MASTER_PASSWORD_PRESENT = 0x00010000;
constexpr UINT32 HDD_USER_PASSWORD_PRESENT = 0x00020000;

// Passwords travel as 32 ASCII bytes and a terminating zero.
constexpr UINTN HDD_PASSWORD_BYTES = 33;

// Bus kinds of the field after the members.
constexpr UINT32 HDD_BUS_OTHER = 0;
constexpr UINT32 HDD_BUS_IDE = 1;
constexpr UINT32 HDD_BUS_NVME = 2;

struct HDD_SECURITY_PROTOCOL;

typedef EFI_STATUS(EFIAPI *HDD_RETURN_SECURITY_STATUS)(HDD_SECURITY_PROTOCOL *This, UINT16 *Status);
typedef EFI_STATUS(EFIAPI *HDD_SET_PASSWORD)(HDD_SECURITY_PROTOCOL *This, BOOLEAN User, UINT8 *Password,
                                             UINT16 Revision);
typedef EFI_STATUS(EFIAPI *HDD_UNLOCK_PASSWORD)(HDD_SECURITY_PROTOCOL *This, BOOLEAN User, UINT8 *Password);
typedef EFI_STATUS(EFIAPI *HDD_DISABLE_PASSWORD)(HDD_SECURITY_PROTOCOL *This, BOOLEAN User, UINT8 *Password);
typedef EFI_STATUS(EFIAPI *HDD_FREEZE_LOCK)(HDD_SECURITY_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *HDD_GET_PASSWORD_FLAGS)(HDD_SECURITY_PROTOCOL *This, UINT32 *Flags);

struct HDD_SECURITY_PROTOCOL {
  HDD_RETURN_SECURITY_STATUS ReturnSecurityStatus;
  HDD_SET_PASSWORD SetPassword;
  HDD_UNLOCK_PASSWORD Unlock;
  HDD_DISABLE_PASSWORD DisablePassword;
  HDD_FREEZE_LOCK FreezeLock;
  VOID *Reserved;  // not used by the program
  HDD_GET_PASSWORD_FLAGS GetPasswordFlags;
  UINT32 BusKind;
  // Filled by the program: where its device count and device array live.
  VOID *DeviceCount;
  VOID *DeviceArray;
};
static_assert(sizeof(HDD_SECURITY_PROTOCOL) == 80, "HDD_SECURITY_PROTOCOL layout");
