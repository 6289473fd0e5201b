// libFuzzer target: a storage entry from IDENTIFY data of any size and
// content (the first byte picks the port).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "system_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> identify(data + 1, data + size);
  STORAGE_ENTRY entry = {};
  (void)FormatIdentifyEntry(identify.data(), identify.size(), data[0] % 8, &entry);
  return 0;
}
