// The default "LegacyDevOrder" put into the order of the stored BootOrder's
// legacy groups when defaults are loaded; a record or number that does not
// fit leaves the default image as it is.
#include <cstring>

#include "boot_options.h"
#include "boot_order_selection.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "legacy_groups.h"
#include "variable_cache.h"

namespace {

// Rearranges the default device order image to follow the stored BootOrder and installs it in the
// working cache entry. SyncLegacyDevOrderWithBootOrder copies the defaults, lets ReorderImage sort
// the records through a second buffer, and hands the copy over whether or not sorting succeeded.
// Groups are found through their loaded boot options, whose device lists must already be filled,
// and their LegacyRecordOffset is updated to the new position.
UINT16 Read16(const UINT8 *p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }
UINT32 Read32(const UINT8 *p) { return static_cast<UINT32>(Read16(p)) | (static_cast<UINT32>(Read16(p + 2)) << 16); }

// Reorders `image` in place; FALSE (image untouched) when the walk must stop.
BOOLEAN ReorderImage(UINT8 *image, UINTN size) {
  BBS_INFO info;
  if (EFI_ERROR(GetBbsInfo(&info))) return FALSE;
  UINTN bootSize = 0;
  UINT8 *boot = static_cast<UINT8 *>(ReadVariableAllocated(u"BootOrder", &EFI_GLOBAL_VARIABLE_GUID, nullptr, &bootSize));
  UINT8 *buffer = static_cast<UINT8 *>(AllocZeroedPool(size));
  BOOLEAN ok = boot != nullptr && buffer != nullptr;
  UINTN filled = 0;
  for (UINTN b = 0; ok && b + sizeof(UINT16) <= bootSize; b += sizeof(UINT16)) {
    BOOT_OPTION *group = FindBootOption(Read16(boot + b));
    if (group == nullptr) {
      ok = FALSE;
      break;
    }
    UINT16 type = 0;
    if (!IsLegacyGroupPath(group->DevicePath, &type) || group->Devices == nullptr || group->DeviceCount == 0) continue;
    // The group's first device identifies its record; it may stand at any slot there, so a
    // different device order inside the record does not prevent the match.
    UINT16 wanted = group->Devices[0].BbsIndex;
    for (UINTN at = 0; at < size;) {
      UINTN count = 0;
      if (!LegacyRecordAt(image, size, at, &count)) {
        ok = FALSE;
        break;
      }
      UINTN recordSize = LEGACY_DEV_ORDER_HEADER_SIZE + 2 * count;
      BOOLEAN holds = FALSE;
      for (UINTN k = 0; k < count && !holds; k++) {
        holds = Read16(image + at + LEGACY_DEV_ORDER_HEADER_SIZE + 2 * k) == wanted;
      }
      // Records are not marked as taken here, so two groups could pick the same one. The size
      // check keeps such repeats inside the buffer.
      if (Read32(image + at) == type && holds && filled + recordSize <= size) {
        memcpy(buffer + filled, image + at, recordSize);
        group->LegacyRecordOffset = filled;
        filled += recordSize;
        break;
      }
      at += recordSize;
    }
  }
  // The image is overwritten only after the whole walk has succeeded, so a failure halfway leaves
  // the defaults' order intact.
  if (ok) memcpy(image, buffer, size);
  FreePoolAndClear(&buffer);
  FreePoolAndClear(&boot);
  if (!ok) return FALSE;
  UINTN storedSize = 0;
  UINT8 *stored = static_cast<UINT8 *>(ReadVariableAllocated(u"LegacyDevOrder", &LEGACY_DEV_ORDER_GUID, nullptr,
                                                             &storedSize));
  // The event is signalled only when a stored order exists and differs. Testing the size first
  // keeps memcmp within the image.
  if (stored != nullptr && (storedSize > size || memcmp(stored, image, storedSize) != 0)) {
    ReportIfFailed(SignalProtocolEvent(&LEGACY_ORDER_CHANGED_EVENT_GUID));
  }
  FreePoolAndClear(&stored);
  return TRUE;
}

}  // namespace

VOID SyncLegacyDevOrderWithBootOrder(VARIABLE_CACHE_ENTRY *working, const VARIABLE_CACHE_ENTRY *defaults) {
  if (working == nullptr || defaults == nullptr || defaults->Buffer == nullptr || defaults->Size == 0) return;
  UINTN size = static_cast<UINTN>(defaults->Size);
  UINT8 *image = static_cast<UINT8 *>(AllocZeroedPool(size));
  if (image == nullptr) return;
  memcpy(image, defaults->Buffer, size);
  (void)ReorderImage(image, size);
  // The old buffer is released only once its replacement is complete, so the early returns above
  // leave the working entry unchanged. From here on the entry owns the image, and the defaults
  // keep their own buffer.
  FreePoolAndClear(&working->Buffer);
  working->Buffer = image;
  working->Size = size;
}
