// Driver Health: a driver's report on the controllers it manages, with the
// messages and the repair or configuration it asks for.
#pragma once

#include "uefi/uefi_base.h"
#include "uefi/hii/hii_package.h"

// Lays out how a driver reports the condition of what it manages and how it is asked to repair it.
// A caller gets a status first, shows the returned messages or form, and calls Repair if the
// status asks for that. It then queries the status again, because a repair can lead to another
// state, such as a needed reconnect or reboot.
inline constexpr EFI_GUID EFI_DRIVER_HEALTH_PROTOCOL_GUID =
    EFI_GUID_INIT(0x2A534210, 0x9280, 0x41D8, 0xAE, 0x79, 0xCA, 0xDA, 0x01, 0xA2, 0xB1, 0x27);

enum EFI_DRIVER_HEALTH_STATUS : UINT32 {
  EfiDriverHealthStatusHealthy,
  EfiDriverHealthStatusRepairRequired,
  EfiDriverHealthStatusConfigurationRequired,
  EfiDriverHealthStatusFailed,
  EfiDriverHealthStatusReconnectRequired,
  EfiDriverHealthStatusRebootRequired
};

// A message list ends with an entry whose HiiHandle is null.
struct EFI_DRIVER_HEALTH_HII_MESSAGE {
  EFI_HII_HANDLE HiiHandle;
  // Identifies the string within the package list of HiiHandle, so the two are used together.
  EFI_STRING_ID StringId;
  UINT64 MessageCode;
};
static_assert(sizeof(EFI_DRIVER_HEALTH_HII_MESSAGE) == 24, "EFI_DRIVER_HEALTH_HII_MESSAGE layout");
static_assert(offsetof(EFI_DRIVER_HEALTH_HII_MESSAGE, MessageCode) == 16, "EFI_DRIVER_HEALTH_HII_MESSAGE layout");

// Progress callback for a long repair: Value out of Limit, so 25 of 100 means a quarter done.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_REPAIR_NOTIFY)(UINTN Value, UINTN Limit);

struct EFI_DRIVER_HEALTH_PROTOCOL;

// Null for both handles asks about the driver as a whole. The message list is allocated by the
// driver and freed by the caller.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_GET_HEALTH_STATUS)(EFI_DRIVER_HEALTH_PROTOCOL *This,
                                                                EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle,
                                                                EFI_DRIVER_HEALTH_STATUS *HealthStatus,
                                                                EFI_DRIVER_HEALTH_HII_MESSAGE **MessageList,
                                                                EFI_HII_HANDLE *FormHiiHandle);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_HEALTH_REPAIR)(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                                     EFI_HANDLE ChildHandle,
                                                     EFI_DRIVER_HEALTH_REPAIR_NOTIFY RepairNotify);

struct EFI_DRIVER_HEALTH_PROTOCOL {
  EFI_DRIVER_HEALTH_GET_HEALTH_STATUS GetHealthStatus;
  EFI_DRIVER_HEALTH_REPAIR Repair;
};
static_assert(sizeof(EFI_DRIVER_HEALTH_PROTOCOL) == 16, "EFI_DRIVER_HEALTH_PROTOCOL layout");
