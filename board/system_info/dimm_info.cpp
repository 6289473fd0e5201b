// The DIMM slots' lines: maker, size and speed from the DIMM information
// protocol.
#include "board_platform_protocols.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "system_info.h"

// Puts the label in first, so a slot whose protocol is missing still shows its name with an empty
// value. A non-null *text counts as already filled and is left alone, and a failed allocation
// leaves it null.
VOID GetDimmInfoLine(UINT8 slot, CHAR16 **text) {
  static const CHAR16 *const kSlotNames[4] = {u"DIMM_A1", u"DIMM_A2", u"DIMM_B1", u"DIMM_B2"};
  if (text == nullptr || *text != nullptr || slot >= 4) return;
  CHAR16 *line = static_cast<CHAR16 *>(AllocZeroedPool(SYSTEM_INFO_TEXT_BYTES));
  if (line == nullptr) return;
  *text = line;
  UINTN used = FormatUnicodeString(line, SYSTEM_INFO_TEXT_CHARS, u"%s%s: %s", SYSINFO_LABEL, kSlotNames[slot],
                                   SYSINFO_VALUE);
  DIMM_INFO_PROTOCOL *dimms = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&DIMM_INFO_PROTOCOL_GUID), nullptr,
                                    reinterpret_cast<VOID **>(&dimms))) ||
      dimms == nullptr || dimms->GetDimmInfo == nullptr) {
    return;
  }
  DIMM_INFO_RECORD record = {};
  // The value goes right behind the label, and the space left shrinks by the same count.
  CHAR16 *rest = line + used;
  UINTN left = SYSTEM_INFO_TEXT_CHARS - used;
  if (EFI_ERROR(dimms->GetDimmInfo(slot, &record))) {
    FormatUnicodeString(rest, left, u"N/A");
    return;
  }
  // Ends the name inside its array whatever the protocol wrote, because %s reads on until a zero.
  record.MakerName[sizeof(record.MakerName) / sizeof(CHAR16) - 1] = 0;
  FormatUnicodeString(rest, left, u"%s %ldMB %ldMHz", record.MakerName, record.SizeMb, record.SpeedMhz);
}
