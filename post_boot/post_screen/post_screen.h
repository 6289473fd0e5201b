// The sign-on and the text post screen: the choice between the quiet-boot
// logo and the text screen, the post-message area other drivers print into
// (it scrolls within its rows and wraps long lines), the 0.5-second post
// hotkey poll, the graphics-screen save, restore and mode helpers, and the
// version line of the setup title.
#pragma once

#include "uefi/uefi.h"
#include "uefi/protocols/graphics_output.h"

// The small logo above the post messages.
inline constexpr EFI_GUID TEXT_LOGO_FILE_GUID =
    EFI_GUID_INIT(0x63819805, 0x67BB, 0x46EF, 0xAA, 0x8D, 0x15, 0x24, 0xA1, 0x9A, 0x01, 0xE4);
// Another driver's build information (version text).
inline constexpr EFI_GUID BUILD_INFORMATION_PROTOCOL_GUID =
    EFI_GUID_INIT(0x17843A87, 0x5EC9, 0x4AD4, 0xBE, 0x5E, 0xE9, 0xEE, 0xEA, 0x70, 0x65, 0x25);

// Member 0 returns an ASCII item of the build information (item 18: the
// version text "M.mm.bbbb.yyyy"); the text stays the protocol's.
struct BUILD_INFORMATION_PROTOCOL;
typedef EFI_STATUS(EFIAPI *BUILD_INFORMATION_GET_ITEM)(UINTN item, CHAR8 **text, UINTN *size);
struct BUILD_INFORMATION_PROTOCOL {
  BUILD_INFORMATION_GET_ITEM GetItem;
};
constexpr UINTN BUILD_INFORMATION_VERSION_ITEM = 18;

// Glyph cells of the text screen on the graphics output.
constexpr UINTN kGlyphWidth = 8;
constexpr UINTN kGlyphHeight = 19;
// The timer period of the hotkey poll, 100 ns units.
constexpr UINT64 kPostKeyPollPeriod = 5000000;

// ---- Sign-on (sign_on.cpp) ----

// The console control the sign-on captured; null until it ran.
extern VOID *gSignOnConsoleControl;
// What the boot-password check answered at the sign-on.
extern UINT8 gSignOnPasswordResult;
// Both forgotten (the driver's unload).
VOID ResetSignOnState();
// The periodic hotkey poll; null when none.
extern EFI_EVENT gPostKeyPollTimer;

// Reads the quiet-boot setting, fits the text buffer to the console, asks
// for the boot password, draws the logo or the text post screen, and
// starts the hotkey poll.
VOID InitPostScreen();
// Loads the boot-option hotkeys.
VOID FinishSignOn();
// A periodic 0.5 s timer whose notification raises the hotkey check, and
// one poll at once; nothing when the timer exists.
EFI_STATUS StartPostKeyPolling();

// ---- Post-message area (post_messages.cpp) ----

extern UINT64 gPostAreaBottom, gPostAreaRight, gPostAreaLeft, gPostAreaTop;
extern UINT64 gPostCursorRow, gPostCursorColumn;
// 1 once the text post screen placed the area; only then output is flushed.
extern UINT8 gPostAreaOpen;
// The area and cursor as at load (the driver's unload).
VOID ResetPostMessageArea();

// The text post screen: the console cleared, the text logo centred at the
// top and the message area opened below it.
VOID DrawTextPostScreen();
// Prints into the message area: split at CR and LF, wrapped at the area's
// (new-line mode) or the screen's right edge, scrolling the area; newLine
// starts a new line after the text.
EFI_STATUS PrintPostMessage(const CHAR16 *text, BOOLEAN newLine);
// Moves the area's rows up by one and blanks its bottom row; the bottom row.
UINTN ScrollPostArea();
// Re-lays the rows written so far from oldColumns to newColumns a row.
VOID ReflowScreenBuffer(UINTN newColumns, UINTN oldColumns);
// Opens the area at `firstRow`, moving what was printed before below it.
VOID OpenPostMessageArea(UINTN firstRow);

// ---- Graphics screen helpers (gop_helpers.cpp) ----

EFI_STATUS GopGetResolution(UINTN *width, UINTN *height);
// The mode nearest to width x height (sum of both differences; a tie goes
// to the later mode), set.
EFI_STATUS SetGopModeClosest(UINTN *width, UINTN *height);
// The whole screen in a pool buffer, only in quiet boot; null otherwise.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL *CaptureGopScreen(UINTN *width, UINTN *height);
// Puts a capture back (its mode first) and frees it; the text post screen
// is redrawn when it is the post screen.
VOID RestoreGopScreen(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer, UINTN width, UINTN height);

// ---- The version line (version_string.cpp) ----

// Version line (string 4) formatted in every language.
VOID UpdateVersionStringAllLanguages();
// Formats `string` (a format of four hexadecimal numbers) in place with
// the build information's version; the failing status otherwise.
EFI_STATUS FormatVersionString(CHAR16 *string);
