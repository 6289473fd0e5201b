// GetControlDisplayText: what an item's widget is given as its value, by
// the item's source and kind (see display_texts.h).
#include <cstring>

#include "advanced_menu_seams.h"
#include "boot_options.h"
#include "control_condition.h"
#include "date_time_picker_seams.h"
#include "dialogs_seams.h"
#include "display_texts.h"
#include "engine_pages.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "internet_update_seams.h"
#include "page_kinds.h"
#include "question_services.h"
#include "question_storage.h"
#include "screen_buffer.h"
#include "search_seams.h"
#include "setup_engine.h"
#include "start_page_seams.h"
#include "system_info_seams.h"
#include "uefi/hii/ifr.h"
#include "variable_cache.h"
#include "varstore_routing.h"

namespace {

// Turns an item descriptor into a value buffer and a byte length for its widget.
// GetControlDisplayText clears both outputs and branches on the descriptor's source, then
// EngineText, TableText or MessageText on its kind; engine questions go on to EngineValue by
// control type. The results are pool blocks that pass to the caller, and a failure leaves the
// outputs null and 0. Asking for a value can change state: OneOfIndex may rewrite the stored
// value, a popup list runs its handler and a path text resets gPagePathDepth.
constexpr UINT32 kDeleteBootOptionVariable = 9;
constexpr UINT32 kDeleteDriverOptionVariable = 25;
constexpr UINT32 kDriverOrderVariable = 23;
// In an IFR text op-code two header bytes, the prompt id and the help id come first, so the second
// text's id starts at byte 6.
constexpr UINT32 kTextTwoOffset = 6;

// The record behind ENGINE_KIND_SYSTEM_INFO items. It is reached by casting the descriptor's
// untyped Record, so its layout must match that of the code that fills it.
struct SYSTEM_INFO_RECORD {
  UINT16 SensorId;
  UINT16 TabId;
  UINT8 Selector;
  CONTROL_INFO *Control;
};

const UINT8 *Statement(const CONTROL_INFO *control) {
  return control != nullptr ? reinterpret_cast<const UINT8 *>(control->Statement) : nullptr;
}

// A UINT16 field of an op-code, 0 when the op-code is too short for it.
UINT16 OpField16(const UINT8 *op, UINT32 offset) {
  // The top bit of op[1] is the scope flag, so it is masked off the length. A field at offset 6
  // needs a length of at least 8; a shorter op-code would yield bytes of the next one.
  if (op == nullptr || (op[1] & EFI_IFR_LENGTH_MASK) < offset + 2) return 0;
  UINT16 value = 0;
  // Op-codes are packed bytes and the field may be unaligned, hence the copy.
  memcpy(&value, op + offset, sizeof(value));
  return value;
}

// Hands the block itself to the caller, who has to free it; pass only pool memory that nobody else
// keeps. A null block becomes EFI_NOT_FOUND, which lets callers pass on a failed load unchecked.
EFI_STATUS Result(VOID *bytes, UINT32 size, VOID **buffer, UINT32 *length) {
  if (bytes == nullptr) return EFI_NOT_FOUND;
  *buffer = bytes;
  *length = size;
  return EFI_SUCCESS;
}

// Takes over the text. The length is in bytes and includes the terminator: four characters give
// 10.
EFI_STATUS TextResult(CHAR16 *text, VOID **buffer, UINT32 *length) {
  if (text == nullptr) return EFI_NOT_FOUND;
  UINT32 chars = 0;
  while (text[chars] != 0) chars++;
  return Result(text, 2 * chars + 2, buffer, length);
}

// The block has two zero bytes more than the reported size, so text without a terminator still
// ends. Null bytes give a block of zeros, and size 0 gives an empty string that counts as success.
EFI_STATUS CopyResult(const VOID *bytes, UINT32 size, VOID **buffer, UINT32 *length) {
  VOID *copy = AllocZeroedPool(size + sizeof(CHAR16));
  if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  if (bytes != nullptr) memcpy(copy, bytes, size);
  return Result(copy, size, buffer, length);
}

EFI_STATUS UInt16Result(UINT16 value, VOID **buffer, UINT32 *length) {
  return CopyResult(&value, sizeof(value), buffer, length);
}

// The repair of a one-of whose value is none of its options: the value
// written at the question's whole width, so the stored value then is that
// option and not a mix of its low and the old high bytes.
EFI_STATUS WriteOneOfValue(const CONTROL_INFO *control, UINT64 value) {
  UINT32 width = QuestionWidth(control);
  // A value wider than 8 bytes is written only in its first 8, since the source is a single
  // UINT64.
  if (width == 0 || width > sizeof(value)) width = width == 0 ? 0 : sizeof(value);
  if (width == 0) return EFI_UNSUPPORTED;
  return SetSetupValue(control->VariableIndex, QuestionOffset(control), width, &value);
}

BOOLEAN FindOption(const ONE_OF_OPTIONS *options, UINT64 value, UINT64 mask, UINT16 *index) {
  for (UINT16 i = 0; options != nullptr && options->Entries != nullptr && i < options->Count; i++) {
    // Both sides are masked because only the question's own bytes count: at width 1 an entry of
    // 0x101 matches a stored 0x01. The first match wins, and index is left alone when there is
    // none.
    if ((options->Entries[i].Value & mask) == (value & mask)) {
      *index = i;
      return TRUE;
    }
  }
  return FALSE;
}

// The option index of an engine one-of, with the repair of a value that
// is none of its options.
EFI_STATUS OneOfIndex(PAGE_ITEM_DESCRIPTOR *descriptor, CONTROL_INFO *control, VOID **buffer, UINT32 *length) {
  // A grayed-out question still shows its value; any other state but shown has none and must not
  // reach the repair below, which writes to storage.
  UINT8 condition = EvaluateControlCondition(control);
  if (condition != COND_SHOWN && condition != COND_GRAYED_OUT) return EFI_NOT_FOUND;
  UINT32 width = QuestionWidth(control);
  // Width 1 gives 0xFF and width 2 gives 0xFFFF. Widths of 0 and of 8 or more take all bits,
  // because shifting a 64-bit value by 64 is undefined.
  UINT64 mask = width >= 8 || width == 0 ? ~0ULL : (1ULL << (8 * width)) - 1;
  UINT64 current = 0;
  if (width != 0) (void)GetSetupValue(control->VariableIndex, QuestionOffset(control), width < 8 ? width : 8, &current, 0);
  // Must come before the lookup: the options are taken from the descriptor once this has
  // succeeded.
  EFI_STATUS status = BuildOneOfOptions(descriptor);
  if (EFI_ERROR(status)) return status;
  const ONE_OF_OPTIONS *options = descriptor->Options;
  UINT16 index = 0;
  // A stored value that matches no option is repaired in two steps: first the question's default,
  // then the option with the smallest value. The choice is written back, so storage and display
  // agree.
  if (!FindOption(options, current, mask, &index)) {
    index = 0;
    // The two order variables hold lists of ids, so a mismatch there is no damage. Marking them as
    // repaired skips both writes and shows index 0.
    BOOLEAN repaired = control->VariableIndex == VARIABLE_INDEX_BOOT_ORDER ||
                       control->VariableIndex == kDriverOrderVariable;
    if (!repaired && control->DefaultWidth != 0 && width != 0) {
      UINT64 fallback = 0;
      // Reads no more than the default, the question and the UINT64 can hold. With a default of 1
      // byte and a question of 2, one byte is read and the upper one stays 0 from the
      // initialisation.
      UINT32 read = control->DefaultWidth < width ? control->DefaultWidth : width;
      // The default counts only if it can be read, is one of the options and was written; if any
      // of these fails, the smallest option below is used.
      if (!EFI_ERROR(GetSetupValue(control->VariableIndex, QuestionOffset(control), read < 8 ? read : 8, &fallback, 1)) &&
          FindOption(options, fallback, mask, &index) && !EFI_ERROR(WriteOneOfValue(control, options->Entries[index].Value))) {
        repaired = TRUE;
      }
    }
    if (!repaired && options != nullptr && options->Count != 0) {
      UINT16 smallest = 0;
      for (UINT16 i = 1; i < options->Count; i++) {
        // Entries of 3, 1 and 2 select index 1 and store 1. The strict comparison keeps the first
        // of equal values.
        if ((options->Entries[i].Value & mask) < (options->Entries[smallest].Value & mask)) smallest = i;
      }
      index = smallest;
      (void)WriteOneOfValue(control, options->Entries[smallest].Value);
    }
  }
  // For these two variables the first option is shown whatever is stored; this comes last so that
  // it overrides the lookup and the repair.
  if (control->VariableIndex == kDeleteBootOptionVariable || control->VariableIndex == kDeleteDriverOptionVariable) {
    index = 0;
  }
  // The widget gets the option's index as 8 bytes, not the option's value.
  UINT64 result = index;
  return CopyResult(&result, sizeof(result), buffer, length);
}

EFI_STATUS EngineValue(PAGE_ITEM_DESCRIPTOR *descriptor, CONTROL_INFO *control, VOID **buffer, UINT32 *length) {
  const UINT8 *op = Statement(control);
  UINT32 width = QuestionWidth(control);
  switch (ControlType(control)) {
    case CONTROL_TYPE_TEXT: {
      // Only a real text op-code has a second text. Without one the result is an empty string and
      // not an error, so the value column is blank.
      UINT16 id = op != nullptr && op[0] == EFI_IFR_TEXT_OP ? OpField16(op, kTextTwoOffset) : 0;
      CHAR16 *text = id != 0 ? LoadItemString(control->HiiHandle, id) : nullptr;
      return text != nullptr ? TextResult(text, buffer, length) : CopyResult(u"", 0, buffer, length);
    }
    case CONTROL_TYPE_DATE:
    case CONTROL_TYPE_TIME: {
      // The question's own storage: the clock, the wake-up time or its
      // variable bytes.
      EFI_TIME time = {};
      EFI_STATUS status = ReadDateTimeQuestion(control, &time);
      if (EFI_ERROR(status)) return status;
      return CopyResult(&time, sizeof(time), buffer, length);
    }
    case CONTROL_TYPE_POPUPSEL: return OneOfIndex(descriptor, control, buffer, length);
    case CONTROL_TYPE_NUMERIC:
    case CONTROL_TYPE_CHECKBOX:
    case CONTROL_TYPE_POPUP_STRING: {
      if (width == 0) return EFI_NOT_FOUND;
      // Room for a terminator after the bytes: a full string stays a string.
      UINT8 *bytes = static_cast<UINT8 *>(AllocZeroedPool(width + sizeof(CHAR16)));
      if (bytes == nullptr) return EFI_OUT_OF_RESOURCES;
      EFI_STATUS status = GetSetupValue(control->VariableIndex, QuestionOffset(control), width, bytes, 0);
      if (EFI_ERROR(status)) {
        // The block has not been handed over yet, so it is freed here on a failed read.
        FreePoolAndClear(&bytes);
        return status;
      }
      return Result(bytes, width, buffer, length);
    }
    // The widget gets as many zero bytes as the question is wide; the storage is not read at all.
    case CONTROL_TYPE_PASSWORD: {
      // A stored password is never shown.
      return width != 0 ? CopyResult(nullptr, width, buffer, length) : EFI_NOT_FOUND;
    }
    default: return EFI_NOT_FOUND;
  }
}

EFI_STATUS EngineText(PAGE_ITEM_DESCRIPTOR *descriptor, VOID **buffer, UINT32 *length) {
  CONTROL_INFO *control = static_cast<CONTROL_INFO *>(descriptor->Record);
  const UINT8 *op = Statement(control);
  switch (descriptor->Kind) {
    case ENGINE_KIND_PROMPT:
    case ENGINE_KIND_INPUT_PROMPT: {
      if (control == nullptr) return EFI_NOT_FOUND;
      UINT16 id = 0;
      // The op-code's layout decides where the id is: memo controls use the title, text op-codes
      // have their prompt id at byte 2 and questions go through GetIfrPromptId. An id of 0 ends as
      // EFI_NOT_FOUND.
      if (ControlType(control) == CONTROL_TYPE_MEMO) {
        id = GetIfrTitleId(op);
      } else if (ControlType(control) == CONTROL_TYPE_TEXT) {
        id = OpField16(op, 2);
      } else {
        id = GetIfrPromptId(op);
      }
      return TextResult(id != 0 ? LoadItemString(control->HiiHandle, id) : nullptr, buffer, length);
    }
    case ENGINE_KIND_HELP: {
      if (control == nullptr) return EFI_NOT_FOUND;
      UINT16 id = GetIfrHelpId(op);
      return TextResult(id != 0 ? LoadItemString(control->HiiHandle, id) : nullptr, buffer, length);
    }
    case ENGINE_KIND_SYSTEM_INFO: {
      const SYSTEM_INFO_RECORD *record = static_cast<const SYSTEM_INFO_RECORD *>(descriptor->Record);
      // A reading belongs to one tab; while another is selected the item has no text, and the
      // sensor is not asked.
      if (record == nullptr || record->TabId != gSelectedTabFormId) return EFI_NOT_FOUND;
      return TextResult(GetSensorReadingText(record->SensorId, record->Selector), buffer, length);
    }
    case ENGINE_KIND_VALUE:
      return control != nullptr ? EngineValue(descriptor, control, buffer, length) : EFI_NOT_FOUND;
    default: return EFI_NOT_FOUND;
  }
}

EFI_STATUS ActionString(const PAGE_ITEM_DESCRIPTOR *descriptor, VOID **buffer, UINT32 *length) {
  const PAGE_ITEM_ACTION *action = static_cast<const PAGE_ITEM_ACTION *>(descriptor->Record);
  if (action == nullptr) return EFI_NOT_FOUND;
  // The cast undoes the signed storage of the id: -32767 is string 0x8001 again. Handle 0 selects
  // the program's own strings.
  return TextResult(LoadItemString(0, UINT16(action->StringId)), buffer, length);
}

// The field of the picker's EFI_TIME that kinds 0x10020-0x10025 show.
UINT16 PickerField(UINT32 kind) {
  switch (kind) {
    case PAGE_KIND_PICKER_YEAR: return gPickerTime.Year;
    case PAGE_KIND_PICKER_MONTH: return gPickerTime.Month;
    case PAGE_KIND_PICKER_DAY: return gPickerTime.Day;
    case PAGE_KIND_PICKER_HOUR: return gPickerTime.Hour;
    case PAGE_KIND_PICKER_MINUTE: return gPickerTime.Minute;
    default: return gPickerTime.Second;
  }
}

// The boot order as the boot priority list takes it: the ids of the
// cached order.
EFI_STATUS BootOrderRecord(VOID **buffer, UINT32 *length) {
  // The cache may hold fewer variables than the boot order's index needs, so the count is checked
  // before the lookup.
  if (CurrentVariableCount() <= VARIABLE_INDEX_BOOT_ORDER) return EFI_NOT_FOUND;
  UINT64 size = 0;
  UINT8 *order = CopyCachedVariable(VARIABLE_INDEX_BOOT_ORDER, &size);
  if (order == nullptr) return EFI_NOT_FOUND;
  // The size is in bytes and an id takes two, so 6 bytes make 3 ids. BuildOrderRecord copies them,
  // which is why the cached copy can be freed right after.
  EFI_STATUS status = BuildOrderRecord(reinterpret_cast<const UINT16 *>(order), size / 2, buffer, length);
  FreePoolAndClear(&order);
  return status;
}

EFI_STATUS TableText(PAGE_ITEM_DESCRIPTOR *descriptor, VOID **buffer, UINT32 *length) {
  UINT32 kind = descriptor->Kind;
  switch (kind) {
    case PAGE_KIND_TAB: {
      const PAGE_ITEM_TAB *tab = static_cast<const PAGE_ITEM_TAB *>(descriptor->Record);
      PAGE_INFO *page = nullptr;
      if (tab == nullptr) return EFI_NOT_FOUND;
      // The tab keeps only its form id and form set, so the page is looked up again at each
      // request. Both are needed, as form sets may use the same form ids.
      FORM_REFERENCE reference = {tab->FormId, tab->FormSet};
      if (EFI_ERROR(FindPageByFormIdAndGuid(&reference, &page))) return EFI_NOT_FOUND;
      return TextResult(LoadItemString(page->HiiHandle, page->TitleId), buffer, length);
    }
    case PAGE_KIND_TEXT:
    case PAGE_KIND_BUTTON:
    case PAGE_KIND_FOCUS_BUTTON:
    case PAGE_KIND_EVENT_BUTTON:
    case PAGE_KIND_DIALOG_TEXT:
    case PAGE_KIND_BBS_ITEM: return ActionString(descriptor, buffer, length);
    case PAGE_KIND_INERT:
    case PAGE_KIND_NO_TEXT: return EFI_NOT_FOUND;
    case PAGE_KIND_PATH: {
      const PAGE_INFO *page = static_cast<const PAGE_INFO *>(descriptor->Record);
      if (page == nullptr) return EFI_NOT_FOUND;
      // The depth is a shared counter; it is reset so that this path doesn't start from the depth
      // of the one before.
      gPagePathDepth = 0;
      return TextResult(BuildPagePathText(page->PageNumber), buffer, length);
    }
    case PAGE_KIND_LIST:
    case PAGE_KIND_FILE_LIST: return UInt16Result(0, buffer, length);
    case PAGE_KIND_POPUP_LIST: {
      PAGE_ITEM_LIST *list = static_cast<PAGE_ITEM_LIST *>(descriptor->Record);
      if (list == nullptr) return EFI_NOT_FOUND;
      INT32 fill = -1;
      // The handler runs before Current is read, so a selection it changes is the one shown. Its
      // status is ignored.
      if (list->Handler != nullptr) (void)list->Handler(descriptor, &fill);
      return UInt16Result(list->Current, buffer, length);
    }
    case PAGE_KIND_TILE_ORDER:
      if (gTileOrder == nullptr || gTileOrderCount == 0) return EFI_NOT_FOUND;
      return BuildOrderRecord(gTileOrder, gTileOrderCount, buffer, length);
    case PAGE_KIND_INTERNET_FIELD1:
    case PAGE_KIND_INTERNET_FIELD2:
    case PAGE_KIND_INTERNET_FIELD3: {
      UINT32 field = kind == PAGE_KIND_INTERNET_FIELD1 ? 0 : kind == PAGE_KIND_INTERNET_FIELD2 ? 1 : 2;
      // The last character is left out because CopyResult adds its own terminator. The whole field
      // is copied, whatever the length of the text in it.
      return CopyResult(gInternetFields[field], sizeof(gInternetFields[field]) - sizeof(CHAR16), buffer, length);
    }
    case PAGE_KIND_SEARCH_TEXT: return CopyResult(gSearchText, sizeof(gSearchText) - sizeof(CHAR16), buffer, length);
    case PAGE_KIND_BOOT_ORDER: return BootOrderRecord(buffer, length);
    case PAGE_KIND_BOOT_ITEM: {
      const UINT16 *number = static_cast<const UINT16 *>(descriptor->Record);
      const BOOT_OPTION *option = number != nullptr ? FindBootOption(*number) : nullptr;
      const CHAR16 *name = option != nullptr ? GetBootOptionName(option) : nullptr;
      // The receiver frees its buffer, so it gets a copy and not the name that belongs to the
      // option.
      return name != nullptr ? TextResult(CopyText(name, nullptr), buffer, length) : EFI_NOT_FOUND;
    }
    // A literal can't be freed, so this and the next three titles are copied into pool memory
    // first.
    case PAGE_KIND_TEXT_SETUP: return TextResult(CopyText(u"Setup", nullptr), buffer, length);
    case PAGE_KIND_TEXT_BOOT: return TextResult(CopyText(u"Boot ", nullptr), buffer, length);
    case PAGE_KIND_TEXT_BOOT_ORDER: return TextResult(CopyText(u"Boot Order", nullptr), buffer, length);
    case PAGE_KIND_TEXT_BBS: return TextResult(CopyText(u"BBS Priorities", nullptr), buffer, length);
    case PAGE_KIND_PROGRESS_SLIDER: {
      // A copy: the widget frees what it is given.
      UINT32 percent = gProgressPercent;
      return CopyResult(&percent, sizeof(percent), buffer, length);
    }
    case PAGE_KIND_CONTROL_REFERENCE: {
      const PAGE_ITEM_CONTROL_REFERENCE *reference = static_cast<const PAGE_ITEM_CONTROL_REFERENCE *>(descriptor->Record);
      if (reference == nullptr || reference->Control == nullptr) return EFI_NOT_FOUND;
      CHAR16 *text = LoadItemString(reference->Control->HiiHandle, UINT16(reference->StringId));
      if (text == nullptr) return EFI_NOT_FOUND;
      // The stripped text is a block of its own, so the loaded one is freed here and only the new
      // one is handed over.
      CHAR16 *plain = StripAnsiEscapes(text);
      FreePoolAndClear(&text);
      return TextResult(plain, buffer, length);
    }
    case PAGE_KIND_VALUE_LIST: {
      const PAGE_ITEM_VALUE *value = static_cast<const PAGE_ITEM_VALUE *>(descriptor->Record);
      if (value == nullptr) return EFI_NOT_FOUND;
      UINT64 current = value->Current;
      return CopyResult(&current, sizeof(current), buffer, length);
    }
    case PAGE_KIND_BYTE_VALUE:
    case PAGE_KIND_BYTE_VALUE_EVENTS: {
      const PAGE_ITEM_VALUE *value = static_cast<const PAGE_ITEM_VALUE *>(descriptor->Record);
      if (value == nullptr) return EFI_NOT_FOUND;
      // Byte items report only the low byte and a length of 1: 0x1234 becomes 0x34. A value list
      // above passes all 8 bytes.
      UINT8 current = UINT8(value->Current);
      return CopyResult(&current, sizeof(current), buffer, length);
    }
    default:
      // The range test relies on the picker kinds being consecutive from year to second;
      // PickerField treats a kind it doesn't list as the second.
      if (kind >= PAGE_KIND_PICKER_YEAR && kind <= PAGE_KIND_PICKER_SECOND) {
        return UInt16Result(PickerField(kind), buffer, length);
      }
      if (kind >= PAGE_KIND_OCTET_FIRST && kind <= PAGE_KIND_OCTET_LAST) {
        return UInt16Result(gInternetOctets[kind - PAGE_KIND_OCTET_FIRST], buffer, length);
      }
      // For a kind not handled above, the low 16 bits are themselves the string id: low bits of
      // 0x0123 load string 0x0123 of the program's package.
      return TextResult(LoadItemString(0, UINT16(kind & 0xFFFF)), buffer, length);
  }
}

EFI_STATUS MessageText(const PAGE_ITEM_DESCRIPTOR *descriptor, VOID **buffer, UINT32 *length) {
  const MESSAGE_BOX_TEMPLATE *text = static_cast<const MESSAGE_BOX_TEMPLATE *>(descriptor->Record);
  if (text == nullptr) return EFI_NOT_FOUND;
  // A template without a message id falls back to its title.
  return TextResult(LoadItemString(0, text->MessageId != 0 ? text->MessageId : text->TitleId), buffer, length);
}

}  // namespace

