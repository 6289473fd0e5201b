// Fuzzes the readers of configuration-string hex (text that other drivers'
// configuration access returns) and the value encoder over the same bytes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver_runtime.h"
#include "fuzz_pool.h"
#include "engine_utility.h"

namespace {

// Decodes with a size probe and then into a buffer of exactly that size.
void Decode(EFI_STATUS (*decode)(UINT8 *, UINTN *, const CHAR16 *, UINTN *), const CHAR16 *text) {
  UINTN size = 0;
  UINTN digits = 0;
  if (decode(nullptr, &size, text, &digits) != EFI_BUFFER_TOO_SMALL) return;
  std::vector<UINT8> buffer(size);
  if (decode(buffer.data(), &size, text, &digits) != EFI_SUCCESS) abort();
  if (size != buffer.size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_pool::Install();
  std::vector<CHAR16> text(size / 2 + 1, 0);
  memcpy(text.data(), data, size / 2 * 2);
  Decode(HexStringToBuffer, text.data());
  Decode(HexGroupsToBytes, text.data());

  CHAR16 *encoded = nullptr;
  UINTN encodedSize = 0;
  if (ValueToConfigHex(&encoded, &encodedSize, data, size) == EFI_SUCCESS) FreePoolAndClear(&encoded);
  return 0;
}
