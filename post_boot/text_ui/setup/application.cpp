// The text setup application: its pages, function keys and hotclicks, the
// control callbacks that write back into the engine, and the run loop.
#include <cstring>

#include "action_request_seams.h"
#include "control_checks.h"
#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "hooks.h"
#include "question_controls.h"
#include "setup_engine.h"
#include "setup_run_seams.h"
#include "text_setup.h"
#include "page_helpers.h"
#include "hdd_security.h"
#include "passwords.h"
#include "post_screen.h"
#include "uefi/protocols/console_control.h"

// The engine's "Quit without saving?" question: 1 to leave setup.
UINT8 ConfirmDiscardAndExit();

// Non-null from just before Initialize in RunTextSetup until the application is destroyed, so it
// doubles as the flag that a text setup is running.
APPLICATION *gApplication;
// Read at the top of the run loop, where no page method is on the stack. Pages are therefore not
// freed while one of their own controls is still handling an action.
BOOLEAN gTextSetupPagesStale;
// Set when the run ended by saving.
static BOOLEAN gTextSetupSaved;

// Message-box templates the legend's actions use.
constexpr UINT32 kTemplateLoadOptimized = 2;
// Like the other two constants, an index into gMessageBoxTemplates.
constexpr UINT32 kTemplateSaveAndExit = 4;
constexpr UINT32 kTemplateGeneralHelp = 8;

// Fills the callback slot of rectangles where a click has no effect of its own.
static VOID NoClick(VOID *, OBJECT *, VOID *) {}

// The order matters: ApplicationHandleAction uses rows 0 to 2 on a 100-column screen and rows 3 to
// 5 otherwise, so a row inserted in between would shift the second group. The last row gets a
// hotclick object too, but the index range there stops before it.
HOTCLICK_ROW gTextHotclickTable[TEXT_HOTCLICK_COUNT] = {
    {1, 3, 65, 29, MainAreaClick, 0},  {67, 3, 99, 14, NoClick, 0}, {67, 16, 99, 29, NavigationClick, 0},
    {1, 3, 52, 21, MainAreaClick, 0},  {54, 3, 78, 11, NoClick, 0}, {54, 13, 78, 21, NavigationClick, 0},
    {0, 0, 0, 0, nullptr, 0},
};

// Returns null in three cases: no application, an index past the page array, and an empty slot
// left by a page that could not be built. Callers have to test for it.
PAGE *CurrentApplicationPage() {
  if (gApplication == nullptr || gApplication->CurrentPage >= gApplication->PageCount) {
    return nullptr;
  }
  return gApplication->Pages[gApplication->CurrentPage];
}

// Without a page the answer is FALSE, the same as for a modal page.
BOOLEAN CurrentPageTakesClicks() {
  const PAGE *page = CurrentApplicationPage();
  return page != nullptr && (PageInfoOf(page)->Flags & PAGE_FLAG_MODAL) == 0;
}

BOOLEAN IsTextSetupRunning() { return gApplication != nullptr; }

// A result of 0 means either a page without flags or no page at all.
UINT32 CurrentPageFlags() {
  const PAGE *page = CurrentApplicationPage();
  return page != nullptr ? PageInfoOf(page)->Flags : 0;
}

BOOLEAN CurrentPageHasActiveControl() {
  const PAGE *page = CurrentApplicationPage();
  // The null test sits in the loop condition, so a missing page falls through to FALSE.
  // FrameHasActiveControl accepts a null frame, so the frame slots need no test here.
  for (UINT32 i = 0; page != nullptr && i < page->FrameCount; i++) {
    if (FrameHasActiveControl(page->Frames[i])) {
      return TRUE;
    }
  }
  return FALSE;
}

static EFI_STATUS ApplicationCreate(OBJECT **object) {
  EFI_STATUS status = CreateObjectOf(object, sizeof(APPLICATION), &gObjectMethods, &gApplicationMethods);
  if (!EFI_ERROR(status)) {
    // Makes the first pass of the run loop clear the screen buffer and mark the rows dirty before
    // it draws.
    reinterpret_cast<APPLICATION *>(*object)->PageChanged = 1;
  }
  return status;
}

