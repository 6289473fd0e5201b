// The consoles of the host firmware: text output over a character grid,
// scripted keyboard input, console control, a frame-buffer Graphics Output
// with EDID, and a scripted pointer. Tests and tools steer and read them
// through the functions below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"
#include "uefi/protocols/console_control.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/simple_text_out.h"

struct HostTextMode {
  uint32_t columns;
  uint32_t rows;  // {0, 0} marks a mode number the device does not support
};

struct HostVideoMode {
  uint32_t width;
  uint32_t height;
};

struct HostConsoleOptions {
  // Mode 0 must be 80x25; mode 1 is 80x50 or unsupported ({0, 0}).
  std::vector<HostTextMode> textModes = {{80, 25}, {80, 50}, {100, 31}, {128, 40}};
  uint32_t initialTextMode = 0;
  std::vector<HostVideoMode> videoModes = {{800, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}};
  uint32_t initialVideoMode = 1;
  // Video mode whose size the EDID names as its preferred timing; -1 leaves
  // the display without EDID protocols.
  int32_t edidPreferredMode = 1;
  // A monitor's own 128-byte EDID block, put on the display in place of the
  // built one (whatever edidPreferredMode says); empty: the built one.
  std::vector<uint8_t> edidBlock;
  // Pointer resolution in counts per millimetre.
  uint64_t pointerResolution = 8;
  // Reset of console input flushes the queued keys, as a real keyboard
  // does; scripts that queue keys before the code under test starts keep
  // them by turning this off.
  bool resetFlushesKeys = true;
};

// Installs the consoles: one console handle with Simple Text Input, Input Ex,
// Output, Console Control, Simple Pointer and Graphics Output, and a display
// handle with a device path, Graphics Output and the EDID protocols. Fills
// ConIn, ConOut, StdErr and their handles in the system table. Needs a
// running host firmware; a second install is EFI_ALREADY_STARTED. Removed
// again by HostFirmwareStop.
EFI_STATUS HostConsoleInstall(const HostConsoleOptions &options = HostConsoleOptions());
bool HostConsoleInstalled();
EFI_HANDLE HostConsoleHandle();
EFI_HANDLE HostDisplayHandle();

// ---- Text output ---------------------------------------------------------------

struct HostTextCell {
  char16_t ch;
  uint8_t attribute;
  bool continuation = false;  // right half of the wide character `ch` to its left
};
// The cell at (column, row) of the current mode; a blank cell outside it.
HostTextCell HostConsoleCell(uint32_t column, uint32_t row);
// One row as UTF-8, all columns (a wide character once, for its two cells).
std::string HostConsoleRowText(uint32_t row);
// The whole screen as UTF-8: rows joined by '\n', trailing blanks dropped.
std::string HostConsoleScreenText();

// How often each output member was called since install or the last reset.
struct HostTextOutCalls {
  uint32_t reset, outputString, testString, queryMode, setMode, setAttribute, clearScreen, setCursorPosition,
      enableCursor;
};
HostTextOutCalls HostConsoleTextCalls();
void HostConsoleResetTextCalls();

// ---- Keyboard --------------------------------------------------------------------

// A key as the keyboard reports it. A key with scan code 0 and character 0
// is a partial key: it only reports the shift and toggle state.
struct HostKey {
  uint16_t scanCode = 0;
  char16_t unicodeChar = 0;
  uint32_t shiftState = 0;   // EFI_*_PRESSED bits, without EFI_SHIFT_STATE_VALID
  uint8_t toggleState = 0;   // EFI_*_ACTIVE bits, without EFI_TOGGLE_STATE_VALID
};
// Queues one key; registered key notifications that match it run now.
void HostConsoleQueueKey(const HostKey &key);
// Queues each character of a text as a key of its own.
void HostConsoleQueueText(const char16_t *text);
size_t HostConsolePendingKeys();
uint32_t HostConsoleInputResetCount();

// ---- Console control --------------------------------------------------------------

EFI_CONSOLE_CONTROL_SCREEN_MODE HostConsoleScreenMode();
bool HostConsoleStdInLocked();

// ---- Graphics output ---------------------------------------------------------------

uint32_t HostGopWidth();
uint32_t HostGopHeight();
// The pixel at (x, y) of the frame buffer; black outside it.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL HostGopPixel(uint32_t x, uint32_t y);
// Writes the frame buffer as an 8-bit RGB PNG file.
EFI_STATUS HostGopSavePng(const std::string &path);
// The graphics console: draws the text console's cells that changed since
// its last draw into the frame buffer in the HII system font, centred,
// while the console is in text mode. True when any cell was drawn.
bool HostGraphicsConsoleDraw();
// The frame buffer's pixels, HostGopWidth() x HostGopHeight() (null without
// consoles).
const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *HostGopPixels();
// Grows whenever the frame buffer's pixels change (a mode set, a Blt into
// video memory, the graphics console drawing cells): a screen that shows
// the frame buffer copies it again only when this moved.
uint64_t HostGopChanges();
// The EDID block on the display handle (empty without one).
std::vector<uint8_t> HostDisplayEdid();

// ---- Pointer ------------------------------------------------------------------------

// Adds relative motion; the next GetState reports the sum since the last one.
void HostPointerMove(int32_t dx, int32_t dy, int32_t dz = 0);
void HostPointerSetButtons(bool left, bool right);
