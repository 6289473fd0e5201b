// The post-manager protocol instance and its members other than the flow:
// post messages, the quiet-boot text, the progress bar, the cursor and
// attribute, and the boxes, which an installed override takes over.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "post_flow.h"
#include "post_flow_seams.h"
#include "post_manager.h"
#include "screen_buffer.h"
#include "startup.h"

// Implements the services other drivers call through gPostManager while the post screen is up.
// Text and cursor members work on the post screen's shared state, while the box, popup menu and
// progress bar members first look for a replacement in gUiOverride and fall back to the local
// version. The progress bar lives in gProgressBar: a start call sets its geometry and pixels, and
// later step calls advance and draw it. gQuietBoot and gPostState decide which members may draw,
// and ReleasePostManagerState frees and clears what this state holds.
UINT8 gPostAttribute;
PROGRESS_BAR_STATE gProgressBar;

namespace {

// A member as an untyped slot; callers cast it back to its own type.
template <typename F>
EFI_STATUS(EFIAPI *Slot(F *member))() {
  return reinterpret_cast<EFI_STATUS(EFIAPI *)()>(reinterpret_cast<void (*)()>(member));
}

// The override's slot when the override protocol is installed, else null.
template <typename F>
F OverrideSlot(UINTN slot) {
  // The override is looked up again on every call and no slot is kept here, so a null result
  // simply sends the caller to its own version.
  if (EFI_ERROR(PublishSetupContext()) || gUiOverride == nullptr) return nullptr;
  VOID *const *members = static_cast<VOID *const *>(gUiOverride);
  // The slot numbers are those of the override's table, not POST_MANAGER_SLOT: the message box is
  // 0 here and 4 in gPostManager.
  return reinterpret_cast<F>(members[slot]);
}

BOOLEAN NoConsole() { return gST == nullptr || gST->ConOut == nullptr; }

// The result can be null when no graphics output is found, so callers test it before use.
EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop() {
  LocateGop();
  return gGop;
}

VOID FillBar(EFI_GRAPHICS_OUTPUT_PROTOCOL *gop, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixel, UINT64 x, UINT64 y, UINT64 width, UINT64 height) {
  // Drawing is skipped outside quiet boot, or when the graphics output or the pixel is missing, so
  // callers need no checks of their own.
  if (gQuietBoot != 1 || gop == nullptr || pixel == nullptr) return;
  // EfiBltVideoFill repeats one source pixel over the whole rectangle, which is why each bar
  // colour is a single allocated pixel. A failure is reported and not returned.
  ReportEngineFailure("progress bar fill",
                      gop->Blt(gop, pixel, EfiBltVideoFill, 0, 0, x, y,
                               width, height, 0));
}

// The pixel comes from pool and belongs to the caller, which releases it with FreePixel. Null
// means the allocation failed.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL *OnePixel(UINT8 blue, UINT8 green, UINT8 red) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixel = nullptr;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(*pixel), reinterpret_cast<VOID **>(&pixel)))) {
    return nullptr;
  }
  pixel->Blue = blue;
  pixel->Green = green;
  pixel->Red = red;
  pixel->Reserved = 0;
  return pixel;
}

// Takes the address of the pointer so that it can be nulled; a second release of the same field
// then does nothing.
VOID FreePixel(EFI_GRAPHICS_OUTPUT_BLT_PIXEL **pixel) {
  if (*pixel != nullptr) gBS->FreePool(*pixel);
  *pixel = nullptr;
}

}  // namespace

// The order must match POST_MANAGER_SLOT, because callers index by that enum. Slot erases the
// member types, so the compiler would not notice two swapped entries.
POST_MANAGER_PROTOCOL gPostManager = {{
    Slot(&PostMgrRunPostFlow),      Slot(&PostMgrPrintPostLine),    Slot(&PostMgrPrintPostText),
    Slot(&PostMgrDrawQuietBootText), Slot(&PostMgrShowMessageBox),   Slot(&PostMgrLeaveQuietBoot),
    Slot(&PostMgrSetPostCursor),    Slot(&PostMgrGetPostCursor),    Slot(&PostMgrStartProgressBar),
    Slot(&PostMgrStepProgressBar),  Slot(&PostMgrGetPostState),     Slot(&PostMgrShowInfoBox),
    Slot(&PostMgrSetPostAttribute), Slot(&PostMgrShowPopupMenu),    Slot(&PostMgrShowMessageBoxEx),
    Slot(&PostMgrShowProgressBox),  Slot(&PostMgrGetPostAttribute), Slot(&PostMgrShowTextEntryBox),
}};

BOOT_LOGO_INVALIDATE_PROTOCOL gBootLogoInvalidate = {PostMgrInvalidateLogo};

