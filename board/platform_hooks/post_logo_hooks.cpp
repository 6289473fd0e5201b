// The board's members of the post logo hook: a reset the board asked for,
// the console-input-ready event group, and the blank high-resolution logo.
#include <cstring>

#include "board_platform_protocols.h"
#include "board_state.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hdd_security.h"
#include "hii_strings.h"
#include "logo.h"
#include "platform_hooks.h"
#include "post_screen.h"
#include "uefi/protocols/simple_text_in.h"

namespace {

constexpr UINTN kBmpHeaderBytes = 54;
constexpr UINTN kBoardItemBytes = 35;

// Set once the group has been signalled, after which neither the hook nor the notification signals
// it again.
BOOLEAN gConsoleInputSignalled;
EFI_EVENT gConsoleInputNotify;
VOID *gConsoleInputRegistration;

// An event of type EVT_NOTIFY_SIGNAL must have a notify function, even when only its group
// matters.
VOID EFIAPI IgnoreEvent(EFI_EVENT, VOID *) {}

// Creates, signals and closes an event of the console-input-ready group.
VOID SignalConsoleInputGroup() {
  // Signalling one event of a group signals every event in it, so a short-lived member is enough
  // to reach all listeners.
  EFI_EVENT event = nullptr;
  if (EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreEvent, nullptr,
                                   &CONSOLE_INPUT_READY_GROUP_GUID, &event))) {
    return;
  }
  (void)gBS->SignalEvent(event);
  (void)gBS->CloseEvent(event);
  // Reached only when the event could be created, so after a failure a later call can try again.
  gConsoleInputSignalled = TRUE;
}

// Runs when a text input protocol is installed. While the system table has no ConIn yet it returns
// with the event still open, and so waits for the next installation.
VOID EFIAPI OnConsoleInputArrived(EFI_EVENT event, VOID *) {
  if (gConsoleInputSignalled || gST == nullptr || gST->ConIn == nullptr) return;
  SignalConsoleInputGroup();
  (void)gBS->CloseEvent(event);
  // Cleared so that CloseConsoleInputNotify does not close the same event twice.
  gConsoleInputNotify = nullptr;
}

}  // namespace

// Closes a notification that is still waiting; once it has fired there is nothing left to close.
VOID CloseConsoleInputNotify() {
  if (gConsoleInputNotify != nullptr) (void)gBS->CloseEvent(gConsoleInputNotify);
  gConsoleInputNotify = nullptr;
  gConsoleInputRegistration = nullptr;
}

// Unlike CloseConsoleInputNotify, this only forgets the event and does not close it, so a pending
// one must be closed first.
VOID ResetPostLogoHookState() {
  gConsoleInputSignalled = FALSE;
  gConsoleInputNotify = nullptr;
  gConsoleInputRegistration = nullptr;
}

UINT64 ResetOnBoardRequest(UINT64, UINT64) {
  BOARD_RESET_REQUEST *request = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&BOARD_RESET_REQUEST_GUID), nullptr,
                                    reinterpret_cast<VOID **>(&request))) ||
      request == nullptr || request->Pending == 0) {
    return 0;
  }
  // Has to come before the reset, since nothing after ResetSystem is expected to run.
  request->Pending = 0;
  gRT->ResetSystem(static_cast<EFI_RESET_TYPE>(request->ResetType), EFI_SUCCESS, 0, nullptr);
  // ResetSystem does not return; should it, nothing after a reset may run.
  for (volatile BOOLEAN waiting = TRUE; waiting;) {
  }
  return 0;
}

// Signals at once when a console input exists, otherwise leaves a notification that signals later.
// Repeated calls are harmless: the flag stops a second signal and the event pointer a second
// registration.
UINT64 SignalConsoleInputReady(UINT64, UINT64) {
  if (gConsoleInputSignalled) return 0;
  if (gST != nullptr && gST->ConIn != nullptr) {
    SignalConsoleInputGroup();
    return 0;
  }
  if (gConsoleInputNotify != nullptr) return 0;
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnConsoleInputArrived, nullptr,
                                 &gConsoleInputNotify))) {
    gConsoleInputNotify = nullptr;
    return 0;
  }
  if (EFI_ERROR(gBS->RegisterProtocolNotify(const_cast<EFI_GUID *>(&EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID),
                                            gConsoleInputNotify, &gConsoleInputRegistration))) {
    (void)gBS->CloseEvent(gConsoleInputNotify);
    // With the pointer null again, a later call can register anew.
    gConsoleInputNotify = nullptr;
  }
  return 0;
}

UINT64 ShowHighResLogo(UINT64, UINT64) {
  UINTN width = 0, height = 0;
  if (EFI_ERROR(GopGetResolution(&width, &height))) return EFI_NOT_FOUND;
  // One large dimension is enough: 3840 x 1600 goes on, while 2560 x 1440 stops here.
  if (width < 3840 && height < 2160) return 0;
  UINT8 items[kBoardItemBytes] = {};
  UINTN size = sizeof(items);
  // A missing variable, one longer than 35 bytes or a nonzero hint byte leaves the screen as it
  // is.
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"SIBoardItemControl"),
                                 const_cast<EFI_GUID *>(&SI_BOARD_ITEM_CONTROL_GUID), nullptr, &size, items)) ||
      items[BOARD_ITEM_LOGO_HINT_OFFSET] != 0) {
    return 0;
  }
  VOID *image = nullptr;
  UINTN imageSize = 0, volumes = 0;
  EFI_HANDLE *handles = nullptr;
  EFI_STATUS status = ReadFvFileRawSection(&HIGH_RES_LOGO_FILE_GUID, &image, &imageSize, &volumes, &handles);
  if (EFI_ERROR(status)) return status;
  // The pixels after the headers go black; an image without room for its
  // headers has no pixels to clear and is not drawn.
  if (image == nullptr || imageSize <= kBmpHeaderBytes) {
    FreePoolAndClear(&image);
    return EFI_UNSUPPORTED;
  }
  // Only the bytes after the first 54 are zeroed; the headers stay for the drawing code.
  memset(static_cast<UINT8 *>(image) + kBmpHeaderBytes, 0, imageSize - kBmpHeaderBytes);
  gScaleLogo = 0;
  // The box count is 1 only during this draw and returns to 0 even when drawing fails, whereas
  // gScaleLogo stays 0.
  gLogoBoxCount = 1;
  UINTN drawnWidth = 0, drawnHeight = 0;
  status = DrawLogoImage(image, imageSize, LOGO_BOTTOM_CENTER, 0, 0, TRUE, &drawnWidth, &drawnHeight);
  gLogoBoxCount = 0;
  FreePoolAndClear(&image);
  return status;
}
