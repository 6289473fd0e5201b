// Feeds arbitrary UCS-2 text, positions and widths to the text screen's
// wrapping and drawing, and flushes: nothing may read or write outside the
// buffers, whatever the text, the position or the console size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/host_console.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii/host_hii.h"
#include "hii_strings.h"
#include "host_firmware.h"
#include "screen_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6 || size > 4096) return 0;
  if (HostFirmwareStart() == nullptr) return 0;
  HostHiiInstall();
  HostConsoleInstall();
  // Columns, rows (up to 255 each), a position and a wrap width from the input.
  gScreenColumns = data[0];
  gScreenRows = data[1];
  const UINTN column = data[2], row = data[3], width = data[4];
  const UINT8 attribute = data[5];
  std::vector<CHAR16> text((size - 6) / 2 + 1, 0);
  memcpy(text.data(), data + 6, (size - 6) / 2 * 2);
  text.back() = 0;
  if (InitScreenBuffers() == EFI_SUCCESS) {
    UINT16 lines = 0;
    CHAR16 *wrapped = WrapText(text.data(), width, &lines);
    FreePoolAndClear(&wrapped);
    DrawString(column, row, text.data(), attribute);
    DrawMultilineString(column, row, width, 8, text.data(), attribute);
    DrawAlignedString(column, column + width, row, static_cast<UINT8>(attribute % 3), text.data(), attribute);
    DrawBox(column, row, width, data[1] / 2u, attribute, TRUE, TRUE);
    CHAR16 *stripped = StripAnsiEscapes(text.data());
    FreePoolAndClear(&stripped);
    MarkScreenRowsDirty(0, row);
    FlushScreenBuffer();
    FreeScreenBuffers();
  }
  ReleaseStringWidthCache();
  HostFirmwareStop();
  return 0;
}
