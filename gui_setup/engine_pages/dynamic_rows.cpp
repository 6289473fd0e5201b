// The rows of the engine's dynamic lists: one copy of the template control
// an element, its condition comparing that element, its prompt and its
// options (see engine_pages.h).
#include <cstring>

#include "boot_options.h"
#include "action_request_seams.h"  // gSetupHiiHandle
#include "boot_priority_options.h"
#include "control_condition.h"
#include "display_texts.h"
#include "driver_health.h"
#include "engine_pages.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "hdd_security.h"
#include "hii_strings.h"
#include "ifr_scope_walk.h"
#include "legacy_groups.h"
#include "question_conditions.h"
#include "question_services.h"
#include "setup_engine.h"
#include "uefi/hii/ifr.h"
#include "variable_cache.h"

namespace {

// The variables of the boot manager's lists and of the order questions.
constexpr UINT32 kLanguageListVariable = 4;
constexpr UINT32 kHddSecurityVariable = 6;
constexpr UINT32 kDeleteBootOptionVariable = 9;
constexpr UINT32 kBootManagerVariable = 11;
constexpr UINT32 kBootNowVariable = 12;
constexpr UINT32 kDriverManagerVariable = 22;
constexpr UINT32 kDeleteDriverOptionVariable = 25;
// Templates whose own variable is this one or 24 keep hidden options in their rows, just as the
// two delete lists do.
constexpr UINT32 kFixedVariable10 = 10;
constexpr UINT32 kFixedVariable24 = 24;
// Room the copy of a template keeps after its op-codes.
constexpr UINTN kCopyRoom = 256;
// No list has more elements than this, whatever a damaged count says.
constexpr UINT32 kMaxElements = 1024;
// Offsets into a statement op-code: the two header bytes come first, then the prompt id, then the
// help id, each a UINT16.
constexpr UINT32 kPromptOffset = 2;
constexpr UINT32 kHelpOffset = 4;

// Bit 7 of the second header byte is the scope flag, so it is masked away: 0x8E means 14 bytes
// with an open scope, not 142 bytes.
UINT8 OpLength(const UINT8 *op) { return op[1] & EFI_IFR_LENGTH_MASK; }

// The condition is the start only when it lies before the statement, so that one run of bytes
// covers both. Otherwise the run starts at the statement.
const UINT8 *FirstOp(const CONTROL_INFO *control) {
  return reinterpret_cast<const UINT8 *>(control->Condition != 0 && control->Condition < control->Statement
                                             ? control->Condition
                                             : control->Statement);
}

// Op-codes are packed, so the field may sit at an odd address and is written with memcpy. An
// op-code too short for the field is left alone: offset 10 needs a length of at least 12.
VOID WriteField16(UINT8 *op, UINT32 offset, UINT16 value) {
  if (op != nullptr && OpLength(op) >= offset + 2) memcpy(op + offset, &value, sizeof(value));
}

// A copy of the template's record and of its op-codes (its conditions and
// the statement with its scope) for one element, the compared value of its
// condition set to `element`. Null when memory runs out.
CONTROL_INFO *CopyElementControl(const CONTROL_INFO *templateControl, UINT16 element) {
  const UINT8 *statement = reinterpret_cast<const UINT8 *>(templateControl->Statement);
  if (statement == nullptr) return nullptr;
  const UINT8 *first = FirstOp(templateControl);
  UINTN scope = IfrScopeSpan(statement, IfrBytesAvailable(statement), nullptr);
  // Without a scope span, the statement's own op-code is still copied.
  if (scope == 0) scope = OpLength(statement);
  // With the condition 20 bytes before the statement and a scope of 14 bytes, 34 bytes are copied.
  UINTN span = UINTN(statement - first) + scope;
  UINT32 recordSize = ControlRecordSize(templateControl);
  auto *copy = static_cast<CONTROL_INFO *>(AllocZeroedPool(recordSize));
  UINT8 *ops = static_cast<UINT8 *>(AllocZeroedPool(span + kCopyRoom));
  // Both allocations are tried before either is tested, so one of them may have succeeded and has
  // to be released here.
  if (copy == nullptr || ops == nullptr) {
    FreePoolAndClear(&copy);
    FreePoolAndClear(&ops);
    return nullptr;
  }
  // The record is copied whole, so its pointers still lead into the template's op-codes until the
  // next lines move them to the same distances inside the new buffer. Left as they were, a later
  // prompt or offset write would change the template itself.
  memcpy(copy, templateControl, recordSize);
  memcpy(ops, first, span);
  copy->Statement = reinterpret_cast<UINT64>(ops + (statement - first));
  copy->Condition = templateControl->Condition != 0 ? reinterpret_cast<UINT64>(ops) : 0;
  // The engine frees or replaces the op-codes as a copy of its own.
  copy->Flags |= CONTROL_FLAG_IFR_COPY;
  UINT32 variable = 0;
  const UINT8 *comparison = GetControlConditionVariable(templateControl, &variable);
  // The comparison was found in the template's bytes. It is patched at the same distance in the
  // copy, and only when it lies inside the copied range.
  if (comparison != nullptr && comparison >= first && comparison < first + span) {
    UINT8 *patched = ops + (comparison - first);
    // In EQ_ID_VAL the value follows the header and the question id, at 4. The value list form has
    // a list length there, so its first value is at 6. An op-code that ends before the value is
    // not patched.
    UINT32 at = patched[0] == EFI_IFR_EQ_ID_VAL_OP ? 4 : 6;
    if (OpLength(patched) >= at + 2) memcpy(patched + at, &element, sizeof(element));
  }
  return copy;
}

// For a copy that no row owns. The op-codes are reached through the record, so they are released
// before it.
VOID FreeElementControl(CONTROL_INFO *copy) {
  if (copy == nullptr) return;
  ReleaseControlIfrCopy(copy);
  FreePoolAndClear(&copy);
}

BOOLEAN IsOneOf(const CONTROL_INFO *control) {
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
  return op != nullptr && op[0] == EFI_IFR_ONE_OF_OP;
}

// The element count of the list variable, bounded by what the variables
// hold: the count itself must be in the cache, and a one-of element's
// UINT16 in its order variable.
UINT32 ElementCount(UINT32 listVariable, const CONTROL_INFO *templateControl) {
  const VARIABLE_INFO *variable = GetVariableRecord(listVariable);
  if (variable != nullptr) {
    const CHAR16 *name = VariableName(variable);
    static const CHAR16 kCodes[] = u"PlatformLangCodes";
    // The compared length includes the terminator, so a longer name with the same beginning does
    // not match. This variable gives one element, and its contents are not read as a count.
    if (CompareStringsN(name, kCodes, sizeof(kCodes) / sizeof(CHAR16)) == 0) return 1;
  }
  // A list variable outside the cache, or too small to hold a count, gives no rows.
  if (gVariableCache == nullptr || listVariable >= gVariableCacheEntries) return 0;
  const VARIABLE_CACHE_ENTRY &entry = gVariableCache[listVariable];
  if (entry.Buffer == nullptr || entry.Size < sizeof(UINT16)) return 0;
  UINT16 count = 0;
  memcpy(&count, entry.Buffer, sizeof(count));
  UINT32 bounded = count < kMaxElements ? count : kMaxElements;
  if (IsOneOf(templateControl)) {
    UINT32 order = templateControl->VariableIndex;
    UINT64 size = gVariableCache != nullptr && order < gVariableCacheEntries ? gVariableCache[order].Size : 0;
    // Each one-of row edits one UINT16 of the order variable, so rows beyond its end would have no
    // storage. A count of 8 with an order variable of 10 bytes gives 5 rows; an order variable
    // outside the cache gives none.
    if (bounded > size / 2) bounded = UINT32(size / 2);
  }
  return bounded;
}

// Variable 22 is looked up in the driver options, any other list in the boot options. An element
// beyond the table counts as not hidden.
BOOLEAN OptionHidden(UINT32 listVariable, UINT32 element) {
  const BOOT_OPTION *list = listVariable == kDriverManagerVariable ? gDriverOptions : gBootOptions;
  UINT64 count = listVariable == kDriverManagerVariable ? gDriverOptionCount : gBootOptionCount;
  return list != nullptr && element < count && (list[element].Attributes & LOAD_OPTION_HIDDEN) != 0;
}

// The element-th visible legacy group of the boot options.
const BOOT_OPTION *LegacyGroup(UINT32 element, UINT16 *type) {
  // Counts only the options that pass both filters, so `element` is a position among the shown
  // groups, not an index into gBootOptions. If the first group is hidden and hiding is on, element
  // 0 is the second group. `type` belongs to the returned option because the search stops there.
  UINT32 seen = 0;
  for (UINT64 i = 0; gBootOptions != nullptr && i < gBootOptionCount; i++) {
    const BOOT_OPTION &option = gBootOptions[i];
    if (!IsLegacyGroupPath(option.DevicePath, type)) continue;
    if (gHideHiddenOptions != 0 && (option.Attributes & LOAD_OPTION_HIDDEN) != 0) continue;
    if (seen++ == element) return &option;
  }
  return nullptr;
}

const CHAR16 *LegacyGroupTitle(const BOOT_OPTION *group, UINT16 type) {
  switch (type) {
    case 1: return u"Floppy Drive BBS Priorities";
    case 2:
      // The length of 4 includes the terminator: the description must be exactly "USB", and a
      // longer one that starts with it gets the hard drive title.
      return group->Description != nullptr && CompareStringsN(group->Description, u"USB", 4) == 0
                 ? u"USB Device BBS Priorities"
                 : u"Hard Drive BBS Priorities";
    case 3: return u"CD/DVD ROM Drive BBS Priorities";
    case 4: return u"PCMCIA Device BBS Priorities";
    case 5: return u"USB Device BBS Priorities";
    case 6: return u"Network Device BBS Priorities";
    case 0x80: return u"BEV Device BBS Priorities";
    default: return u"Unknown Device BBS Priorities";
  }
}

// The element-th engine page that is a form set's root and has a handle.
PAGE_INFO *FormSetRootPage(UINT32 element) {
  // Page numbers start at 1. `seen` advances only for pages that pass the filter, so the same
  // element finds the same page as long as the page records do not change.
  UINT32 seen = 0, pages = FinishedPageCount();
  for (UINT32 n = 1; n < pages; n++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(n, &page)) || page == nullptr) continue;
    if ((page->Flags & PAGE_FLAG_FOREIGN_FORMSET) == 0 || page->HiiHandle == 0 || page->HiiHandle == PAGE_HANDLE_REPLACED) {
      continue;
    }
    if (seen++ == element) return page;
  }
  return nullptr;
}

