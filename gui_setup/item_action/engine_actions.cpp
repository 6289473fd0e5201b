// The item action callback's main action (event 9) on engine questions:
// the chosen value written into the variable cache, the form's callback,
// the pages refreshed, a reset requested when the question asks for one.
#include <cstring>

#include "advanced_menu_seams.h"
#include "boot_manager_actions.h"
#include "control_actions_seams.h"
#include "dialogs_seams.h"
#include "display_texts.h"
#include "engine_utility.h"
#include "form_callbacks.h"
#include "form_tables.h"
#include "gui_application.h"
#include "hii_strings.h"
#include "item_action_internal.h"
#include "page_engine.h"
#include "password_dialog_seams.h"
#include "question_services.h"
#include "setup_engine.h"
#include "variable_cache.h"

namespace {

constexpr UINT32 kDeleteBootOptionVariable = 9;
constexpr UINT32 kDeleteDriverOptionVariable = 25;
constexpr UINT8 kStorageBits = 0x30;
constexpr UINT8 kDateTimeFlagsOffset = 13;

BOOLEAN Interactive(const CONTROL_INFO *control) { return (control->Flags & CONTROL_FLAG_INTERACTIVE) != 0; }

// The item's node on the current page shows the stored value again.
VOID ShowStoredValue(PAGE_ITEM_DESCRIPTOR *descriptor) {
  RaiseRefreshLevel(FindPageNodeByItem(descriptor, gCurrentPage), REFRESH_VALUE);
}

// A value the cache or storage refused: the item shows the stored value
// again and the user is told, never left to take it for saved.
VOID WriteRefused(PAGE_ITEM_DESCRIPTOR *descriptor) {
  ShowStoredValue(descriptor);
  UINT8 ignored = 0;
  (void)MessageBoxTexts(u"Setting", u"The setting could not be saved.", MESSAGE_BOX_OK, &ignored);
}

// The form's callback for a changed question; a failure has the item's
// node show the stored value.
EFI_STATUS ChangedCallback(PAGE_ITEM_DESCRIPTOR *descriptor, CONTROL_INFO *control) {
  EFI_STATUS status = CallControlCallback(control, control->QuestionId, 0, CALLBACK_KIND_CHANGING);
  if (EFI_ERROR(status)) ShowStoredValue(descriptor);
  return status;
}

PAGE_NODE *CurrentTabPage() { return gCurrentTabPage != nullptr ? gCurrentTabPage : gCurrentPage; }

// After a successful write: a question that needs a reset asks for one.
VOID CheckReset(const CONTROL_INFO *control) {
  UINT16 type = ControlType(control);
  BOOLEAN valued = type == CONTROL_TYPE_POPUP_STRING || type == CONTROL_TYPE_POPUPSEL ||
                   type == CONTROL_TYPE_CHECKBOX || type == CONTROL_TYPE_NUMERIC ||
                   type == CONTROL_TYPE_ORDERED_LIST;
  if (valued && (control->Flags & CONTROL_FLAG_RESET_REQUIRED) != 0) gResetRequired = 1;
}

VOID OpenDestination(const CONTROL_INFO *control) { (void)OpenAdvancedPage(control->DestinationPage); }

VOID Reference(PAGE_ITEM_DESCRIPTOR *descriptor, CONTROL_INFO *control) {
  BOOLEAN done = RunControlAction(control, descriptor);
  if (control->DestinationPage == CONTROL_NO_DESTINATION) return;
  SaveControlOldValue(nullptr);
  if (!Interactive(control)) {
    if (!done) OpenDestination(control);
    return;
  }
  BindMessageBoxToItem(descriptor);
  EFI_STATUS status = CallControlCallback(control, control->QuestionId, 0, CALLBACK_KIND_CHANGING);
  if (!EFI_ERROR(status) || status == EFI_UNSUPPORTED) {
    OpenDestination(control);
  } else {
    (void)OpenAdvancedPage(control->PageNumber);
  }
}

// A date or a time: the fields of the argument put into the question's
// current value and written to the question's own storage (the clock, the
// wake-up time or its variable).
VOID DateTime(PAGE_ITEM_DESCRIPTOR *descriptor, CONTROL_INFO *control, const VOID *argument) {
  if (argument == nullptr) {
    RefreshAfterValueChange();
    return;
  }
  EFI_TIME *time = static_cast<EFI_TIME *>(AllocZeroedPool(sizeof(EFI_TIME)));
  if (time == nullptr) return;
  EFI_STATUS status = ReadDateTimeQuestion(control, time);
  if (!EFI_ERROR(status)) {
    const UINT8 *bytes = static_cast<const UINT8 *>(argument);
    if (ControlType(control) == CONTROL_TYPE_DATE) {
      memcpy(&time->Year, bytes, sizeof(time->Year));
      time->Month = bytes[2];
      time->Day = bytes[3];
    } else {
      time->Hour = bytes[4];
      time->Minute = bytes[5];
      time->Second = bytes[6];
    }
    SaveControlOldValue(control);
    status = WriteDateTimeQuestion(control, time);
  }
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
  BOOLEAN inVariable = op != nullptr && (op[1] & 0x7F) > kDateTimeFlagsOffset && (op[kDateTimeFlagsOffset] & kStorageBits) == 0;
  if (!EFI_ERROR(status) && Interactive(control) && inVariable) (void)ChangedCallback(descriptor, control);
  if (EFI_ERROR(status)) ShowStoredValue(descriptor);
  RefreshAfterValueChange();
  FreePoolAndClear(&time);
}

// The language of a language one-of: the cached code becomes the current
// one, and a change asks the main loop to show the advanced root again.
VOID LanguageChosen(UINT32 index) {
  UINT16 chosen = UINT16(index);
  (void)PutSetupValue(VARIABLE_INDEX_LANGUAGE, 0, sizeof(chosen), &chosen);
  if (CurrentVariableCount() <= 1) return;
  UINT64 size = 0;
  UINT8 *code = CopyCachedVariable(VARIABLE_INDEX_LANGUAGE, &size);
  if (code == nullptr) return;
  CHAR8 text[CURRENT_LANGUAGE_CODE_SIZE] = {};
  memcpy(text, code, size < sizeof(text) - 1 ? size : sizeof(text) - 1);
  FreePoolAndClear(&code);
  if (text[0] == 0 || strncmp(text, gCurrentLanguageCode, sizeof(text)) == 0) return;
  if (EFI_ERROR(SetCurrentLanguageCode(text))) return;
  gPendingPageSwitch = 1;
  gPendingPageTreeRoot = gAdvancedModeRoot;
  gPendingPageTarget = FindPageNodeByItem(gAdvancedReturnItem, gAdvancedModeRoot);
}

VOID OneOf(PAGE_ITEM_DESCRIPTOR *descriptor, CONTROL_INFO *control, const VOID *argument) {
  if (argument == nullptr) return;
  UINT32 index = 0;
  memcpy(&index, argument, sizeof(index));
  const ONE_OF_OPTIONS *options = descriptor->Options;
  // An index the options do not have chooses nothing.
  if (options == nullptr || options->Entries == nullptr || index >= options->Count) return;
  UINT64 value = options->Entries[index].Value;
  UINT32 width = QuestionWidth(control);
  if (width == 0 || width > sizeof(value)) width = width == 0 ? 0 : sizeof(value);
  SaveControlOldValue(control);
  // The language goes to storage at once: when storage refuses it, the
  // cache gets the stored language back and the page's language stays.
  BOOLEAN language = control->VariableIndex == VARIABLE_INDEX_LANGUAGE;
  UINT16 oldLanguage = 0;
  if (language) (void)GetSetupValue(VARIABLE_INDEX_LANGUAGE, 0, sizeof(oldLanguage), &oldLanguage, 0);
  EFI_STATUS written = width != 0 ? SetSetupValue(control->VariableIndex, QuestionOffset(control), width, &value)
                                  : EFI_UNSUPPORTED;
  EFI_STATUS status = written;
  if (EFI_ERROR(written)) {
    if (language) (void)PutSetupValue(VARIABLE_INDEX_LANGUAGE, 0, sizeof(oldLanguage), &oldLanguage);
    WriteRefused(descriptor);
  } else if (Interactive(control)) {
    status = ChangedCallback(descriptor, control);
  }
  if (language && !EFI_ERROR(written)) LanguageChosen(index);
  if ((control->VariableIndex == kDeleteBootOptionVariable || control->VariableIndex == kDeleteDriverOptionVariable) &&
      index != 0) {
    EFI_STATUS deleted = control->VariableIndex == kDeleteBootOptionVariable ? DeleteBootOption(UINT16(value))
                                                                             : DeleteDriverOption(UINT16(value));
    if (EFI_ERROR(deleted)) ReportEngineFailure("option delete", deleted);
    if (gCurrentPage != nullptr && HasDescriptor(gCurrentPage->Descriptor)) {
      PAGE_INFO *record = nullptr;
      if (!EFI_ERROR(GetPageRecord(gCurrentPageId, &record))) OpenFormPage(gCurrentPage, record);
    }
  }
  if (gPendingPageSwitch) {
    RefreshAllPageRoots();
    RedrawPageTree(gCurrentPage);
  } else {
    RefreshPageValues(CurrentTabPage());
    RedrawPageTree(CurrentTabPage());
  }
  if (!EFI_ERROR(status)) CheckReset(control);
}

VOID CheckBox(PAGE_ITEM_DESCRIPTOR *descriptor, CONTROL_INFO *control, const VOID *argument) {
  if (argument == nullptr) return;
  UINT32 checked = 0;
  memcpy(&checked, argument, sizeof(checked));
  UINT8 value = checked != 0 ? 1 : 0;
  SaveControlOldValue(control);
  EFI_STATUS status = SetSetupValue(control->VariableIndex, QuestionOffset(control), 1, &value);
  if (EFI_ERROR(status)) {
    WriteRefused(descriptor);
  } else if (Interactive(control)) {
    status = ChangedCallback(descriptor, control);
  }
  RefreshPageValues(CurrentTabPage());
  RedrawPageTree(CurrentTabPage());
  if (!EFI_ERROR(status)) CheckReset(control);
}

// A numeric, string or ordered-list question: the new value at the
// question's width (a text only as far as it goes). A failed write is
// never taken for a success, whatever the form's callback would say.
VOID OtherValue(PAGE_ITEM_DESCRIPTOR *descriptor, CONTROL_INFO *control, const VOID *argument) {
  if (argument == nullptr) return;
  UINT32 width = QuestionWidth(control);
  if (width == 0) return;
  UINT8 *value = static_cast<UINT8 *>(AllocZeroedPool(width + sizeof(CHAR16)));
  if (value == nullptr) return;
  if (ControlType(control) == CONTROL_TYPE_POPUP_STRING) {
    const CHAR16 *text = static_cast<const CHAR16 *>(argument);
    UINT32 chars = 0;
    while (chars < width / 2 && text[chars] != 0) chars++;
    memcpy(value, text, chars * sizeof(CHAR16));
  } else {
    memcpy(value, argument, width < sizeof(UINT64) ? width : sizeof(UINT64));
  }
  SaveControlOldValue(control);
  EFI_STATUS status = SetSetupValue(control->VariableIndex, QuestionOffset(control), width, value);
  if (EFI_ERROR(status)) {
    WriteRefused(descriptor);
  } else if (Interactive(control)) {
    status = ChangedCallback(descriptor, control);
  }
  FreePoolAndClear(&value);
  MarkEditRowsForRebuild(FindPageNodeByItem(descriptor, gCurrentPage));
  gValueChangeInProgress = 1;
  RefreshAfterValueChange();
  gValueChangeInProgress = 0;
  if (!EFI_ERROR(status)) CheckReset(control);
}

}  // namespace

