// Stand-in for the graphical setup in the firmware image: entering setup
// runs the text setup over the engine's pages, and leaving it by saving
// resets the machine as the graphical setup's exit does.
#include "text_setup_session_seams.h"

#include "boot_menu_seams.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_loading.h"
#include "setup_engine.h"
#include "setup_run_seams.h"
#include "startup.h"
#include "text_setup.h"
#include "uefi/protocols/console_control.h"

namespace {

constexpr UINT8 kPostStateSetupRunning = 5;

EFI_STATUS TextSetupSession() {
  // The forms are parsed once a boot.
  if (gFormSetItemCount == 0) {
    EFI_STATUS status = InitSetupData();
    if (EFI_ERROR(status)) return status;
  }
  gPostState = kPostStateSetupRunning;
  BeginSetupEntry();
  UpdateTitleStringsAllLanguages();
  // A logo leaves the screen in graphics mode; the text setup needs text.
  EFI_CONSOLE_CONTROL_PROTOCOL *control = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&EFI_CONSOLE_CONTROL_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&control))) &&
      control != nullptr) {
    EFI_STATUS status = control->SetMode(control, EfiConsoleControlScreenText);
    if (EFI_ERROR(status)) ReportEngineFailure("text mode for setup", status);
  }
  BOOLEAN saved = FALSE;
  EFI_STATUS status = RunTextSetup(&saved);
  if (saved) gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  return status;
}

}  // namespace

VOID UseTextSetupAsSetupSession() {
  if (gGraphicalSetupSession == nullptr) gGraphicalSetupSession = TextSetupSession;
}
