// Fuzzes the checked parser of driver configuration strings: a string it
// accepts must apply inside the store, and one it refuses must leave the
// store as it was.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  UINT64 storeSize = data[0];
  std::vector<CHAR16> text((size - 1) / 2 + 1, 0);
  memcpy(text.data(), data + 1, (size - 1) / 2 * 2);
  // Guards on both sides catch a write outside the store.
  std::vector<UINT8> store(storeSize + 32, 0xA5);
  UINT8 *inside = store.data() + 16;
  EFI_STATUS status = ApplyConfigString(text.data(), inside, storeSize);
  for (size_t i = 0; i < 16; i++) {
    if (store[i] != 0xA5 || store[16 + storeSize + i] != 0xA5) abort();
  }
  if (status != EFI_SUCCESS) {
    for (UINT64 i = 0; i < storeSize; i++) {
      if (inside[i] != 0xA5) abort();
    }
  }
  if ((CheckConfigString(text.data(), storeSize, nullptr) == EFI_SUCCESS) != (status == EFI_SUCCESS)) abort();
  UINT8 block[8];
  ReadConfigBlock(text.data(), storeSize, 0, 1, block);
  return 0;
}
