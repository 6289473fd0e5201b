// The text-mode question controls: one CONTROL class per kind of question
// (label, text, action, reset button, submenu, menu bar, numeric with its
// edit base, date, time, popup selection, ordered list) and the table that
// tells a frame which class shows which control type.
#pragma once

#include "object_model.h"
#include "popups.h"
#include "screen_buffer.h"

// ---- Control type map ----

// One row of gControlTypeMap; a row of type 0 ends the table.
struct CONTROL_TYPE_MAP_ROW {
  UINT64 ControlType;
  const CONTROL_METHODS *Methods;
  UINT64 WantsCallback;
  OBJECT_CALLBACK Callback;
  CONTROL_CALLBACK_DATA *Cookie;
};

extern const CONTROL_TYPE_MAP_ROW gControlTypeMap[];

// The cookie records of the map: menu tab (kind 8), page change (kind 1),
// password (kind 7); value changes share gPopupStringCallbackData (kind 2).
extern CONTROL_CALLBACK_DATA gMenuCallbackData;
extern CONTROL_CALLBACK_DATA gSubmenuCallbackData;
extern CONTROL_CALLBACK_DATA gPasswordCallbackData;
// The three cookies as at load (the driver's unload).
VOID ResetControlCallbackData();

// The callback of label, action and reset-button rows: does nothing.
VOID IgnoreControlCallback(VOID *container, OBJECT *object, VOID *cookie);

// ---- What the map calls of the text-mode setup application ----

VOID MenuCallback(VOID *container, OBJECT *object, VOID *cookie);
VOID SubmenuCallback(VOID *container, OBJECT *object, VOID *cookie);
VOID ControlValueCallback(VOID *container, OBJECT *object, VOID *cookie);
VOID PasswordControlCallback(VOID *container, OBJECT *object, VOID *cookie);
extern CONTROL_METHODS gPasswordMethods;

// Whether the text-mode setup application exists (and so pages that a
// form callback may rebuild).
BOOLEAN IsTextSetupRunning();
// Whether any control of the current page has an edit in progress.
BOOLEAN CurrentPageHasActiveControl();
// The PAGE_INFO flags of the current page (0 without an application).
UINT32 CurrentPageFlags();

// ---- What the controls call of the page helpers ----

// The control of the current page's main frame with that control type,
// HII handle and question id; null when none (or no page is shown).
CONTROL *FindPageControl(UINT16 controlType, UINT64 hiiHandle, UINT16 questionId);
// Carries out the engine's special action of a submenu or action control;
// TRUE when a boot, an exit action or a launch took place.
BOOLEAN RunBootManagerControlAction(CONTROL *control);

// The control that stands for `control` after a form callback: the record
// now on the current page with its control type, HII handle and question
// id, null when it is gone; the control itself when no page holds it.
CONTROL *LookUpControlAgain(CONTROL *control);

// ---- Method tables ----

struct TEXT_CONTROL;
struct MENU_BAR;

struct TEXT_METHODS : CONTROL_METHODS {
  EFI_STATUS (*SetText)(TEXT_CONTROL *control, const CHAR16 *prompt, const CHAR16 *textTwo);
};
struct MENU_METHODS : CONTROL_METHODS {
  EFI_STATUS (*SetWidth)(MENU_BAR *menu, UINT16 width);
};

extern MENU_METHODS gMenuMethods;
extern CONTROL_METHODS gSubmenuMethods;
extern CONTROL_METHODS gLabelMethods;
extern TEXT_METHODS gTextMethods;
extern CONTROL_METHODS gDateMethods;
extern CONTROL_METHODS gTimeMethods;
extern CONTROL_METHODS gPopupSelMethods;
extern CONTROL_METHODS gNumericMethods;
extern CONTROL_METHODS gOrderedListMethods;
extern CONTROL_METHODS gActionMethods;
extern CONTROL_METHODS gResetButtonMethods;
extern CONTROL_METHODS gEditMethods;

// ---- Records ----

// Label, reset button and action.
struct LABEL_CONTROL {
  CONTROL Control;
  UINT8 FocusForeground, FocusBackground;
  UINT8 RefreshCountdown;
  CHAR16 *Owned;  // freed by Destroy
};

