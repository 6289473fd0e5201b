// The simulated board's display side in setup-sim: its logo and image
// volumes, its platform image protocol and the monitor on its display output.
#pragma once

#include <string>

#include "uefi_host/console/host_console.h"

// Adds the board's logo volume, its image volume and its platform image
// protocol from its data folder; a folder without the built images leaves
// the board without them.
void SimAddBoardLogos(const std::string &dataDir);
// Console options for the named monitor (empty: the host's own display);
// false with the reason in *err for an unknown name.
bool SimMonitorConsole(const std::string &monitor, HostConsoleOptions *console, std::string *err);
// The monitors' names, one line.
std::string SimMonitorNames();
