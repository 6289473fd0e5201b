// Stand-in for the graphical setup in the firmware image: entering setup
// runs the text setup over the engine's pages, and leaving it by saving
// resets the machine as the graphical setup's exit does.
#include "text_setup_session_seams.h"

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_browser.h"
#include "form_loading.h"
#include "setup_engine.h"
#include "gui_setup_calls.h"
#include "gui_setup_operations.h"
#include "hooks.h"
#include "startup.h"
#include "text_setup.h"
#include "uefi/protocols/console_control.h"

namespace {

constexpr UINT8 kPostStateSetupRunning = 5;

// Whether the forms were last parsed for a SendForm session: the parse
// lays the pages out for one (the named form set's pages on their own) or
// for the whole setup (a tab for each form set).
BOOLEAN gParsedForSendForm;

// The setup entry's hook, once a boot.
BOOLEAN gTextSetupEntryBegun;

VOID BeginTextSetupEntry() {
  if (gTextSetupEntryBegun) return;
  gTextSetupEntryBegun = TRUE;
  CallHook(HOOK_ENTERING_SETUP, nullptr);
}

EFI_STATUS TextSetupSession() {
  // The forms are parsed once a boot, and again when the kind of session
  // changes.
  if (gFormSetItemCount == 0 || gParsedForSendForm != gSendFormActive) {
    EFI_STATUS status = InitSetupData();
    if (EFI_ERROR(status)) return status;
    gParsedForSendForm = gSendFormActive;
  }
  gPostState = kPostStateSetupRunning;
  BeginTextSetupEntry();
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

// Setup marked running around one session, as the graphical setup's entry
// does.
EFI_STATUS RunTextSetupSession() {
  CloseTimerEvent(&gPostKeyPollTimer);
  gSetupActive = TRUE;
  EFI_STATUS status = TextSetupSession();
  gSetupActive = FALSE;
  return status;
}

// The text setup answers the confirmation requests itself (post_boot's
// RunConfirmRequest); it has no advanced-mode pages to rebind or open.
const GUI_SETUP_OPERATIONS kTextSetupSession = {
    .RunGraphicalSetup = RunTextSetupSession,
    .BeginSetupEntry = BeginTextSetupEntry,
    .RunConfirmRequest = [](UINT16) {},
    .RebindAdvancedPageItems = [](const VOID *) {},
    .FindAdvancedPageNode = [](UINT32) -> VOID * { return nullptr; },
    .OpenAdvancedPage = [](UINT32) -> VOID * { return nullptr; },
};

}  // namespace

VOID UseTextSetupAsSetupSession() { SetGuiSetupOperations(&kTextSetupSession); }

VOID ForgetTextSetupEntry() { gTextSetupEntryBegun = FALSE; }
