// Any bytes as a device path (whole, framed by its end node) and as single
// nodes through Device Path To Text in every flag combination.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver_runtime.h"
#include "hii/config_string.h"
#include "host_firmware.h"
#include "misc/host_misc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = HostFirmwareStart() != nullptr;
  if (!started || size > 4096) return 0;
  // Callers hand over well-formed paths; the nodes' contents are what is
  // fuzzed. An end node is added so any bytes can frame one.
  std::vector<uint8_t> path(data, data + size);
  const uint8_t end[4] = {0x7F, 0xFF, 4, 0};
  path.insert(path.end(), end, end + 4);
  size_t length = host_hii::DevicePathSize(path.data(), path.size());
  if (length == 0) return 0;
  path.resize(length);  // nothing beyond the end node, so a read past it is caught
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *toText = HostDevicePathToText();
  uint64_t before = HostPoolAllocationCount();
  for (int flags = 0; flags < 4; ++flags) {
    BOOLEAN displayOnly = (flags & 1) != 0, shortcuts = (flags & 2) != 0;
    auto *p = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(path.data());
    CHAR16 *text = toText->ConvertDevicePathToText(p, displayOnly, shortcuts);
    if (text != nullptr) gBS->FreePool(text);
    // Every node on its own.
    for (size_t at = 0; at + 4 <= path.size();) {
      size_t nodeLength = path[at + 2] | (path[at + 3] << 8);
      if (nodeLength < 4 || nodeLength > path.size() - at) break;
      std::vector<uint8_t> node(path.begin() + at, path.begin() + at + nodeLength);
      text = toText->ConvertDeviceNodeToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(node.data()),
                                             displayOnly, shortcuts);
      if (text != nullptr) gBS->FreePool(text);
      at += nodeLength;
    }
  }
  if (HostPoolAllocationCount() != before) abort();
  return 0;
}
