// The graphical setup's entry and its session: the screen mode and scale,
// the board's pointer, the session itself, and its end in a black screen
// and, when asked for, a reset (see session.h).
#include "advanced_menu_seams.h"
#include "cpu_access.h"
#include "engine_pages.h"
#include "engine_utility.h"
#include "exit_actions_seams.h"
#include "font_host.h"
#include "gui_application.h"
#include "gui_setup_calls.h"
#include "hooks.h"
#include "platform_image_protocol.h"
#include "post_screen.h"
#include "screen_buffer.h"
#include "session.h"
#include "variable_cache.h"
#include "setup_engine.h"
#include "widget.h"

// Runs one graphical session from screen set-up to teardown. RunGraphicalSetup closes the post key
// timer, marks setup active and calls GraphicalSetupSession, which picks the mode, publishes size
// and scale, prepares the pointer reader, enters GuiSessionMain and then takes everything down in
// order. A missing display, screen buffer or pointer ends the session before the main loop.
// gGuiEngineStarted decides whether the engine's data is torn down as well, and a requested reset
// comes last.
UINT32 gGuiScreenWidth;
UINT32 gGuiScreenHeight;
BOOLEAN gGuiEngineStarted;

namespace {

constexpr UINT16 kResetControlPort = 0xCF9;
constexpr UINT8 kResetControlEnabled = 0x08;
constexpr UINT8 kResetControlCold = 0x0E;
constexpr UINT32 kPointerMode = 3;
constexpr UINT32 kPointerDisplayMode = 2;

VOID Nothing() {}
const GUI_BOARD_OPERATIONS kNoBoard = {.InitBoardInfo = Nothing};
const GUI_BOARD_OPERATIONS *gGuiBoard = &kNoBoard;

VOID FreeEntryCache() {
  // The buffers go before the array, which holds the only pointers used here to reach them. A null
  // array skips the loop whatever the count says.
  for (UINT32 i = 0; gSetupEntryCache != nullptr && i < gSetupEntryCacheCount; i++) {
    FreePoolAndClear(&gSetupEntryCache[i].Buffer);
  }
  FreePoolAndClear(&gSetupEntryCache);
  gSetupEntryCacheCount = 0;
}

VOID PaintScreenBlack(EFI_GRAPHICS_OUTPUT_PROTOCOL *gop, UINT32 width, UINT32 height) {
  // Widening to UINTN first keeps the product from wrapping at 32 bits. At 4 bytes a pixel, 1024 x
  // 768 takes 3,145,728 bytes, and zeroed pixels are black. Without the memory the screen is left
  // as it is.
  VOID *black = AllocZeroedPool(UINTN(width) * height * 4);
  if (black == nullptr) return;
  EFI_STATUS status = gop->Blt(gop, static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(black), EfiBltBufferToVideo, 0, 0, 0,
                               0, width, height, 0);
  // Reported but not returned, so the session's teardown goes on after a failed blit.
  if (EFI_ERROR(status)) ReportEngineFailure("black screen", status);
  FreePoolAndClear(&black);
}

// The board's pointer; any failure of the look-up, or an interface that
// is not there, means there is none.
BOARD_POINTER_PROTOCOL *LocatePointer() {
  BOARD_POINTER_PROTOCOL *pointer = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(const_cast<EFI_GUID *>(&BOARD_POINTER_PROTOCOL_GUID), nullptr,
                                          reinterpret_cast<VOID **>(&pointer));
  return EFI_ERROR(status) ? nullptr : pointer;
}

}  // namespace

VOID SetGuiBoardOperations(const GUI_BOARD_OPERATIONS *operations) {
  gGuiBoard = operations != nullptr ? operations : &kNoBoard;
}

const GUI_BOARD_OPERATIONS &GuiBoard() { return *gGuiBoard; }

VOID SetScreenScale(UINT32 width, UINT32 height) {
  if (width == 1024 && height == 768) {
    gGuiScaleX = 1.0f;
    gGuiScaleY = 1.0f;
    return;
  }
  // Each axis scales on its own: 1920 x 1080 gives 1.875 and 1.40625, and 1024 x 600 gives 1.0 and
  // 0.78125.
  gGuiScaleX = float(width) * (1.0f / 1024.0f);
  gGuiScaleY = float(height) / 768.0f;
}

VOID SelectGraphicsMode1024(EFI_GRAPHICS_OUTPUT_PROTOCOL *gop) {
  if (gop == nullptr || gop->Mode == nullptr) return;
  for (UINT32 mode = 0; mode < gop->Mode->MaxMode; mode++) {
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info = nullptr;
    // One failed query ends the whole search and leaves the current mode in place.
    if (EFI_ERROR(gop->QueryMode(gop, mode, &size, &info)) || info == nullptr) return;
    // QueryMode allocates the record and the caller frees it, so the width is copied out first.
    UINT32 width = info->HorizontalResolution;
    FreePoolAndClear(&info);
    if (width != 1024) continue;
    // SetMode clears the screen, so it is skipped when the mode is already current. Whether or not
    // the switch works, no later mode is tried.
    if (gop->Mode->Mode != mode) {
      EFI_STATUS status = gop->SetMode(gop, mode);
      if (EFI_ERROR(status)) ReportEngineFailure("1024-wide mode", status);
    }
    return;
  }
}

