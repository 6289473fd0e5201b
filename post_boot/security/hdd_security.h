// Hard-disk security: the list of security-capable disks, the unlock
// prompts at post, set, change and remove of their passwords, and the
// "IDESecDev" record the setup page shows.
#pragma once

#include <cstddef>

#include "hdd_security_protocol.h"
#include "uefi/uefi.h"
#include "uefi/hii/hii_package.h"

inline constexpr EFI_GUID HDD_SECURITY_CONFIG_GUID =
    EFI_GUID_INIT(0x3DD0DE67, 0x02D7, 0x4129, 0x91, 0x4A, 0x9F, 0x37, 0x7C, 0xC3, 0x4B, 0x0D);
inline constexpr EFI_GUID SI_BOARD_ITEM_CONTROL_GUID =
    EFI_GUID_INIT(0x0024FD50, 0x3BC1, 0x436C, 0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85);
// Installed on every handle the post check has processed.
inline constexpr EFI_GUID HDD_HANDLE_PROCESSED_GUID =
    EFI_GUID_INIT(0x1FD29BE6, 0x70D0, 0x42A4, 0xA6, 0xE7, 0xE5, 0xD1, 0x0E, 0x6A, 0xC3, 0x76);
// (Re)installed at the end of every check.
inline constexpr EFI_GUID HDD_CHECK_DONE_GUID =
    EFI_GUID_INIT(0x6DE538E4, 0xE391, 0x4881, 0x80, 0x6C, 0xC8, 0xF9, 0x66, 0xFB, 0xEE, 0x35);
inline constexpr EFI_GUID HDD_PROMPT_STARTED_EVENT_GUID =
    EFI_GUID_INIT(0x8E8D584A, 0x6E32, 0x44BF, 0xB9, 0x6E, 0x1D, 0x27, 0x07, 0xC4, 0xEB, 0x5C);
inline constexpr EFI_GUID HDD_PROMPT_ENDED_EVENT_GUID =
    EFI_GUID_INIT(0xE22AF903, 0xFD6F, 0x4D22, 0x94, 0xCE, 0xF8, 0x49, 0xC6, 0x14, 0xC3, 0x45);

constexpr UINTN HDD_PASSWORD_CHARACTERS = 32;

struct HDD_SECURITY_DEVICE {
  HDD_SECURITY_PROTOCOL *Security;
  EFI_HII_HANDLE HiiHandle;
  UINT16 ModelStringId;
  UINT16 LabelStringId;
  UINT8 Locked;
  UINT8 Prompted;
  UINT8 Reserved;
  UINT8 Password[HDD_PASSWORD_BYTES];
  EFI_HANDLE Handle;
};
static_assert(sizeof(HDD_SECURITY_DEVICE) == 64, "HDD_SECURITY_DEVICE layout");

#pragma pack(push, 1)
struct HDD_SECURITY_CONFIG {
  UINT16 Count;
  UINT16 Supported;
  UINT16 Enabled;
  UINT16 Locked;
  UINT16 Frozen;
  UINT16 UserPasswordPresent;
  UINT16 MasterPasswordPresent;
  UINT16 ShowMasterItem;
  UINT16 BoardItem;
  CHAR16 UserPassword[HDD_PASSWORD_CHARACTERS];
  CHAR16 MasterPassword[HDD_PASSWORD_CHARACTERS];
};
#pragma pack(pop)
static_assert(sizeof(HDD_SECURITY_CONFIG) == 146, "HDD_SECURITY_CONFIG layout");
static_assert(offsetof(HDD_SECURITY_CONFIG, UserPassword) == 18, "HDD_SECURITY_CONFIG layout");
static_assert(offsetof(HDD_SECURITY_CONFIG, MasterPassword) == 82, "HDD_SECURITY_CONFIG layout");

extern HDD_SECURITY_DEVICE *gHddSecDevices;
extern UINT16 gHddSecDeviceCount;
extern EFI_HANDLE *gHddSecHandles;
extern UINTN gHddSecHandleCount;
extern UINT32 gHddCurrentDevice;
extern UINT8 gHddSecurityFrozen;
extern UINT8 gHddFirstCheck;

// Registers HddSecurityNotify for the disk driver's ready protocol and
// runs it once at once; also arms the wipe of kept passwords at
// ready-to-boot.
UINT8 RegisterHddSecurityNotify();
VOID EFIAPI HddSecurityNotify(EFI_EVENT event, VOID *registration);
UINT16 EnumerateHddSecDevices();
HDD_SECURITY_DEVICE *GetHddSecDevice(UINT32 index);
VOID UnlockHddsAtPost();
VOID PromptHddPassword(UINT16 titleId, HDD_SECURITY_DEVICE *device);
EFI_STATUS UnlockHddWithPassword(CHAR16 *text, HDD_SECURITY_DEVICE *device, BOOLEAN user);
BOOLEAN SetHddPassword(UINT32 index, CHAR16 *text, BOOLEAN master);
VOID GetHddSecurityStatus(HDD_SECURITY_CONFIG *config, UINT32 index);
UINT16 UpdateIdeSecDevVariable(UINT32 index);
// The cached "IDESecDev" record's state fields filled for disk `device`.
VOID RefreshHddSecurityRecord(UINT32 device);
VOID RefreshHddSecurityPage();
struct CONTROL;
EFI_STATUS HddPasswordControlCheck(CONTROL *question, CHAR16 *text, UINT8 kind);
EFI_STATUS HddPasswordControlSet(CONTROL *control, CHAR16 *text);
VOID FreezeHddSecurity();
// Wipes every password kept for a later call (at ready-to-boot).
VOID WipeHddPasswords();
// Frees the device list (engine teardown, tests), closing what it opened of
// the disks' protocols and taking its pointers back from them.
VOID ReleaseHddSecDevices();
// Uninstalls the markers the checks left on the disks and on their own
// handle (the driver's unload).
VOID RemoveHddCheckMarkers();
UINT16 AddHiiStringAllLanguages(EFI_HII_HANDLE handle, CHAR16 *text);
UINT16 NewSetupHiiString(CHAR16 *text);
