// State shared by the console files: one instance while the consoles are
// installed. Only files under console/ include this.
#pragma once

#include <array>
#include <deque>
#include <vector>

#include "frame_buffer.h"
#include "host_console.h"
#include "text_grid.h"
#include "uefi/protocols/console_control.h"
#include "uefi/protocols/edid.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/simple_pointer.h"
#include "uefi/protocols/simple_text_in.h"
#include "uefi/protocols/simple_text_in_ex.h"
#include "uefi/protocols/simple_text_out.h"

namespace host_console {

struct KeyNotify {
  EFI_KEY_DATA key;
  EFI_KEY_NOTIFY_FUNCTION function;
  bool live;
};

struct ConsoleState {
  HostConsoleOptions options;
  EFI_HANDLE consoleHandle = nullptr;
  EFI_HANDLE displayHandle = nullptr;

  // Text output.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL textOut{};
  SIMPLE_TEXT_OUTPUT_MODE textMode{};
  TextGrid grid;
  HostTextOutCalls calls{};

  // Keyboard.
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL textIn{};
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL textInEx{};
  std::deque<HostKey> keys;
  EFI_KEY_TOGGLE_STATE toggleState = 0;  // set by SetState, without the valid bit
  std::vector<KeyNotify> notifies;       // handles are index + 1
  uint32_t inputResets = 0;

  // Console control; keys typed while input is locked go to `typed`.
  EFI_CONSOLE_CONTROL_PROTOCOL control{};
  EFI_CONSOLE_CONTROL_SCREEN_MODE screenMode = EfiConsoleControlScreenText;
  bool locked = false;
  std::vector<char16_t> password;
  std::vector<char16_t> typed;

  // Graphics output and the display's EDID.
  EFI_GRAPHICS_OUTPUT_PROTOCOL gop{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE gopMode{};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION gopInfo{};
  FrameBuffer frameBuffer;
  // What the graphics console last drew: the cells, in the text and video
  // sizes they were drawn in.
  std::vector<HostTextCell> drawnCells;
  uint32_t drawnColumns = 0, drawnRows = 0, drawnWidth = 0, drawnHeight = 0;
  bool hasEdid = false;
  bool edidInstalled = false;
  std::array<uint8_t, 128> edid{};
  EFI_EDID_DISCOVERED_PROTOCOL edidDiscovered{};
  EFI_EDID_ACTIVE_PROTOCOL edidActive{};
  std::vector<uint8_t> displayPath;

  // Pointer.
  EFI_SIMPLE_POINTER_PROTOCOL pointer{};
  EFI_SIMPLE_POINTER_MODE pointerMode{};
  int32_t moveX = 0, moveY = 0, moveZ = 0;
  bool leftButton = false, rightButton = false;
  // A press let go before a read: the next read still reports it held.
  bool leftPressUnread = false, rightPressUnread = false;
  bool pointerChanged = false;
};

// The installed consoles, or null.
ConsoleState *Current();

// Per-protocol set-up, run by HostConsoleInstall before anything is
// installed; each fills its interface and creates its events.
EFI_STATUS TextOutputSetUp(ConsoleState &state);
EFI_STATUS KeyInputSetUp(ConsoleState &state);
void ConsoleControlSetUp(ConsoleState &state);
EFI_STATUS GraphicsOutputSetUp(ConsoleState &state);
EFI_STATUS PointerSetUp(ConsoleState &state);

// Takes the keys typed while input is locked, unlocking on Enter after the
// right password; called before any key is handed out.
void ConsumeLockedInput(ConsoleState &state);

}  // namespace host_console
