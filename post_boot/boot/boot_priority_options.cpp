// The options of the priority one-of questions: one per boot (driver)
// option with its name, then "Disabled" with the placeholder. The names'
// string ids on the boot-priority handle are kept per option, so a page
// built again reuses them.
#include <cstring>

#include "action_request_seams.h"
#include "boot_manager_actions.h"
#include "boot_options.h"
#include "boot_priority_options.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "hii_strings.h"
#include "question_services.h"
#include "setup_engine.h"
#include "setup_string_ids.h"
#include "uefi/hii/ifr.h"
#include "variable_cache.h"
#include "varstore_routing.h"

// Set by BuildPriorityOptions from the control it works on. OptionStringId compares a caller's
// handle with it to decide whether the kept ids apply.
UINT64 gBootPriorityHiiHandle;
UINT64 gDriverPriorityHiiHandle;

namespace {

constexpr UINTN kOptionRoom = 28;  // what CloneControlIfrData leaves per option
constexpr UINT8 kFlagsDefault16 = 0x11;
constexpr UINT8 kFlags16 = 0x01;
constexpr UINT8 kTypeNum16 = 0x01;

// Ids indexed by the option's place in its list, not by its Boot#### or Driver#### number. 0xFFFF
// marks a slot without a string.
struct STRING_TABLE {
  UINT16 *ids;
  UINT64 count;
};
STRING_TABLE gBootStrings;
STRING_TABLE gDriverStrings;

// The low seven bits of an IFR op-code's second byte are its length and the top bit opens a scope,
// so 0x8E means 14 bytes.
UINTN OpLength(const UINT8 *op) { return op[1] & 0x7F; }

// The name's id in the kept table: reused while its text is unchanged,
// rewritten when it changed, added when there is none.
UINT16 KeptStringId(STRING_TABLE *table, UINT64 handle, UINT64 index, const CHAR16 *name) {
  if (index >= table->count) {
    // The table grows just far enough for this index, and the new slots are marked empty before
    // use: with count 0 and index 2, slots 0 to 2 become 0xFFFF. If it cannot grow, the name still
    // gets a string, but its id is not kept.
    UINT16 *grown = static_cast<UINT16 *>(
        ReallocBuffer(table->ids, table->count * sizeof(UINT16), (index + 1) * sizeof(UINT16)));
    if (grown == nullptr) return static_cast<UINT16>(NewHiiStringAllLanguages(handle, name));
    for (UINT64 i = table->count; i <= index; i++) grown[i] = 0xFFFF;
    table->ids = grown;
    table->count = index + 1;
  }
  UINT16 id = table->ids[index];
  // The kept id is considered only while gSetupValuesModified is zero. Otherwise a new string is
  // added below and its id replaces the one in the table.
  if (id != 0xFFFF && gSetupValuesModified == 0) {
    CHAR16 *text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(handle), id, nullptr);
    BOOLEAN same = text != nullptr && CompareStringsN(text, name, 0xFFFF) == 0;
    FreePoolAndClear(&text);
    if (same) return id;
    UINT16 updated = UpdateHiiStringAllLanguages(handle, id, name);
    // A failed update returns 0xFFFF to the caller but leaves the kept id in place, so a later
    // call can try it again.
    if (updated != 0xFFFF) table->ids[index] = updated;
    return updated;
  }
  UINT16 fresh = static_cast<UINT16>(NewHiiStringAllLanguages(handle, name));
  table->ids[index] = fresh;
  return fresh;
}

// Returns 0xFFFF for an index outside the list. Boot names come from GetBootOptionName and driver
// names straight from Description. A handle other than the priority handle gets a new string at
// each call, since the kept ids belong to the priority handle.
UINT16 OptionStringId(BOOLEAN driverList, UINT64 handle, UINT64 index) {
  const BOOT_OPTION *list = driverList ? gDriverOptions : gBootOptions;
  UINT64 count = driverList ? gDriverOptionCount : gBootOptionCount;
  if (list == nullptr || index >= count) return 0xFFFF;
  const CHAR16 *name = driverList ? list[index].Description : GetBootOptionName(&list[index]);
  if (name == nullptr) name = u"";
  UINT64 priorityHandle = driverList ? gDriverPriorityHiiHandle : gBootPriorityHiiHandle;
  if (handle != priorityHandle || handle == 0) return static_cast<UINT16>(NewHiiStringAllLanguages(handle, name));
  return KeptStringId(driverList ? &gDriverStrings : &gBootStrings, handle, index, name);
}

