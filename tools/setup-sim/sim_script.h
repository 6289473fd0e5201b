// The commands setup-sim runs after the engine has started (one a line,
// `#` comments):
//   setup                               the engine's data set-up (forms, defaults)
//   set VARIABLE OFFSET WIDTH VALUE     a question value into the cache
//   save | discard                      SaveSetupChanges / DiscardSetupChanges
//   defaults std|mfg                    LoadSetupDefaults of that cache
//   print VARIABLE [OFFSET WIDTH]       the cached bytes of a variable
//   reset                               ends the script; the caller resets
// VARIABLE is an index or a name. Results go to *out; a failing command
// stops the script with a message in *err. *reset tells that the script
// asked for a reset, which the caller makes once nothing it owns is live
// (a reset abandons the frames it passes).
#pragma once

#include <string>
#include <vector>

bool RunSimScript(const std::vector<std::string> &lines, std::string *out, std::string *err, bool *reset);

// What the engine loaded: form sets, pages and variables, one a line.
void PrintEngineModel(std::string *out);
