// setup-sim's boot-menu commands (README.md, "Boot menu"):
//   boot-loader NUMBER DESCRIPTION   writes Boot#### (active, with a loader
//                                    of its own on the board's disk) and adds
//                                    it to BootOrder
//   bootmenu                         what F8 at post opens: the options, the
//                                    "BBS MENU" screen answered by the lines
//                                    after it, then the boots it asks for
//   bootmenu popup                   the same through the popup boot menu
#pragma once

#include <string>
#include <vector>

// boot-loader; false (with *why) when the line is not one or fails.
bool SimBootMenuLine(const std::vector<std::string> &words, std::string *out, std::string *why, bool *handled);
// The body of bootmenu, run while the script's later lines type its keys.
// `popup`: the popup boot menu instead of the "BBS MENU" screen.
void SimRunBootMenu(std::string *out, bool popup);