// "Disabled" in a control's handle: one string a handle, added at its
// first use, so that building the options again adds nothing.
struct DISABLED_STRING {
  // Zero marks a free slot, which is why a zero handle is neither looked up nor stored.
  UINT64 handle;
  UINT16 id;
};
constexpr UINTN kDisabledHandles = 8;
DISABLED_STRING gDisabledStrings[kDisabledHandles];

// Finds or adds the text for one handle. The kept string is compared with the current text, so a
// changed text leads to a new string. Once all eight slots belong to other handles, a further
// handle gets a new string at each call and nothing is kept.
UINT16 DisabledStringId(UINT64 handle) {
  CHAR16 *disabled = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle), STR_DISABLED, nullptr);
  const CHAR16 *text = disabled != nullptr ? disabled : u"Disabled";
  DISABLED_STRING *free = nullptr;
  UINT16 id = 0xFFFF;
  for (DISABLED_STRING &entry : gDisabledStrings) {
    if (entry.handle == 0 && free == nullptr) free = &entry;
    if (entry.handle != handle || handle == 0) continue;
    CHAR16 *kept = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(handle), entry.id, nullptr);
    BOOLEAN same = kept != nullptr && CompareStringsN(kept, text, 0xFFFF) == 0;
    FreePoolAndClear(&kept);
    if (same) id = entry.id;
    // A stale entry is reused for its own handle, which keeps one slot per handle. When the text
    // still matches, nothing has to be stored.
    free = same ? nullptr : &entry;
    break;
  }
  if (id == 0xFFFF) {
    id = static_cast<UINT16>(NewHiiStringAllLanguages(handle, text));
    if (free != nullptr && id != 0xFFFF && handle != 0) *free = DISABLED_STRING{handle, id};
  }
  FreePoolAndClear(&disabled);
  return id;
}

// The number at `position` of a cached order, or the placeholder.
UINT16 NumberAt(UINT32 index, UINT32 position, UINT16 placeholder) {
  UINT64 size = 0;
  UINT8 *cached = CopyCachedVariable(index, &size);
  UINT16 number = placeholder;
  // The number is read only when both of its bytes lie inside the cached size: position 2 needs 6
  // bytes. It is put together low byte first, so 0x34, 0x12 gives 0x1234.
  if (cached != nullptr && (position + 1) * 2 <= size) number = static_cast<UINT16>(cached[2 * position] | (cached[2 * position + 1] << 8));
  FreePoolAndClear(&cached);
  return number;
}

// Starts from the template, so bytes past the eighth keep its content, then sets the text id at 2,
// flags at 4, type at 5 and a 16-bit value at 6. The template must hold at least 8 bytes, which
// the builders check. The fields may be unaligned, hence memcpy.
VOID WriteOption(UINT8 *at, const UINT8 *option, UINTN length, UINT16 text, UINT8 flags, UINT16 value) {
  memcpy(at, option, length);
  memcpy(at + 2, &text, sizeof(text));
  at[4] = flags;
  at[5] = kTypeNum16;
  memcpy(at + 6, &value, sizeof(value));
}

