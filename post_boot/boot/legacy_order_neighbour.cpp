// The device index next to a legacy device order question's position, for
// the text-mode order controls that move a device up or down.
#include "boot_options.h"
#include "control_info.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "legacy_groups.h"
#include "variable_cache.h"
#include "varstore_routing.h"

namespace {

// Finds which device index stands above or below the one an order question edits, within the
// selected boot option's record. The question's variable offset is turned into a slot number of
// the cached order image, and the neighbouring slot is read from there. The image is only read, so
// the actual move is up to the caller, and gSelectedBootOption must be set beforehand.
UINT16 Read16(const UINT8 *p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }

}  // namespace

EFI_STATUS GetLegacyDevOrderNeighbour(const CONTROL_INFO *control, BOOLEAN upwards, UINT16 *value) {
  if (control == nullptr || value == nullptr || control->Statement == 0 || gSelectedBootOption == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT16 offset = GetIfrVariableOffset(reinterpret_cast<const UINT8 *>(control->Statement));
  UINT64 size = 0;
  UINT8 *cached = CopyCachedVariable(VARIABLE_INDEX_LEGACY_ORDER_CACHE, &size);
  UINTN recordOffset = static_cast<UINTN>(gSelectedBootOption->LegacyRecordOffset);
  UINTN first = recordOffset + LEGACY_DEV_ORDER_HEADER_SIZE;
  UINTN count = 0;
  EFI_STATUS status = EFI_NOT_FOUND;
  // The offset has to fall on a whole 16-bit slot inside this group's record. With first at 20 and
  // three devices, 24 is slot 2, while 23 and 26 are refused.
  if (LegacyRecordAt(cached, static_cast<UINTN>(size), recordOffset, &count) && offset != 0xFFFF &&
      offset >= first && ((offset - first) & 1) == 0 && (offset - first) / 2 < count) {
    UINTN k = (offset - first) / 2;
    const UINT8 *indexes = cached + first;
    UINT16 here = Read16(indexes + 2 * k);
    if (here == gBootPlaceholder) {
      *value = here;
    } else if (upwards) {
      *value = Read16(indexes + 2 * (k == 0 ? 0 : k - 1));
    } else {
      // Moving down from the last slot, or onto a placeholder, returns the device's own index, so
      // enabled devices do not move among the disabled ones.
      UINT16 next = k + 1 < count ? Read16(indexes + 2 * (k + 1)) : gBootPlaceholder;
      *value = next != gBootPlaceholder ? next : here;
    }
    status = EFI_SUCCESS;
  }
  FreePoolAndClear(&cached);
  return status;
}
