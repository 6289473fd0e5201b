// The commands setup-sim runs after the engine has started (one a line,
// `#` comments):
//   setup                               the engine's data set-up (forms, defaults)
//   set VARIABLE OFFSET WIDTH VALUE     a question value into the cache
//   save | discard                      SaveSetupChanges / DiscardSetupChanges
//   defaults std|mfg                    LoadSetupDefaults of that cache
//   print VARIABLE [OFFSET WIDTH]       the cached bytes of a variable
//   reset                               a cold ResetSystem
// VARIABLE is an index or a name. Results go to *out; a failing command
// stops the script with a message in *err.
#pragma once

#include <string>
#include <vector>

bool RunSimScript(const std::vector<std::string> &lines, std::string *out, std::string *err);

// What the engine loaded: form sets, pages and variables, one a line.
void PrintEngineModel(std::string *out);
