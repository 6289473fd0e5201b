// The boot-menu entries: every option is one entry, except a legacy group,
// which is one entry per device. The ordered view follows the cached
// BootOrder, with the options it leaves out (the disabled ones) behind.
#include "driver_runtime.h"
#include "boot_options.h"
#include "engine_utility.h"
#include "legacy_groups.h"
#include "variable_cache.h"

namespace {

UINT16 Read16(const UINT8 *p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }

BOOLEAN InOrder(const UINT8 *order, UINTN count, UINT16 number) {
  for (UINTN i = 0; i < count; i++) {
    if (Read16(order + 2 * i) == number) return TRUE;
  }
  return FALSE;
}

// The ordered sequence of option numbers: the cached BootOrder up to its
// first placeholder, then the options it does not hold, in list order.
// Null when the cache holds no BootOrder.
UINT16 *OrderedNumbers(UINTN *count) {
  UINT64 size = 0;
  UINT8 *cached = CopyCachedVariable(VARIABLE_INDEX_BOOT_ORDER_CACHE, &size);
  *count = 0;
  if (cached == nullptr) return nullptr;
  UINTN slots = static_cast<UINTN>(size / sizeof(UINT16));
  UINT16 *numbers = static_cast<UINT16 *>(AllocZeroedPool((slots + 1) * sizeof(UINT16)));
  if (numbers == nullptr) {
    FreePoolAndClear(&cached);
    return nullptr;
  }
  UINTN filled = 0;
  for (; filled < slots; filled++) {
    UINT16 number = Read16(cached + 2 * filled);
    if (number == gBootPlaceholder) break;
    numbers[filled] = number;
  }
  for (UINT64 i = 0; i < gBootOptionCount && filled < slots; i++) {
    if (!InOrder(cached, slots, gBootOptions[i].Number)) numbers[filled++] = gBootOptions[i].Number;
  }
  FreePoolAndClear(&cached);
  *count = filled;
  return numbers;
}

UINTN EntriesOf(const BOOT_OPTION *option) {
  return IsLegacyGroupPath(option->DevicePath, nullptr) ? option->DeviceCount : 1;
}

// Finds entry `entry`; *missing is set when an ordered walk meets a number
// without an option before reaching it.
BOOT_OPTION *Locate(UINTN entry, BOOLEAN ordered, UINTN *device, BOOLEAN *orderMissing) {
  *device = 0;
  *orderMissing = FALSE;
  if (!ordered) {
    for (UINT64 i = 0; gBootOptions != nullptr && i < gBootOptionCount; i++) {
      UINTN entries = EntriesOf(&gBootOptions[i]);
      if (entry < entries) {
        *device = entry;
        return &gBootOptions[i];
      }
      entry -= entries;
    }
    return nullptr;
  }
  UINTN count = 0;
  UINT16 *numbers = OrderedNumbers(&count);
  if (numbers == nullptr) {
    *orderMissing = TRUE;
    return nullptr;
  }
  BOOT_OPTION *found = nullptr;
  for (UINTN i = 0; i < count; i++) {
    BOOT_OPTION *option = FindBootOption(numbers[i]);
    if (option == nullptr) break;
    UINTN entries = EntriesOf(option);
    if (entry < entries) {
      *device = entry;
      found = option;
      break;
    }
    entry -= entries;
  }
  FreePoolAndClear(&numbers);
  return found;
}

}  // namespace

UINT16 GetBootEntryCount() {
  UINTN count = 0;
  for (UINT64 i = 0; gBootOptions != nullptr && i < gBootOptionCount; i++) count += EntriesOf(&gBootOptions[i]);
  return static_cast<UINT16>(count > 0xFFFF ? 0xFFFF : count);
}

BOOT_OPTION *FindBootEntry(UINTN entry, BOOLEAN ordered, UINTN *device) {
  UINTN k = 0;
  BOOLEAN missing = FALSE;
  BOOT_OPTION *option = Locate(entry, ordered, &k, &missing);
  if (device != nullptr) *device = k;
  return option;
}

const CHAR16 *GetBootOptionNameByIndex(UINTN entry, BOOLEAN ordered) {
  UINTN device = 0;
  BOOT_OPTION *option = FindBootEntry(entry, ordered, &device);
  if (option == nullptr) return nullptr;
  if (gHideHiddenOptions != 0 && (option->Attributes & LOAD_OPTION_HIDDEN) != 0) return nullptr;
  if (IsLegacyGroupPath(option->DevicePath, nullptr) && option->Devices != nullptr && device < option->DeviceCount) {
    return option->Devices[device].Name;
  }
  return option->Description;
}

BOOLEAN IsBootOptionDisabledByIndex(UINTN entry, BOOLEAN ordered, BOOLEAN useOrder) {
  UINTN device = 0;
  BOOLEAN missing = FALSE;
  BOOT_OPTION *option = Locate(entry, ordered, &device, &missing);
  if (missing) return TRUE;
  if (option == nullptr) return FALSE;
  if (IsLegacyGroupPath(option->DevicePath, nullptr)) return IsLegacyDeviceDisabled(option, device, useOrder);
  return IsBootOptionDisabled(option, useOrder);
}

BOOLEAN IsBootOptionDisabled(const BOOT_OPTION *option, BOOLEAN useOrder) {
  if (option == nullptr) return TRUE;
  if (!useOrder) return (option->Attributes & LOAD_OPTION_ACTIVE) == 0;
  UINT64 size = 0;
  UINT8 *cached = CopyCachedVariable(VARIABLE_INDEX_BOOT_ORDER_CACHE, &size);
  if (cached == nullptr) return TRUE;
  UINTN slots = static_cast<UINTN>(size / sizeof(UINT16));
  if (slots > gBootOptionCount) slots = static_cast<UINTN>(gBootOptionCount);
  BOOLEAN listed = InOrder(cached, slots, option->Number);
  FreePoolAndClear(&cached);
  return !listed;
}
