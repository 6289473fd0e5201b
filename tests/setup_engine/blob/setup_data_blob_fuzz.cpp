// libFuzzer target: the setup-data blob check, then every table it let
// through walked the way the engine walks it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "form_tables.h"
#include "fuzz_pool.h"
#include "setup_data_blob_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_pool::Install();
  // Pool buffers are 8-aligned, so the blob is too.
  std::vector<uint64_t> aligned((size + 7) / 8 + 1);
  uint8_t *blob = reinterpret_cast<uint8_t *>(aligned.data());
  memcpy(blob, data, size);
  if (EFI_ERROR(UseSetupDataBlob(blob, size))) return 0;
  ResolveSetupDataTables();
  uint64_t sum = 0;
  for (UINT32 p = 0; p < FinishedPageCount(); p++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(p, &page))) continue;
    for (UINT32 c = 0; c < page->ControlCount; c++) {
      CONTROL_INFO *control = GetPageControl(page, c);
      if (control != nullptr) sum += ControlStdDefault(control)[0] * 0 + control->Type;
    }
  }
  for (UINT32 v = 0; v < FinishedVariableCount(); v++) {
    VARIABLE_INFO *variable = GetVariableRecord(v);
    if (variable != nullptr) sum += VariableName(variable)[0];
  }
  for (UINT32 g = 0; g < FinishedGuidCount(); g++) {
    SETUP_GUID_ENTRY *entry = GetGuidEntry(g);
    if (entry != nullptr) sum += entry->Class;
  }
  ReleaseSetupDataBlob();
  return sum == 0xFFFFFFFFFFFFFFFFULL;
}
