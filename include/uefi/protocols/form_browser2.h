// Form Browser 2: shows the forms of package lists and exchanges the
// browser's current question data with drivers.
#pragma once

#include "uefi/uefi_base.h"
#include "uefi/hii/hii_package.h"
#include "uefi/protocols/hii_config_access.h"

inline constexpr EFI_GUID EFI_FORM_BROWSER2_PROTOCOL_GUID =
    EFI_GUID_INIT(0xB9D4C360, 0xBCFB, 0x4F9B, 0x92, 0x98, 0x53, 0xC1, 0x36, 0x98, 0x22, 0x58);

struct EFI_SCREEN_DESCRIPTOR {
  UINTN LeftColumn;
  UINTN RightColumn;
  UINTN TopRow;
  UINTN BottomRow;
};
static_assert(sizeof(EFI_SCREEN_DESCRIPTOR) == 32, "EFI_SCREEN_DESCRIPTOR layout");

struct EFI_FORM_BROWSER2_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_SEND_FORM2)(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handle,
                                           UINTN HandleCount, EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                                           const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                                           EFI_BROWSER_ACTION_REQUEST *ActionRequest);
// ResultsDataSize is in bytes. With RetrieveData the browser writes its
// configuration text into ResultsData; without, it takes it from there.
typedef EFI_STATUS(EFIAPI *EFI_BROWSER_CALLBACK2)(const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                                  EFI_STRING ResultsData, BOOLEAN RetrieveData,
                                                  const EFI_GUID *VariableGuid, const CHAR16 *VariableName);

struct EFI_FORM_BROWSER2_PROTOCOL {
  EFI_SEND_FORM2 SendForm;
  EFI_BROWSER_CALLBACK2 BrowserCallback;
};
static_assert(sizeof(EFI_FORM_BROWSER2_PROTOCOL) == 16, "EFI_FORM_BROWSER2_PROTOCOL layout");
