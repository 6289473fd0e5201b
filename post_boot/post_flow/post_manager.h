// The post manager's members: RunPostFlow in slot 0 and the services other
// drivers use while the post screen is up. The protocol instance keeps
// them in a writable table of untyped slots (the graphical setup swaps
// some while it runs); callers take a slot as its typed member below.
#pragma once

#include "key_data_input.h"
#include "post_flow_seams.h"
#include "post_popups.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

// Describes the post manager's table to its callers: a slot number, a function type for each slot,
// and the functions that fill the slots at load. A caller passes a slot and its matching type to
// PostManagerMember, which reads gPostManager at that moment and casts the entry back. The slot
// order, the function types and the table in post_manager.cpp must agree, because the untyped
// entries hide any mismatch from the compiler. Calling a PostMgr function directly bypasses
// whatever has been swapped into the table.
struct POST_MENU_ITEM;

// The values are indexes into gPostManager.Member and follow the order of its initializer.
// Renumbering one means moving its table entry too, and breaks any caller built with the old
// number.
enum POST_MANAGER_SLOT : UINTN {
  POST_MANAGER_RUN_POST_FLOW = 0,
  POST_MANAGER_PRINT_POST_LINE = 1,
  POST_MANAGER_PRINT_POST_TEXT = 2,
  POST_MANAGER_DRAW_QUIET_BOOT_TEXT = 3,
  POST_MANAGER_SHOW_MESSAGE_BOX = 4,
  POST_MANAGER_LEAVE_QUIET_BOOT = 5,
  POST_MANAGER_SET_POST_CURSOR = 6,
  POST_MANAGER_GET_POST_CURSOR = 7,
  POST_MANAGER_START_PROGRESS_BAR = 8,
  POST_MANAGER_STEP_PROGRESS_BAR = 9,
  POST_MANAGER_GET_POST_STATE = 10,
  POST_MANAGER_SHOW_INFO_BOX = 11,
  POST_MANAGER_SET_POST_ATTRIBUTE = 12,
  POST_MANAGER_SHOW_POPUP_MENU = 13,
  POST_MANAGER_SHOW_MESSAGE_BOX_EX = 14,
  POST_MANAGER_SHOW_PROGRESS_BOX = 15,
  POST_MANAGER_GET_POST_ATTRIBUTE = 16,
  POST_MANAGER_SHOW_TEXT_ENTRY_BOX = 17,
};

// These types must repeat the signatures of the PostMgr functions below, calling convention
// included, since a call through a wrongly cast pointer is undefined.
typedef EFI_STATUS(EFIAPI *POST_MGR_RUN_POST_FLOW)();
typedef EFI_STATUS(EFIAPI *POST_MGR_PRINT_POST_LINE)(const CHAR16 *text);
// The local member accepts only mode 1 and returns EFI_UNSUPPORTED for others.
typedef EFI_STATUS(EFIAPI *POST_MGR_PRINT_POST_TEXT)(const CHAR16 *text, UINTN mode);
// Both colours are passed by value, so the caller need not keep them after the call.
typedef EFI_STATUS(EFIAPI *POST_MGR_DRAW_QUIET_BOOT_TEXT)(const CHAR16 *text, UINTN x, UINTN y, UINTN positionMode,
                                                          EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground,
                                                          EFI_GRAPHICS_OUTPUT_BLT_PIXEL background);
// Also used for slot 0 of the override table, so a change here changes what an override must
// provide.
typedef EFI_STATUS(EFIAPI *POST_MGR_SHOW_MESSAGE_BOX)(const CHAR16 *title, const CHAR16 *message, UINT8 type,
                                                      UINT8 *result);
typedef EFI_STATUS(EFIAPI *POST_MGR_LEAVE_QUIET_BOOT)();
typedef EFI_STATUS(EFIAPI *POST_MGR_SET_POST_CURSOR)(UINTN column, UINTN row);
typedef EFI_STATUS(EFIAPI *POST_MGR_GET_POST_CURSOR)(UINTN *column, UINTN *row);
// The override's slot 1 is called with this same signature, through a local type in
// post_manager.cpp.
typedef EFI_STATUS(EFIAPI *POST_MGR_START_PROGRESS_BAR)(UINTN x, UINTN y, UINTN width, UINTN height, UINTN steps);
typedef EFI_STATUS(EFIAPI *POST_MGR_STEP_PROGRESS_BAR)();
// Returns the state itself and not a status, so EFI_ERROR must not be applied to it.
typedef UINT64(EFIAPI *POST_MGR_GET_POST_STATE)();
typedef EFI_STATUS(EFIAPI *POST_MGR_SHOW_INFO_BOX)(const CHAR16 *title, const CHAR16 *message, UINTN seconds,
                                                   EFI_EVENT *timer);
typedef EFI_STATUS(EFIAPI *POST_MGR_SET_POST_ATTRIBUTE)(UINT8 attribute);
// Shared with the override's slot 5. The forward declaration of POST_MENU_ITEM is enough here
// because the items are passed by pointer.
typedef EFI_STATUS(EFIAPI *POST_MGR_SHOW_POPUP_MENU)(UINT64 hiiHandle, UINT16 titleId, UINT16 legendId,
                                                     POST_MENU_ITEM *items, UINT16 count, UINT16 *selection);
// Shared with the override's slot 6; each array travels with its own count.
typedef EFI_STATUS(EFIAPI *POST_MGR_SHOW_MESSAGE_BOX_EX)(const CHAR16 *title, const CHAR16 *message,
                                                         const CHAR16 *legend, UINT32 flags, UINT8 type,
                                                         const UINT16 *options, UINT16 optionCount,
                                                         const MESSAGE_BOX_KEY_ROW *keys, UINT16 keyCount,
                                                         UINT8 *chosenOption, KEY_DATA_RECORD *chosenKey);
