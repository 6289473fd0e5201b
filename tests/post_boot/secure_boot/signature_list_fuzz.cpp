// Arbitrary bytes as a key store: the signature-list check ends with a
// status and reads nothing outside the variable.
#include <cstdint>
#include <vector>

#include "secure_boot_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> store(data, data + size);
  UINTN count = 0;
  ValidateSignatureLists(store.empty() ? nullptr : store.data(), store.size(), &count);
  return 0;
}
