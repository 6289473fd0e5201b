// The boot-flow table and the two passes that apply it: before and after
// the hotkey wait, and once the boot attempts have failed.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "hii_strings.h"
#include "popups.h"
#include "post_flow.h"
#include "post_input.h"
#include "screen_buffer.h"
#include "setup_string_ids.h"
#include "startup.h"
#include "uefi/protocols/console_control.h"

// Maps the boot flow requested in variables to a table row and applies that row in two passes.
// ApplyBootFlow runs the row's action, shows its message and selects its setup form;
// ApplyBootFlowAfterTimeout tries the form again and then the removable-media fallbacks. Both look
// the row up afresh through FindBootFlowRow, so a variable changed in between can select another
// row. Lookups stop at BOOT_FLOW_TABLE_END, which must therefore stay last.
BOOT_FLOW_ACTION gBootFlowTable[] = {
    // flow, class, subclass, form, message, seconds, goto, use result, wait, removable, skip wait, action
    {BOOT_FLOW_NORMAL, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, nullptr},
    {BOOT_FLOW_UPDATE_FORM, 1, 0, 0x2714, 0, 0, 1, 1, 0, 0, 0, nullptr},
    {BOOT_FLOW_UPDATE_FORM_2, 1, 0, 0x2714, 0, 0, 1, 1, 0, 0, 0, nullptr},
    {BOOT_FLOW_SETUP_FORM_F00C, 0xF00C, 0, 1, 0, 0, 1, 0, 0, 1, 0, nullptr},
    {BOOT_FLOW_SETUP_FORM_40, 0x40, 0, 1, 0, 0, 1, 1, 0, 1, 0, nullptr},
    {BOOT_FLOW_SETUP_FORM_79, 0x79, 0, 1, 0, 0, 1, 1, 0, 1, 0, nullptr},
    {BOOT_FLOW_SETUP_FORM_1, 1, 0, 0x2714, 0, 0, 1, 1, 0, 1, 0, nullptr},
    {BOOT_FLOW_PLATFORM_IMAGE, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, DrawBootFlowImage},
    {BOOT_FLOW_KEY_OPTION, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, BootKeyOption},
    {BOOT_FLOW_BOOT_MENU, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, PostHotkeyBootMenu},
    {BOOT_FLOW_PLATFORM_HOTKEY, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, nullptr},
    {BOOT_FLOW_STOP, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, nullptr},
    {BOOT_FLOW_BOOT_REMOVABLE, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, RequestRemovableBoot},
    {BOOT_FLOW_TABLE_END, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

UINT32 gBootFlowStartPage;
VOID *gBootFlowMessageBox;

namespace {

EFI_EVENT gBootFlowMessageEvent;

// Shows the row's message in a box on the text screen, for its seconds.
VOID ShowBootFlowMessage(const BOOT_FLOW_ACTION *row) {
  if (gSignOnConsoleControl != nullptr) {
    EFI_CONSOLE_CONTROL_PROTOCOL *control = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL *>(gSignOnConsoleControl);
    (void)control->SetMode(control, EfiConsoleControlScreenText);
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  if (out != nullptr) {
    (void)out->Reset(out, FALSE);
    UINTN columns = 0;
    UINTN rows = 0;
    if (out->Mode == nullptr || EFI_ERROR(out->QueryMode(out, static_cast<UINTN>(out->Mode->Mode), &columns, &rows))) {
      // Falls back to 80 by 24 when the console cannot tell its current mode. The size is stored
      // before ClearScreen is called.
      columns = 80;
      rows = 24;
    }
    gScreenColumns = columns;
    gScreenRows = rows;
    ClearScreen();
  }
  OBJECT *object = nullptr;
  if (EFI_ERROR(gMessageBoxMethods.Create(&object))) return;
  MESSAGE_BOX_TEMPLATE messageTemplate = {};
  messageTemplate.HiiHandle = ~0ULL;
  messageTemplate.MessageId = row->MessageId;
  CONTROL_INFO info = MessageBoxControlInfo(&messageTemplate);
  if (EFI_ERROR(object->Methods->Initialize(object, &info))) {
    // The box exists but could not be set up, so it is destroyed here; gBootFlowMessageBox has not
    // been pointed at it yet.
    object->Methods->Destroy(object, TRUE);
    return;
  }
  gMessageBoxMethods.SetType(reinterpret_cast<MESSAGE_BOX *>(object), MESSAGE_BOX_NO_BUTTONS);
  (void)object->Methods->Draw(object);
  // Published before the timer is created, because BootFlowMessageTimer finds the box only through
  // this pointer. With 0 seconds, or if the timer cannot be created, no timer takes the box down.
  gBootFlowMessageBox = object;
  if (row->MessageSeconds != 0) {
    // Timer periods count units of 100 ns, so 5 seconds become 50,000,000. The value is widened
    // before multiplying, as 430 seconds would already exceed 32 bits.
    EFI_STATUS status = CreateTimerEvent(&gBootFlowMessageEvent, BootFlowMessageTimer, nullptr, TimerRelative,
                                         static_cast<UINT64>(row->MessageSeconds) * 10000000ULL, TPL_CALLBACK);
    if (EFI_ERROR(status)) gBootFlowMessageEvent = nullptr;
  }
}

VOID PrintBootFlowFormMissing() { PrintProgramStringOnConsole(STR_BOOT_FLOW_FORM_MISSING); }

}  // namespace

VOID PrintProgramStringOnConsole(UINT16 id) {
  if (gST->ConOut == nullptr) return;
  CHAR16 *text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(SETUP_HII_HANDLE_SELF), id, nullptr);
  if (text == nullptr) return;
  (void)gST->ConOut->OutputString(gST->ConOut, text);
  FreePoolAndClear(&text);
}

// A nonzero TPMBootFlow overrides BootFlow. A flow without a row gives nullptr, which both passes
// treat as nothing to do.
BOOT_FLOW_ACTION *FindBootFlowRow() {
  UINT32 flow = ReadBootFlowVariable(u"BootFlow", &BOOT_FLOW_VARIABLE_GUID);
  UINT32 tpm = ReadBootFlowVariable(u"TPMBootFlow", &TPM_BOOT_FLOW_VARIABLE_GUID);
  if (tpm != 0) flow = tpm;
  for (BOOT_FLOW_ACTION *row = gBootFlowTable; row->Flow != BOOT_FLOW_TABLE_END; row++) {
    if (row->Flow == flow) return row;
  }
  return nullptr;
}

// Changes the shared table itself, so the new action takes effect the next time the row is
// applied. A flow that has no row is ignored.
VOID SetBootFlowAction(UINT32 flow, BOOT_FLOW_HANDLER action) {
  for (BOOT_FLOW_ACTION *row = gBootFlowTable; row->Flow != BOOT_FLOW_TABLE_END; row++) {
    if (row->Flow == flow) {
      row->Action = action;
      return;
    }
  }
}

// The action runs first and its status is kept while the message and form steps follow. A row with
// skip-wait set returns EFI_NOT_STARTED and drops any setup request, including one made by its own
// action or form. Otherwise the action's status is returned, or EFI_UNSUPPORTED if the row does
// not use it, as with BOOT_FLOW_SETUP_FORM_F00C.
EFI_STATUS ApplyBootFlow() {
  BOOT_FLOW_ACTION *row = FindBootFlowRow();
  if (row == nullptr) return EFI_SUCCESS;
  EFI_STATUS result = row->Action != nullptr ? row->Action(row) : EFI_SUCCESS;
  if (row->MessageId != 0) ShowBootFlowMessage(row);
  if (row->GoToForm != 0 && row->Class != 0) (void)GotoBootFlowForm(row);
  if (row->SkipWait == 0) return row->UseResult != 0 ? result : EFI_UNSUPPORTED;
  gSetupRequested = 0;
  return EFI_NOT_STARTED;
}

// A form that is found ends the pass with EFI_NOT_STARTED. For BOOT_FLOW_SETUP_FORM_40 with its
// form missing, the notice is printed, both fallbacks are tried and EFI_UNSUPPORTED is returned;
// BOOT_FLOW_STOP has neither form nor fallback and returns EFI_NOT_STARTED.
EFI_STATUS ApplyBootFlowAfterTimeout() {
  const BOOT_FLOW_ACTION *row = FindBootFlowRow();
  if (row == nullptr) return EFI_SUCCESS;
  if (row->Class != 0) {
    if (GotoBootFlowForm(row)) return EFI_NOT_STARTED;
    // A form this setup does not have changes nothing: waiting on it would
    // retry the same boot for ever, so the row's other steps follow.
    PrintBootFlowFormMissing();
  }
  if (row->RemovableOnFailure != 0) {
    (void)LaunchFileFromAnyVolume(u"\\EFI\\BOOT\\BOOTX64.EFI");
    ReportEngineFailure("removable boot returned event", SignalProtocolEvent(&REMOVABLE_BOOT_RETURNED_EVENT_GUID));
    (void)LaunchFvFileByGuid(&REMOVABLE_FALLBACK_APP_GUID);
  }
  return row->WaitOnFailure != 0 ? EFI_NOT_STARTED : EFI_UNSUPPORTED;
}

// Class and subclass come from the page's form-set entry, the form number from the page itself,
// and all three must agree. The first match wins; without one, gSetupRequested and
// gBootFlowStartPage keep their values.
BOOLEAN GotoBootFlowForm(const BOOT_FLOW_ACTION *row) {
  UINT32 pages = FinishedPageCount();
  for (UINT32 number = 0; number < pages; number++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(number, &page)) || page == nullptr) continue;
    const SETUP_GUID_ENTRY *entry = GetGuidEntry(page->GuidIndex);
    if (entry == nullptr) continue;
    if (entry->Class == row->Class && entry->SubClass == row->SubClass && page->FormId == row->FormId) {
      gSetupRequested = 1;
      gBootFlowStartPage = number;
      return TRUE;
    }
  }
  return FALSE;
}

VOID EFIAPI BootFlowMessageTimer(EFI_EVENT, VOID *) {
  if (gBootFlowMessageBox != nullptr) {
    OBJECT *object = static_cast<OBJECT *>(gBootFlowMessageBox);
    object->Methods->Destroy(object, TRUE);
    // Cleared so that the destroyed box cannot be reached through the shared pointer. The event is
    // closed as well, since the timer is relative and fires just once.
    gBootFlowMessageBox = nullptr;
  }
  CloseTimerEvent(&gBootFlowMessageEvent);
}
