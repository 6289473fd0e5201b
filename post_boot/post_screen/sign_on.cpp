// The sign-on: run once when the consoles exist, it chooses between the
// quiet-boot logo and the text post screen and starts the hotkey poll.
#include <cstring>

#include "boot_hotkeys.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "hooks.h"
#include "logo.h"
#include "passwords.h"
#include "post_flow.h"
#include "post_flow_seams.h"
#include "post_input.h"
#include "post_manager.h"
#include "post_screen.h"
#include "post_time_members.h"
#include "screen_buffer.h"
#include "startup.h"
#include "uefi/protocols/console_control.h"

// InitPostScreen settles things in a fixed order: the quiet-boot byte, then the screen size, then
// the password check, and only after those the logo or the text screen. It ends by arming a
// periodic timer whose callback reaches PollPostHotkeys through the hook table. FinishSignOn is a
// separate call that loads the boot-option hotkeys.
VOID *gSignOnConsoleControl;

UINT8 gSignOnPasswordResult;

VOID ResetSignOnState() {
  gSignOnConsoleControl = nullptr;
  gSignOnPasswordResult = 0;
}

namespace {

constexpr UINTN kConsoleControlRecord = 1;

// The quiet-boot byte of the password record (the engine's cached copy
// first); 0 when the record is short.
UINT8 ReadQuietBootSetting() {
  UINT8 *record = nullptr;
  UINT64 size = 0;
  UINT8 value = 0;
  if (EFI_ERROR(ReadPasswordVariable(&record, &size))) return 0;
  // A record too short to reach the quiet-boot byte leaves the value at 0, which selects the text
  // screen.
  if (size >= SETUP_PASSWORD_RECORD_SIZE) value = record[QUIET_BOOT_BYTE_OFFSET];
  // The record holds the password fields.
  WipeBuffer(record, static_cast<UINTN>(size));
  FreePoolAndClear(&record);
  return value;
}

VOID EFIAPI PollPostHotkeysOnTimer(EFI_EVENT, VOID *) {
  CallHookWithArgs(HOOK_CHECK_POST_HOTKEY, PollPostHotkeys, nullptr, 0);
}

}  // namespace

EFI_STATUS StartPostKeyPolling() {
  // An existing timer means polling already runs, so a repeated call succeeds without making a
  // second event.
  if (gPostKeyPollTimer != nullptr) return EFI_SUCCESS;
  EFI_STATUS status = CreateTimerEvent(&gPostKeyPollTimer, PollPostHotkeysOnTimer, nullptr, TimerPeriodic,
                                       kPostKeyPollPeriod, TPL_CALLBACK);
  if (EFI_ERROR(status)) {
    // A null handle lets a later call try again instead of taking the check above for a running
    // timer.
    gPostKeyPollTimer = nullptr;
    return status;
  }
  // The first poll is not left for the first period.
  return gBS->SignalEvent(gPostKeyPollTimer);
}

VOID InitPostScreen() {
  gSignOnConsoleControl = gConsoleNotifyTable[kConsoleControlRecord].Interface;
  InitSetupLanguage();
  // Must come before the size handling and the drawing choice, which both test it.
  gQuietBoot = ReadQuietBootSetting();

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST != nullptr ? gST->ConOut : nullptr;
  if (out != nullptr) {
    UINTN columns = 0, rows = 0;
    if (out->Mode == nullptr || EFI_ERROR(out->QueryMode(out, static_cast<UINTN>(out->Mode->Mode), &columns, &rows))) {
      gScreenRows = 24;
      gScreenColumns = 80;
    } else if (rows < gScreenRows && columns < gScreenColumns) {
      // The reflow is given the old column count, so it has to run before the globals take the new
      // size. The size shrinks only when both dimensions are smaller: 100x31 becomes 80x25.
      ReflowScreenBuffer(columns, static_cast<UINTN>(gScreenColumns));
      gScreenRows = rows;
      gScreenColumns = columns;
    } else if (rows > gScreenRows && columns > gScreenColumns && gQuietBoot == 0) {
      (void)SetTextModeForScreenSize();
    }
  }

  gSignOnPasswordResult = CallPasswordCheckHook();

  const BOOLEAN haveGraphics = (gConsoleArrivedMask & CONSOLE_GOP) != 0;
  if (haveGraphics && gQuietBoot != 0) {
    gPostState = 2;
    auto *control = static_cast<EFI_CONSOLE_CONTROL_PROTOCOL *>(gSignOnConsoleControl);
    if (control != nullptr) (void)control->SetMode(control, EfiConsoleControlScreenGraphics);
    CallHook(HOOK_POST_LOGO, DrawPostLogoScreen);
    // The bar becomes visible only after the logo is drawn, and a step is drawn at once if
    // progress had already started.
    gProgressBar.Visible = 1;
    if (gProgressBar.Started) (void)DrawProgressStep();
  }
  if (out != nullptr) {
    // Quiet boot without a graphics console also ends here, as there is nothing to show a logo on.
    if (gQuietBoot == 0 || !haveGraphics) {
      ClearGopScreen();
      ClearBgrtDisplayedStatus();
      DrawTextPostScreen();
    }
    CallHook(HOOK_POST_SCREEN_SHOWN, EmptyHandler);
  }
  (void)StartPostKeyPolling();
}

VOID FinishSignOn() { LoadBootOptionHotkeys(); }