// Uses the question's first option as the template and replaces the option list in a cloned
// statement. The refusals come before the clone, so a control without a usable option keeps its
// statement.
EFI_STATUS BuildPriorityOptions(BOOLEAN driverList, CONTROL_INFO *control, UINT32 selected) {
  if (control == nullptr || control->Statement == 0) return EFI_INVALID_PARAMETER;
  const UINT8 *statement = reinterpret_cast<const UINT8 *>(control->Statement);
  const UINT8 *first = statement + OpLength(statement);
  UINTN length = OpLength(first);
  if (first[0] != EFI_IFR_ONE_OF_OPTION_OP || length < 8 || length > kOptionRoom) return EFI_NOT_FOUND;
  UINT8 option[kOptionRoom];
  // The template is saved on the stack before the clone is made, so nothing later depends on the
  // old statement.
  memcpy(option, first, length);
  const BOOT_OPTION *list = driverList ? gDriverOptions : gBootOptions;
  UINT64 count = driverList ? gDriverOptionCount : gBootOptionCount;
  UINT16 placeholder = driverList ? gDriverPlaceholder : gBootPlaceholder;
  if (driverList) {
    gDriverPriorityHiiHandle = control->HiiHandle;
  } else {
    gBootPriorityHiiHandle = control->HiiHandle;
  }
  // One more than the list, for "Disabled": 3 options ask for room for 4. Hidden options are
  // counted too, though the loop may skip them.
  UINT8 *copy = CloneControlIfrData(static_cast<UINT32>(count + 1), control);
  if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  // The selected argument is a position in the order, while the options carry numbers. This lookup
  // turns one into the other, so that the loop can compare it with each Number.
  UINT16 chosen = NumberAt(driverList ? VARIABLE_INDEX_DRIVER_ORDER_CACHE : VARIABLE_INDEX_BOOT_ORDER_CACHE, selected,
                           placeholder);
  // Writing starts right behind the question's own op-code, over the options the copy brought
  // along.
  UINT8 *at = copy + OpLength(copy);
  for (UINT64 i = 0; list != nullptr && i < count; i++) {
    if (gHideHiddenOptions != 0 && (list[i].Attributes & LOAD_OPTION_HIDDEN) != 0) continue;
    UINT16 text = OptionStringId(driverList, control->HiiHandle, i);
    WriteOption(at, option, length, text, list[i].Number == chosen ? kFlagsDefault16 : kFlags16, list[i].Number);
    at += length;
  }
  UINT16 disabledId = DisabledStringId(control->HiiHandle);
  WriteOption(at, option, length, disabledId, kFlags16, placeholder);
  at += length;
  // The two-byte end op-code closes the scope of the question. It must follow the last option
  // written, wherever skipped options left the write position.
  at[0] = EFI_IFR_END_OP;
  at[1] = 2;
  control->HelpId = GetIfrHelpId(copy);
  return EFI_SUCCESS;
}

}  // namespace

// The device order question of the current legacy group: one option per
// device with its BBS index, then "Disabled"; a ONE_OF's storage offset is
// moved into the group's record, so position k addresses index k of it.
EFI_STATUS BuildLegacyDevPriorityOptions(CONTROL_INFO *control, UINT32 selected) {
  const BOOT_OPTION *group = gSelectedBootOption;
  if (control == nullptr || control->Statement == 0 || group == nullptr) return EFI_INVALID_PARAMETER;
  const UINT8 *statement = reinterpret_cast<const UINT8 *>(control->Statement);
  const UINT8 *first = statement + OpLength(statement);
  UINTN length = OpLength(first);
  // At least 8 bytes are needed for a 16-bit value at byte 6, and more than kOptionRoom would
  // overrun the local buffer and the room left per option.
  if (first[0] != EFI_IFR_ONE_OF_OPTION_OP || length < 8 || length > kOptionRoom) return EFI_NOT_FOUND;
  UINT8 option[kOptionRoom];
  memcpy(option, first, length);
  UINT8 *copy = CloneControlIfrData(static_cast<UINT32>(group->DeviceCount) + 1, control);
  if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  UINT8 *at = copy + OpLength(copy);
  for (UINTN k = 0; group->Devices != nullptr && k < group->DeviceCount; k++) {
    UINT16 text = static_cast<UINT16>(NewHiiStringAllLanguages(control->HiiHandle, group->Devices[k].Name));
    // The default is picked by place in Devices, unlike in BuildPriorityOptions, which matches the
    // option's number. The stored value is the device's BbsIndex.
    WriteOption(at, option, length, text, k == selected ? kFlagsDefault16 : kFlags16, group->Devices[k].BbsIndex);
    at += length;
  }
  UINT16 disabledId = DisabledStringId(control->HiiHandle);
  WriteOption(at, option, length, disabledId, kFlags16, gBootPlaceholder);
  at += length;
  at[0] = EFI_IFR_END_OP;
  at[1] = 2;
  // A question's variable offset lies at bytes 10 and 11, hence the length test of 12. With an
  // offset of 4 and a record at 20, the result is 24 plus the header size, which is the form
  // UpdateLegacyDevOrderSelection expects.
  if (copy[0] == EFI_IFR_ONE_OF_OP && OpLength(copy) >= 12) {
    UINT16 offset = 0;
    memcpy(&offset, copy + 10, sizeof(offset));
    offset = static_cast<UINT16>(offset + group->LegacyRecordOffset + LEGACY_DEV_ORDER_HEADER_SIZE);
    memcpy(copy + 10, &offset, sizeof(offset));
  }
  control->HelpId = GetIfrHelpId(copy);
  return EFI_SUCCESS;
}