// The parent page for form-set rows, kept between calls. SetDynamicRowPrompt stores it when
// rebinding, where the row's node is known, and uses it again when rows are built. Zero leaves a
// page's parent unchanged.
UINT16 gRememberedFormSetParent;

// The page of a node's own form page (its body's page record).
UINT16 OwnPageNumber(const PAGE_NODE *node) {
  // Climbs from the node itself to the nearest form body or form page. The kind is checked before
  // the cast because a control row's record is a CONTROL_INFO, not a PAGE_INFO.
  for (const PAGE_NODE *up = node; up != nullptr; up = up->Parent) {
    if (HasDescriptor(up->Descriptor) && up->Descriptor->Source == PAGE_SOURCE_ENGINE &&
        (up->Descriptor->Kind == ENGINE_KIND_FORM_BODY || up->Descriptor->Kind == ENGINE_KIND_FORM_PAGE) &&
        up->Descriptor->Record != nullptr) {
      return static_cast<const PAGE_INFO *>(up->Descriptor->Record)->PageNumber;
    }
  }
  return 0;
}

// One kept string: handle, templateControl and element are the key, and id is the string found by
// it. templateControl is compared only as an address and never read, so callers also pass a page
// or a list record there.
struct ELEMENT_STRING {
  UINT64 handle;
  const CONTROL_INFO *templateControl;
  UINT32 element;
  UINT16 id;
};
ELEMENT_STRING *gElementStrings;
UINT32 gElementStringCount;

}  // namespace

