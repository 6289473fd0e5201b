// The board's drivers that the platform hooks call at post and boot: the
// reset request record, the post-hotkey notification, the boot events,
// the operating system's boot selection, the legacy-region copier and the
// companion record of the boot-password check. Each counts its calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"

struct BoardBootServicesConfig {
  bool resetRequest = true;
  uint8_t resetPending = 0, resetType = 0;
  bool hotkeyNotify = true;
  bool bootEvent = true;
  bool osBootSelect = true;
  uint8_t osSelectEnabled = 0;
  bool osBootManagerWanted = false;
  // The record's folder name, copied as it stands (up to 64 characters,
  // unterminated when it fills them).
  std::u16string osFolder = u"OsVendor";
  bool legacyRegion = true;
  bool companion = false;
  std::array<uint8_t, 80> companionRecord{};
};

struct BoardLegacyCopy {
  size_t offset;  // in the legacy region
  std::vector<uint8_t> bytes;
};

struct BoardBootServiceCalls {
  unsigned hotkeyNotify = 0, beforeBoot = 0, afterBoot = 0, setupEntered = 0, bootSelection = 0;
  std::vector<BoardLegacyCopy> legacyCopies;
};

bool BoardBootServicesStart(const BoardBootServicesConfig &config = BoardBootServicesConfig());
const BoardBootServiceCalls &BoardBootServiceLog();
// The simulated legacy BIOS region (0xE0000-0xFFFFF) the copier writes.
std::vector<uint8_t> &BoardLegacyRegion();
// The reset request record as other drivers see it.
uint8_t *BoardResetRequestRecord();