EFI_STATUS BuildBootPriorityOptions(CONTROL_INFO *control, UINT32 selected) {
  return BuildPriorityOptions(FALSE, control, selected);
}

EFI_STATUS BuildDriverPriorityOptions(CONTROL_INFO *control, UINT32 selected) {
  return BuildPriorityOptions(TRUE, control, selected);
}

VOID BuildPriorityQuestions() {
  // The counts are reloaded before any question is built. A failed reload is reported and the
  // building goes on.
  const UINT32 counts[] = {VARIABLE_INDEX_BOOT_OPTION_COUNT, VARIABLE_INDEX_BOOT_ENTRY_COUNT,
                          VARIABLE_INDEX_DRIVER_OPTION_COUNT};
  for (UINT32 index : counts) {
    if (gVariableCache == nullptr || index >= gVariableCacheEntries) continue;
    EFI_STATUS status = ReloadCachedVariable(index);
    if (EFI_ERROR(status)) ReportEngineFailure("boot manager count reload", status);
  }
  UINT32 pages = FinishedPageCount();
  // Page 0 is left out. Pages that give no record and controls without a statement are skipped, so
  // one of them does not stop the rest.
  for (UINT32 number = 1; number < pages; number++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(number, &page))) continue;
    for (UINT32 i = 0; i < page->ControlCount; i++) {
      CONTROL_INFO *control = GetPageControl(page, i);
      if (control == nullptr || control->Statement == 0) continue;
      const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
      BOOLEAN bootOrder = control->VariableIndex == VARIABLE_INDEX_BOOT_ORDER;
      if (op[0] != EFI_IFR_ONE_OF_OP || (!bootOrder && control->VariableIndex != VARIABLE_INDEX_DRIVER_ORDER)) {
        continue;
      }
      // The question's offset is two bytes an order position.
      UINT32 position = GetIfrVariableOffset(op) / 2;
      // An offset of 6 gives position 3, whose cached number becomes the default. A failure is
      // reported for that question alone.
      EFI_STATUS status = BuildPriorityOptions(!bootOrder, control, position);
      if (EFI_ERROR(status)) ReportEngineFailure("priority question options", status);
    }
  }
}

UINT16 GetBootOptionStringId(UINT64 hiiHandle, UINT64 index) { return OptionStringId(FALSE, hiiHandle, index); }
UINT16 GetDriverOptionStringId(UINT64 hiiHandle, UINT64 index) { return OptionStringId(TRUE, hiiHandle, index); }

VOID ForgetPriorityStrings() {
  // Tables and counts are cleared together: a count left above zero would make KeptStringId index
  // a freed table. With both at zero, the next use grows the table afresh.
  FreePoolAndClear(&gBootStrings.ids);
  FreePoolAndClear(&gDriverStrings.ids);
  gBootStrings.count = 0;
  gDriverStrings.count = 0;
  gBootPriorityHiiHandle = 0;
  gDriverPriorityHiiHandle = 0;
  // Bytes and all (padding included), as the image had them at load.
  memset(gDisabledStrings, 0, sizeof(gDisabledStrings));
}