UINT16 KeptElementString(UINT64 hiiHandle, const CONTROL_INFO *templateControl, UINT32 element, const CHAR16 *text) {
  if (text == nullptr) text = u"";
  // The handle is settled before the search, so that 0 and SETUP_HII_HANDLE_SELF find the same
  // entry.
  UINT64 handle = hiiHandle != 0 ? hiiHandle : SETUP_HII_HANDLE_SELF;
  for (UINT32 i = 0; i < gElementStringCount; i++) {
    ELEMENT_STRING &kept = gElementStrings[i];
    if (kept.handle != handle || kept.templateControl != templateControl || kept.element != element) continue;
    // The same id again: a rebuilt page adds no string.
    UINT16 id = UpdateHiiStringAllLanguages(handle, kept.id, text);
    // A failed update returns 0xFFFF to the caller but keeps the old id in the table, so the next
    // call tries that string again.
    if (id != 0xFFFF) kept.id = id;
    return id;
  }
  UINT16 id = UINT16(NewHiiStringAllLanguages(handle, text));
  if (id == 0xFFFF) return id;
  auto *grown = static_cast<ELEMENT_STRING *>(ReallocBuffer(gElementStrings, gElementStringCount * sizeof(ELEMENT_STRING),
                                                            (gElementStringCount + 1) * sizeof(ELEMENT_STRING)));
  // If the table cannot grow, the new id is still returned and usable, but it is not remembered
  // for later calls.
  if (grown != nullptr) {
    gElementStrings = grown;
    gElementStrings[gElementStringCount++] = ELEMENT_STRING{handle, templateControl, element, id};
  }
  return id;
}

