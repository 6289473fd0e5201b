// Any bytes as a downloaded archive: the first local header is checked
// against them, and what passes is inflated and CRC-checked.
#include "driver_runtime.h"
#include "net_fuzz_firmware.h"
#include "zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  NetFuzzFirmware();
  ZIP_LOCAL_ENTRY entry = {};
  if (EFI_ERROR(ZipReadLocalHeader(data, size, &entry))) return 0;
  ZipEntryNameIsSafe(entry.Name, entry.NameLength);
  if (entry.UncompressedSize > (1u << 20)) return 0;  // the fuzzer's memory, not the reader's limit
  UINT8 *out = nullptr;
  UINT64 outSize = 0;
  ZipInflateEntry(&entry, &out, &outSize);
  RuntimeFree(out);
  return 0;
}