// Builds the header and the ids in one block, so a single free releases both. The reported length
// covers only the ids: 3 ids give 6, without the header. An empty list is valid and yields a
// record with count 0, and then ids may be null. The limit on count is checked before any size is
// computed from it.
EFI_STATUS BuildOrderRecord(const UINT16 *ids, UINT64 count, VOID **buffer, UINT32 *length) {
  if (buffer == nullptr || length == nullptr || (ids == nullptr && count != 0) || count > kMaxOrderRecordIds) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *block = static_cast<UINT8 *>(AllocZeroedPool(sizeof(PAGE_ORDER_RECORD) + 2 * count));
  if (block == nullptr) return EFI_OUT_OF_RESOURCES;
  auto *record = reinterpret_cast<PAGE_ORDER_RECORD *>(block);
  record->kind = PAGE_ORDER_RECORD_KIND;
  record->count = UINT32(count);
  // Points into the same block, right behind the header; the record must not be moved by a plain
  // byte copy, or this pointer still refers to the old block.
  record->ids = reinterpret_cast<UINT16 *>(block + sizeof(PAGE_ORDER_RECORD));
  if (count != 0) memcpy(record->ids, ids, 2 * count);
  *buffer = record;
  *length = UINT32(2 * count);
  return EFI_SUCCESS;
}

