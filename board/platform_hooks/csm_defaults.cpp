// The compatibility-module defaults applied when saving starts: the CSM
// byte of "Setup" follows the board's request, secure boot and the forced
// enable, and the default orders go when the module is switched off.
#include "board_state.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "platform_hooks.h"
#include "setup_utility.h"

namespace {

UINT8 gStartCsm = 1;
BOOLEAN gForceCsmEnable;
EFI_EVENT gSavingNotify;
VOID *gSavingRegistration;

// Deletes a variable; attributes 0 with size 0 is a delete every store
// accepts, whatever attributes the variable was stored with.
VOID DeleteVariable(const CHAR16 *name, const EFI_GUID *guid) {
  (void)gRT->SetVariable(const_cast<CHAR16 *>(name), const_cast<EFI_GUID *>(guid), 0, 0, nullptr);
}

VOID EFIAPI ApplyCsmDefaultsOnNotify(EFI_EVENT event, VOID *) {
  // Once: the first save of the boot.
  (void)gBS->CloseEvent(event);
  gSavingNotify = nullptr;
  UINT8 *setup = FindCachedSetupBytes(u"Setup", &BOARD_SETUP_VARIABLE_GUID, SETUP_SIZE, nullptr);
  if (setup == nullptr) return;
  UINT8 *secureBoot = FindCachedSetupBytes(u"SecureBootSetup", &SECURE_BOOT_SETUP_GUID, 1, nullptr);
  if (setup[SETUP_CSM_REQUEST] != 0) {
    setup[SETUP_CSM] = setup[SETUP_CSM_REQUEST];
  } else {
    setup[SETUP_CSM] = secureBoot != nullptr && secureBoot[0] == 1 ? 2 : 1;
    static const UINT8 kBootBytes[5] = {0, 5, 5, 2, 5};
    for (UINTN i = 0; i < 5; i++) setup[SETUP_CSM_BOOT_BYTES + i] = kBootBytes[i];
    if (gForceCsmEnable) setup[SETUP_CSM] = 1;
  }
  if (gStartCsm == 2 && setup[SETUP_CSM] == 1) {
    DeleteVariable(u"DefaultBootOrder", &DEFAULT_BOOT_ORDER_GUID);
    DeleteVariable(u"DefaultLegacyDevOrder", &DEFAULT_LEGACY_DEV_ORDER_GUID);
  }
}

}  // namespace

VOID CloseCsmDefaultsNotify() {
  if (gSavingNotify != nullptr) (void)gBS->CloseEvent(gSavingNotify);
  gSavingNotify = nullptr;
  gSavingRegistration = nullptr;
}

VOID ResetCsmDefaultsState() {
  gStartCsm = 1;
  gForceCsmEnable = FALSE;
  gSavingNotify = nullptr;
  gSavingRegistration = nullptr;
}

UINT64 RegisterCsmDefaultsNotify(UINT64, UINT64) {
  DeleteVariable(u"VgaNotFoundFlag", &BOARD_SETUP_VARIABLE_GUID);
  UINT8 setup[SETUP_SIZE] = {};
  UINTN size = sizeof(setup);
  gStartCsm = EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"Setup"), const_cast<EFI_GUID *>(&BOARD_SETUP_VARIABLE_GUID),
                                         nullptr, &size, setup))
                  ? 1
                  : setup[SETUP_CSM];
  UINT8 force = 0;
  size = sizeof(force);
  EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16 *>(u"ForceCsmEnable"),
                                       const_cast<EFI_GUID *>(&BOARD_SETUP_VARIABLE_GUID), nullptr, &size, &force);
  gForceCsmEnable = status == EFI_SUCCESS || status == EFI_BUFFER_TOO_SMALL;
  if (gSavingNotify != nullptr) return 0;
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ApplyCsmDefaultsOnNotify, nullptr, &gSavingNotify))) {
    gSavingNotify = nullptr;
    return 0;
  }
  if (EFI_ERROR(gBS->RegisterProtocolNotify(const_cast<EFI_GUID *>(&SETUP_SAVING_EVENT_GUID), gSavingNotify,
                                            &gSavingRegistration))) {
    (void)gBS->CloseEvent(gSavingNotify);
    gSavingNotify = nullptr;
  }
  return 0;
}