typedef EFI_STATUS(EFIAPI *POST_MGR_SHOW_PROGRESS_BOX)(UINT8 operation, const CHAR16 *title, const CHAR16 *message,
                                                       const CHAR16 *legend, UINTN percent, MESSAGE_BOX **box,
                                                       KEY_DATA_RECORD *key);
typedef EFI_STATUS(EFIAPI *POST_MGR_GET_POST_ATTRIBUTE)(UINT8 *attribute);
typedef EFI_STATUS(EFIAPI *POST_MGR_SHOW_TEXT_ENTRY_BOX)(UINT64 hiiHandle, UINT16 titleId, TEXT_ENTRY_FIELD *fields,
                                                         UINT16 count, TEXT_ENTRY_VALIDATE validate);

EFI_STATUS EFIAPI PostMgrRunPostFlow();
EFI_STATUS EFIAPI PostMgrPrintPostLine(const CHAR16 *text);
EFI_STATUS EFIAPI PostMgrPrintPostText(const CHAR16 *text, UINTN mode);
EFI_STATUS EFIAPI PostMgrDrawQuietBootText(const CHAR16 *text, UINTN x, UINTN y, UINTN positionMode,
                                           EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground,
                                           EFI_GRAPHICS_OUTPUT_BLT_PIXEL background);
// The result pointer may be null in the local version, which then drops the choice; an override
// gets the null as it is.
EFI_STATUS EFIAPI PostMgrShowMessageBox(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result);
// Returns EFI_UNSUPPORTED when post text is disabled, quiet boot is already off or there is no
// graphics output, so a second call changes nothing.
EFI_STATUS EFIAPI PostMgrLeaveQuietBoot();
// Positions count from 0 and must be below the screen's columns and rows.
EFI_STATUS EFIAPI PostMgrSetPostCursor(UINTN column, UINTN row);
EFI_STATUS EFIAPI PostMgrGetPostCursor(UINTN *column, UINTN *row);
// Without an override, steps must not be 0, and the bar can come out narrower than width because
// each step is a whole number of pixels.
EFI_STATUS EFIAPI PostMgrStartProgressBar(UINTN x, UINTN y, UINTN width, UINTN height, UINTN steps);
// Needs a started bar, unless an override handles the step. Further steps on a full bar succeed
// without drawing.
EFI_STATUS EFIAPI PostMgrStepProgressBar();
UINT64 EFIAPI PostMgrGetPostState();
EFI_STATUS EFIAPI PostMgrShowInfoBox(const CHAR16 *title, const CHAR16 *message, UINTN seconds, EFI_EVENT *timer);
EFI_STATUS EFIAPI PostMgrSetPostAttribute(UINT8 attribute);
// Returns EFI_NOT_READY before post state 3, unlike the other boxes, which test just the console.
EFI_STATUS EFIAPI PostMgrShowPopupMenu(UINT64 hiiHandle, UINT16 titleId, UINT16 legendId, POST_MENU_ITEM *items,
                                       UINT16 count, UINT16 *selection);
EFI_STATUS EFIAPI PostMgrShowMessageBoxEx(const CHAR16 *title, const CHAR16 *message, const CHAR16 *legend,
                                          UINT32 flags, UINT8 type, const UINT16 *options, UINT16 optionCount,
                                          const MESSAGE_BOX_KEY_ROW *keys, UINT16 keyCount, UINT8 *chosenOption,
                                          KEY_DATA_RECORD *chosenKey);
EFI_STATUS EFIAPI PostMgrShowProgressBox(UINT8 operation, const CHAR16 *title, const CHAR16 *message,
                                         const CHAR16 *legend, UINTN percent, MESSAGE_BOX **box,
                                         KEY_DATA_RECORD *key);
// The attribute is the one last stored by PostMgrSetPostAttribute, or 0 after
// ReleasePostManagerState.
EFI_STATUS EFIAPI PostMgrGetPostAttribute(UINT8 *attribute);
EFI_STATUS EFIAPI PostMgrShowTextEntryBox(UINT64 hiiHandle, UINT16 titleId, TEXT_ENTRY_FIELD *fields, UINT16 count,
                                          TEXT_ENTRY_VALIDATE validate);

// The protocol instances start-up installs.
extern POST_MANAGER_PROTOCOL gPostManager;
// The progress bar's pixels freed and its state and the post attribute
// cleared (the driver's unload).
VOID ReleasePostManagerState();
extern BOOT_LOGO_INVALIDATE_PROTOCOL gBootLogoInvalidate;
// Clears the displayed status of the boot logo's BGRT table and returns EFI_SUCCESS regardless;
// PostMgrLeaveQuietBoot makes the same call when it replaces the logo with text.
EFI_STATUS EFIAPI PostMgrInvalidateLogo();

// The member now in `slot` of gPostManager as its typed function; the
// graphical setup swaps some while it runs, so callers never keep one.
template <typename F>
F PostManagerMember(POST_MANAGER_SLOT slot) {
  // The entry goes back through the same neutral function type that Slot used to store it. F has
  // to be the type that belongs to the slot, such as POST_MGR_SHOW_INFO_BOX with
  // POST_MANAGER_SHOW_INFO_BOX.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(gPostManager.Member[slot]));
}

// The progress bar's one drawn step (member 9's work).
EFI_STATUS DrawProgressStep();
