// The simulated machine in a terminal: the host console drawn with its
// colours, frames and wide characters through ncurses, and the keys typed
// read through ncurses as host console keys.
#pragma once

#include <memory>

#include "sim_screen.h"

// Starts curses on the terminal (null when it cannot); the terminal is
// given back when the screen is destroyed.
std::unique_ptr<SimScreen> StartTerminalScreen();