EFI_STATUS GraphicalSetupSession(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID), nullptr,
                                    reinterpret_cast<VOID **>(&gop))) ||
      gop == nullptr || gop->Mode == nullptr || gop->Mode->Info == nullptr) {
    return EFI_NOT_FOUND;
  }
  SelectGraphicsMode1024(gop);
  // Read only after the mode selection, because SetMode changes what Mode->Info describes.
  // Everything below uses this one pair of values.
  UINT32 width = gop->Mode->Info->HorizontalResolution, height = gop->Mode->Info->VerticalResolution;
  gGuiScreenWidth = width;
  gGuiScreenHeight = height;
  SetScreenScale(width, height);
  CScreenBuffer *screen = CScreenBuffer::GetInstance();
  if (screen == nullptr) return EFI_OUT_OF_RESOURCES;
  screen->gop = gop;
  screen->width = width;
  screen->height = height;
  BOARD_POINTER_PROTOCOL *pointer = LocatePointer();
  if (pointer == nullptr) return EFI_NOT_FOUND;
  // Each of these calls is optional and its result is ignored; the pointer is given the same
  // extent as the screen.
  if (pointer->SetScreen != nullptr) (void)pointer->SetScreen(pointer, 0, 0, INT32(width), INT32(height));
  if (pointer->SetMode != nullptr) (void)pointer->SetMode(pointer, kPointerMode);
  if (pointer->SetProgress != nullptr) (void)pointer->SetProgress(pointer, kPointerDisplayMode);
  auto *reader = new BoardPointerStateReader();
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (reader == nullptr || app == nullptr) {
    // Covers both failures, since deleting a null pointer does nothing.
    delete reader;
    return EFI_OUT_OF_RESOURCES;
  }
  reader->pointerDevice = pointer;
  reader->screenWidth = width;
  reader->screenHeight = height;
  if (pointer->BeforeRead != nullptr) (void)pointer->BeforeRead(pointer);
  INT32 z = 0;
  // Seeds the reader with the present position and buttons, so that the first poll reports a
  // change only if the pointer has moved or a button has changed since. Without these functions
  // the fields keep their zeros.
  if (pointer->GetPosition != nullptr) (void)pointer->GetPosition(pointer, &reader->lastX, &reader->lastY, &z);
  if (pointer->GetButtons != nullptr) (void)pointer->GetButtons(pointer, &reader->lastState);
  // The session owns the reader; the application and the global only borrow it until the teardown
  // below.
  app->pointerReader = reader;
  gSessionPointerReader = reader;

  PLATFORM_IMAGE_PROTOCOL *images = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&PLATFORM_IMAGE_PROTOCOL_GUID), nullptr,
                                    reinterpret_cast<VOID **>(&images)))) {
    // Images are optional: with a null pointer both the registration and the release are skipped
    // and the session still runs.
    images = nullptr;
  }
  if (images != nullptr && images->RegisterPackage != nullptr) (void)images->RegisterPackage(&WIDGET_IMAGE_PACKAGE_GUID);
  GuiSessionMain();
  if (images != nullptr && images->ReleasePackage != nullptr) (void)images->ReleasePackage(&WIDGET_IMAGE_PACKAGE_GUID);

  PaintScreenBlack(gop, width, height);
  FreeGuiSession();
  // Both borrowed pointers are cleared before the delete, so neither is left pointing at freed
  // memory.
  app->pointerReader = nullptr;
  gSessionPointerReader = nullptr;
  delete reader;
  gfx::FontHostShutdown();
  if (gGuiEngineStarted) {
    (void)ExitSetupEngine(EFI_SUCCESS);
    // The defaults caches and the baseline go too: the next session's start
    // loads them again, and a second session in a boot keeps no more.
    FreeVariableCaches();
    FreeEntryCache();
    ForgetElementStrings();
    // Cleared so that a later session that never starts the engine does not tear it down again.
    gGuiEngineStarted = FALSE;
  }
  // Placed after all the freeing, because the machine may not come back from either kind of reset.
  if (gResetRequired) {
    CallHook(HOOK_BEFORE_SYSTEM_RESET, nullptr);
    // The direct port write is used only when the port already reads back with bit 0x08 set;
    // otherwise the firmware's runtime service does the reset.
    if ((IoRead8(kResetControlPort) & kResetControlEnabled) != 0) {
      IoWrite8(kResetControlPort, kResetControlCold);
    } else {
      gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS RunGraphicalSetup() {
  CloseTimerEvent(&gPostKeyPollTimer);
  gSetupActive = TRUE;
  UpdateVersionStringAllLanguages();
  EFI_STATUS status = GraphicalSetupSession(gImageHandle, gST);
  // Reached on the session's early error returns too, so the flag does not stay set after a failed
  // start.
  gSetupActive = FALSE;
  return status;
}

// The two lambdas adapt the page look-ups to the VOID * result the table's members take.
const GUI_SETUP_OPERATIONS gGuiSetupOperations = {
    .RunGraphicalSetup = RunGraphicalSetup,
    .BeginSetupEntry = BeginSetupEntry,
    .RunConfirmRequest = RunGuiConfirmRequest,
    .RebindAdvancedPageItems = RebindAdvancedPageItems,
    .FindAdvancedPageNode = [](UINT32 enginePage) -> VOID * { return FindAdvancedPageNode(enginePage); },
    .OpenAdvancedPage = [](UINT32 enginePage) -> VOID * { return OpenAdvancedPage(enginePage); },
};