struct TEXT_CONTROL {
  CONTROL Control;
  UINT8 FocusForeground, FocusBackground;
  UINT8 ValueColumn;
  UINT8 RefreshCountdown;
  CHAR16 *Prompt;   // owned
  CHAR16 *TextTwo;  // owned
};

struct SUBMENU_CONTROL {
  CONTROL Control;
  UINT8 FocusForeground, FocusBackground;
  UINT8 ValueForeground, ValueBackground, FocusedValueForeground, FocusedValueBackground;
  UINT8 ValueColumn;
  UINT8 RefreshCountdown;
  CHAR16 *Owned;
};

// One tab of the menu bar.
struct MENU_TAB {
  UINT64 HiiHandle;
  UINT16 PageNumber;
  UINT16 TitleId;
  UINT32 Reserved;
};
static_assert(sizeof(MENU_TAB) == 16, "MENU_TAB layout");

struct MENU_BAR {
  CONTROL Control;
  UINT8 FocusForeground, FocusBackground;
  UINT8 InSubPage;
  UINT16 TabAreaWidth;
  UINT16 TabCount;
  UINT16 Selected;
  MENU_TAB *Tabs;  // owned
};

// The edit base under the numeric control.
struct EDIT_CONTROL {
  CONTROL Control;
  CHAR16 *Text;    // MaximumChars + 1 characters
  CHAR16 *Backup;  // the text before editing began
  UINT8 ValueColumn;
  UINT8 ValueBackground, ValueForeground, FocusedValueBackground, EditingForeground;
  UINT8 FocusForeground, FocusBackground;
  UINT16 MaximumChars;
  UINT16 FieldWidth;
  CHAR16 MaskChar;
};

enum : UINT8 { NUMERIC_BASE_HEX = 16, NUMERIC_BASE_UNSIGNED = 10, NUMERIC_BASE_SIGNED = 32 };

struct NUMERIC_CONTROL {
  EDIT_CONTROL Edit;
  UINT8 Base;
  UINT64 Minimum, Maximum, Step;
  UINT16 ValueWidth;
  UINT64 Value;
  UINT8 RefreshCountdown;
};

struct TIME_CONTROL {
  CONTROL Control;
  EFI_TIME *Time;  // owned
  UINT8 FocusedField;  // 0 hour, 1 minute, 2 second
  UINT8 ValueColumn;
  UINT8 RefreshCountdown;
  UINT8 NormalForeground, FocusForeground, ValueForeground, FocusedValueForeground, FocusedValueBackground;
};

struct DATE_CONTROL {
  CONTROL Control;
  UINT8 FocusedField;  // 0 month, 1 day, 2 year
  UINT8 ValueColumn;
  UINT8 RefreshCountdown;
  UINT8 NormalForeground, FocusForeground, ValueForeground, FocusedValueForeground, FocusedValueBackground;
};

// One option of a popup selection or ordered list.
struct POPUP_SEL_OPTION {
  UINT16 TextId;
  UINT16 Reserved[3];
  UINT64 Value;
};
static_assert(sizeof(POPUP_SEL_OPTION) == 16, "POPUP_SEL_OPTION layout");

// Popup selection and ordered list.
struct POPUP_SEL_CONTROL {
  CONTROL Control;
  UINT16 PromptId;
  UINT8 ValueColumn;
  UINT8 ValueForeground, FocusedValueForeground, FocusedValueBackground;
  LIST_BOX *ListBox;  // the open list box, null when closed
  UINT8 ListBoxClosed;
  UINT64 HiiHandle;
  UINT16 Current;
  UINT16 Count;
  UINT8 Interactive;
  UINT16 QuestionId;
  POPUP_SEL_OPTION *Options;  // owned
  UINT8 RefreshCountdown;
  UINT16 RememberedRow;  // ordered list: the list box's last selection
  UINT8 Dragging;        // ordered list: a pointer drag is in progress
};

// ---- Shared rules (control_common.cpp) ----

