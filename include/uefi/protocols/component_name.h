// Component Name (the older form): driver and controller names in ISO 639-2
// languages ("eng"); SupportedLanguages is a run of three-letter codes.
#pragma once

#include "uefi/uefi_base.h"

// Lays out the table a driver publishes so that its name, and those of the controllers it manages,
// can be shown to a user. A caller picks a code from SupportedLanguages, passes it as Language,
// and gets back a pointer to a string that belongs to the driver and must not be freed.
inline constexpr EFI_GUID EFI_COMPONENT_NAME_PROTOCOL_GUID =
    EFI_GUID_INIT(0x107A772C, 0xD5E1, 0x11D4, 0x9A, 0x46, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D);

struct EFI_COMPONENT_NAME_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME_GET_DRIVER_NAME)(EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *Language,
                                                               CHAR16 **DriverName);
// A null ChildHandle asks for the name of the controller itself, otherwise for that of the child.
typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME_GET_CONTROLLER_NAME)(EFI_COMPONENT_NAME_PROTOCOL *This,
                                                                   EFI_HANDLE ControllerHandle,
                                                                   EFI_HANDLE ChildHandle, CHAR8 *Language,
                                                                   CHAR16 **ControllerName);

struct EFI_COMPONENT_NAME_PROTOCOL {
  EFI_COMPONENT_NAME_GET_DRIVER_NAME GetDriverName;
  EFI_COMPONENT_NAME_GET_CONTROLLER_NAME GetControllerName;
  CHAR8 *SupportedLanguages;
};
static_assert(sizeof(EFI_COMPONENT_NAME_PROTOCOL) == 24, "EFI_COMPONENT_NAME_PROTOCOL layout");
