// The simulated machine in a window (SDL2): the Graphics Output frame
// buffer, with the text console drawn into it by the host's graphics
// console, scaled to fit; keys and the mouse go to the host console's
// keyboard and pointer.
#pragma once

#include <memory>
#include <string>

#include "sim_screen.h"
#include "uefi_host/console/host_console.h"

// Opens the window (null with *why when there is no display).
std::unique_ptr<SimScreen> StartWindowScreen(std::string *why);
// True when a display to open a window on is set in the environment.
bool WindowDisplayAvailable();
// The key of a key pressed in the window (an SDL key code and its
// modifiers): the named keys, and characters held with Ctrl or Alt (other
// characters arrive as text). False for one that gives no key here.
bool WindowKey(int sym, uint16_t mod, HostKey *key);
