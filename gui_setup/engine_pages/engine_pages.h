// The engine's forms as page trees: the row of one control (prompt and
// value), the widget and value format of each control type, the rows of
// the engine's dynamic lists (one template control for the elements of a
// list: boot and driver options, languages, legacy device groups, disk
// security, form sets, driver health), engine pages by form id, and the
// built pages kept bound to the engine's records when it reloads forms.
#pragma once

#include "form_loading.h"  // SETUP_FORMSET_GUID: only its pages are found by form id alone
#include "page_model.h"
#include "variable_info.h"


// What the engine reports of a dynamic list (GetControlConditionValue).
constexpr UINT16 DYNAMIC_ELEMENT_TEMPLATE = 0xFFFF;
constexpr UINT16 DYNAMIC_ELEMENT_NONE = 0xFFFE;
enum DYNAMIC_LIST_KIND : UINT32 {
  DYNAMIC_LIST_BOOT_OPTIONS = 1,
  DYNAMIC_LIST_EXIT_REQUESTS = 2,
  DYNAMIC_LIST_LANGUAGES = 3,
  DYNAMIC_LIST_LANGUAGE_SELECTION = 5,
  DYNAMIC_LIST_LEGACY_GROUPS = 7,
  DYNAMIC_LIST_DISK_SECURITY = 8,
  DYNAMIC_LIST_DRIVER_OPTIONS = 10,
  DYNAMIC_LIST_FORM_SETS = 14,
  DYNAMIC_LIST_HEALTH_DRIVERS = 16,
  DYNAMIC_LIST_HEALTH_CONTROLLERS = 17,
};
// List flags (the record's attributes).
constexpr UINT32 DYNAMIC_LIST_ACTION = 0x01;
constexpr UINT32 DYNAMIC_LIST_FIRMWARE_FILE = 0x02;
constexpr UINT32 DYNAMIC_LIST_FILE_PATHS = 0x04;
constexpr UINT32 DYNAMIC_LIST_REFRESH_FIRST = 0x08;

// A control's dynamic-list information: the element its condition
// compares (DYNAMIC_ELEMENT_NONE for an ordinary control), the list's
// record (null for none), its kind and flags.
struct DYNAMIC_LIST_INFO {
  UINT16 Element;
  const VARIABLE_INFO *Record;
  UINT32 Kind;
  UINT32 Flags;
};
DYNAMIC_LIST_INFO GetDynamicListInfo(const CONTROL_INFO *control);

// The style key of a separator row's line (a text whose prompt is ":--:").
constexpr UINT32 ROW_KEY_SEPARATOR = 30789;

// Appends the row of `control` to `body`: row, prompt and (unless the
// control is a subtitle, a reference or a separator) value; a separator's
// prompt is a line (item type 1018). EFI_OUT_OF_RESOURCES leaves
// nothing of the row behind.
EFI_STATUS BuildControlRow(PAGE_NODE *body, CONTROL_INFO *control);
// The value node's value type, data type, item type, key id and action of
// the control's type; other types leave the node as it was.
VOID MapControlToNode(PAGE_NODE *node, const CONTROL_INFO *control);
// The rows of a dynamic template: with `build`, appended below the body
// *cursor; without, the rows from *cursor rebound to the new copies and
// *cursor moved past them.
EFI_STATUS ExpandDynamicControl(PAGE_NODE **cursor, CONTROL_INFO *templateControl, const DYNAMIC_LIST_INFO &info,
                                BOOLEAN build);
// The element prompt of a dynamic reference row (the copy's prompt).
VOID SetDynamicRowPrompt(PAGE_NODE *node, CONTROL_INFO *copy, const DYNAMIC_LIST_INFO &info, BOOLEAN rebinding);

// Engine pages by form id (the setup form set's, or pages without a
// form-set GUID) and by form id and form set.
EFI_STATUS FindPageByFormId(UINT16 formId, PAGE_INFO **page);
struct FORM_REFERENCE {
  UINT16 FormId;
  EFI_GUID FormSet;
};
EFI_STATUS FindPageByFormIdAndGuid(const FORM_REFERENCE *reference, PAGE_INFO **page);
// Copies the form-set GUID of a page into `guid`; FALSE when it has none.
BOOLEAN PageFormSetGuid(const PAGE_INFO *page, EFI_GUID *guid);

// After the engine parsed its forms again: each built page and its rows
// take the new records.
VOID RebindAdvancedPageItems(const VOID *pageList);
// When a form page opens: its dynamic rows are built again from the
// engine's current lists.
VOID RefreshDynamicFormRows(PAGE_NODE *page, const PAGE_INFO *record);
// Set by RefreshDynamicFormRows: the page's rows were rebuilt, and whether
// the page shows a delete-option list (variables 9 or 25).
extern BOOLEAN gRowsRebuilt;
extern BOOLEAN gDeleteOptionPage;
// The form page's rows are styled by this table again after a rebuild.
extern const PAGE_PROPERTY_ROW *gFormPageStyle;

// The element prompts' strings: one string an element of a template, kept
// across rebuilds (its text replaced), freed with the engine's forms.
UINT16 KeptElementString(UINT64 hiiHandle, const CONTROL_INFO *templateControl, UINT32 element, const CHAR16 *text);
VOID ForgetElementStrings();
// Only an exact " %d" pattern (one "%d", no other '%') is filled in; any
// other text comes back unchanged. A new pool string.
CHAR16 *FillNumberPattern(const CHAR16 *pattern, UINT32 number);
