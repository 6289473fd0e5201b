// The quiet-boot post screen: the main logo, other drivers' badges, the
// boot graphics table, the setup hint, the large-screen logo, and the
// display mode taken from the monitor's EDID.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "logo.h"
#include "post_manager.h"
#include "post_screen.h"
#include "post_time_members.h"
#include "screen_buffer.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/edid.h"

namespace {

// Draws the quiet-boot screen and picks the display mode for it. DrawPostLogoScreen reads the main
// logo from a firmware volume, may switch the mode through SetGopModeFromEdid, draws the logo and
// then the badges, and captures the result for the boot graphics table only if no draw failed.
// DrawHiResPostLogo draws its logo only on screens too large for the hint, as both test the same
// limits. gScaleLogo and gLogoBoxCount are shared state that is set before DrawLogoImage runs.
constexpr UINTN kLargeScreenWidth = 3840;
constexpr UINTN kLargeScreenHeight = 2160;
constexpr UINTN kEdidBlockSize = 128;
constexpr UINT8 kHintGrey = 0x98;

// The quiet-boot byte of "KELORBSetup"; FALSE when the record cannot be read.
BOOLEAN ReadQuietBootByte(UINT8 *value) {
  UINT8 record[SETUP_PASSWORD_RECORD_SIZE] = {};
  UINTN size = sizeof(record);
  // A variable larger than the buffer makes GetVariable fail and so counts as unreadable. A
  // shorter one succeeds and sets size to its stored length.
  if (EFI_ERROR(gRT->GetVariable(u"KELORBSetup", &SETUP_PASSWORD_VARIABLE_GUID, nullptr, &size, record))) {
    return FALSE;
  }
  *value = size > QUIET_BOOT_BYTE_OFFSET ? record[QUIET_BOOT_BYTE_OFFSET] : 0;
  // A record that ends before the byte still returns TRUE, with 0 as the value; on FALSE the
  // caller's value is untouched.
  return TRUE;
}

// Byte 7 of "SIBoardItemControl": the board asks for the setup hint.
BOOLEAN BoardWantsLogoHint() {
  UINT8 control[BOARD_ITEM_CONTROL_SIZE] = {};
  UINTN size = sizeof(control);
  if (EFI_ERROR(gRT->GetVariable(u"SIBoardItemControl", &BOARD_ITEM_CONTROL_VARIABLE_GUID, nullptr, &size,
                                 control))) {
    return FALSE;
  }
  return size > BOARD_ITEM_LOGO_HINT_OFFSET && control[BOARD_ITEM_LOGO_HINT_OFFSET] != 0;
}

// Draws every badge of every badging protocol; FALSE when one failed.
BOOLEAN DrawOemBadges(BOOLEAN firstMayChangeMode) {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &OEM_BADGING_PROTOCOL_GUID, nullptr, &count, &handles))) {
    // Having no badging protocol is not a failure, so the caller's result stays as the main logo
    // left it.
    return TRUE;
  }
  BOOLEAN allDrawn = TRUE;
  BOOLEAN mayChangeMode = firstMayChangeMode;
  for (UINTN i = 0; i < count; i++) {
    OEM_BADGING_PROTOCOL *badging = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], &OEM_BADGING_PROTOCOL_GUID, reinterpret_cast<VOID **>(&badging))) ||
        badging == nullptr) {
      continue;
    }
    UINT32 instance = 0;
    // GetImage receives the same instance variable on each pass to step through the badges, and
    // its first error ends this handle's list. A badge that fails to draw only clears allDrawn;
    // the rest are still tried.
    for (;;) {
      UINT32 format = 0, attribute = 0;
      UINT8 *image = nullptr;
      UINTN size = 0, x = 0, y = 0;
      if (EFI_ERROR(badging->GetImage(badging, &instance, &format, &image, &size, &attribute, &x, &y))) break;
      if (gLogoBoxCount == 0) gLogoBoxCount = 1;
      UINTN w = 0, h = 0;
      if (EFI_ERROR(DrawLogoImage(image, size, attribute, x, y, mayChangeMode, &w, &h))) allDrawn = FALSE;
      // Only the first badge may switch the mode, and only when no main logo came before it,
      // because a mode switch clears what is already on screen.
      mayChangeMode = FALSE;
      FreePoolAndClear(&image);
    }
  }
  FreePoolAndClear(&handles);
  return allDrawn;
}

}  // namespace

