// Component Name 2: driver and controller names in RFC 4646 languages
// ("en-US"); SupportedLanguages is a ";"-separated list.
#pragma once

#include "uefi/uefi_base.h"

// Lays out the same three members as the older Component Name table, but under its own GUID,
// because the language strings are written differently. A caller must therefore know which of the
// two it has found before it splits SupportedLanguages or passes a Language.
inline constexpr EFI_GUID EFI_COMPONENT_NAME2_PROTOCOL_GUID =
    EFI_GUID_INIT(0x6A7A5CFF, 0xE8D9, 0x4F70, 0xBA, 0xDA, 0x75, 0xAB, 0x30, 0x25, 0xCE, 0x14);

struct EFI_COMPONENT_NAME2_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME2_GET_DRIVER_NAME)(EFI_COMPONENT_NAME2_PROTOCOL *This,
                                                                CHAR8 *Language, CHAR16 **DriverName);
typedef EFI_STATUS(EFIAPI *EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME)(EFI_COMPONENT_NAME2_PROTOCOL *This,
                                                                    EFI_HANDLE ControllerHandle,
                                                                    EFI_HANDLE ChildHandle, CHAR8 *Language,
                                                                    CHAR16 **ControllerName);

struct EFI_COMPONENT_NAME2_PROTOCOL {
  EFI_COMPONENT_NAME2_GET_DRIVER_NAME GetDriverName;
  EFI_COMPONENT_NAME2_GET_CONTROLLER_NAME GetControllerName;
  // Entries vary in length, so split at the semicolons: "en;fr-FR" holds two, and stepping by
  // three characters would cut them wrongly.
  CHAR8 *SupportedLanguages;
};
static_assert(sizeof(EFI_COMPONENT_NAME2_PROTOCOL) == 24, "EFI_COMPONENT_NAME2_PROTOCOL layout");
