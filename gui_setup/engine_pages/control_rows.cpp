// The row of one engine control and the value node of each control type
// (see engine_pages.h).
#include <cstring>

#include "advanced_menu_seams.h"
#include "display_texts.h"
#include "engine_pages.h"
#include "engine_utility.h"
#include "item_data.h"
#include "page_kinds.h"
#include "question_conditions.h"
#include "uefi/hii/ifr.h"

namespace {

// Turns one engine control into a small tree: a row holding a prompt and, for most controls, a
// value node. BuildControlRow inspects the control's form statement to pick the prompt's look and
// to decide whether a value is needed, creates all nodes, and links them to the page body only
// when every one exists. MapControlToNode then gives the value node its formats from the control
// type, working out numeric ones from width and sign. GetDynamicListInfo stands apart and reports
// the record behind a control's condition.
constexpr UINT8 kNumericDisplayMask = 0x30;
constexpr UINT8 kNumericFlagsOffset = 13;
constexpr UINT8 kTextPromptOffset = 2;

// Prompt key ids by control type.
UINT32 PromptKey(const CONTROL_INFO *control) {
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
  // Tested before the control type, which would otherwise give a subtitle the key of a text or the
  // default one.
  if (op != nullptr && op[0] == EFI_IFR_SUBTITLE_OP) return 0x10005;
  switch (ControlType(control)) {
    case CONTROL_TYPE_SUBMENU: return 0x10002;
    case CONTROL_TYPE_TEXT: return 0x10006;
    case CONTROL_TYPE_CHECKBOX: return 0x10009;
    case CONTROL_TYPE_POPUPSEL: return 0x1000B;
    default: return 0x10001;
  }
}

BOOLEAN IsSubtitle(const CONTROL_INFO *control) {
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
  return op != nullptr && op[0] == EFI_IFR_SUBTITLE_OP;
}

// A text statement whose prompt is exactly ":--:" is drawn as a line.
BOOLEAN IsSeparator(const CONTROL_INFO *control) {
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
  // Bytes 0 and 1 are the opcode header and bytes 2 and 3 the prompt id, so a statement shorter
  // than 4 bytes has no id to read.
  if (ControlType(control) != CONTROL_TYPE_TEXT || op == nullptr || op[0] != EFI_IFR_TEXT_OP ||
      (op[1] & EFI_IFR_LENGTH_MASK) < kTextPromptOffset + 2) {
    return FALSE;
  }
  UINT16 id = 0;
  // Copied bytewise because statements are packed and the id may not be aligned.
  memcpy(&id, op + kTextPromptOffset, sizeof(id));
  CHAR16 *prompt = LoadItemString(control->HiiHandle, id);
  static const CHAR16 kMark[] = u":--:";
  // The count of 5 includes the terminator, so a longer prompt such as ":--:x" does not match.
  BOOLEAN separator = prompt != nullptr && CompareStringsN(prompt, kMark, sizeof(kMark) / sizeof(CHAR16)) == 0;
  FreePoolAndClear(&prompt);
  return separator;
}

}  // namespace

DYNAMIC_LIST_INFO GetDynamicListInfo(const CONTROL_INFO *control) {
  DYNAMIC_LIST_INFO info = {DYNAMIC_ELEMENT_NONE, nullptr, 0, 0};
  if (control == nullptr) return info;
  // The call returns the element and may also set Record; without a record, Kind and Flags stay 0.
  info.Element = GetControlConditionValue(control, &info.Record);
  if (info.Record != nullptr) {
    info.Kind = info.Record->VarStoreId;
    info.Flags = info.Record->Attributes;
  }
  return info;
}