// The keys are addresses of engine records, which have no meaning once those records are gone.
// Only the table is dropped here; no HII string is deleted.
VOID ForgetElementStrings() {
  FreePoolAndClear(&gElementStrings);
  gElementStringCount = 0;
}

CHAR16 *FillNumberPattern(const CHAR16 *pattern, UINT32 number) {
  if (pattern == nullptr) return nullptr;
  UINTN length = 0, percents = 0, at = ~UINTN(0);
  for (; pattern[length] != 0; length++) {
    if (pattern[length] != u'%') continue;
    percents++;
    // Looking one character ahead stays inside the text, because the terminator follows the last
    // character.
    if (pattern[length + 1] == u'd') at = length;
  }
  // "50% of %d" has two percent signs and is copied as it stands, as is a text whose single
  // percent sign is not followed by "d".
  if (percents != 1 || at == ~UINTN(0)) return CopyText(pattern, nullptr);
  CHAR16 digits[12] = {};
  UINTN n = 0;
  // Digits come out lowest first and are reversed when copied. The loop runs at least once, so 0
  // gives "0"; the largest UINT32 has 10 digits and fits.
  do {
    digits[n++] = CHAR16(u'0' + number % 10);
    number /= 10;
  } while (number != 0 && n < 11);
  // "Option #%d" has 10 characters; with number 12 the room is 10 - 2 + 2 + 1 = 11, the last being
  // the terminator, which the zeroed pool supplies.
  CHAR16 *text = static_cast<CHAR16 *>(AllocZeroedPool((length - 2 + n + 1) * sizeof(CHAR16)));
  if (text == nullptr) return nullptr;
  memcpy(text, pattern, at * sizeof(CHAR16));
  for (UINTN k = 0; k < n; k++) text[at + k] = digits[n - 1 - k];
  memcpy(text + at + n, pattern + at + 2, (length - at - 2) * sizeof(CHAR16));
  return text;
}