VOID EngineActivate(PAGE_ITEM_DESCRIPTOR *descriptor, VOID *argument) {
  if (descriptor->Kind == ENGINE_KIND_NONE) return;
  CONTROL_INFO *control = DescriptorControl(descriptor);
  if (control == nullptr) return;
  switch (ControlType(control)) {
    case CONTROL_TYPE_SUBMENU: Reference(descriptor, control); break;
    case CONTROL_TYPE_DATE:
    case CONTROL_TYPE_TIME: DateTime(descriptor, control, argument); break;
    case CONTROL_TYPE_POPUPSEL: OneOf(descriptor, control, argument); break;
    case CONTROL_TYPE_CHECKBOX: CheckBox(descriptor, control, argument); break;
    case CONTROL_TYPE_PASSWORD: ShowPasswordDialog(descriptor); break;
    case CONTROL_TYPE_ACTION:
      (void)RouteActionConfigString(control);
      if (Interactive(control)) {
        SaveControlOldValue(nullptr);
        (void)CallControlCallback(control, control->QuestionId, 0, CALLBACK_KIND_CHANGING);
      }
      break;
    case CONTROL_TYPE_TEXT:
    case CONTROL_TYPE_MEMO:
    case CONTROL_TYPE_LABEL: break;
    default: OtherValue(descriptor, control, argument); break;
  }
}