// The colours of a question control, from GetControlColors.
struct QUESTION_COLORS {
  UINT8 Foreground, Background;
  UINT8 FocusForeground;
  UINT8 ValueForeground;
  UINT8 FocusedValueForeground, FocusedValueBackground;
};
VOID GetQuestionColors(QUESTION_COLORS *colors);

// The refresh interval of a control's flags.
UINT8 ControlRefreshInterval(const CONTROL_INFO &info);
// The statement op-code of a control.
const UINT8 *ControlOpCode(const CONTROL *control);
// The engine action of a key, or of a pointer event inside the control's
// rectangle; ENGINE_ACTION_NONE for anything else.
ENGINE_ACTION_CODE ControlActionOf(const CONTROL *control, const ACTION_DATA *action);
// Whether a pointer event lies in the control's rectangle.
BOOLEAN PointerInsideControl(const CONTROL *control, const POINTER_EVENT_RECORD &pointer);
// Draws a prompt on one row cut to `cells`, or wrapped into the rectangle.
EFI_STATUS DrawControlPrompt(const CONTROL *control, UINT16 stringId, UINTN cells, UINT8 attribute);
// Lines of a text wrapped to `cells` (at least 1); 0 when the pool is out.
UINT16 WrappedLineCount(const CHAR16 *text, UINTN cells);
// Lines of a string id of the control's HII handle wrapped to `cells`.
UINT16 WrappedStringLines(const CONTROL *control, UINT16 stringId, UINTN cells);
// The refresh rule of value controls on a tick: counts down unless editing
// or the page has an open popup; on expiry reloads and refreshes the value.
EFI_STATUS ValueControlTick(CONTROL *control, UINT8 *countdown);

// The shared SetFocus: refused while the condition state is not shown.
EFI_STATUS QuestionSetFocus(CONTROL *control, BOOLEAN focus);
// The shared GetControlHeight of date and time: the prompt wrapped to
// (value column - frame left - 2).
EFI_STATUS PromptColumnHeight(CONTROL *control, UINT8 valueColumn, VOID *frame, UINT16 *height);

// A SetCallback slot that refuses (the inherited ones are object_model.h's).
EFI_STATUS InheritSetCallbackUnsupported(OBJECT *object, VOID *container, OBJECT_CALLBACK callback, VOID *cookie);

// ---- Numeric control helpers (numeric_control.cpp) ----

// The value as text in `base` for a value of `width` bytes, into `text` of
// `room` characters (terminator included).
VOID FormatNumericValue(UINT64 value, UINT8 base, UINT16 width, CHAR16 *text, UINTN room);
// Whether a <= b in the compare of the base: signed at the value width for
// base 32, unsigned otherwise.
BOOLEAN NumericLessOrEqual(UINT64 a, UINT64 b, UINT8 base, UINT16 width);

// ---- Date and time (date_time_controls.cpp) ----

// 0 Sunday .. 6 Saturday.
UINT8 GetDayOfWeek(const EFI_TIME *date);
// Member of the setup-starting extension point: puts the board's date,
// time and numeric handlers into their tables.
UINT64 InstallDateTimeControlOverrides(UINT64, UINT64);
// Puts back the slots the overrides replaced: the text setup shows date,
// time and numeric questions with these controls, where the graphical
// setup the overrides are for has widgets of its own.
VOID RemoveDateTimeControlOverrides();
// The stub slot the overrides install.
EFI_STATUS ControlDrawUnsupported(OBJECT *object);

// ---- Boot-priority order (popup_selection.cpp) ----

// Variable indexes of the boot-priority questions.
constexpr UINT32 VARIABLE_INDEX_BOOT_ORDER_Q = 7;
constexpr UINT32 VARIABLE_INDEX_LEGACY_DEV_ORDER_Q = 8;
constexpr UINT32 VARIABLE_INDEX_DRIVER_ORDER_Q = 23;

// The device index next to a LegacyDevOrder question's position in the
// current legacy group.
EFI_STATUS GetLegacyDevOrderNeighbour(const CONTROL_INFO *control, BOOLEAN upwards, UINT16 *value);
