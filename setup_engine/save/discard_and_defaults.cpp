// Throwing the user's edits away and loading a defaults cache over them.
#include <cstring>

#include "boot_option.h"
#include "control_info.h"
#include "engine_utility.h"
#include "form_callbacks.h"
#include "form_seams.h"
#include "form_tables.h"
#include "hooks.h"
#include "post_time_calls.h"
#include "setup_save.h"
#include "variable_cache.h"
#include "varstore_routing.h"

namespace {

// Reloads the working variable cache to drop edits, or copies defaults into it control by control.
// Both paths note the selected boot option's number first and find the option again afterwards. A
// discard then runs the retrieve callbacks and signals its event, while a load of defaults offers
// interactive controls to their callbacks before LoadControlDefault copies a value. Both also
// adjust gResetRequired, which tells whether a reset is still due.
constexpr UINT32 kPasswordBytes = 80;

// The number of the selected boot option while its record still belongs to
// the boot-option list.
BOOLEAN RememberSelectedBoot(UINT16 *number) {
  // Only a pointer inside the current list is followed; any other is cleared, and FALSE makes
  // ReselectBoot do nothing.
  if (gSelectedBootOption == nullptr || gBootOptions == nullptr || gSelectedBootOption < gBootOptions ||
      gSelectedBootOption >= gBootOptions + gBootOptionCount) {
    gSelectedBootOption = nullptr;
    return FALSE;
  }
  *number = gSelectedBootOption->Number;
  return TRUE;
}

VOID ReselectBoot(BOOLEAN remembered, UINT16 number) {
  if (!remembered) return;
  // Searching by number avoids relying on a record address from before the reload or the
  // callbacks.
  gSelectedBootOption = PostTime().FindBootOption(number);
  ReportIfFailed(SetSetupValue(VARIABLE_INDEX_SELECTED_BOOT, 0, sizeof(number), &number));
}

// Indexes that loading defaults never changes.
BOOLEAN KeepsOnDefaults(UINT32 index) {
  // A match protects the whole variable, so LoadControlDefault copies nothing for any control
  // stored in it.
  switch (index) {
    case 1:
    case 3:
    case 6:
    case 9:
    case 10:
    case 13:
    case 15:
    case 24:
    case 25:
      return TRUE;
    default:
      return FALSE;
  }
}

// Copies one control's default from `defaults` into the working cache.
VOID LoadControlDefault(CONTROL_INFO *control, const VARIABLE_CACHE_ENTRY *defaults) {
  UINT32 index = control->VariableIndex;
  // A question with no stored default (no varstore of its own) has nothing
  // to copy, whatever its storage width.
  if (index >= gVariableCacheEntries || KeepsOnDefaults(index) || control->DefaultWidth == 0) return;
  const VARIABLE_CACHE_ENTRY *source = &defaults[index];
  if (source->Size == 0 || source->Buffer == nullptr) return;
  const UINT8 *statement = reinterpret_cast<const UINT8 *>(control->Statement);
  // An ordered list takes its width from the control record; for other types it comes from the
  // op-code, whose length is passed without the scope bit.
  UINT32 width = (control->Type & CONTROL_TYPE_MASK) == CONTROL_TYPE_ORDERED_LIST
                     ? control->DefaultWidth
                     : GetIfrStorageWidth(statement, statement[1] & 0x7F);
  UINT16 offset = GetIfrVariableOffset(statement);
  // Offset 6 with width 4 needs a source of at least 10 bytes. The sum is made in 64 bits so that
  // it cannot wrap.
  if (width == 0 || offset == 0xFFFF || static_cast<UINT64>(offset) + width > source->Size) return;
  // The two stored passwords lead the password record; defaults keep them.
  if (index == VARIABLE_INDEX_PASSWORDS && offset < kPasswordBytes) return;
  VARIABLE_CACHE_ENTRY *working = &gVariableCache[index];
  if (index == VARIABLE_INDEX_BOOT_ORDER || index == VARIABLE_INDEX_DRIVER_ORDER) {
    // The order is replaced whole, as its size may differ from the working one. The copy is made
    // before the old buffer is freed, so a failed allocation leaves the working order intact.
    UINT8 *copy = static_cast<UINT8 *>(AllocZeroedPool(source->Size));
    if (copy == nullptr) return;
    memcpy(copy, source->Buffer, source->Size);
    FreePoolAndClear(&working->Buffer);
    working->Buffer = copy;
    working->Size = source->Size;
    return;
  }
  if (index == VARIABLE_INDEX_LEGACY_DEV_ORDER) {
    PostTime().SyncLegacyDevOrderWithBootOrder(working, source);
    return;
  }
  ReportIfFailed(AccessCacheBytes(CACHE_WRITE, gVariableCache, index, offset, width, source->Buffer + offset));
}

}  // namespace

