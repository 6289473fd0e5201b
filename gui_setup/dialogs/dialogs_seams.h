// Seam for the message box and the modal dialogs: the message box is a
// modal page of its title, its message and the names of its buttons, Enter
// answering the first button and Esc the second; the post manager's list
// popup answers "closed without a choice" and its progress box shows
// nothing; the list popup, the progress dialog and the edit-box dialog
// are not built.
#pragma once

#include "message_box_template.h"
#include "page_model.h"
#include "post_manager.h"

// 1 while a dialog's modal loop runs.
extern UINT8 gModalDialogActive;
// The last message box's result: 0 Ok or Yes, 1 Cancel or No.
extern INT32 gDialogResult;
// The list popup's entries, for its option list's data.
extern UINT16 *gListPopupStringIds;
extern UINT16 gListPopupCount;
extern UINT64 gListPopupHiiHandle;
// The progress dialog's percentage, for its slider's value.
extern UINT32 gProgressPercent;

// The message box page (built at the session's start) and the progress
// dialog page (none yet).
extern PAGE_NODE *gConfirmDialogPage;
PAGE_NODE *BuildConfirmDialogPage();
PAGE_NODE *BuildProgressDialogPage();

// Shows the message box with the texts of `text` (the program's strings)
// and waits: type 1 Ok, 3 Yes/No, others Ok/Cancel. 0 for Ok or Yes.
INT32 RunMessageBox(const MESSAGE_BOX_TEMPLATE *text, UINT8 type);
// The message box with a title and a message of the caller's.
EFI_STATUS MessageBoxTexts(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result);
// The post-manager members the session puts in place of its boxes.
EFI_STATUS EFIAPI MessageBoxForPostManager(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result);
EFI_STATUS EFIAPI ListPopupForPostManager(UINT64 hiiHandle, UINT16 titleId, UINT16 helpId, POST_MENU_ITEM *items,
                                          UINT16 count, UINT16 *selection);
EFI_STATUS EFIAPI ProgressBoxForPostManager(UINT8 operation, const CHAR16 *title, const CHAR16 *message,
                                            const CHAR16 *legend, UINTN percent, MESSAGE_BOX **box,
                                            KEY_DATA_RECORD *key);
// The message box bound to an item whose form callback may show one (the
// box needs no binding here).
VOID BindMessageBoxToItem(PAGE_ITEM_DESCRIPTOR *descriptor);
// Forgets what the list popup kept.
VOID ForgetListPopupState();
// The message box page's Ok and Cancel buttons.
EFI_STATUS MessageBoxOk(PAGE_ITEM_DESCRIPTOR *descriptor, VOID *argument);
EFI_STATUS MessageBoxCancel(PAGE_ITEM_DESCRIPTOR *descriptor, VOID *argument);
// Esc while the message box is shown: Cancel (or No).
VOID MessageBoxCancelIfShown();
// Frees the pages this unit built.
VOID FreeDialogPages();