// The element number is read back from the copy's own condition, so the copy must already be
// patched by CopyElementControl. `info` describes the template's list and selects where the text
// comes from.
VOID SetDynamicRowPrompt(PAGE_NODE *node, CONTROL_INFO *copy, const DYNAMIC_LIST_INFO &info, BOOLEAN rebinding) {
  // One-of rows leave here: ExpandDynamicControl gives them a numbered prompt instead.
  if (copy == nullptr || ControlType(copy) != CONTROL_TYPE_SUBMENU) return;
  DYNAMIC_LIST_INFO element = GetDynamicListInfo(copy);
  if (element.Element == DYNAMIC_ELEMENT_NONE || element.Element == DYNAMIC_ELEMENT_TEMPLATE) return;
  if (rebinding && (node == nullptr || !HasDescriptor(node->Descriptor) ||
                    node->Descriptor->Source != PAGE_SOURCE_ENGINE)) {
    return;
  }
  UINT8 *op = reinterpret_cast<UINT8 *>(copy->Statement);
  UINT32 index = element.Element;
  CHAR16 *text = nullptr;
  switch (info.Kind) {
    case DYNAMIC_LIST_BOOT_OPTIONS:
      // Each text that reaches the end of the switch is freed there, so a name or title that is
      // not this function's own is copied first.
      text = CopyText(GetBootOptionNameByIndex(index, TRUE), nullptr);
      break;
    case DYNAMIC_LIST_LANGUAGES:
      if (gLanguageTable != nullptr && index < gLanguageCount) {
        // The display name's id is taken from the setup forms' own strings, so the handle has to
        // change along with the prompt id.
        copy->HiiHandle = gSetupHiiHandle;
        WriteField16(op, kPromptOffset, gLanguageTable[index].DisplayNameId);
        copy->PromptId = gLanguageTable[index].DisplayNameId;
      }
      return;
    case DYNAMIC_LIST_LEGACY_GROUPS: {
      UINT16 type = 0;
      const BOOT_OPTION *group = LegacyGroup(index, &type);
      if (group != nullptr) text = CopyText(LegacyGroupTitle(group, type), nullptr);
      break;
    }
    case DYNAMIC_LIST_DISK_SECURITY: {
      UINT64 size = 0;
      UINT8 *record = CopyCachedVariable(kHddSecurityVariable, &size);
      if (record != nullptr && size >= sizeof(HDD_SECURITY_CONFIG)) {
        // The status is filled into a working copy of the cached variable, which is then stored
        // back. A variable shorter than the structure is skipped, since the cast would reach past
        // its end.
        GetHddSecurityStatus(reinterpret_cast<HDD_SECURITY_CONFIG *>(record), index);
        (void)SetSetupValue(kHddSecurityVariable, 0, UINT32(size), record);
      }
      FreePoolAndClear(&record);
      UINT16 id = UpdateIdeSecDevVariable(index);
      // With 0 or 0xFFFF the row keeps the template's prompt.
      if (id != 0 && id != 0xFFFF) {
        WriteField16(op, kPromptOffset, id);
        copy->PromptId = id;
      }
      return;
    }
    case DYNAMIC_LIST_FORM_SETS: {
      PAGE_INFO *page = FormSetRootPage(index);
      if (page == nullptr) return;
      text = LoadItemString(page->HiiHandle, page->TitleId);
      UINT16 title = 0, help = 0;
      if (!EFI_ERROR(GetFormSetTitleHelp(page->HiiHandle, &title, &help)) && help != 0) {
        CHAR16 *helpText = LoadItemString(page->HiiHandle, help);
        if (helpText != nullptr) {
          // The help is keyed by the page and the title below by the list's record. With the same
          // key for both, the second text would replace the first.
          UINT16 id = KeptElementString(copy->HiiHandle, reinterpret_cast<const CONTROL_INFO *>(page), index, helpText);
          WriteField16(op, kHelpOffset, id);
          copy->HelpId = id;
        }
        FreePoolAndClear(&helpText);
      }
      // The destination and parent are set even when the title cannot be loaded and the prompt
      // stays unchanged.
      copy->DestinationPage = page->PageNumber;
      if (rebinding) gRememberedFormSetParent = OwnPageNumber(node);
      if (gRememberedFormSetParent != 0) page->ParentPage = gRememberedFormSetParent;
      break;
    }
    case DYNAMIC_LIST_HEALTH_DRIVERS: text = GetDriverHealthDriverText(index); break;
    case DYNAMIC_LIST_HEALTH_CONTROLLERS: {
      DRIVER_HEALTH_NODE *health = DriverHealthNodeAt(index);
      text = health != nullptr ? GetDriverHealthControllerText(health) : nullptr;
      break;
    }
    default: return;
  }
  if (text == nullptr) return;
  // Keyed by the list's record, not by the copy: a copy is allocated anew at each rebuild, so its
  // address would not find the earlier string.
  UINT16 id = KeptElementString(copy->HiiHandle, reinterpret_cast<const CONTROL_INFO *>(info.Record), index, text);
  FreePoolAndClear(&text);
  if (id == 0xFFFF) return;
  // The prompt id is held both in the op-code and in the record; the two are kept equal.
  WriteField16(op, kPromptOffset, id);
  copy->PromptId = id;
}

