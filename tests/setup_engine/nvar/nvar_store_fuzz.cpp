// libFuzzer target: the NVAR store reader over arbitrary images; every
// walk must stay inside the image.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_pool.h"
#include "nvar_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_pool::Install();
  std::vector<uint8_t> image(data, data + size);
  NVRAM_STORE_INFO info = {};
  info.Base = image.data();
  info.Size = image.size();
  InitNvarStore(&info, 0, 1, 0);
  // Every head record's value, by walking and by name.
  for (UINT8 *record = FirstNvarRecord(&info); record != nullptr; record = NextNvarRecord(record, &info)) {
    UINTN data_size = 0;
    GetNvarData(record, 2, &data_size, &info);
  }
  static const EFI_GUID guid = {};
  UINTN probe = 0;
  ReadNvarVariable(u"Setup", &guid, nullptr, &probe, nullptr, &info);
  std::vector<uint8_t> value(probe);
  ReadNvarVariable(u"Setup", &guid, nullptr, &probe, value.data(), &info);
  return 0;
}
