// The item action callback's main action (event 9) on page-table items,
// by descriptor kind.
#include <cstring>

#include "boot_launch.h"
#include "boot_menu.h"
#include "date_time_picker_seams.h"
#include "display_texts.h"
#include "engine_utility.h"
#include "internet_update_seams.h"
#include "item_action_internal.h"
#include "page_engine.h"
#include "page_kinds.h"
#include "post_screen.h"
#include "screen_buffer.h"
#include "search_seams.h"
#include "setup_engine.h"
#include "start_page_seams.h"
#include "uefi/protocols/graphics_output.h"
#include "variable_cache.h"

namespace {

// Carries out the activation of a page-table item by its descriptor kind. Where a widget hands
// over a text, a value or an order, it is first copied or clamped into shared state or the record,
// and the record's handler runs after that, so it finds the new value in place. Kinds without a
// case are tested against the picker and octet ranges, and what is left runs the main handler. The
// record casts are unchecked, so each case must use the record type that belongs to its kind.
PAGE_ITEM_ACTION *Action(PAGE_ITEM_DESCRIPTOR *descriptor) {
  return static_cast<PAGE_ITEM_ACTION *>(descriptor->Record);
}

VOID Main(PAGE_ITEM_DESCRIPTOR *descriptor, VOID *argument = nullptr) {
  PAGE_ITEM_ACTION *action = Action(descriptor);
  if (action != nullptr && action->Main != nullptr) (void)action->Main(descriptor, argument);
}

VOID Event(PAGE_ITEM_DESCRIPTOR *descriptor, VOID *argument = nullptr) {
  PAGE_ITEM_ACTION *action = Action(descriptor);
  if (action != nullptr && action->Event != nullptr) (void)action->Event(descriptor, argument);
}

// Null leaves the field as it was. Otherwise at most chars - 1 characters are kept, 63 of 64, and
// the rest is zeroed, which ends the text and removes the tail of a longer earlier one.
VOID CopyField(CHAR16 *field, UINT32 chars, const VOID *argument) {
  if (argument == nullptr) return;
  const CHAR16 *text = static_cast<const CHAR16 *>(argument);
  UINT32 n = 0;
  while (n + 1 < chars && text[n] != 0) {
    field[n] = text[n];
    n++;
  }
  while (n < chars) field[n++] = 0;
}

// An order a list handed back, into a buffer that always has the room of
// the order now shown: a longer order than the first one never runs past
// the buffer's end.
VOID KeepOrder(UINT16 **buffer, UINT32 *count, UINT32 wanted, const VOID *argument) {
  if (argument == nullptr || wanted == 0) return;
  // Any difference in length replaces the buffer, so the count matches its real size: going from 3
  // to 5 entries frees 6 bytes and allocates 10.
  if (*buffer == nullptr || *count != wanted) {
    FreePoolAndClear(buffer);
    *count = 0;
    *buffer = static_cast<UINT16 *>(AllocZeroedPool(wanted * sizeof(UINT16)));
    // The count is already 0 here, so a failed allocation leaves an empty pair and the next call
    // tries again.
    if (*buffer == nullptr) return;
    *count = wanted;
  }
  // The argument comes without a length, so it must hold at least the wanted number of words.
  memcpy(*buffer, argument, wanted * sizeof(UINT16));
}

UINT32 CachedBootOrderCount() {
  if (gVariableCache == nullptr || gVariableCacheEntries <= VARIABLE_INDEX_BOOT_ORDER) return 0;
  // Size is in bytes and an entry takes two; an odd last byte is dropped, so 7 bytes give 3
  // entries.
  UINT64 entries = gVariableCache[VARIABLE_INDEX_BOOT_ORDER].Size / 2;
  return UINT32(entries);
}

// Boots a boot-menu entry with the screen saved and put back after.
VOID BootEntry(PAGE_ITEM_DESCRIPTOR *descriptor) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *saved = nullptr;
  UINT32 width = 0, height = 0;
  if (!EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID), nullptr,
                                     reinterpret_cast<VOID **>(&gop))) &&
      gop != nullptr && gop->Mode != nullptr && gop->Mode->Info != nullptr) {
    width = gop->Mode->Info->HorizontalResolution;
    height = gop->Mode->Info->VerticalResolution;
    // Four bytes per pixel, so 1920 by 1080 takes 8294400 bytes. The width is widened first so
    // that the product is formed in UINTN.
    saved = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(AllocZeroedPool(UINTN(width) * height * 4));
    // If the screen cannot be read the copy is dropped, or the zeroed buffer would be painted over
    // the screen afterwards.
    if (saved != nullptr && EFI_ERROR(gop->Blt(gop, saved, EfiBltVideoToBltBuffer, 0, 0, 0, 0, width, height, 0))) {
      FreePoolAndClear(&saved);
    }
  }
  PAGE_ITEM_ACTION *action = Action(descriptor);
  if (action != nullptr) {
    // Stored before the launch, so the choice is already known while the entry runs, even if it
    // never returns.
    gBootMenuChoice = UINT16(action->Code);
    EFI_STATUS status = LaunchBootOptionByIndex(action->Code);
    if (EFI_ERROR(status)) ReportEngineFailure("boot entry launch", status);
  }
  // Reached once the launch has come back. The mode is set before the picture is painted, because
  // the copy only fits the old width and height.
  if (gop != nullptr) {
    UINTN w = width, h = height;
    (void)SetGopModeClosest(&w, &h);
    if (saved != nullptr) (void)gop->Blt(gop, saved, EfiBltBufferToVideo, 0, 0, 0, 0, width, height, 0);
  }
  FreePoolAndClear(&saved);
  GoToPage(gCurrentPage, gCurrentItem);
}