// A control type that is neither numeric nor in the table leaves the node as it was.
VOID MapControlToNode(PAGE_NODE *node, const CONTROL_INFO *control) {
  if (node == nullptr || control == nullptr) return;
  struct VALUE_FORMAT {
    UINT16 type;
    UINT32 valueType, dataType, itemType, keyId;
    UINT8 hasAction;
  };
  static const VALUE_FORMAT kFormats[] = {
      {CONTROL_TYPE_SUBMENU, GUI_VALUE_STRING, GUI_DATA_TEXT_LIMITS, GUI_ITEM_LABEL, 0x10002, 1},
      {CONTROL_TYPE_ACTION, GUI_VALUE_STRING, GUI_DATA_TEXT_LIMITS, GUI_ITEM_LABEL, 0x10002, 1},
      {CONTROL_TYPE_LABEL, GUI_VALUE_STRING, GUI_DATA_TEXT_LIMITS, GUI_ITEM_LABEL, 0x10001, 0},
      {CONTROL_TYPE_TEXT, GUI_VALUE_STRING, 0, GUI_ITEM_LABEL, 0x10007, 0},
      {CONTROL_TYPE_DATE, GUI_VALUE_DATE, GUI_DATA_TEXT_LIMITS, GUI_ITEM_DATE, 0x1000F, 0},
      {CONTROL_TYPE_TIME, GUI_VALUE_TIME, GUI_DATA_TEXT_LIMITS, GUI_ITEM_TIME, 0x10010, 0},
      {CONTROL_TYPE_POPUPSEL, GUI_VALUE_OPTION_STRING, GUI_DATA_OPTIONS, GUI_ITEM_ONE_OF, ROW_KEY_ONE_OF_VALUE, 1},
      {CONTROL_TYPE_CHECKBOX, GUI_VALUE_BOOLEAN, 0, GUI_ITEM_CHECK_BOX, 0x10004, 1},
      {CONTROL_TYPE_PASSWORD, GUI_VALUE_STRING_114, GUI_DATA_TEXT_LIMITS, GUI_ITEM_EDIT_BOX, 0x1000C, 1},
      {CONTROL_TYPE_POPUP_STRING, GUI_VALUE_STRING, GUI_DATA_TEXT_LIMITS, GUI_ITEM_EDIT_BOX, ROW_KEY_EDIT_VALUE, 1},
  };
  UINT16 type = ControlType(control);
  // Numeric controls are handled apart from the table because their types depend on storage width
  // and sign as well as on the control type.
  if (type == CONTROL_TYPE_NUMERIC) {
    const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
    // A missing statement, or one too short to hold the flags byte, counts as unsigned.
    BOOLEAN isSigned = op != nullptr && (op[1] & EFI_IFR_LENGTH_MASK) > kNumericFlagsOffset &&
                       (op[kNumericFlagsOffset] & kNumericDisplayMask) == 0;
    UINT32 step;
    switch (QuestionWidth(control)) {
      case 1: step = 0; break;
      case 2: step = 1; break;
      case 4: step = 2; break;
      // A width other than 1, 2 or 4 gets the 64-bit types, while NumericRange builds a record
      // only for a width of exactly 8.
      default: step = 3; break;
    }
    // Relies on the value and range constants running in order of width: a signed 4-byte question
    // has step 2, so its DataType is 204 + 2 = 206.
    node->ValueType = (isSigned ? GUI_VALUE_INT8 : GUI_VALUE_UINT8) + step;
    node->DataType = (isSigned ? GUI_DATA_INT8_RANGE : GUI_DATA_UINT8_RANGE) + step;
    node->ItemType = GUI_ITEM_EDIT_BOX;
    node->KeyId = ROW_KEY_EDIT_VALUE;
    node->HasAction = 1;
    return;
  }
  for (const VALUE_FORMAT &format : kFormats) {
    if (format.type != type) continue;
    node->ValueType = format.valueType;
    node->DataType = format.dataType;
    node->ItemType = format.itemType;
    node->KeyId = format.keyId;
    node->HasAction = format.hasAction;
    // Only one-of and checkbox values are raised to a reload here; the other types keep the node's
    // present level.
    if (type == CONTROL_TYPE_POPUPSEL || type == CONTROL_TYPE_CHECKBOX) RaiseRefreshLevel(node, REFRESH_RELOAD);
    return;
  }
}

EFI_STATUS BuildControlRow(PAGE_NODE *body, CONTROL_INFO *control) {
  if (body == nullptr || control == nullptr) return EFI_INVALID_PARAMETER;
  BOOLEAN separator = IsSeparator(control);
  UINT32 promptType = separator                                        ? GUI_ITEM_BOX
                      : ControlType(control) == CONTROL_TYPE_SUBMENU ? GUI_ITEM_BUTTON
                                                                       : GUI_ITEM_LABEL;
  PAGE_NODE *row = NewPageNode(GUI_ITEM_SETUP_ROW, PAGE_SOURCE_ENGINE, ENGINE_KIND_CONTROL_ROW, control);
  PAGE_NODE *prompt = NewPageNode(promptType, PAGE_SOURCE_ENGINE, ENGINE_KIND_PROMPT, control);
  // These controls have nothing to show beside the prompt. A checkbox, in contrast, gets a label
  // with key 0x10009 and a check box with key 0x10004.
  BOOLEAN promptOnly = separator || IsSubtitle(control) || ControlType(control) == CONTROL_TYPE_SUBMENU;
  // Created with item type 0, which MapControlToNode replaces for the types it knows.
  PAGE_NODE *value = promptOnly ? nullptr : NewPageNode(0, PAGE_SOURCE_ENGINE, ENGINE_KIND_VALUE, control);
  // Nothing is linked yet, so each node is freed by itself and the body stays unchanged on
  // failure.
  if (row == nullptr || prompt == nullptr || (!promptOnly && value == nullptr)) {
    FreePageTree(row);
    FreePageTree(prompt);
    FreePageTree(value);
    return EFI_OUT_OF_RESOURCES;
  }
  row->KeyId = ROW_KEY_ROW;
  row->HasAction = 1;
  row->Descriptor->RowHandler = AdvancedRowHandler;
  prompt->ValueType = GUI_VALUE_STRING;
  prompt->DataType = GUI_DATA_TEXT_LIMITS;
  prompt->KeyId = separator ? ROW_KEY_SEPARATOR : PromptKey(control);
  // A submenu row has no value node to carry the action, so its button prompt does.
  prompt->HasAction = ControlType(control) == CONTROL_TYPE_SUBMENU ? 1 : 0;
  AppendPageNode(body, row);
  // The prompt is appended before the value, which makes it the row's first child.
  AppendPageNode(row, prompt);
  if (value != nullptr) {
    MapControlToNode(value, control);
    AppendPageNode(row, value);
  }
  return EFI_SUCCESS;
}
