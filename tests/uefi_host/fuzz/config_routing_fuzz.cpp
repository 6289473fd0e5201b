// Any bytes as a UCS-2 configuration string (request, response, multi
// string) through every Config Routing function; results are freed, and
// Progress must point into the string.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver_runtime.h"
#include "hii/host_hii.h"
#include "host_firmware.h"

namespace {

// Turns the fuzzer's bytes into a terminated UCS-2 string and passes it to the Config Routing
// functions, aborting when a rule is broken. Progress must be null or point into the string, and
// the pool allocation count must end where it began. Results are freed only on EFI_SUCCESS, so a
// function that fails must not leave an allocation behind.
void CheckProgress(const std::vector<CHAR16> &text, const CHAR16 *progress) {
  // The terminator is part of the vector, so Progress may point at it but not past it.
  if (progress != nullptr && (progress < text.data() || progress >= text.data() + text.size())) abort();
}

void Free(EFI_STRING s) {
  if (s != nullptr) gBS->FreePool(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Being static, the firmware starts once and is shared by all inputs in the process.
  static bool started = HostFirmwareStart() != nullptr && !EFI_ERROR(HostHiiInstall());
  if (!started || size > 8192) return 0;
  // The extra zero element guarantees a terminator. An odd last byte is dropped: 5 bytes give 2
  // characters.
  std::vector<CHAR16> text(size / 2 + 1, 0);
  memcpy(text.data(), data, size / 2 * 2);
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = HostHiiConfigRouting();
  // Taken after startup, so only allocations made by the calls below can change the count.
  uint64_t before = HostPoolAllocationCount();

  const CHAR16 *progress = nullptr;
  EFI_STRING results = nullptr;
  if (routing->ExtractConfig(routing, text.data(), &progress, &results) == EFI_SUCCESS) Free(results);
  CheckProgress(text, progress);
  progress = nullptr;
  routing->RouteConfig(routing, text.data(), &progress);
  CheckProgress(text, progress);

  uint8_t block[64] = {};
  UINTN blockSize = sizeof block;
  progress = nullptr;
  routing->ConfigToBlock(routing, text.data(), block, &blockSize, &progress);
  CheckProgress(text, progress);

  EFI_STRING config = nullptr;
  progress = nullptr;
  // The raw input doubles as the block, so offsets in the string are tried against a block of
  // varying size.
  if (routing->BlockToConfig(routing, text.data(), data, size, &config, &progress) == EFI_SUCCESS) Free(config);
  CheckProgress(text, progress);

  static const EFI_GUID kGuid = EFI_GUID_INIT(0x11111111, 0x2222, 0x3333, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB);
  UINT16 altId = 1;
  EFI_STRING alt = nullptr;
  if (routing->GetAltConfig(routing, text.data(), &kGuid, u"Setup", nullptr, &altId, &alt) == EFI_SUCCESS) Free(alt);
  alt = nullptr;
  if (routing->GetAltConfig(routing, text.data(), nullptr, nullptr, nullptr, nullptr, &alt) == EFI_SUCCESS) Free(alt);

  if (HostPoolAllocationCount() != before) abort();
  return 0;
}