// Makes one copy of the template for each shown element, completes its prompt and options, then
// hands it to a new row or to the row at the cursor. An error can leave the rows of earlier
// elements in place.
EFI_STATUS ExpandDynamicControl(PAGE_NODE **cursor, CONTROL_INFO *templateControl, const DYNAMIC_LIST_INFO &info,
                                BOOLEAN build) {
  if (cursor == nullptr || templateControl == nullptr || templateControl->Statement == 0) return EFI_INVALID_PARAMETER;
  // The callback comes before the count is read, so a list it changes is expanded with its new
  // elements.
  if ((info.Flags & DYNAMIC_LIST_REFRESH_FIRST) != 0) {
    (void)SendQuestionChangedCallback(templateControl->HiiHandle, DYNAMIC_ELEMENT_NONE, 0);
  }
  UINT32 listVariable = 0;
  (void)GetControlConditionVariable(templateControl, &listVariable);
  if (listVariable == kLanguageListVariable) (void)ReloadCachedVariable(kLanguageListVariable);
  UINT32 count = ElementCount(listVariable, templateControl);
  BOOLEAN oneOf = IsOneOf(templateControl);
  BOOLEAN bootList = listVariable == kBootManagerVariable || listVariable == kBootNowVariable;
  BOOLEAN hidingList = bootList || listVariable == kDriverManagerVariable;
  UINT32 ownVariable = templateControl->VariableIndex;
  // Hidden options are left out only of the boot and driver lists, and not where the template's
  // own variable is one of these four.
  BOOLEAN hidesHidden = gHideHiddenOptions != 0 && hidingList && ownVariable != kDeleteBootOptionVariable &&
                        ownVariable != kFixedVariable10 && ownVariable != kFixedVariable24 &&
                        ownVariable != kDeleteDriverOptionVariable;
  UINT32 hidden = 0;
  EFI_STATUS result = EFI_SUCCESS;
  for (UINT32 i = 0; i < count; i++) {
    // A disabled boot option gets no reference row, but it is not added to `hidden`: the later
    // rows still compare their real element.
    if (bootList && !oneOf && IsBootOptionDisabledByIndex(i, TRUE, TRUE)) continue;
    if (hidesHidden && OptionHidden(listVariable, i)) {
      hidden++;
      continue;
    }
    BOOLEAN orderList = (listVariable == kBootManagerVariable || listVariable == kDriverManagerVariable) && oneOf;
    // Order rows close the gaps left by hidden options, other rows keep the list's element. With
    // element 1 hidden, i = 2 in an order list gives index 1, the number 2 in the prompt and byte
    // offset 2.
    UINT32 index = orderList ? i - hidden : i;
    CONTROL_INFO *copy = CopyElementControl(templateControl, UINT16(index));
    if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
    if (oneOf) {
      UINT8 *op = reinterpret_cast<UINT8 *>(copy->Statement);
      CHAR16 *pattern = LoadItemString(templateControl->HiiHandle, GetIfrPromptId(op));
      CHAR16 *prompt = FillNumberPattern(pattern != nullptr ? pattern : u" ", i - hidden + 1);
      FreePoolAndClear(&pattern);
      if (prompt != nullptr) {
        UINT16 id = KeptElementString(copy->HiiHandle, templateControl, i, prompt);
        if (id != 0xFFFF) WriteField16(op, kPromptOffset, id);
      }
      FreePoolAndClear(&prompt);
      // Offset 10 of a question op-code is its variable offset. The order variable is an array of
      // UINT16, hence two bytes per position.
      WriteField16(op, 10, UINT16(2 * index));
      EFI_STATUS options = EFI_SUCCESS;
      // A list without a matching builder keeps the options copied from the template. A failed
      // builder is reported and its row is still made.
      if (info.Kind == DYNAMIC_LIST_BOOT_OPTIONS && ownVariable == VARIABLE_INDEX_BOOT_ORDER) {
        options = BuildBootPriorityOptions(copy, index);
      } else if (info.Kind == DYNAMIC_LIST_LANGUAGE_SELECTION && gLanguageCount != 0) {
        options = BuildLanguageOptions(copy);
      } else if (info.Kind == DYNAMIC_LIST_LEGACY_GROUPS) {
        options = BuildLegacyDevPriorityOptions(copy, index);
      } else if (info.Kind == DYNAMIC_LIST_DRIVER_OPTIONS && ownVariable == VARIABLE_INDEX_DRIVER_ORDER) {
        options = BuildDriverPriorityOptions(copy, index);
      }
      if (EFI_ERROR(options)) ReportEngineFailure("dynamic row options", options);
      BOOLEAN ordered = info.Kind == DYNAMIC_LIST_BOOT_OPTIONS || info.Kind == DYNAMIC_LIST_LEGACY_GROUPS ||
                        info.Kind == DYNAMIC_LIST_DRIVER_OPTIONS;
      if (ordered && i != 0) (void)EvaluateControlCondition(copy);
    }
    SetDynamicRowPrompt(*cursor, copy, info, FALSE);
    if (build) {
      EFI_STATUS status = BuildControlRow(*cursor, copy);
      if (EFI_ERROR(status)) {
        // No row took the copy, so it is released here; the rows already built stay.
        FreeElementControl(copy);
        result = status;
        break;
      }
      // The new row's descriptor owns the copy.
      PAGE_NODE *row = (*cursor)->FirstChild;
      while (row != nullptr && row->Next != nullptr) row = row->Next;
      // BuildControlRow appends, so the body's last child is the new row.
      if (row != nullptr && HasDescriptor(row->Descriptor)) row->Descriptor->OwnedControl = copy;
      continue;
    }
    PAGE_NODE *row = *cursor;
    // There are fewer rows than elements. The remaining elements get no row, and the result is
    // still success.
    if (row == nullptr) {
      FreeElementControl(copy);
      break;
    }
    if (HasDescriptor(row->Descriptor)) {
      // What the row held for its previous element is released before the new copy takes its
      // place; the children then point to the same copy as the row.
      FreeDescriptorContents(row->Descriptor);
      row->Descriptor->Record = copy;
      row->Descriptor->OwnedControl = copy;
      for (PAGE_NODE *child = row->FirstChild; child != nullptr; child = child->Next) {
        if (HasDescriptor(child->Descriptor)) child->Descriptor->Record = copy;
      }
    } else {
      FreeElementControl(copy);
    }
    *cursor = row->Next;
  }
  return result;
}