// Leaves an empty array and a count of 0, from which ApplicationAddPage can grow again.
// CurrentPage is not touched, so a caller that goes on using the application has to choose a page
// anew, as RebuildPages does.
static VOID DestroyPages(APPLICATION *application) {
  for (UINT32 i = 0; i < application->PageCount; i++) {
    if (application->Pages[i] != nullptr) {
      application->Pages[i]->Object.Methods->Destroy(&application->Pages[i]->Object, TRUE);
    }
  }
  FreePoolAndClear(&application->Pages);
  application->PageCount = 0;
}

// Also cleans up after an Initialize that stopped halfway: the hotkey and hotclick counts cover
// only objects that were created, and page slots may be null.
static EFI_STATUS ApplicationDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  APPLICATION *application = reinterpret_cast<APPLICATION *>(object);
  if (application->ActionData != nullptr) {
    // The global is cleared only while it still points at this application's object, and before
    // that object is destroyed, so it is not left dangling.
    if (gActionData == application->ActionData) {
      gActionData = nullptr;
    }
    application->ActionData->Methods->Destroy(application->ActionData, TRUE);
    application->ActionData = nullptr;
  }
  DestroyPages(application);
  for (UINT64 i = 0; i < application->HotkeyCount; i++) {
    if (application->Hotkeys[i] != nullptr) {
      application->Hotkeys[i]->Object.Methods->Destroy(&application->Hotkeys[i]->Object, TRUE);
    }
  }
  for (UINT64 i = 0; i < application->HotclickCount; i++) {
    if (application->Hotclicks[i] != nullptr) {
      application->Hotclicks[i]->Object.Methods->Destroy(&application->Hotclicks[i]->Object, TRUE);
    }
  }
  FreePoolAndClear(&application->Hotkeys);
  FreePoolAndClear(&application->Hotclicks);
  application->HotkeyCount = 0;
  application->HotclickCount = 0;
  // Must come before the base Destroy, which may free the record that is compared here.
  if (gApplication == application) {
    gApplication = nullptr;
  }
  return gObjectMethods.Destroy(object, freeRecord);
}

