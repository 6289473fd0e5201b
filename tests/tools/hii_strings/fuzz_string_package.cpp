// Fuzzes the string-package reader: any bytes must be read or refused
// without a fault, and what is read must lie within the bytes.
#include <cstdint>
#include <cstdlib>

#include "string_package_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  hii::StringPackage package;
  if (EFI_ERROR(hii::ReadStringPackage(data, size, &package))) return 0;
  for (const hii::StringEntry &e : package.strings) {
    if (e.offset >= size || e.id == 0) std::abort();
  }
  return 0;
}