EFI_STATUS DrawPostLogoScreen() {
  if (gBS == nullptr || gRT == nullptr) return EFI_NOT_READY;
  VOID *logo = nullptr;
  UINTN logoSize = 0, volumes = 0;
  EFI_HANDLE *handles = nullptr;
  BOOLEAN allDrawn = TRUE;
  BOOLEAN haveLogo = !EFI_ERROR(ReadFvFileRawSection(&MAIN_LOGO_FILE_GUID, &logo, &logoSize, &volumes, &handles));
  if (haveLogo) {
    UINT8 quiet = 0;
    UINTN mode = LOGO_CENTER;
    if (ReadQuietBootByte(&quiet) && quiet == QUIET_BOOT_SCALED_LOGO) {
      // A failed mode switch is tolerated: the logo is then drawn scaled in the current mode.
      gScaleLogo = 1;
      (void)SetGopModeFromEdid();
      mode = LOGO_TOP_CENTER;
    } else {
      gScaleLogo = 0;
    }
    gLogoBoxCount = 1;
    UINTN w = 0, h = 0;
    allDrawn = !EFI_ERROR(DrawLogoImage(logo, logoSize, mode, 0, 0, TRUE, &w, &h));
    FreePoolAndClear(&logo);
  }
  if (!DrawOemBadges(!haveLogo)) allDrawn = FALSE;
  gLogoBoxCount = 0;

  UINTN W = 0, H = 0;
  // Read after the drawing, since the logo or the first badge may have changed the mode.
  GetLogoScreenSize(&W, &H);
  if (allDrawn) {
    VOID *bmp = CaptureLogoAsBmp();
    if (bmp != nullptr && gScaleLogo == 1) {
      UINTN x = 0, y = 0, w = 0, h = 0;
      GetLogoBoundingBox(&x, &y, &w, &h, FALSE);
      // The installed table refers to the image by address, so the pointer is dropped here to keep
      // the free below from releasing it.
      if (!EFI_ERROR(InstallBgrtTable(bmp, x, y))) bmp = nullptr;
    }
    // A capture no table took is not needed any more.
    FreePoolAndClear(&bmp);
    // Both sides must be below the limit: 2560 by 1440 can get the hint, while 3840 by 1600
    // cannot, as its width reaches 3840.
    if (W < kLargeScreenWidth && H < kLargeScreenHeight && BoardWantsLogoHint()) {
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL grey = {kHintGrey, kHintGrey, kHintGrey, 0};
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL black = {0, 0, 0, 0};
      auto drawText = PostManagerMember<POST_MGR_DRAW_QUIET_BOOT_TEXT>(POST_MANAGER_DRAW_QUIET_BOOT_TEXT);
      // The hint is decoration; a refused draw leaves the logo as it is.
      (void)drawText(u"Please press DEL or F2 to enter UEFI BIOS setting", 0, 60, LOGO_BOTTOM_CENTER, grey, black);
    }
  }
  gLogoScreenWidth = W;
  gLogoScreenHeight = H;
  return allDrawn ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS DrawHiResPostLogo() {
  if (gBS == nullptr) return EFI_NOT_READY;
  UINTN W = 0, H = 0;
  GetLogoScreenSize(&W, &H);
  if (W < kLargeScreenWidth && H < kLargeScreenHeight) return EFI_SUCCESS;
  VOID *logo = nullptr;
  UINTN logoSize = 0, volumes = 0;
  EFI_HANDLE *handles = nullptr;
  EFI_STATUS status = ReadFvFileRawSection(&LARGE_SCREEN_LOGO_FILE_GUID, &logo, &logoSize, &volumes, &handles);
  if (!EFI_ERROR(status)) {
    gScaleLogo = 0;
    gLogoBoxCount = 1;
    UINTN w = 0, h = 0;
    status = DrawLogoImage(logo, logoSize, LOGO_BOTTOM_CENTER, 0, 0, TRUE, &w, &h);
    FreePoolAndClear(&logo);
  }
  gLogoBoxCount = 0;
  return status;
}

// Works on the first handle with both a device path and a usable graphics output. Without an
// active EDID the preferred size stays 0 by 0, which leaves 1024 by 768 as the only candidate.
// With one, the mode changes only under the scaled-logo setting; otherwise the screen is just
// cleared.
EFI_STATUS SetGopModeFromEdid() {
  if (gBS == nullptr || gRT == nullptr) return EFI_NOT_READY;
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  EFI_STATUS status = gBS->LocateHandleBuffer(ByProtocol, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, &count, &handles);
  if (EFI_ERROR(status)) return status;
  EFI_HANDLE display = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
  for (UINTN i = 0; i < count && display == nullptr; i++) {
    VOID *path = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], &EFI_DEVICE_PATH_PROTOCOL_GUID, &path))) continue;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, reinterpret_cast<VOID **>(&gop))) ||
        gop == nullptr || gop->Mode == nullptr) {
      continue;
    }
    display = handles[i];
  }
  FreePoolAndClear(&handles);
  if (display == nullptr) return EFI_NOT_FOUND;

  UINT64 preferredWidth = 0, preferredHeight = 0;
  EFI_EDID_ACTIVE_PROTOCOL *edid = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(display, &EFI_EDID_ACTIVE_PROTOCOL_GUID, reinterpret_cast<VOID **>(&edid))) &&
      edid != nullptr) {
    UINT8 quiet = 0;
    if (!ReadQuietBootByte(&quiet) || quiet != QUIET_BOOT_SCALED_LOGO) {
      ClearGopScreen();
      return EFI_SUCCESS;
    }
    // A block shorter than the base block names no preferred timing.
    if (edid->Edid != nullptr && edid->SizeOfEdid >= kEdidBlockSize) {
      UINT8 block[kEdidBlockSize];
      memcpy(block, edid->Edid, kEdidBlockSize);
      // Bit 1 of byte 24 marks the first detailed timing, at byte 54, as preferred. Each size has
      // 12 bits, a low byte and a high nibble: 0x80 in byte 56 and 0x70 in byte 58 give 0x780, or
      // 1920.
      if ((block[24] & 0x02) != 0) {
        preferredWidth = static_cast<UINT64>(block[58] >> 4) << 8 | block[56];
        preferredHeight = static_cast<UINT64>(block[61] >> 4) << 8 | block[59];
      }
    }
  }

  // Cannot clash with a real mode, since mode numbers stay below the 32-bit MaxMode.
  const UINT32 none = 0xFFFFFFFF;
  UINT32 exact = none, sameAspect = none, standard = none;
  for (UINT32 mode = 0; mode < gop->Mode->MaxMode; mode++) {
    UINTN infoSize = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info = nullptr;
    if (EFI_ERROR(gop->QueryMode(gop, mode, &infoSize, &info)) || info == nullptr) continue;
    const UINT64 w = info->HorizontalResolution, h = info->VerticalResolution;
    FreePoolAndClear(&info);
    if (w == preferredWidth && h == preferredHeight) exact = mode;
    // Cross-multiplying compares the ratios without rounding: for a preferred 1920 by 1080, a 1280
    // by 720 mode gives 1382400 on both sides. A later match replaces an earlier one, so the
    // highest-numbered mode wins.
    if (preferredWidth != 0 && preferredHeight != 0 && preferredWidth * h == preferredHeight * w) sameAspect = mode;
    if (w == 1024 && h == 768) standard = mode;
  }
  UINT32 chosen = standard;
  if (preferredWidth != 0 && preferredHeight != 0) {
    chosen = exact != none ? exact : sameAspect != none ? sameAspect : standard;
  }
  if (chosen == none) return EFI_NOT_FOUND;
  status = gop->SetMode(gop, chosen);
  if (EFI_ERROR(status)) return status;
  ClearGopScreen();
  return EFI_SUCCESS;
}

// The members of the extension points.
UINT64 DrawPostLogoScreen(UINT64, UINT64) { return static_cast<UINT64>(DrawPostLogoScreen()); }
UINT64 DrawHiResPostLogo(UINT64, UINT64) { return static_cast<UINT64>(DrawHiResPostLogo()); }
UINT64 SetGopModeFromEdid(UINT64, UINT64) { return static_cast<UINT64>(SetGopModeFromEdid()); }