EFI_STATUS EFIAPI PostMgrInvalidateLogo() {
  ClearBgrtDisplayedStatus();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrRunPostFlow() { return RunPostFlow(); }

EFI_STATUS EFIAPI PostMgrPrintPostLine(const CHAR16 *text) {
  // Disabled post text is tested before the console, so it gives EFI_UNSUPPORTED even when there
  // is no console either.
  if (gPostTextEnabled == 0) return EFI_UNSUPPORTED;
  if (NoConsole()) return EFI_NOT_READY;
  return PrintPostMessage(text, TRUE);
}

// For callers that have no use for the status.
VOID PrintPostLine(const CHAR16 *text) { (void)PostMgrPrintPostLine(text); }

EFI_STATUS EFIAPI PostMgrPrintPostText(const CHAR16 *text, UINTN mode) {
  // Mode 1 is the one mode accepted; any other value gives the same status as disabled text.
  if (gPostTextEnabled == 0 || mode != 1) return EFI_UNSUPPORTED;
  if (NoConsole()) return EFI_NOT_READY;
  return PrintPostMessage(text, FALSE);
}

EFI_STATUS EFIAPI PostMgrDrawQuietBootText(const CHAR16 *text, UINTN x, UINTN y, UINTN positionMode,
                                           EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground,
                                           EFI_GRAPHICS_OUTPUT_BLT_PIXEL background) {
  if (NoConsole()) return EFI_NOT_READY;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = Gop();
  // The text is drawn as a bitmap, so this needs the HII protocols, a graphics mode with its
  // information, and quiet boot still on.
  if (EFI_ERROR(LocateHiiProtocols()) || gop == nullptr || gop->Mode == nullptr || gop->Mode->Info == nullptr ||
      gQuietBoot == 0) {
    return EFI_UNSUPPORTED;
  }
  if (text == nullptr || text[0] == 0) return EFI_SUCCESS;
  UINT64 width = 0;
  UINT64 lineWidth = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *bitmap = nullptr;
  EFI_STATUS status = RenderStringImage(text, foreground, background, &width, &bitmap, &lineWidth);
  if (!EFI_ERROR(status) && bitmap != nullptr) {
    // A failed blit is reported only; the status returned is that of the rendering.
    ReportEngineFailure("quiet boot text blit", BlitLogoAt(bitmap, positionMode, width, 19, x, y, width));
  }
  // Freed whenever it was set, even if the rendering returned an error.
  if (bitmap != nullptr) gBS->FreePool(bitmap);
  return status;
}

EFI_STATUS EFIAPI PostMgrShowMessageBox(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result) {
  if (NoConsole()) return EFI_NOT_READY;
  // The override takes over the whole call, so the screen is not saved here and a null result
  // pointer is passed on as it is.
  if (POST_MGR_SHOW_MESSAGE_BOX forward = OverrideSlot<POST_MGR_SHOW_MESSAGE_BOX>(0)) {
    return forward(title, message, type, result);
  }
  // Gives PopupMessageBox a place to write the choice when the caller does not want it.
  UINT8 ignored = 0;
  if (result == nullptr) result = &ignored;
  // The screen is saved and restored only in post state 1; in other states the box is shown
  // without it.
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = gPostState == 1 ? Gop() : nullptr;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *saved = nullptr;
  UINTN width = 0;
  UINTN height = 0;
  if (gop != nullptr && gop->Mode != nullptr && gop->Mode->Info != nullptr) {
    width = gop->Mode->Info->HorizontalResolution;
    height = gop->Mode->Info->VerticalResolution;
    // Each pixel takes 4 bytes, so a 1024 by 768 screen needs 3,145,728 bytes. The copy is tried
    // only if the allocation succeeded.
    if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, width * height * 4, reinterpret_cast<VOID **>(&saved))) ||
        EFI_ERROR(gop->Blt(gop, saved, EfiBltVideoToBltBuffer, 0, 0, 0, 0, width, height, 0))) {
      if (saved != nullptr) gBS->FreePool(saved);
      // A screen that could not be saved does not stop the box; the null pointer just skips the
      // restore.
      saved = nullptr;
    }
  }
  EFI_STATUS status = PopupMessageBox(title, message, type, result);
  if (saved != nullptr) {
    ReportEngineFailure("post screen restore",
                        gop->Blt(gop, saved, EfiBltBufferToVideo, 0, 0, 0, 0, width, height, 0));
    gBS->FreePool(saved);
  }
  return status;
}

