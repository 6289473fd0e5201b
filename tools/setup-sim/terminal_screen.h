// The simulated machine in a terminal: the host console drawn with its
// colours, frames and wide characters through ncurses, and the keys typed
// read through ncurses as host console keys.
#pragma once

#include <cwchar>
#include <memory>
#include <string>

#include "sim_screen.h"
#include "uefi_host/console/host_console.h"

// Starts curses on the controlling terminal (/dev/tty, whatever standard
// input and output are); null with the reason in *why when it cannot. The
// terminal is given back when the screen is destroyed.
std::unique_ptr<SimScreen> StartTerminalScreen(std::string *why);

// The key of a curses key code (arrows, F1-F24, Home, Shift+Tab...); false
// for a code it does not know.
bool TerminalFunctionKey(int code, HostKey *key);
// The key of a character typed (Enter, Backspace, Tab, Ctrl with a letter,
// characters of the console's range) with the shift state given; false for
// one the console has no key for.
bool TerminalCharacterKey(wint_t ch, uint32_t shiftState, HostKey *key);