UINT16 ArgumentWord(const VOID *argument) {
  UINT16 value = 0;
  if (argument != nullptr) memcpy(&value, argument, sizeof(value));
  return value;
}

}  // namespace

// Year, month and day stop at the nearest end of their range, while an hour, minute or second that
// is too large goes to 0: day 45 in April becomes 30, hour 24 becomes 0. A kind that is none of
// the others is stored as the second.
VOID StorePickerField(UINT32 kind, UINT16 value) {
  static const UINT8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  auto monthLength = [] {
    UINT16 year = gPickerTime.Year;
    BOOLEAN leap = year % 4 == 0 && (year % 400 == 0 || year % 100 != 0);
    // A month outside 1 to 12 counts as January, which keeps the table index between 0 and 11.
    UINT8 month = gPickerTime.Month >= 1 && gPickerTime.Month <= 12 ? gPickerTime.Month : 1;
    return UINT8(month == 2 && leap ? 29 : kDays[month - 1]);
  };
  switch (kind) {
    case PAGE_KIND_PICKER_YEAR: gPickerTime.Year = value > 2097 ? 2097 : value < 1998 ? 1998 : value; break;
    case PAGE_KIND_PICKER_MONTH:
      gPickerTime.Month = UINT8(value >= 13 ? 12 : value == 0 ? 1 : value);
      // The month is stored first because monthLength reads it: with day 31 in 2023, choosing
      // month 2 brings the day down to 28.
      if (gPickerTime.Day > monthLength()) gPickerTime.Day = monthLength();
      break;
    case PAGE_KIND_PICKER_DAY:
      gPickerTime.Day = UINT8(value > monthLength() ? monthLength() : value == 0 ? 1 : value);
      break;
    case PAGE_KIND_PICKER_HOUR: gPickerTime.Hour = UINT8(value > 23 ? 0 : value); break;
    case PAGE_KIND_PICKER_MINUTE: gPickerTime.Minute = UINT8(value > 59 ? 0 : value); break;
    default: gPickerTime.Second = UINT8(value > 59 ? 0 : value); break;
  }
}

