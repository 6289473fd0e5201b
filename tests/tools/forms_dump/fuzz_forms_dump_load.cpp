// Fuzzes forms-dump's loader: any bytes as a package-list file go through
// the HII database, the parser and the printer without a fault, and the
// pool is clean once the firmware stops.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "form_tables.h"
#include "forms_dump.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (HostFirmwareStart() == nullptr) return 0;
  if (EFI_ERROR(HostHiiInstall())) abort();
  std::vector<std::string> files = {"fuzz.hpk"};
  std::vector<std::vector<uint8_t>> contents = {std::vector<uint8_t>(data, data + size)};
  std::vector<DumpFormSet> formSets;
  std::string out, err;
  if (LoadFormSets(files, contents, &formSets, &err)) PrintFormModel(formSets, &out);
  FreeFormTables();
  HostFirmwareStop();
  return 0;
}
