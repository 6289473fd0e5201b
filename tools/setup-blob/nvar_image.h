// Writer of NVRAM store images in the NVAR record layout (nvar_record.h):
// one valid head record per variable, names in ASCII when they are plain
// ASCII (UCS-2 otherwise), GUIDs through the store's GUID table, erased
// space after the last record and the GUID table at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"

class NvarImageWriter {
 public:
  // Adds one variable; false when its record would not fit a UINT16 size.
  bool Add(const std::u16string &name, const EFI_GUID &guid, const std::vector<uint8_t> &data);
  // The store image: records, 16 erased bytes, the GUID table.
  std::vector<uint8_t> Finish() const;
  size_t Count() const { return count_; }

 private:
  std::vector<uint8_t> records_;
  std::vector<EFI_GUID> guids_;
  size_t count_ = 0;
};
