// BuildNodeData: the data record a node's widget is given (option lists,
// numeric ranges, text limits), see display_texts.h.
#include <cstring>

#include "date_time_picker_seams.h"
#include "dialogs_seams.h"
#include "display_texts.h"
#include "engine_utility.h"
#include "internet_update_seams.h"
#include "item_data.h"
#include "page_kinds.h"
#include "question_services.h"
#include "search_seams.h"
#include "uefi/hii/ifr.h"

namespace {

// Chooses and fills the record that tells a widget which choices or limits it has. BuildNodeData
// serves the list popup from globals first, then goes by the descriptor's source: engine items are
// read from their form statement, table items from their kind, their list or the picker's current
// time. Each path ends in one of three builders, for option lists, text limits or numeric ranges,
// which return null when memory runs out. The record's code has to agree with the node's DataType,
// which is set elsewhere.
constexpr UINT32 kListPopupLocalId = 21;
constexpr UINT32 kPickerDataType = 111;
constexpr UINT8 kNumericDisplayMask = 0x30;
constexpr UINT8 kNumericSignedDecimal = 0x00;
constexpr UINT8 kNumericUnsignedDecimal = 0x10;
constexpr UINT8 kNumericFlagsOffset = 13;

// An option list of `count` texts: the record, and one block with the
// entry array and every text after it, so that freeing the entries frees
// the texts (the list owns them all). `text(i)` gives a new text or null.
template <typename TextOf>
GUI_OPTION_LIST *NewOptionList(UINT32 count, TextOf text) {
  // The list's count field is a UINT8, so at most the first 255 texts are kept; a count of 256
  // would otherwise be stored as 0.
  if (count > 255) count = 255;
  auto *list = static_cast<GUI_OPTION_LIST *>(AllocZeroedPool(sizeof(GUI_OPTION_LIST)));
  if (list == nullptr) return nullptr;
  // The texts are fetched into a temporary array first, because the block's size is known only
  // once all of them have been measured.
  CHAR16 **texts = count != 0 ? static_cast<CHAR16 **>(AllocZeroedPool(count * sizeof(CHAR16 *))) : nullptr;
  if (count != 0 && texts == nullptr) {
    FreePoolAndClear(&list);
    return nullptr;
  }
  UINTN bytes = count * sizeof(GUI_OPTION_ENTRY);
  for (UINT32 i = 0; i < count; i++) {
    texts[i] = text(i);
    UINTN chars = 0;
    while (texts[i] != nullptr && texts[i][chars] != 0) chars++;
    // A null text still takes one terminator. For "On" and a null text this adds (2 + 1) + (0 + 1)
    // = 4 characters, 8 bytes, to the entry array.
    bytes += (chars + 1) * sizeof(CHAR16);
  }
  UINT8 *block = count != 0 ? static_cast<UINT8 *>(AllocZeroedPool(bytes)) : nullptr;
  if (block != nullptr) {
    auto *entries = reinterpret_cast<GUI_OPTION_ENTRY *>(block);
    // Texts start right behind the last entry. The block is zeroed, so copying the characters
    // alone leaves each text terminated, and the step of chars + 1 passes over that terminator.
    CHAR16 *at = reinterpret_cast<CHAR16 *>(block + count * sizeof(GUI_OPTION_ENTRY));
    for (UINT32 i = 0; i < count; i++) {
      entries[i].text = at;
      UINTN chars = 0;
      while (texts[i] != nullptr && texts[i][chars] != 0) chars++;
      if (chars != 0) memcpy(at, texts[i], chars * sizeof(CHAR16));
      at += chars + 1;
    }
    list->options = entries;
    list->count = UINT8(count);
  }
  // The fetched texts are freed whether or not the block was allocated, so text(i) must return a
  // buffer that can be given up.
  for (UINT32 i = 0; i < count; i++) FreePoolAndClear(&texts[i]);
  FreePoolAndClear(&texts);
  // An empty list is a valid result with no entries; only a failed block turns the result into
  // null.
  if (count != 0 && block == nullptr) FreePoolAndClear(&list);
  return list;
}

// Both limits are stored in 16 bits, so callers have to pass values up to 65535.
ITEM_TEXT_LIMITS *NewTextLimits(UINT64 minimum, UINT64 maximum) {
  auto *limits = static_cast<ITEM_TEXT_LIMITS *>(AllocZeroedPool(sizeof(ITEM_TEXT_LIMITS)));
  if (limits == nullptr) return nullptr;
  *limits = ITEM_TEXT_LIMITS{GUI_DATA_TEXT_LIMITS, UINT16(minimum), UINT16(maximum)};
  return limits;
}

// The casts keep the low bits, so a signed 8-bit minimum of -5 is passed on as 0xFB and the
// record's code tells how to read it. STEP is given separately because the wider records use a
// step type narrower than their values.
template <typename RANGE, typename VALUE, typename STEP>
VOID *NewRange(INT32 code, UINT64 minimum, UINT64 maximum, UINT64 step, UINT8 display) {
  auto *range = static_cast<RANGE *>(AllocZeroedPool(sizeof(RANGE)));
  if (range == nullptr) return nullptr;
  range->Code = UINT32(code);
  range->Minimum = VALUE(minimum);
  range->Maximum = VALUE(maximum);
  range->Step = STEP(step);
  range->Display = display;
  return range;
}

// The range record of a numeric question by its storage width and
// display: signed decimal 204-207, else unsigned 208-211.
VOID *NumericRange(const CONTROL_INFO *control) {
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
  if (op == nullptr) return nullptr;
  // Hexadecimal is the fallback when the statement is not a numeric opcode or is too short to hold
  // the flags byte at offset 13.
  UINT8 bits = 0x20;
  if (op[0] == EFI_IFR_NUMERIC_OP && (op[1] & EFI_IFR_LENGTH_MASK) > kNumericFlagsOffset) {
    bits = op[kNumericFlagsOffset] & kNumericDisplayMask;
  }
  BOOLEAN isSigned = bits == kNumericSignedDecimal;
  UINT8 display = isSigned ? GUI_DISPLAY_DECIMAL : bits == kNumericUnsignedDecimal ? GUI_DISPLAY_UNSIGNED_DECIMAL
                                                                                   : GUI_DISPLAY_HEX;
  UINT64 minimum = GetIfrMinimum(op), maximum = GetIfrMaximum(op), step = GetIfrStep(op);
  // The four codes of each group follow one another by width, so an unsigned 4-byte question gets
  // 208 + 2 = 210. Hexadecimal uses the unsigned group too. MapControlToNode derives the node's
  // DataType from the same flags and width, so change both together.
  INT32 first = isSigned ? GUI_DATA_INT8_RANGE : GUI_DATA_UINT8_RANGE;
  switch (QuestionWidth(control)) {
    case 1: return NewRange<ITEM_RANGE8, UINT8, UINT8>(first, minimum, maximum, step, display);
    case 2: return NewRange<ITEM_RANGE16, UINT16, UINT8>(first + 1, minimum, maximum, step, display);
    case 4: return NewRange<ITEM_RANGE32, UINT32, UINT16>(first + 2, minimum, maximum, step, display);
    case 8: return NewRange<ITEM_RANGE64, UINT64, UINT32>(first + 3, minimum, maximum, step, display);
    default: return nullptr;
  }
}

UINT16 DaysInMonth(UINT16 year, UINT8 month) {
  static const UINT8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Keeps the table index in range; an unset month of 0 gets the longest length.
  if (month < 1 || month > 12) return 31;
  // 2000 and 2024 are leap years, 1900 is not.
  BOOLEAN leap = year % 4 == 0 && (year % 400 == 0 || year % 100 != 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The 205 range of a picker field or an address octet.
VOID *FieldRange(UINT32 kind) {
  // The full octet range is the default, so octet kinds not listed below keep 0 to 255.
  UINT16 minimum = 0, maximum = 255;
  switch (kind) {
    case PAGE_KIND_PICKER_YEAR: minimum = 1970, maximum = 2999; break;
    case PAGE_KIND_PICKER_MONTH: minimum = 1, maximum = 12; break;
    // The last day follows the picker's year and month at the time of the call: February 2023
    // gives 28. The record does not follow later changes, so it has to be built again after one.
    case PAGE_KIND_PICKER_DAY: minimum = 1, maximum = DaysInMonth(gPickerTime.Year, gPickerTime.Month); break;
    case PAGE_KIND_PICKER_HOUR: maximum = 23; break;
    case PAGE_KIND_PICKER_MINUTE:
    case PAGE_KIND_PICKER_SECOND: maximum = 59; break;
    case PAGE_KIND_OCTET_FIRST:
    case PAGE_KIND_OCTET_FIRST + 8:
    case PAGE_KIND_OCTET_FIRST + 12: maximum = 223; break;
    default: break;
  }
  // All fields share the 16-bit record because a year does not fit in 8 bits.
  return NewRange<ITEM_RANGE16, UINT16, UINT8>(GUI_DATA_INT16_RANGE, minimum, maximum, 1, GUI_DISPLAY_DECIMAL);
}

VOID *EngineData(PAGE_NODE *node, const PAGE_ITEM_DESCRIPTOR *descriptor) {
  CONTROL_INFO *control = static_cast<CONTROL_INFO *>(descriptor->Record);
  if (control == nullptr) return nullptr;
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
  UINT16 type = ControlType(control);
  if (descriptor->Kind == ENGINE_KIND_PROMPT) {
    // A password's prompt gets the same limits as its value node; other prompts get no record.
    return type == CONTROL_TYPE_PASSWORD ? NewTextLimits(GetIfrMinimum(op), GetIfrMaximum(op)) : nullptr;
  }
  if (descriptor->Kind != ENGINE_KIND_VALUE) return nullptr;
  switch (type) {
    case CONTROL_TYPE_POPUPSEL: {
      // The cast is needed because BuildOneOfOptions stores its record in the descriptor, where it
      // stays after the widget's list has been made.
      auto *owner = const_cast<PAGE_ITEM_DESCRIPTOR *>(descriptor);
      if (EFI_ERROR(BuildOneOfOptions(owner)) || owner->Options == nullptr) return nullptr;
      const ONE_OF_OPTIONS *options = owner->Options;
      return NewOptionList(options->Count, [options](UINT32 i) -> CHAR16 * {
        UINT16 id = options->Entries[i].StringId;
        // An option without a string becomes an empty text instead of being left out, so position
        // i in the list still matches Entries[i].
        return id != 0xFFFF ? LoadItemString(options->HiiHandle, id) : nullptr;
      });
    }
    case CONTROL_TYPE_NUMERIC: return NumericRange(control);
    case CONTROL_TYPE_PASSWORD:
    case CONTROL_TYPE_POPUP_STRING: return NewTextLimits(GetIfrMinimum(op), GetIfrMaximum(op));
    default:
      (void)node;
      return nullptr;
  }
}

VOID *TableData(PAGE_NODE *node, PAGE_ITEM_DESCRIPTOR *descriptor) {
  UINT32 kind = descriptor->Kind;
  // The data type is tested as well as the kind: a picker or octet node with another data type
  // falls through to the switch and gets no range.
  if (node->DataType == kPickerDataType || node->DataType == GUI_DATA_INT16_RANGE) {
    BOOLEAN field = (kind >= PAGE_KIND_PICKER_YEAR && kind <= PAGE_KIND_PICKER_SECOND) ||
                    (kind >= PAGE_KIND_OCTET_FIRST && kind <= PAGE_KIND_OCTET_LAST);
    if (field) return FieldRange(kind);
  }
  switch (kind) {
    case PAGE_KIND_LIST:
    case PAGE_KIND_FILE_LIST:
    case PAGE_KIND_POPUP_LIST: {
      if (node->DataType != GUI_DATA_OPTIONS) return nullptr;
      PAGE_ITEM_LIST *list = static_cast<PAGE_ITEM_LIST *>(descriptor->Record);
      if (list == nullptr) return nullptr;
      INT32 fill = -1;
      // Runs before Texts and Count are read, so changes the handler makes to the list are
      // included. Its result is ignored.
      if (list->Handler != nullptr) (void)list->Handler(descriptor, &fill);
      return NewOptionList(list->Texts != nullptr ? list->Count : 0,
                           [list](UINT32 i) { return CopyText(list->Texts[i], nullptr); });
    }
    case PAGE_KIND_INTERNET_FIELD1:
    case PAGE_KIND_INTERNET_FIELD2:
    case PAGE_KIND_INTERNET_FIELD3: return NewTextLimits(0, kInternetFieldChars - 1);
    case PAGE_KIND_SEARCH_TEXT: return NewTextLimits(0, kSearchTextChars - 1);
    default: return nullptr;
  }
}

}  // namespace

VOID *BuildNodeData(PAGE_NODE *node) {
  if (node == nullptr || node->DataType == 0) return nullptr;
  // The list popup's list, whatever its descriptor says.
  if (node->DataType == GUI_DATA_OPTIONS && node->LocalId == kListPopupLocalId) {
    // Done before the descriptor is looked at, so this node needs none. The ids, count and package
    // handle are read from globals during the call, and missing ids give an empty list, not null.
    return NewOptionList(gListPopupStringIds != nullptr ? gListPopupCount : 0, [](UINT32 i) -> CHAR16 * {
      UINT16 id = gListPopupStringIds[i];
      return id != 0xFFFF ? LoadItemString(gListPopupHiiHandle, id) : nullptr;
    });
  }
  PAGE_ITEM_DESCRIPTOR *descriptor = node->Descriptor;
  if (!HasDescriptor(descriptor)) return nullptr;
  if (descriptor->Source == PAGE_SOURCE_ENGINE) return EngineData(node, descriptor);
  if (descriptor->Source == PAGE_SOURCE_TABLE) return TableData(node, descriptor);
  return nullptr;
}
