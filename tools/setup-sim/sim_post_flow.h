// setup-sim as the boot manager's hand-over: the script commands that set
// up boot options and boot-flow requests, and `post`, which calls the post
// manager's RunPostFlow. A launch prints the option booted and ends the
// boot as a hand-over to an operating system would; entering setup prints
// what setup was asked to open and ends the boot there.
#pragma once

#include <string>
#include <vector>

// How the post flow ended.
enum class SimPostEnd { kReturned, kBooted, kSetup };

// The boot-option and request commands (`boot-option`, `boot-order`,
// `boot-next`, `boot-flow`, `tpm-boot-flow`, `os-indications`, `timeout`);
// false with *known false for a command that is not one of them.
bool RunPostSetupCommand(const std::vector<std::string> &words, std::string *out, std::string *why, bool *known);

// Runs the post flow until it returns, launches an option or enters
// setup; `shot` (or empty) names the PNG and text shot of the screen taken
// at that moment in `outDir`. Lines for *out; false with *why when the
// post manager cannot be found or the shot cannot be written.
bool RunPostFlowCommand(const std::string &shot, const std::string &outDir, std::string *out, std::string *why,
                        SimPostEnd *end);
