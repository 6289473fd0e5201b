// The graphical setup's session: its entry from the post flow and from
// SendForm, the screen and the board's pointer, the toolkit's views and
// the static pages, the interface fonts, the post manager's boxes drawn as
// dialogs, the first entry's start of the engine, the main loop, and the
// end that frees what the session built and resets when asked to.
#pragma once

#include "gui_board_operations.h"
#include "gui_setup_operations.h"
#include "page_model.h"
#include "pointer_state_reader.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

// The table the driver hands the engine (RunGraphicalSetup and the rest).
extern const GUI_SETUP_OPERATIONS gGuiSetupOperations;
// What the graphical setup calls of the board; null puts the stand-ins
// back.
VOID SetGuiBoardOperations(const GUI_BOARD_OPERATIONS *operations);
const GUI_BOARD_OPERATIONS &GuiBoard();

// The session state.
extern UINT32 gGuiScreenWidth;
extern UINT32 gGuiScreenHeight;
extern BOOLEAN gGuiEngineStarted;
extern UINT8 gBoardItemControl;
extern CHAR8 gEntryLanguage[20];
// The "before" snapshot of the cache taken at the first entry of a boot:
// one copy a variable index.
struct SETUP_ENTRY_CACHE_ENTRY {
  UINT8 *Buffer;
  UINT64 Size;
};
extern SETUP_ENTRY_CACHE_ENTRY *gSetupEntryCache;
extern UINT32 gSetupEntryCacheCount;
// The backdrop page shown under every page.
extern PAGE_NODE *gBackdropPage;

EFI_STATUS RunGraphicalSetup();
EFI_STATUS GraphicalSetupSession(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE *systemTable);
VOID GuiSessionMain();
VOID EnterGuiSetup();
VOID BeginSetupEntry();
// The driver's unload: the next start raises the setup-entry notifications again.
VOID ForgetSetupEntry();
// The first mode 1024 pixels wide (the current one stays when there is
// none); the scale factors follow the resolution it leaves.
VOID SelectGraphicsMode1024(EFI_GRAPHICS_OUTPUT_PROTOCOL *gop);
// The screen's scale factors for a resolution: exactly 1.0 at 1024 x 768.
VOID SetScreenScale(UINT32 width, UINT32 height);
EFI_STATUS LoadGuiFonts();
VOID FreeGuiSession();
VOID RestoreEntryLanguage();

// The pointer-state reader over the board's pointer.
class BoardPointerStateReader : public PointerStateReader {
 public:
  EFI_STATUS ReadPointerState(GUI_POINTER_STATE *state) override;
  UINT32 lastState = 0;
  INT32 lastX = 0;
  INT32 lastY = 0;
  UINT32 screenWidth = 0;
  UINT32 screenHeight = 0;
};
EFI_STATUS ReadPointerState(BoardPointerStateReader *reader, GUI_POINTER_STATE *state);
// The session's reader; null outside a session.
extern BoardPointerStateReader *gSessionPointerReader;

// The pages of this session, freed at its end.
VOID KeepSessionPage(PAGE_NODE *page);
VOID FreeSessionPages();
