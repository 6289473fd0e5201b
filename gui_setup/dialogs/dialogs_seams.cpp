// Seam for the message box and the modal dialogs (see dialogs_seams.h).
#include "dialogs_seams.h"

#include "board_page_tables.h"
#include "action_request_seams.h"
#include "engine_utility.h"
#include "gui_application.h"
#include "hii_strings.h"
#include "page_engine.h"
#include "page_kinds.h"
#include "session.h"
#include "widget_factory.h"

// Shows message boxes as modal pages. RunMessageBox puts string ids into the rows, shows the page
// and runs a nested loop; a button handler, or MessageBoxCancelIfShown, ends it by storing
// gDialogResult and raising gModalExit. MessageBoxTexts first turns the caller's texts into string
// ids. gConfirmDialogPage is read and cleared here but not assigned, so the caller of
// BuildConfirmDialogPage has to store the page there before a two-button box can open.
UINT8 gModalDialogActive;
INT32 gDialogResult;
UINT16 *gListPopupStringIds;
UINT16 gListPopupCount;
UINT64 gListPopupHiiHandle;
UINT32 gProgressPercent;
PAGE_NODE *gConfirmDialogPage;

namespace {

constexpr UINT32 kTitleLocalId = 65;
constexpr UINT32 kMessageLocalId = 66;
constexpr UINT32 kOkLocalId = 67;
constexpr UINT32 kCancelLocalId = 68;
constexpr UINT16 kOkString = 56;
constexpr UINT16 kCancelString = 57;
constexpr UINT16 kYesString = 58;
constexpr UINT16 kNoString = 59;

// The strings of the caller's title and message, kept: every box reuses
// the two ids.
UINT16 gTextTitleId;
UINT16 gTextMessageId;

PAGE_NODE *Row(PAGE_NODE *page, UINT32 localId) {
  for (PAGE_NODE *child = page != nullptr ? page->FirstChild : nullptr; child != nullptr; child = child->Next) {
    if (child->LocalId == localId) return child;
  }
  return nullptr;
}

// A missing row is skipped, so RunMessageBox can set the Cancel text on the box of Ok alone too.
VOID SetRowString(PAGE_NODE *page, UINT32 localId, UINT16 id) {
  PAGE_NODE *row = Row(page, localId);
  if (row == nullptr || !HasDescriptor(row->Descriptor)) return;
  auto *action = static_cast<PAGE_ITEM_ACTION *>(row->Descriptor->Record);
  // An id above 0x7FFF turns negative here; readers cast it back to UINT16, so 0x8001 survives as
  // -32767.
  if (action != nullptr) action->StringId = INT16(id);
  RaiseRefreshLevel(row, REFRESH_VALUE);
}

// The box of Ok alone, built the first time a session needs it.
PAGE_NODE *gOkBoxPage;

// The box page for a type: Ok alone for type 1, two buttons otherwise.
PAGE_NODE *BoxFor(UINT8 type) {
  if (type != MESSAGE_BOX_OK) return gConfirmDialogPage;
  if (gOkBoxPage == nullptr) {
    gOkBoxPage = BuildPageFromTable(gMessageBoxOkPage, gMessageBoxOkPageKinds, gMessageBoxStyle);
    if (gOkBoxPage == nullptr) return nullptr;
    CreatePageWidgets(gOkBoxPage);
    InitPageWidgets(gOkBoxPage, 1);
    KeepSessionPage(gOkBoxPage);
  }
  return gOkBoxPage;
}

// Handlers only record the answer and ask the loop to end; RunMessageBox returns it once RunModal
// is done.
EFI_STATUS Answer(INT32 result) {
  gDialogResult = result;
  gModalExit = 1;
  return EFI_SUCCESS;
}

}  // namespace

PAGE_NODE *BuildConfirmDialogPage() { return BuildPageFromTable(gMessageBoxPage, gMessageBoxPageKinds, gMessageBoxStyle); }

PAGE_NODE *BuildProgressDialogPage() { return nullptr; }

EFI_STATUS MessageBoxOk(PAGE_ITEM_DESCRIPTOR *, VOID *) { return Answer(0); }