CHAR16 *LoadItemString(UINT64 hiiHandle, UINT16 id) {
  // Neither id names a string, so they return null without a lookup; TextResult turns that into
  // EFI_NOT_FOUND.
  if (id == 0 || id == HII_STRING_ID_NONE) return nullptr;
  // Compiled controls of the program's own package carry handle 0.
  UINT64 handle = hiiHandle != 0 ? hiiHandle : SETUP_HII_HANDLE_SELF;
  return LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(handle), id, nullptr);
}

// The copy is the caller's to free. The optional length is in bytes with the terminator, so
// "Setup" gives 12, and it is not written when the copy fails.
CHAR16 *CopyText(const CHAR16 *text, UINT32 *length) {
  if (text == nullptr) return nullptr;
  UINTN chars = 0;
  while (text[chars] != 0) chars++;
  CHAR16 *copy = static_cast<CHAR16 *>(AllocZeroedPool((chars + 1) * sizeof(CHAR16)));
  if (copy == nullptr) return nullptr;
  memcpy(copy, text, chars * sizeof(CHAR16));
  if (length != nullptr) *length = UINT32(2 * chars + 2);
  return copy;
}

// 0 is also a valid offset, so it doesn't tell a missing statement apart; callers go by a
// QuestionWidth of 0 for that.
UINT32 QuestionOffset(const CONTROL_INFO *control) {
  const UINT8 *op = Statement(control);
  return op != nullptr ? GetIfrVariableOffset(op) : 0;
}

