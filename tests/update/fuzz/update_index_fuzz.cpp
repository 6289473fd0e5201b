// Any text as an update index: the parse stays within it and frees all.
#include "net_fuzz_firmware.h"
#include "update_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  NetFuzzFirmware();
  HTTP_CONTEXT context = {};
  UPDATE_INDEX_INFO *records = nullptr;
  if (!EFI_ERROR(AnalyzeIdx(&context, reinterpret_cast<const CHAR8 *>(data), size, &records)))
    FreeUpdateIndex(records);
  return 0;
}