// Builds one option per language, with no "Disabled" entry, then moves the control to the setup
// handle. The template may be as short as 7 bytes, enough for a one-byte value at byte 6.
EFI_STATUS BuildLanguageOptions(CONTROL_INFO *control) {
  if (control == nullptr || control->Statement == 0) return EFI_INVALID_PARAMETER;
  const UINT8 *statement = reinterpret_cast<const UINT8 *>(control->Statement);
  const UINT8 *first = statement + OpLength(statement);
  UINTN length = OpLength(first);
  if (first[0] != EFI_IFR_ONE_OF_OPTION_OP || length < 7 || length > kOptionRoom) return EFI_NOT_FOUND;
  UINT8 option[kOptionRoom];
  memcpy(option, first, length);
  // The value's width by the option's type; what does not fit the op-code
  // is not written.
  static const UINT8 kTypeWidth[] = {1, 2, 4, 8};
  UINTN width = option[5] < 4 ? kTypeWidth[option[5]] : 0;
  // The width is cut to what the template holds: type 2 asks for 4 bytes, but a template of 7
  // bytes leaves room for 1. An unknown type gives width 0, so no value is written.
  if (6 + width > length) width = length - 6;
  UINT8 *copy = CloneControlIfrData(static_cast<UINT32>(gLanguageCount), control);
  if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  UINT8 *at = copy + OpLength(copy);
  for (UINT64 i = 0; gLanguageTable != nullptr && i < gLanguageCount; i++) {
    LANGUAGE_ENTRY &language = gLanguageTable[i];
    const CHAR16 *name = language.DisplayName != nullptr ? language.DisplayName : language.UnicodeCode;
    UINT16 text = UpdateHiiStringAllLanguages(gSetupHiiHandle, language.DisplayNameId, name != nullptr ? name : u"");
    // The id is stored back in the language table, so a rebuild updates the same string. A failed
    // update leaves the table's id unchanged.
    if (text != 0xFFFF) language.DisplayNameId = text;
    memcpy(at, option, length);
    memcpy(at + 2, &text, sizeof(text));
    at[4] = 0x01;
    UINT64 value = i;
    // Clearing the whole value area first removes the template's own value, including bytes beyond
    // width. The index then goes in low byte first.
    memset(at + 6, 0, length - 6);
    memcpy(at + 6, &value, width);
    at += length;
  }
  at[0] = EFI_IFR_END_OP;
  at[1] = 2;
  // The prompt and the help now come from the program's own strings (once:
  // a rebuilt copy has them there already).
  static const UINT8 kPromptOps[] = {EFI_IFR_ONE_OF_OP,   EFI_IFR_CHECKBOX_OP, EFI_IFR_NUMERIC_OP,
                                     EFI_IFR_PASSWORD_OP, EFI_IFR_REF_OP,      EFI_IFR_DATE_OP,
                                     EFI_IFR_TIME_OP,     EFI_IFR_STRING_OP,   EFI_IFR_ORDERED_LIST_OP};
  BOOLEAN hasPrompt = FALSE;
  for (UINT8 op : kPromptOps) hasPrompt = hasPrompt || copy[0] == op;
  EFI_HII_HANDLE own = reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle);
  // String ids count only within their handle, so the prompt at byte 2 and the help at byte 4 are
  // loaded from the old handle and added to the setup handle. A length of 6 covers both fields.
  if (hasPrompt && OpLength(copy) >= 6 && control->HiiHandle != gSetupHiiHandle) {
    for (UINTN field = 2; field <= 4; field += 2) {
      UINT16 id = 0;
      memcpy(&id, copy + field, sizeof(id));
      CHAR16 *text = id != 0 ? LoadHiiString(own, id, nullptr) : nullptr;
      UINT16 moved = text != nullptr ? static_cast<UINT16>(NewHiiStringAllLanguages(gSetupHiiHandle, text)) : 0;
      FreePoolAndClear(&text);
      if (moved != 0xFFFF) memcpy(copy + field, &moved, sizeof(moved));
    }
  }
  // The handle changes only after the old strings have been read through own. The help id is taken
  // last, from the copy with its rewritten fields.
  control->HiiHandle = gSetupHiiHandle;
  control->HelpId = GetIfrHelpId(copy);
  return EFI_SUCCESS;
}
