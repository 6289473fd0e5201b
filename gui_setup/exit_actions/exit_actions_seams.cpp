// Seam for the exit actions and hotkey handlers (see exit_actions_seams.h).
#include "exit_actions_seams.h"

#include "dialogs_seams.h"
#include "gui_application.h"
#include "setup_engine.h"
#include "setup_save.h"

namespace {

// Turns a numbered request into a question and, on a yes, into the setup action behind it. The
// hotkey handlers only pass fixed codes to the same switch, so a key and a direct request with one
// code behave alike. Leaving the session is just a quit flag on the application object, so control
// still returns through the callers.
constexpr INT32 kAnswerYes = 0;

// The box reports yes as 0, so its result must be compared and not used as a truth value. A
// missing template counts as a no and the request does nothing.
BOOLEAN Confirmed(MESSAGE_BOX_TEMPLATE *question) {
  return question != nullptr && RunMessageBox(question, MESSAGE_BOX_YES_NO) == kAnswerYes;
}

VOID EndSession() {
  if (gGuiApplication != nullptr) gGuiApplication->quit = 1;
}

// A save that failed stays in setup, with the failure said in a box: the
// changes are still in the cache and the user decides.
VOID SaveOrReport(BOOLEAN andExit) {
  if (SaveSetupChanges(nullptr)) {
    if (andExit) EndSession();
    return;
  }
  UINT8 ignored = 0;
  (void)MessageBoxTexts(u"Save", u"The settings could not be saved.", MESSAGE_BOX_OK, &ignored);
}

}  // namespace

VOID RunGuiConfirmRequest(UINT16 code) {
  switch (code) {
    case 1:
      if (Confirmed(gSaveAndExitTemplate)) SaveOrReport(TRUE);
      return;
    case 2:
      if (Confirmed(gExitWithoutSavingTemplate)) {
        (void)DiscardSetupChanges(FALSE, 0);
        EndSession();
      }
      return;
    case 3:
      if (Confirmed(gSaveAndExitTemplate)) SaveOrReport(FALSE);
      return;
    case 4:
      if (Confirmed(gDiscardTemplate)) (void)DiscardSetupChanges(FALSE, 0);
      return;
    case 5:
      if (Confirmed(gLoadDefaultsTemplate)) LoadSetupDefaults(gStdDefaultsCache, nullptr);
      return;
    case 10:
      if (Confirmed(gExitWithoutSavingTemplate)) {
        (void)DiscardSetupChanges(FALSE, 0);
        // This flag is what sets request 10 apart from request 2; both drop the changes before the
        // session is told to end.
        gResetRequired = 1;
        EndSession();
      }
      return;
    default: return;
  }
}

VOID HotkeyF1() {
  UINT8 ignored = 0;
  (void)MessageBoxTexts(u"General Help", u"Up/Down: select   Enter: choose   Esc: back   F10: save and exit",
                        MESSAGE_BOX_OK, &ignored);
}

VOID HotkeyF2() { RunGuiConfirmRequest(4); }

VOID HotkeyF5() { RunGuiConfirmRequest(5); }

VOID HotkeyF10() { RunGuiConfirmRequest(1); }

VOID HotkeyEsc() { RunGuiConfirmRequest(2); }
