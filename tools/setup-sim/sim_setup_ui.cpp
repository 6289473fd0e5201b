// setup-sim's way into the text setup until the post flow offers one.
#include "sim_setup_ui.h"

#include "driver_runtime.h"
#include "form_loading.h"
#include "setup_engine.h"
#include "sim_setup_entry.h"
#include "text_setup.h"

EFI_STATUS RunSetupUi(bool *saved) {
  *saved = false;
  // The forms are parsed once a boot (the script's `setup` may have done it).
  if (gFormSetItemCount == 0) {
    EFI_STATUS status = InitSetupData();
    if (EFI_ERROR(status)) return status;
  }
  SimBuildPriorityQuestions();
  UpdateTitleStringsAllLanguages();
  BOOLEAN didSave = FALSE;
  EFI_STATUS status = RunTextSetup(&didSave);
  *saved = didSave != FALSE;
  return status;
}
