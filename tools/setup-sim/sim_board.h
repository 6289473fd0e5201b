// setup-sim's board commands (README.md, "Board"):
//   board-setup        what the graphical setup's first entry does for the
//                      board: HOOK_SETUP_STARTING, HOOK_SETUP_STARTING_LATE
//                      (the setup-utility protocol) and the board information
//   sysinfo            the system-information texts, DIMM lines, storage
//                      entries and fans, one line each
//   fan FAN MODE       a fan page's choice applied (FAN: cpu, chassis1,
//                      chassis2; MODE: standard, silent, turbo, manual, full)
#pragma once

#include <string>
#include <vector>

// One of the board commands; false (with *why) when the line is one that fails.
bool SimBoardLine(const std::vector<std::string> &words, std::string *out, std::string *why, bool *handled);
