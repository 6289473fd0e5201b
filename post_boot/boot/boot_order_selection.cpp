// A choice at one priority position turned into a whole new order: a swap,
// "Disabled" (the placeholder goes last), or an option chosen at a disabled
// position (it becomes the last enabled entry).
#include <cstring>

#include "boot_options.h"
#include "boot_order_selection.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "legacy_groups.h"
#include "variable_cache.h"

namespace {

// A number without an option counts as visible, because the null test fails before Attributes is
// read. ApplyOrderChoice therefore ends its backward scan at such a number.
BOOLEAN HiddenBoot(UINT16 number) {
  BOOT_OPTION *option = FindBootOption(number);
  return gHideHiddenOptions != 0 && option != nullptr && (option->Attributes & LOAD_OPTION_HIDDEN) != 0;
}
BOOLEAN HiddenDriver(UINT16 number) {
  BOOT_OPTION *option = FindDriverOption(number);
  return gHideHiddenOptions != 0 && option != nullptr && (option->Attributes & LOAD_OPTION_HIDDEN) != 0;
}

// A copy of `size` bytes of the cached entry (zero past what it holds).
UINT8 *CachedCopy(UINT32 index, UINT32 size) {
  if (size == 0) return nullptr;
  UINT8 *copy = static_cast<UINT8 *>(AllocZeroedPool(size));
  if (copy == nullptr) return nullptr;
  UINT64 held = 0;
  UINT8 *cached = CopyCachedVariable(index, &held);
  // Copies the smaller of the two sizes: with 6 bytes held and 10 asked for, 6 are copied and the
  // last 4 stay zero. The caller owns the returned buffer.
  if (cached != nullptr) memcpy(copy, cached, held < size ? static_cast<UINTN>(held) : size);
  FreePoolAndClear(&cached);
  return copy;
}

// Shared body of the boot and driver selections. The offset must name a whole UINT16 inside the
// order: offset 4 with size 8 is position 2 of 4 numbers. The choice is applied to a private copy,
// which passes to the caller through *converted; the cache is not written here.
EFI_STATUS UpdateOrder(UINT32 index, UINT16 placeholder, BOOLEAN (*hidden)(UINT16), const VOID *value, UINT32 *offset,
                       UINT32 *size, UINT8 **converted) {
  if (value == nullptr || offset == nullptr || size == nullptr || converted == nullptr) return EFI_INVALID_PARAMETER;
  *converted = nullptr;
  UINTN count = *size / sizeof(UINT16);
  UINTN position = *offset / sizeof(UINT16);
  if ((*offset & 1) != 0 || position >= count) return EFI_INVALID_PARAMETER;
  UINT8 *copy = CachedCopy(index, static_cast<UINT32>(count * sizeof(UINT16)));
  if (copy == nullptr) return EFI_SUCCESS;  // no memory: nothing changes
  UINT16 *order = static_cast<UINT16 *>(AllocZeroedPool(count * sizeof(UINT16)));
  if (order == nullptr) {
    FreePoolAndClear(&copy);
    return EFI_SUCCESS;
  }
  memcpy(order, copy, count * sizeof(UINT16));
  UINT16 choice = 0;
  // Copying the two bytes avoids assuming that value is aligned for a UINT16.
  memcpy(&choice, value, sizeof(choice));
  ApplyOrderChoice(order, count, position, choice, placeholder, hidden);
  memcpy(copy, order, count * sizeof(UINT16));
  FreePoolAndClear(&order);
  *converted = copy;
  *offset = 0;
  return EFI_SUCCESS;
}

}  // namespace