EFI_STATUS DiscardSetupChanges(BOOLEAN ask, UINT64) {
  if (ask) {
    UINT8 answer = PostTime().ShowModalMessageBox(gDiscardTemplate, MESSAGE_BOX_YES_NO);
    // Any answer but Yes is returned as it is, before anything has changed.
    if (answer != MESSAGE_BOX_ANSWER_YES) return answer;
  }
  UINT16 selected = 0;
  BOOLEAN remembered = RememberSelectedBoot(&selected);
  FreeVariableBaseline();
  EFI_STATUS status = LoadVariableCache(&gVariableCache, nullptr);
  if (EFI_ERROR(status)) return status;
  if (gLoadedLanguage != nullptr && gLoadedLanguageSize != 0) {
    // Follows the reload, so the loaded language is written after whatever value the reload
    // brought in.
    ReportIfFailed(WriteSetupVariable(VARIABLE_INDEX_LANGUAGE, gLoadedLanguage, gLoadedLanguageSize));
  }
  CallHook(HOOK_CHANGES_DISCARDED, EmptyHandler);
  ReselectBoot(remembered, selected);
  // Changes already saved may still need the reset, so the request is dropped only when nothing
  // was saved.
  if (!gChangesSaved) gResetRequired = 0;
  CallAllControlCallbacks(CALLBACK_KIND_RETRIEVE);
  return SignalProtocolEvent(&CHANGES_DISCARDED_EVENT_GUID);
}

UINT8 ConfirmDiscardAndExit() {
  if (!ConfirmWithTemplate(gExitWithoutSavingTemplate)) return 0;
  if (!gChangesSaved) gResetRequired = 0;
  // The user has already agreed, so no second question is asked. gChangesSaved is cleared only
  // afterwards because the discard reads it.
  DiscardSetupChanges(FALSE, 0);
  gChangesSaved = 0;
  return 1;
}

VOID LoadSetupDefaults(const VARIABLE_CACHE_ENTRY *defaults, const VOID *confirmTemplate) {
  // A null template loads the defaults without asking; a refusal leaves everything unchanged.
  if (confirmTemplate != nullptr && !ConfirmWithTemplate(confirmTemplate)) return;
  if (defaults == nullptr || gVariableCache == nullptr) return;
  UINT16 selected = 0;
  BOOLEAN remembered = RememberSelectedBoot(&selected);
  // Stays set through the control callbacks and the defaults-loaded event, and is cleared before
  // the boot option is reselected and the hook runs.
  gLoadingDefaults = 1;
  UINT32 pages = FinishedPageCount();
  for (UINT32 p = 0; p < pages; p++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(p, &page)) || page->HiiHandle == 0) continue;
    gDefaultsCurrentPage = p;
    for (UINT32 c = 0; c < page->ControlCount; c++) {
      CONTROL_INFO *control = GetPageControl(page, c);
      if (control == nullptr || control->Statement == 0) continue;
      // Any result except EFI_UNSUPPORTED, errors included, counts as handled by the callback, and
      // the stored default is not copied.
      if ((control->Flags & CONTROL_FLAG_INTERACTIVE) != 0 &&
          CallControlCallback(control, control->QuestionId, 0, CALLBACK_KIND_DEFAULT_STANDARD) != EFI_UNSUPPORTED) {
        continue;
      }
      // Tested after the callback, so an interactive control with this flag still gets its call.
      if ((control->Flags & CONTROL_FLAG_DEFAULT_NOT_STORED) != 0) continue;
      LoadControlDefault(control, defaults);
    }
  }
  ReportIfFailed(SignalProtocolEvent(&DEFAULTS_LOADED_EVENT_GUID));
  gLoadingDefaults = 0;
  ReselectBoot(remembered, selected);
  gResetRequired = 1;
  CallHook(HOOK_DEFAULTS_LOADED, EmptyHandler);
}