EFI_STATUS MessageBoxCancel(PAGE_ITEM_DESCRIPTOR *, VOID *) { return Answer(1); }

VOID MessageBoxCancelIfShown() {
  // The null test comes first because gOkBoxPage is null until first used and would otherwise
  // equal an empty gShownPage.
  if (gShownPage == nullptr || (gShownPage != gConfirmDialogPage && gShownPage != gOkBoxPage)) return;
  (void)Answer(1);
}

INT32 RunMessageBox(const MESSAGE_BOX_TEMPLATE *text, UINT8 type) {
  CGuiApplication *app = gGuiApplication;
  PAGE_NODE *page = app != nullptr ? BoxFor(type) : nullptr;
  // A box that can't be shown counts as Cancel, so a caller never takes it for consent.
  if (page == nullptr || text == nullptr) return 1;
  gModalDialogActive = 1;
  // Cancel is the answer until a button says otherwise, also when the loop is skipped or ends
  // without one.
  gDialogResult = 1;
  BOOLEAN yesNo = type == MESSAGE_BOX_YES_NO;
  SetRowString(page, kTitleLocalId, text->TitleId);
  SetRowString(page, kMessageLocalId, text->MessageId);
  SetRowString(page, kOkLocalId, yesNo ? kYesString : kOkString);
  SetRowString(page, kCancelLocalId, yesNo ? kNoString : kCancelString);
  GoToPage(page, nullptr);
  // The flag is tested again because FreeDialogPages clears it; the loop must not start on a
  // dropped page.
  if (gModalDialogActive) {
    app->leftHeld = 0;
    // Cleared right before the loop: a request left from an earlier box would end this one at
    // once.
    gModalExit = 0;
    app->RunModal();
  }
  gModalDialogActive = 0;
  GoToPage(gCurrentPage, gCurrentItem);
  return gDialogResult;
}

EFI_STATUS MessageBoxTexts(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result) {
  UINT16 titleId = UpdateHiiStringAllLanguages(gSetupHiiHandle, gTextTitleId, title != nullptr ? title : u"");
  UINT16 messageId = UpdateHiiStringAllLanguages(gSetupHiiHandle, gTextMessageId, message != nullptr ? message : u"");
  // 0xFFFF marks a failed update; the id held before is kept and used for this box.
  if (titleId != 0xFFFF) gTextTitleId = titleId;
  if (messageId != 0xFFFF) gTextMessageId = messageId;
  MESSAGE_BOX_TEMPLATE text = {};
  text.TitleId = gTextTitleId;
  text.MessageId = gTextMessageId;
  text.HiiHandle = ~0ULL;
  INT32 answer = RunMessageBox(&text, type);
  // The status is EFI_SUCCESS in every case, so the answer reaches the caller only through result.
  if (result != nullptr) *result = UINT8(answer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MessageBoxForPostManager(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result) {
  return MessageBoxTexts(title, message, type, result);
}

EFI_STATUS EFIAPI ListPopupForPostManager(UINT64, UINT16, UINT16, POST_MENU_ITEM *items, UINT16, UINT16 *selection) {
  if (items == nullptr || selection == nullptr) return EFI_INVALID_PARAMETER;
  *selection = 0;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ProgressBoxForPostManager(UINT8, const CHAR16 *, const CHAR16 *, const CHAR16 *, UINTN, MESSAGE_BOX **,
                                            KEY_DATA_RECORD *) {
  return gST != nullptr && gST->ConOut != nullptr ? EFI_SUCCESS : EFI_NOT_READY;
}

VOID BindMessageBoxToItem(PAGE_ITEM_DESCRIPTOR *) {}

VOID ForgetListPopupState() {
  FreePoolAndClear(&gListPopupStringIds);
  gListPopupCount = 0;
}

VOID FreeDialogPages() {
  ForgetListPopupState();
  // Only the pointers are dropped here; with gOkBoxPage null, BoxFor builds a new Ok box at the
  // next need.
  gConfirmDialogPage = nullptr;
  gOkBoxPage = nullptr;
  gModalDialogActive = 0;
}
