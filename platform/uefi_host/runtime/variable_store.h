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

// Loads the store file; a missing file gives an empty map, a damaged one an
// empty map with damaged = true. Returns the variables found.
HostVariableMap LoadVariableFile(const std::string &path, bool *damaged);
// Writes the non-volatile variables of map to path through a temporary file,
// fsync and rename. crashAfter >= 0 stops after that many bytes of the
// temporary file (a simulated crash). Returns false when the file was not replaced.
bool SaveVariableFile(const std::string &path, const HostVariableMap &map, long long crashAfter);