// Adds one slot per call even when the page cannot be built, because a page's number is its index
// in this array. If the second of three pages fails, the array holds page 0, null and page 2, and
// a reference to page 2 still lands on the right one. Only a failure to grow the array is reported
// as an error.
static EFI_STATUS ApplicationAddPage(APPLICATION *application, PAGE_INFO *info) {
  PAGE **grown = static_cast<PAGE **>(ReallocBuffer(application->Pages, application->PageCount * sizeof(PAGE *),
                                                    (application->PageCount + 1u) * sizeof(PAGE *)));
  if (grown == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Stored only after the null test, so a failed growth leaves the old pointer and count in place.
  application->Pages = grown;
  const UINT32 index = application->PageCount++;
  // The slot is emptied first because the early returns below leave it as it is.
  application->Pages[index] = nullptr;
  if (info == nullptr || info->HiiHandle == 0 || info->HiiHandle == PAGE_HANDLE_REPLACED) {
    return EFI_SUCCESS;
  }
  OBJECT *object = nullptr;
  EFI_STATUS status = gPageMethods.Create(&object);
  if (EFI_ERROR(status)) {
    // A page object that cannot be created counts as a missing page, not as a failed setup.
    return EFI_SUCCESS;
  }
  status = object->Methods->Initialize(object, info);
  if (EFI_ERROR(status)) {
    // A page that cannot be built is left out.
    object->Methods->Destroy(object, TRUE);
    return EFI_SUCCESS;
  }
  application->Pages[index] = reinterpret_cast<PAGE *>(object);
  return EFI_SUCCESS;
}

static EFI_STATUS AddAllPages(APPLICATION *application, const SETUP_PAGE_LIST *list) {
  for (UINT32 i = 0; i < list->Count; i++) {
    PAGE_INFO *info = nullptr;
    if (EFI_ERROR(GetPageRecord(i, &info))) {
      // A record that cannot be read still goes to AddPage as null. That takes up its slot and
      // keeps the later page numbers in step with the list.
      info = nullptr;
    }
    EFI_STATUS status = gApplicationMethods.AddPage(application, info);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  return EFI_SUCCESS;
}

// The first top-level tab page (a page under the root without the
// top-level flag), else the first page that was built.
static UINT32 FirstPage(const APPLICATION *application) {
  // Starts at 1 because page 0 is the root itself.
  for (UINT32 i = 1; i < application->PageCount; i++) {
    const PAGE *page = application->Pages[i];
    if (page != nullptr && PageInfoOf(page)->ParentPage == 0 && (PageInfoOf(page)->Flags & PAGE_FLAG_TOP_LEVEL) == 0) {
      return i;
    }
  }
  for (UINT32 i = 0; i < application->PageCount; i++) {
    if (application->Pages[i] != nullptr) {
      return i;
    }
  }
  // Nothing was built. Slot 0 is then empty or absent, CurrentApplicationPage returns null, and
  // the run loop ends with EFI_NOT_FOUND.
  return 0;
}

// Builds the action object, then the pages, then the hotkeys and hotclicks. An error return leaves
// the parts made so far in the application; the caller has to destroy it, and RunTextSetup does so
// on its common way out.
static EFI_STATUS ApplicationInitialize(OBJECT *object, VOID *data) {
  APPLICATION *application = reinterpret_cast<APPLICATION *>(object);
  const SETUP_PAGE_LIST *list = static_cast<const SETUP_PAGE_LIST *>(data);
  EFI_STATUS status = gActionDataMethods.Create(&application->ActionData);
  if (EFI_ERROR(status)) {
    return status;
  }
  gActionData = application->ActionData;
  if (list == nullptr || list->Count == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  status = AddAllPages(application, list);
  if (EFI_ERROR(status)) {
    return status;
  }
  application->CurrentPage = FirstPage(application);
  // Both arrays are allocated at full size and zeroed, while the counts rise only as objects are
  // created. The destroy and action loops therefore do not reach a slot that was not filled.
  application->Hotkeys = static_cast<HOTKEY **>(AllocZeroedPool(GUI_HOTKEY_COUNT * sizeof(HOTKEY *)));
  application->Hotclicks = static_cast<HOTCLICK **>(AllocZeroedPool(TEXT_HOTCLICK_COUNT * sizeof(HOTCLICK *)));
  if (application->Hotkeys == nullptr || application->Hotclicks == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 i = 0; i < GUI_HOTKEY_COUNT; i++) {
    OBJECT *hotkey = nullptr;
    status = gHotkeyMethods.Create(&hotkey);
    if (EFI_ERROR(status)) {
      return status;
    }
    // Counted before Initialize, so the object is already owned by the application if a later step
    // fails.
    application->Hotkeys[application->HotkeyCount++] = reinterpret_cast<HOTKEY *>(hotkey);
    KEY_DATA_RECORD key{};
    // Only the scan code is filled in; the character and shift state of the record stay 0.
    key.ScanCode = static_cast<UINT16>(gGuiHotkeyTable[i].ScanCode);
    hotkey->Methods->Initialize(hotkey, &key);
    // The application is registered as the container, which is what the handler gets as its first
    // argument.
    hotkey->Methods->SetCallback(hotkey, application, reinterpret_cast<OBJECT_CALLBACK>(gGuiHotkeyTable[i].Handler),
                                 nullptr);
  }
  for (UINT32 i = 0; i < TEXT_HOTCLICK_COUNT; i++) {
    OBJECT *hotclick = nullptr;
    status = gHotclickMethods.Create(&hotclick);
    if (EFI_ERROR(status)) {
      return status;
    }
    application->Hotclicks[application->HotclickCount++] = reinterpret_cast<HOTCLICK *>(hotclick);
    hotclick->Methods->Initialize(hotclick, &gTextHotclickTable[i]);
    // MainAreaClick and NavigationClick cast the container back to APPLICATION, so it must be the
    // application here.
    hotclick->Methods->SetCallback(hotclick, application, gTextHotclickTable[i].Callback, nullptr);
  }
  return EFI_SUCCESS;
}

// The run loop calls this only for an action the page did not take. Hotkeys are tried first, then
// the hotclicks of the current layout, and the first one that returns EFI_SUCCESS ends the search.
static EFI_STATUS ApplicationHandleAction(OBJECT *object, ACTION_DATA *action) {
  APPLICATION *application = reinterpret_cast<APPLICATION *>(object);
  if (action == nullptr || action->Source == ACTION_SOURCE_NONE) {
    return EFI_UNSUPPORTED;
  }
  for (UINT64 i = 0; i < application->HotkeyCount; i++) {
    OBJECT *hotkey = &application->Hotkeys[i]->Object;
    if (hotkey->Methods->HandleAction(hotkey, action) == EFI_SUCCESS) {
      return EFI_SUCCESS;
    }
  }
  const BOOLEAN wide = gScreenColumns == 100;
  const UINT64 first = wide ? 0 : 3;
  // The range is half open: 0 up to 3 for the wide layout, 3 up to 6 for the other one. The loop
  // also checks the count, so a short array is not overrun.
  const UINT64 end = wide ? (application->HotclickCount > 1 ? 3 : 0) : 6;
  for (UINT64 i = first; i < end && i < application->HotclickCount; i++) {
    OBJECT *hotclick = &application->Hotclicks[i]->Object;
    if (hotclick->Methods->HandleAction(hotclick, action) == EFI_SUCCESS) {
      return EFI_SUCCESS;
    }
  }
  // A lock key alone, or any key without scan code and character, is
  // taken so that nobody else sees it.
  if (action->Source == ACTION_SOURCE_KEY && action->Event.Key.ScanCode == 0 && action->Event.Key.UnicodeChar == 0) {
    action->Methods->ClearAction(action);
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

static EFI_STATUS ApplicationSetCallback(OBJECT *object, VOID *container, OBJECT_CALLBACK callback, VOID *cookie) {
  return gObjectMethods.SetCallback(object, container, callback, cookie);
}
static EFI_STATUS ApplicationDraw(OBJECT *object) { return gObjectMethods.Draw(object); }

APPLICATION_METHODS gApplicationMethods = {
    {ApplicationCreate, ApplicationDestroy, ApplicationInitialize, ApplicationDraw, ApplicationHandleAction,
     ApplicationSetCallback},
    ApplicationAddPage,
};

// ---- Control callbacks ----

static BOOLEAN ValidPage(const APPLICATION *application, UINT32 index) {
  // Tests the slot as well as the range, since a page that failed to build keeps its number with a
  // null pointer.
  return application != nullptr && index < application->PageCount && application->Pages[index] != nullptr;
}

// Guards the callbacks against an index past the cached variables and against a cache that does
// not exist.
static BOOLEAN ValidVariable(UINT32 index) { return gVariableCache != nullptr && index < gVariableCacheEntries; }

// Opens the page whose number is in the callback data. The page history is not touched here: the
// run loop compares CurrentPage before and after the action and records the move itself.
VOID SubmenuCallback(VOID *, OBJECT *object, VOID *cookie) {
  const CONTROL_CALLBACK_DATA *data = static_cast<const CONTROL_CALLBACK_DATA *>(cookie);
  APPLICATION *application = gApplication;
  if (data == nullptr || !ValidPage(application, data->Index)) {
    return;
  }
  application->CurrentPage = data->Index;
  const CONTROL *control = reinterpret_cast<const CONTROL *>(object);
  if (control != nullptr && control->ControlInfo.RefQuestionId != 0) {
    // A reference that names a question puts the focus on it. If the question is absent or refuses
    // the focus, the target frame keeps the focus and window it had.
    FrameSelectQuestion(PageFrame(application->Pages[data->Index], FRAME_KIND_MAIN), control->ControlInfo.RefQuestionId);
  }
  application->PageChanged = 1;
  // With this kind the run loop leaves the focus alone, so the question selected above stays
  // selected. PAGE_SWITCH_MENU would move it to the first control.
  application->PageSwitchKind = PAGE_SWITCH_SUBMENU;
}

// Switches to another tab. Unlike SubmenuCallback it calls ClearPageHistory, and its switch kind
// makes the run loop focus the first control of the new page.
VOID MenuCallback(VOID *, OBJECT *, VOID *cookie) {
  const CONTROL_CALLBACK_DATA *data = static_cast<const CONTROL_CALLBACK_DATA *>(cookie);
  APPLICATION *application = gApplication;
  if (data == nullptr || !ValidPage(application, data->Index)) {
    return;
  }
  application->CurrentPage = data->Index;
  application->PageChanged = 1;
  application->PageSwitchKind = PAGE_SWITCH_MENU;
  ClearPageHistory(data->Index);
}

// Writes a changed value back through SetSetupValue. If that fails, the callback returns before
// the reset flag is touched, so a rejected change does not ask for a reset.
VOID ControlValueCallback(VOID *, OBJECT *object, VOID *cookie) {
  const CONTROL_CALLBACK_DATA *data = static_cast<const CONTROL_CALLBACK_DATA *>(cookie);
  const CONTROL *control = reinterpret_cast<const CONTROL *>(object);
  if (data == nullptr || data->Data == nullptr || !ValidVariable(data->Index)) {
    return;
  }
  if (EFI_ERROR(SetSetupValue(data->Index, data->Offset, data->Width, data->Data))) {
    return;
  }
  // Variable 1 goes through PutSetupValue as well. The result is ignored, so the reset flag below
  // is still raised if that call fails.
  if (data->Index == 1) {
    (void)PutSetupValue(data->Index, data->Offset, data->Width, data->Data);
  }
  if (control != nullptr && (control->ControlInfo.Flags & CONTROL_FLAG_RESET_REQUIRED) != 0) {
    // Raised here and not lowered when the value is changed back.
    gResetRequired = 1;
  }
}

// Takes one of three routes: variable 6 goes to the hard disk password code, a protected question
// is stored encoded, and any other question is stored as typed. Unlike ControlValueCallback it
// needs the control itself, to check for storage and to choose the route.
VOID PasswordControlCallback(VOID *, OBJECT *object, VOID *cookie) {
  const CONTROL_CALLBACK_DATA *data = static_cast<const CONTROL_CALLBACK_DATA *>(cookie);
  CONTROL *control = reinterpret_cast<CONTROL *>(object);
  if (data == nullptr || data->Data == nullptr || control == nullptr || !ValidVariable(data->Index) ||
      data->Width == 0 || !PasswordHasStorage(control)) {
    return;
  }
  // This route returns at once and does not reach the reset flag at the end.
  if (data->Index == 6) {
    (void)HddPasswordControlSet(control, static_cast<CHAR16 *>(data->Data));
    return;
  }
  EFI_STATUS status;
  if (IsProtectedQuestion(&control->ControlInfo) != 0) {
    status = StoreEncodedPassword(data->Index, data->Offset, data->Width, static_cast<const CHAR16 *>(data->Data));
    // EFI_NOT_READY is the one failure the user is told about here. Other errors only keep the
    // reset flag from being raised.
    if (status == EFI_NOT_READY) ShowPasswordNotSetMessage();
  } else {
    // Another driver's question: its storage holds the text as typed,
    // which is the form that driver reads.
    status = SetSetupValue(data->Index, data->Offset, data->Width, data->Data);
  }
  if (!EFI_ERROR(status) && (control->ControlInfo.Flags & CONTROL_FLAG_RESET_REQUIRED) != 0) {
    gResetRequired = 1;
  }
}

// ---- Exit, legend actions and hotclicks ----

VOID ExitPage(APPLICATION *application) {
  // The page comes from gApplication while the changes go to the argument, so both have to be the
  // same application.
  PAGE *page = CurrentApplicationPage();
  if (application == nullptr || page == nullptr) {
    return;
  }
  const PAGE_INFO *info = PageInfoOf(page);
  // A page directly under the root, or one whose parent was not built, has nowhere to go back to.
  // Leaving it means leaving setup, and the answer to the question becomes the exit request.
  if (info->ParentPage == 0 || !ValidPage(application, info->ParentPage)) {
    application->ExitRequested = ConfirmDiscardAndExit();
    return;
  }
  // While the page's values are inconsistent the user stays on it. The test comes before any
  // change to the focus, the page or the history.
  if (CheckInconsistentIf(info->PageNumber)) {
    return;
  }
  // Resets the page being left, so that opening it again starts at its first control.
  FrameSelectFirstControl(PageFrame(page, FRAME_KIND_MAIN));
  const UINT32 from = application->CurrentPage;
  UINT32 previous = 0, position = 0;
  // The history wins over the form's parent. If page 5 has parent 2 but was opened from page 7,
  // going back leads to 7; with no usable history entry it leads to 2.
  if (!EFI_ERROR(FindPageInHistory(from, &previous, &position)) && ValidPage(application, previous)) {
    application->CurrentPage = previous;
  } else {
    application->CurrentPage = info->ParentPage;
  }
  application->PageChanged = 1;
  application->PageSwitchKind = PAGE_SWITCH_SUBMENU;
  (void)UpdatePageHistory(from, application->CurrentPage);
}

// Lets a frame recognise a function key before the hotkeys see it, so that it can run the page's
// inconsistent-if check first. A key that carries a character is rejected at once.
BOOLEAN IsSetupHotkey(const KEY_DATA_RECORD *key) {
  if (key == nullptr || key->UnicodeChar != 0) {
    return FALSE;
  }
  for (UINT32 i = 0; i < GUI_HOTKEY_COUNT; i++) {
    if (gGuiHotkeyTable[i].ScanCode == key->ScanCode && MatchKeyShiftState(key->ShiftState, 0)) {
      return TRUE;
    }
  }
  return FALSE;
}

// Page 0 is the root. Help, discard and load defaults do nothing there; saving does not make this
// test.
static BOOLEAN OnRootPage(const APPLICATION *application) { return application->CurrentPage == 0; }

VOID ShowGeneralHelp(APPLICATION *application) {
  if (application == nullptr || OnRootPage(application)) {
    return;
  }
  (void)ShowModalMessageBox(&gMessageBoxTemplates[kTemplateGeneralHelp], 0x11);
  // The box was drawn over the page, so the whole page is drawn again whatever the answer was.
  application->PageChanged = 1;
}

VOID DiscardWithConfirmation(APPLICATION *application) {
  if (application == nullptr || OnRootPage(application)) {
    return;
  }
  (void)DiscardSetupChanges(TRUE, 0);
  application->PageChanged = 1;
}

VOID LoadOptimizedDefaultsWithConfirmation(APPLICATION *application) {
  if (application == nullptr || OnRootPage(application)) {
    return;
  }
  // The defaults are loaded by whatever serves this hook. It receives the defaults cache and, as a
  // 64-bit number, the address of the message box template.
  CallHookWithArgs(HOOK_LOAD_DEFAULTS_ACTION, nullptr, gStdDefaultsCache,
                   reinterpret_cast<UINT64>(&gMessageBoxTemplates[kTemplateLoadOptimized]));
  application->PageChanged = 1;
}

VOID SaveAndExitWithConfirmation(APPLICATION *application) {
  if (application == nullptr) {
    return;
  }
  // Setup is left only when the save call returns true. Otherwise the run goes on and the page is
  // drawn again.
  if (SaveSetupChanges(&gMessageBoxTemplates[kTemplateSaveAndExit])) {
    gTextSetupSaved = TRUE;
    application->ExitRequested = 1;
  }
  application->PageChanged = 1;
}

// Acts only on a click that maps to abort, which asks whether to quit. Other clicks have already
// been offered to the page by the run loop and are ignored here.
VOID MainAreaClick(VOID *container, OBJECT *, VOID *) {
  APPLICATION *application = static_cast<APPLICATION *>(container);
  if (application == nullptr || application->ActionData == nullptr ||
      application->ActionData->Source != ACTION_SOURCE_POINTER) {
    return;
  }
  if (MapClickToAction(&application->ActionData->Event.Pointer) == ENGINE_ACTION_ABORT) {
    application->ExitRequested = ConfirmDiscardAndExit();
    application->PageChanged = 1;
  }
}

VOID NavigationClick(VOID *container, OBJECT *object, VOID *) {
  APPLICATION *application = static_cast<APPLICATION *>(container);
  const HOTCLICK *hotclick = reinterpret_cast<const HOTCLICK *>(object);
  if (application == nullptr || hotclick == nullptr || application->ActionData == nullptr ||
      application->ActionData->Source != ACTION_SOURCE_POINTER) {
    return;
  }
  const POINTER_EVENT_RECORD &pointer = application->ActionData->Event.Pointer;
  const ENGINE_ACTION_CODE code = MapClickToAction(&pointer);
  if (code != ENGINE_ACTION_SELECT && code != ENGINE_ACTION_ABORT) {
    return;
  }
  // The action is chosen by the distance from the top of the rectangle. With Top at 16, a click on
  // row 20 gives 4 and opens help, and row 24 gives 8 and leaves the page. Moving a legend line
  // means changing its case here.
  switch (pointer.Row - hotclick->Top) {
    case 4:
      ShowGeneralHelp(application);
      break;
    case 5:
      DiscardWithConfirmation(application);
      break;
    case 6:
      LoadOptimizedDefaultsWithConfirmation(application);
      break;
    case 7:
      SaveAndExitWithConfirmation(application);
      break;
    case 8:
      ExitPage(application);
      break;
    default:
      break;
  }
}

// ---- The run ----

VOID DestroyTextSetupApplication() {
  if (gApplication != nullptr) {
    gApplicationMethods.Destroy(&gApplication->Object, TRUE);
    gApplication = nullptr;
  }
  FreePageHistory();
  gTextModeApplication = nullptr;
}

// Needs gApplication to be set, otherwise it does nothing. RunTextSetup therefore calls it after
// publishing the new application.
VOID RequestFullTextRedraw() {
  if (gApplication == nullptr) return;
  gApplication->PageChanged = 1;
  // The console no longer shows what the shadow holds.
  if (gShadowScreenBuffer != nullptr) memset(gShadowScreenBuffer, 0, sizeof(*gShadowScreenBuffer));
}

// Rebuilds every page after the form model changed under them.
static EFI_STATUS RebuildPages(APPLICATION *application) {
  // Remembered so that the user stays on the same page number after the rebuild, provided that
  // page can still be built. Otherwise FirstPage chooses.
  const UINT32 current = application->CurrentPage;
  DestroyPages(application);
  // A missing page list gives EFI_NOT_READY, which ends the run loop.
  EFI_STATUS status = gFormTables.PageList != nullptr ? AddAllPages(application, gFormTables.PageList) : EFI_NOT_READY;
  application->CurrentPage = ValidPage(application, current) ? current : FirstPage(application);
  application->PageChanged = 1;
  return status;
}

// Over the quiet-boot logo the console shows no text until it is back in
// text mode, and a graphics console keeps the picture wherever no cell
// changes: the console goes to text mode and the screen is cleared first.
static VOID ShowTextConsole() {
  auto *control = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL *>(gSignOnConsoleControl);
  if (control == nullptr &&
      EFI_ERROR(gBS->LocateProtocol(&EFI_CONSOLE_CONTROL_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&control)))) {
    // A missing protocol is no error: the mode switch is skipped and the screen is still cleared.
    control = nullptr;
  }
  if (control != nullptr) (void)control->SetMode(control, EfiConsoleControlScreenText);
  (void)SetTextSetupLayout();
  if (gGop == nullptr) LocateGop();
  ClearGopScreen();
  ClearScreen();
}

// Each pass of the loop draws the page, waits for one action and offers it to the page, then to
// the application. Handlers do not leave the loop themselves; they set CurrentPage, PageChanged or
// ExitRequested, and the next pass acts on it. An error from Initialize skips the loop and still
// reaches the cleanup.
EFI_STATUS RunTextSetup(BOOLEAN *saved) {
  if (saved != nullptr) {
    *saved = FALSE;
  }
  if (gApplication != nullptr) {
    return EFI_ALREADY_STARTED;
  }
  if (gFormTables.PageList == nullptr) {
    return EFI_NOT_READY;
  }
  ShowTextConsole();
  RemoveDateTimeControlOverrides();
  // Buffers that existed before belong to the caller and are left alone. Only those made here are
  // freed at the end.
  const BOOLEAN ownBuffers = gScreenBuffer == nullptr;
  if (ownBuffers && EFI_ERROR(InitScreenBuffers())) {
    return EFI_OUT_OF_RESOURCES;
  }
  OBJECT *object = nullptr;
  EFI_STATUS status = gApplicationMethods.Create(&object);
  if (EFI_ERROR(status)) {
    if (ownBuffers) FreeScreenBuffers();
    return status;
  }
  gApplication = reinterpret_cast<APPLICATION *>(object);
  // Whatever the console shows now (the logo, a box, an earlier session)
  // is not what the shadow holds: the first page is sent whole.
  RequestFullTextRedraw();
  // A form browser call while the text setup runs is a nested one.
  gTextModeApplication = gApplication;
  gTextSetupSaved = FALSE;
  gTextSetupPagesStale = FALSE;
  status = object->Methods->Initialize(object, gFormTables.PageList);
  APPLICATION *application = gApplication;
  while (!EFI_ERROR(status) && application->ExitRequested == 0) {
    // Has to come before the page pointer is fetched, because RebuildPages destroys the pages. The
    // continue makes the loop condition test the rebuild's status.
    if (gTextSetupPagesStale) {
      gTextSetupPagesStale = FALSE;
      status = RebuildPages(application);
      continue;
    }
    PAGE *page = CurrentApplicationPage();
    if (page == nullptr) {
      status = EFI_NOT_FOUND;
      break;
    }
    if (application->PageChanged != 0) {
      ClearScreenBuffer();
      // The last row is passed as an index, and the test for 0 rows keeps the subtraction from
      // wrapping.
      MarkScreenRowsDirty(0, gScreenRows != 0 ? gScreenRows - 1 : 0);
      application->PageChanged = 0;
      // A menu tab starts at the page's first question.
      if (application->PageSwitchKind == PAGE_SWITCH_MENU) {
        FrameSelectFirstControl(PageFrame(page, FRAME_KIND_MAIN));
      }
    }
    ACTION_DATA *action = application->ActionData;
    // Drops what is left of the previous action, so that an old event is not handled twice.
    if (action->Source != ACTION_SOURCE_NONE) {
      action->Methods->ClearAction(action);
    }
    page->Object.Methods->Draw(&page->Object);
    FlushScreenBuffer();
    if (EFI_ERROR(action->Methods->GetAction(action))) {
      continue;
    }
    // Taken before the handlers run, since they change CurrentPage directly.
    const UINT32 from = application->CurrentPage;
    EFI_STATUS handled = page->Object.Methods->HandleAction(&page->Object, action);
    // The source is tested as well as the status, because a handler may have cleared the action
    // without returning EFI_SUCCESS.
    if (handled != EFI_SUCCESS && action->Source != ACTION_SOURCE_NONE) {
      (void)application->Object.Methods->HandleAction(&application->Object, action);
    }
    if (application->CurrentPage != from) {
      (void)UpdatePageHistory(from, application->CurrentPage);
    }
  }
  if (saved != nullptr) {
    *saved = gTextSetupSaved;
  }
  DestroyTextSetupApplication();
  ClearScreen();
  if (ownBuffers) {
    FreeScreenBuffers();
  }
  return status;
}
