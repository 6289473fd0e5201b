// libFuzzer target: any bytes as a forms package, parsed and finished;
// nothing may be read past the buffer and the pool must come back clean.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "form_tables.h"
#include "ifr_parser.h"
#include "uefi_host/host_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = HostFirmwareStart() != nullptr;
  if (!started) return 0;
  uint64_t before = HostPoolAllocationCount();
  // Exactly the input's bytes, so a read past them is caught.
  std::vector<uint8_t> package(data, data + size);
  FORM_SET_ITEM item = {};
  item.Package = package.data();
  item.PackageSize = package.size();
  item.HiiHandle = 0x100;
  ParseFormSet(&item);
  FinalizeGuidList();
  FinalizeVariableList();
  FinalizePageList();
  FreeFormTables();
  if (HostPoolAllocationCount() != before) abort();
  return 0;
}