VOID TableActivate(PAGE_ITEM_DESCRIPTOR *descriptor, VOID *argument) {
  UINT32 kind = descriptor->Kind;
  switch (kind) {
    case PAGE_KIND_TAB: {
      auto *tab = static_cast<PAGE_ITEM_TAB *>(descriptor->Record);
      if (tab != nullptr && tab->Handler != nullptr) (void)tab->Handler(descriptor, argument);
      return;
    }
    case 0x10003:
    case 0x1000A:
    case 0x1000B:
    case 0x1000C:
    case 0x1000D:
    case PAGE_KIND_BUTTON:
    case PAGE_KIND_PATH:
    case PAGE_KIND_ARROW:
    case PAGE_KIND_BOOT_ITEM:
    case PAGE_KIND_FAN_CHART: Event(descriptor); return;
    case PAGE_KIND_CONTROL_REFERENCE: {
      auto *reference = static_cast<PAGE_ITEM_CONTROL_REFERENCE *>(descriptor->Record);
      if (reference != nullptr && reference->Handler != nullptr) (void)reference->Handler(descriptor, argument);
      return;
    }
    case PAGE_KIND_VALUE_LIST:
    case PAGE_KIND_BYTE_VALUE:
    case PAGE_KIND_BYTE_VALUE_EVENTS: {
      auto *value = static_cast<PAGE_ITEM_VALUE *>(descriptor->Record);
      if (value == nullptr || argument == nullptr) return;
      // A value list hands over a 16-bit word, the byte kinds a single byte; reading a word for
      // those would take in the byte next to it.
      value->Current = kind == PAGE_KIND_VALUE_LIST ? ArgumentWord(argument) : *static_cast<const UINT8 *>(argument);
      // The pages are refreshed after Current is set, so they can show it. The handler runs last
      // and gets null, as the value is in the record.
      RefreshPageValues(gShownPage);
      RedrawPageTree(gShownPage);
      if (value->Handler != nullptr) (void)value->Handler(descriptor, nullptr);
      return;
    }
    case PAGE_KIND_LIST:
    case PAGE_KIND_FILE_LIST:
    case PAGE_KIND_POPUP_LIST: {
      auto *list = static_cast<PAGE_ITEM_LIST *>(descriptor->Record);
      if (list != nullptr && list->Handler != nullptr) (void)list->Handler(descriptor, argument);
      return;
    }
    case PAGE_KIND_INTERNET_FIELD1:
    case PAGE_KIND_INTERNET_FIELD2:
    case PAGE_KIND_INTERNET_FIELD3: {
      UINT32 field = kind == PAGE_KIND_INTERNET_FIELD1 ? 0 : kind == PAGE_KIND_INTERNET_FIELD2 ? 1 : 2;
      CopyField(gInternetFields[field], kInternetFieldChars, argument);
      Event(descriptor);
      return;
    }
    case PAGE_KIND_SEARCH_TEXT:
      CopyField(gSearchText, kSearchTextChars, argument);
      Event(descriptor);
      return;
    case PAGE_KIND_FOCUS_BUTTON:
    case PAGE_KIND_EVENT_BUTTON: Event(descriptor, argument); return;
    case PAGE_KIND_TILE_ORDER:
      KeepOrder(&gTileOrderBuffer, &gTileOrderBufferCount, gTileOrderCount, argument);
      Main(descriptor);
      return;
    case PAGE_KIND_BOOT_ORDER:
      // With no cached boot order the count is 0 and the buffer keeps what it had; the main
      // handler still runs.
      KeepOrder(&gBootOrderBuffer, &gBootOrderBufferCount, CachedBootOrderCount(), argument);
      Main(descriptor);
      return;
    case PAGE_KIND_BBS_ITEM:
      BootEntry(descriptor);
      Main(descriptor);
      return;
    default: break;
  }
  if (kind >= PAGE_KIND_PICKER_YEAR && kind <= PAGE_KIND_PICKER_SECOND) {
    // Without an argument the field stays unchanged, but the event handler still runs.
    if (argument != nullptr) StorePickerField(kind, ArgumentWord(argument));
    Event(descriptor);
    return;
  }
  if (kind >= PAGE_KIND_OCTET_FIRST && kind <= PAGE_KIND_OCTET_LAST) {
    UINT32 octet = kind - PAGE_KIND_OCTET_FIRST;
    // Octets 0, 8 and 12 are capped at 223 and the others at 255: 240 is stored as 223 in octet 0
    // but stays 240 in octet 1.
    BOOLEAN first = octet == 0 || octet == 8 || octet == 12;
    UINT16 limit = first ? 223 : 255;
    UINT16 value = ArgumentWord(argument);
    if (argument != nullptr) gInternetOctets[octet] = value > limit ? limit : value;
    return;
  }
  Main(descriptor);
}