VOID ApplyOrderChoice(UINT16 *order, UINTN count, UINTN position, UINT16 choice, UINT16 placeholder,
                      BOOLEAN (*isHidden)(UINT16 number)) {
  if (order == nullptr || position >= count) return;
  UINT16 old = order[position];
  if (choice == old) return;
  if (choice == placeholder) {
    // Disabling closes the gap and puts the placeholder behind the visible entries but before a
    // hidden tail. With [1, 2, 3] and position 0 the result is [2, 3, placeholder]; if 3 is
    // hidden, last stops at 1 and the result is [2, placeholder, 3].
    UINTN last = count - 1;
    while (isHidden != nullptr && last > position && isHidden(order[last])) last--;
    for (UINTN i = position; i < last; i++) order[i] = order[i + 1];
    order[last] = placeholder;
    return;
  }
  // A held equal to count means that the choice stands nowhere else in the order.
  UINTN held = count;
  for (UINTN i = 0; i < count; i++) {
    if (i != position && order[i] == choice) {
      held = i;
      break;
    }
  }
  if (old == placeholder) {
    if (held == count) {
      // A number new to the order takes the first placeholder, which may lie before the position
      // asked for. With P as placeholder, choosing 5 at position 2 of [1, P, P] gives [1, 5, P].
      for (UINTN i = 0; i < count; i++) {
        if (order[i] == placeholder) {
          order[i] = choice;
          break;
        }
      }
      return;
    }
    // A number already in the order moves to the end of its run of enabled entries, so it is not
    // listed twice. Choosing 1 at position 3 of [1, 2, 3, P] finds held 0 and end 3, and gives [2,
    // 3, 1, P].
    UINTN end = held + 1;
    while (end < count && order[end] != placeholder) end++;
    for (UINTN i = held; i + 1 < end; i++) order[i] = order[i + 1];
    order[end - 1] = choice;
    return;
  }
  // Choosing 3 at position 0 of [1, 2, 3] swaps to [3, 2, 1]. If the choice was not held
  // elsewhere, it replaces the old number, which drops out of the order.
  order[position] = choice;
  if (held != count) order[held] = old;
}

EFI_STATUS UpdateBootOrderSelection(const VOID *value, UINT32 *offset, UINT32 *size, UINT8 **converted) {
  return UpdateOrder(VARIABLE_INDEX_BOOT_ORDER_CACHE, gBootPlaceholder, HiddenBoot, value, offset, size, converted);
}

EFI_STATUS UpdateDriverOrderSelection(const VOID *value, UINT32 *offset, UINT32 *size, UINT8 **converted) {
  return UpdateOrder(VARIABLE_INDEX_DRIVER_ORDER_CACHE, gDriverPlaceholder, HiddenDriver, value, offset, size,
                     converted);
}

EFI_STATUS UpdateLegacyDevOrderSelection(const VOID *value, UINT32 *offset, UINT32 *size, UINT8 **converted) {
  if (value == nullptr || offset == nullptr || size == nullptr || converted == nullptr) return EFI_INVALID_PARAMETER;
  *converted = nullptr;
  const BOOT_OPTION *group = gSelectedBootOption;
  if (group == nullptr) return EFI_INVALID_PARAMETER;
  UINT64 cachedSize = 0;
  UINT8 *copy = CopyCachedVariable(VARIABLE_INDEX_LEGACY_ORDER_CACHE, &cachedSize);
  UINTN count = 0;
  UINTN recordOffset = static_cast<UINTN>(group->LegacyRecordOffset);
  UINTN first = recordOffset + LEGACY_DEV_ORDER_HEADER_SIZE;
  // LegacyRecordAt must succeed before count is used, and the offset is compared with first before
  // the subtraction, which would otherwise wrap. An offset of first + 4 is position 2.
  if (copy == nullptr || !LegacyRecordAt(copy, static_cast<UINTN>(cachedSize), recordOffset, &count) ||
      *offset < first || ((*offset - first) & 1) != 0 || (*offset - first) / 2 >= count) {
    FreePoolAndClear(&copy);
    return EFI_INVALID_PARAMETER;
  }
  UINTN position = (*offset - first) / 2;
  UINT16 *indexes = static_cast<UINT16 *>(AllocZeroedPool(count * sizeof(UINT16)));
  if (indexes == nullptr) {
    FreePoolAndClear(&copy);
    return EFI_SUCCESS;
  }
  memcpy(indexes, copy + first, count * sizeof(UINT16));
  UINT16 choice = 0;
  memcpy(&choice, value, sizeof(choice));
  // Without a hidden test, a disabled device's placeholder goes to the very last index of the
  // record.
  ApplyOrderChoice(indexes, count, position, choice, gBootPlaceholder, nullptr);
  // Just this group's indexes are written back. The record's header and the other records keep
  // their cached bytes, so the whole variable can be handed over.
  memcpy(copy + first, indexes, count * sizeof(UINT16));
  FreePoolAndClear(&indexes);
  *converted = copy;
  *offset = 0;
  *size = static_cast<UINT32>(cachedSize);
  return EFI_SUCCESS;
}
