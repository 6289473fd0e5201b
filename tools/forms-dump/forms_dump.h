// forms-dump: the engine's form model of a set of package-list files, as
// text (format in README.md). The loading puts each file into the host HII
// database, takes its form sets back out of the database and parses them;
// the printing walks the finished tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"

// One forms package taken from the database, and what parsing it gave.
struct DumpFormSet {
  std::string file;
  uint32_t list = 0;        // ordinal of its package list (1-based)
  uint64_t hiiHandle = 0;
  std::vector<uint8_t> package;  // the forms package; the model points into it
  EFI_GUID guid = {};
  EFI_STATUS status = EFI_SUCCESS;
  uint32_t problems = 0;    // FORM_PROBLEM_* flags
  uint32_t firstPage = 0;   // its pages are [firstPage, endPage)
  uint32_t endPage = 0;
  bool InModel() const { return endPage > firstPage; }
};

// Runs the whole dump over `files`: the model text goes to *out, reports of
// refused lists and damaged form sets to *err. Returns the exit status: 0,
// or 1 when a file cannot be read or the host firmware cannot run.
int RunFormsDump(const std::vector<std::string> &files, std::string *out, std::string *err);

// The same with `--state DIR`: every control line ends with the state the
// setup would give it under the variables of a setup-sim state folder
// (forms_state.cpp). The folder is only read.
int RunFormsDumpWithState(const std::vector<std::string> &files, const std::string &stateDir, std::string *out,
                          std::string *err);

// ---- Steps of the run (forms_load.cpp, forms_print.cpp) ----

// Adds each list to the running firmware's HII database and parses every
// forms package of it into the work tables, then finishes the tables.
// Damage goes to *err; returns false only when the tables cannot be
// finished.
bool LoadFormSets(const std::vector<std::string> &files, const std::vector<std::vector<uint8_t>> &contents,
                  std::vector<DumpFormSet> *formSets, std::string *err);

// Prints the finished model: form sets, pages each followed by its
// controls, varstores and the closing count line.
void PrintFormModel(const std::vector<DumpFormSet> &formSets, std::string *out);

// Text of a GUID in the usual 8-4-4-4-12 form.
std::string GuidText(const EFI_GUID &guid);