EFI_STATUS EFIAPI PostMgrLeaveQuietBoot() {
  if (gPostTextEnabled == 0 || gQuietBoot == 0 || Gop() == nullptr) return EFI_UNSUPPORTED;
  // Cleared ahead of the redraw, so the code called below already sees quiet boot as off.
  gQuietBoot = 0;
  ClearGopScreen();
  ClearBgrtDisplayedStatus();
  // Marks all rows dirty so that the flush covers the whole text screen: 25 rows give 0 to 24. The
  // test for zero rows keeps the unsigned subtraction from wrapping.
  gDirtyFirstRow = 0;
  gDirtyLastRow = gScreenRows > 0 ? gScreenRows - 1 : 0;
  FlushScreenBuffer();
  DrawTextPostScreen();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrSetPostCursor(UINTN column, UINTN row) {
  // A position off the screen leaves the old cursor unchanged.
  if (column >= gScreenColumns || row >= gScreenRows) return EFI_UNSUPPORTED;
  gPostCursorColumn = column;
  gPostCursorRow = row;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrGetPostCursor(UINTN *column, UINTN *row) {
  if (column == nullptr || row == nullptr) return EFI_INVALID_PARAMETER;
  // Clamps the reported position to the current screen: a stored column of 100 on 80 columns is
  // returned as 79. The stored cursor is not changed.
  UINTN lastColumn = gScreenColumns > 0 ? gScreenColumns - 1 : 0;
  UINTN lastRow = gScreenRows > 0 ? gScreenRows - 1 : 0;
  *column = gPostCursorColumn < lastColumn ? gPostCursorColumn : lastColumn;
  *row = gPostCursorRow < lastRow ? gPostCursorRow : lastRow;
  return EFI_SUCCESS;
}

VOID ReleasePostManagerState() {
  FreePixel(&gProgressBar.Background);
  FreePixel(&gProgressBar.Border);
  FreePixel(&gProgressBar.Fill);
  // The pixels must be freed first, since this wipes their pointers. It also clears Started, so
  // later local steps return EFI_UNSUPPORTED.
  memset(&gProgressBar, 0, sizeof(gProgressBar));
  gPostAttribute = 0;
}

EFI_STATUS EFIAPI PostMgrStartProgressBar(UINTN x, UINTN y, UINTN width, UINTN height, UINTN steps) {
  typedef EFI_STATUS(EFIAPI * FORWARD)(UINTN, UINTN, UINTN, UINTN, UINTN);
  if (FORWARD forward = OverrideSlot<FORWARD>(1)) return forward(x, y, width, height, steps);
  // A bar without steps has no step width.
  if (steps == 0) return EFI_INVALID_PARAMETER;
  // A bar may be started again without being released, so the previous bar's pixels are freed
  // before new ones are allocated.
  FreePixel(&gProgressBar.Background);
  FreePixel(&gProgressBar.Border);
  FreePixel(&gProgressBar.Fill);
  gProgressBar.Background = OnePixel(0, 0, 0);
  gProgressBar.Border = OnePixel(0xC0, 0xC0, 0xC0);
  gProgressBar.Fill = OnePixel(0xC0, 0xC0, 0xC0);
  // The three pixels are kept together or not at all.
  if (gProgressBar.Background == nullptr || gProgressBar.Border == nullptr || gProgressBar.Fill == nullptr) {
    FreePixel(&gProgressBar.Background);
    FreePixel(&gProgressBar.Border);
    FreePixel(&gProgressBar.Fill);
    return EFI_OUT_OF_RESOURCES;
  }
  gProgressBar.X = x;
  gProgressBar.Y = y;
  // The width is rounded down to a whole number of steps, so that the last step fills the bar
  // exactly: 100 pixels in 7 steps give a step of 14 and a width of 98.
  gProgressBar.StepWidth = width / steps;
  gProgressBar.Width = steps * gProgressBar.StepWidth;
  gProgressBar.Height = height;
  gProgressBar.Filled = 0;
  // A new bar starts hidden; its steps are counted but not drawn until Visible is set.
  gProgressBar.Visible = 0;
  gProgressBar.Started = 1;
  return EFI_SUCCESS;
}

EFI_STATUS DrawProgressStep() {
  PROGRESS_BAR_STATE &bar = gProgressBar;
  // Counted even while the bar is hidden, so a bar shown later starts at the right length. With a
  // step of 14 and a width of 98, the eighth step reaches 112 and draws nothing.
  bar.Filled += bar.StepWidth;
  if (bar.Visible == 0 || bar.Filled > bar.Width) return EFI_SUCCESS;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = gQuietBoot == 1 ? Gop() : nullptr;
  // The order matters: the background clears the area, the fill covers the finished part, and the
  // border goes last so that the fill does not hide it.
  FillBar(gop, bar.Background, bar.X, bar.Y, bar.Width, bar.Height);
  FillBar(gop, bar.Fill, bar.X, bar.Y, bar.Filled, bar.Height);
  FillBar(gop, bar.Border, bar.X, bar.Y, bar.Width, 2);
  // With a height below 2, this edge would start above the bar.
  if (bar.Height >= 2) FillBar(gop, bar.Border, bar.X, bar.Y + bar.Height - 2, bar.Width, 2);
  FillBar(gop, bar.Border, bar.X, bar.Y, 2, bar.Height);
  if (bar.Width >= 2) FillBar(gop, bar.Border, bar.X + bar.Width - 2, bar.Y, 2, bar.Height);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrStepProgressBar() {
  typedef EFI_STATUS(EFIAPI * FORWARD)();
  if (FORWARD forward = OverrideSlot<FORWARD>(2)) return forward();
  // Steps before a successful local start are refused here; DrawProgressStep itself does not test
  // Started.
  if (gProgressBar.Started == 0) return EFI_UNSUPPORTED;
  return DrawProgressStep();
}

UINT64 EFIAPI PostMgrGetPostState() { return gPostState; }

EFI_STATUS EFIAPI PostMgrShowInfoBox(const CHAR16 *title, const CHAR16 *message, UINTN seconds, EFI_EVENT *timer) {
  if (NoConsole()) return EFI_NOT_READY;
  if (POST_MGR_SHOW_INFO_BOX forward = OverrideSlot<POST_MGR_SHOW_INFO_BOX>(4)) {
    return forward(title, message, seconds, timer);
  }
  return PopupInfoBox(title, message, seconds, timer);
}

EFI_STATUS EFIAPI PostMgrSetPostAttribute(UINT8 attribute) {
  gPostAttribute = attribute;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrGetPostAttribute(UINT8 *attribute) {
  if (attribute == nullptr) return EFI_INVALID_PARAMETER;
  *attribute = gPostAttribute;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PostMgrShowPopupMenu(UINT64 hiiHandle, UINT16 titleId, UINT16 legendId, POST_MENU_ITEM *items,
                                       UINT16 count, UINT16 *selection) {
  // The menu needs post state 3 or later, and this is tested before the override, so an override
  // cannot show it earlier.
  if (NoConsole() || gPostState < 3) return EFI_NOT_READY;
  if (POST_MGR_SHOW_POPUP_MENU forward = OverrideSlot<POST_MGR_SHOW_POPUP_MENU>(5)) {
    return forward(hiiHandle, titleId, legendId, items, count, selection);
  }
  // PopupMenu in boot_menu_seams.cpp returns EFI_UNSUPPORTED, so with it a menu appears only
  // through an override.
  return PopupMenu(hiiHandle, titleId, legendId, items, count, selection);
}

EFI_STATUS EFIAPI PostMgrShowMessageBoxEx(const CHAR16 *title, const CHAR16 *message, const CHAR16 *legend,
                                          UINT32 flags, UINT8 type, const UINT16 *options, UINT16 optionCount,
                                          const MESSAGE_BOX_KEY_ROW *keys, UINT16 keyCount, UINT8 *chosenOption,
                                          KEY_DATA_RECORD *chosenKey) {
  if (NoConsole()) return EFI_NOT_READY;
  // An override receives the arguments unchanged, and its status is returned directly.
  if (POST_MGR_SHOW_MESSAGE_BOX_EX forward = OverrideSlot<POST_MGR_SHOW_MESSAGE_BOX_EX>(6)) {
    return forward(title, message, legend, flags, type, options, optionCount, keys, keyCount, chosenOption,
                   chosenKey);
  }
  return PopupMessageBoxEx(title, message, legend, flags, type, options, optionCount, keys, keyCount, chosenOption,
                           chosenKey);
}

EFI_STATUS EFIAPI PostMgrShowProgressBox(UINT8 operation, const CHAR16 *title, const CHAR16 *message,
                                         const CHAR16 *legend, UINTN percent, MESSAGE_BOX **box,
                                         KEY_DATA_RECORD *key) {
  if (NoConsole()) return EFI_NOT_READY;
  // The box pointer is passed through to whichever side handles the call; nothing about the box is
  // kept here between calls.
  if (POST_MGR_SHOW_PROGRESS_BOX forward = OverrideSlot<POST_MGR_SHOW_PROGRESS_BOX>(7)) {
    return forward(operation, title, message, legend, percent, box, key);
  }
  return PopupProgressBox(operation, title, message, legend, percent, box, key);
}

EFI_STATUS EFIAPI PostMgrShowTextEntryBox(UINT64 hiiHandle, UINT16 titleId, TEXT_ENTRY_FIELD *fields, UINT16 count,
                                          TEXT_ENTRY_VALIDATE validate) {
  if (NoConsole()) return EFI_NOT_READY;
  // The validate callback goes to the override as well, so the checking of entries is left to the
  // side that shows the box.
  if (POST_MGR_SHOW_TEXT_ENTRY_BOX forward = OverrideSlot<POST_MGR_SHOW_TEXT_ENTRY_BOX>(8)) {
    return forward(hiiHandle, titleId, fields, count, validate);
  }
  return PopupTextEntryBox(hiiHandle, titleId, fields, count, validate);
}
