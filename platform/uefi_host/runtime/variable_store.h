// The variable store behind GetVariable/SetVariable: an ordered map of
// variables, persisted (non-volatile ones only) to a file written atomically.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "uefi/uefi.h"

struct HostVariable {
  uint32_t attributes = 0;
  std::vector<uint8_t> data;
};

// Key order is the walk order of GetNextVariableName: GUID bytes, then name.
struct HostVariableKey {
  EFI_GUID guid;
  std::u16string name;
  bool operator<(const HostVariableKey &other) const;
};

using HostVariableMap = std::map<HostVariableKey, HostVariable>;

// What a load found: a file that is no regular file (or a link to one) is
// not read at all; a damaged one gives the variables still whole.
struct HostVariableFileReport {
  bool found = false;    // something is at the path
  bool usable = true;    // false: not read (a link, a device, a folder, unreadable)
  bool damaged = false;  // part or all of it could not be read
  size_t kept = 0;       // variables read whole
  std::vector<std::string> lost;      // names of the variables that could not be read
  std::vector<std::string> problems;  // what else was wrong, one text each
};

// Loads the store file: a missing file gives an empty map; a damaged one
// the variables that are whole, the rest named in *report.
HostVariableMap LoadVariableFile(const std::string &path, HostVariableFileReport *report);
// The same with only *damaged (also set for a file that cannot be read).
HostVariableMap LoadVariableFile(const std::string &path, bool *damaged);
// One line of what a damaged load lost and kept.
std::string DescribeVariableFileDamage(const HostVariableFileReport &report);
// Writes the non-volatile variables of map to path through a temporary file,
// fsync and rename. crashAfter >= 0 stops after that many bytes of the
// temporary file (a simulated crash). Returns false when the file was not replaced.
bool SaveVariableFile(const std::string &path, const HostVariableMap &map, long long crashAfter);
