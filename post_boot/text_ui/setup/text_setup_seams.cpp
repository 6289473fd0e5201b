// Seam for the graphical setup's function keys, not built: they run the
// key legend's text-mode actions (F1 help, F2 previous values, F3
// optimized defaults, F4 and F10 save and exit, Esc exit).
#include "text_setup.h"

static APPLICATION *ApplicationOf(VOID *container) { return static_cast<APPLICATION *>(container); }
static VOID HelpKey(VOID *container, OBJECT *, VOID *) { ShowGeneralHelp(ApplicationOf(container)); }
static VOID PreviousValuesKey(VOID *container, OBJECT *, VOID *) { DiscardWithConfirmation(ApplicationOf(container)); }
static VOID DefaultsKey(VOID *container, OBJECT *, VOID *) {
  LoadOptimizedDefaultsWithConfirmation(ApplicationOf(container));
}
static VOID SaveExitKey(VOID *container, OBJECT *, VOID *) { SaveAndExitWithConfirmation(ApplicationOf(container)); }
static VOID ExitKey(VOID *container, OBJECT *, VOID *) { ExitPage(ApplicationOf(container)); }
static VOID NoKey(VOID *, OBJECT *, VOID *) {}

static UINT64 Handler(OBJECT_CALLBACK callback) { return reinterpret_cast<UINT64>(callback); }

GUI_HOTKEY_ROW gGuiHotkeyTable[GUI_HOTKEY_COUNT] = {
    {0x0D, Handler(DefaultsKey), 0},       // F3
    {0x0E, Handler(SaveExitKey), 0},       // F4
    {0x11, Handler(NoKey), 0},             // F7
    {0x12, Handler(NoKey), 0},             // F8
    {0x13, Handler(NoKey), 0},             // F9
    {0x16, Handler(NoKey), 0},             // F12
    {0x10, Handler(NoKey), 0},             // F6
    {0x14, Handler(SaveExitKey), 0},       // F10
    {0x0C, Handler(PreviousValuesKey), 1}, // F2
    {0x0F, Handler(NoKey), 1},             // F5
    {0x0B, Handler(HelpKey), 1},           // F1
    {0x17, Handler(ExitKey), 0},           // Esc
    {0x15, Handler(NoKey), 0},             // F11
};