// A width of 0 means there is no storage to read or write; the callers here test for it before
// they touch the variable.
UINT32 QuestionWidth(const CONTROL_INFO *control) {
  const UINT8 *op = Statement(control);
  return op != nullptr ? GetIfrStorageWidth(op, op[1] & EFI_IFR_LENGTH_MASK) : 0;
}

// Record is untyped and its meaning depends on source and kind, so only the kinds known to lead to
// a control are cast. For others, such as a tab, whose record is a PAGE_ITEM_TAB, the answer is
// null.
CONTROL_INFO *DescriptorControl(const PAGE_ITEM_DESCRIPTOR *descriptor) {
  if (!HasDescriptor(descriptor) || descriptor->Record == nullptr) return nullptr;
  if (descriptor->Source == PAGE_SOURCE_ENGINE) {
    // Here the control is one step further away, in the record's own field, and may be null.
    if (descriptor->Kind == ENGINE_KIND_SYSTEM_INFO) {
      return static_cast<const SYSTEM_INFO_RECORD *>(descriptor->Record)->Control;
    }
    BOOLEAN control = descriptor->Kind == ENGINE_KIND_PROMPT || descriptor->Kind == ENGINE_KIND_HELP ||
                      descriptor->Kind == ENGINE_KIND_VALUE || descriptor->Kind == ENGINE_KIND_CONTROL_ROW ||
                      descriptor->Kind == ENGINE_KIND_INPUT_PROMPT;
    return control ? static_cast<CONTROL_INFO *>(descriptor->Record) : nullptr;
  }
  if (descriptor->Source == PAGE_SOURCE_TABLE && descriptor->Kind == PAGE_KIND_CONTROL_REFERENCE) {
    return static_cast<const PAGE_ITEM_CONTROL_REFERENCE *>(descriptor->Record)->Control;
  }
  return nullptr;
}

// On success the caller owns the buffer and must free it. Both outputs are cleared before anything
// can fail, so a caller may free the buffer without looking at the status.
EFI_STATUS GetControlDisplayText(PAGE_ITEM_DESCRIPTOR *descriptor, VOID **buffer, UINT32 *length) {
  if (buffer == nullptr || length == nullptr) return EFI_INVALID_PARAMETER;
  *buffer = nullptr;
  *length = 0;
  if (!HasDescriptor(descriptor)) return EFI_NOT_FOUND;
  switch (descriptor->Source) {
    case PAGE_SOURCE_ENGINE: return EngineText(descriptor, buffer, length);
    case PAGE_SOURCE_TABLE: return TableText(descriptor, buffer, length);
    case PAGE_SOURCE_MESSAGE: return MessageText(descriptor, buffer, length);
    default: return EFI_NOT_FOUND;
  }
}
