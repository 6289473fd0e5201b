// OVMF's variable-store image (the VARS file QEMU keeps as the second
// flash): the firmware-volume header, the authenticated variable store and
// its records. Tests read the variables a run left behind and seed new ones
// before a boot, as the firmware itself would have stored them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi_base.h"

namespace qemu_test {

struct StoredVariable {
  std::u16string name;
  EFI_GUID guid{};
  uint32_t attributes = 0;
  std::vector<uint8_t> data;
};

// The variables an image holds: the newest live record of each name and
// GUID, in store order. False with *why for a damaged store.
bool ReadVariableStore(const std::vector<uint8_t> &image, std::vector<StoredVariable> *variables, std::string *why);

// Appends a record for the variable and marks an older one of the same
// name and GUID deleted; false with *why when the store has no room.
bool AddStoredVariable(std::vector<uint8_t> *image, const StoredVariable &variable, std::string *why);

// The variable of that name and GUID, or null.
const StoredVariable *FindStoredVariable(const std::vector<StoredVariable> &variables, const std::u16string &name,
                                         const EFI_GUID &guid);

}  // namespace qemu_test
