// The text-mode setup application: one PAGE per PAGE_INFO of the form model,
// each divided into six FRAMEs (title, menu tabs, questions, help, key
// legend, bottom line), the function-key hotkeys and pointer hotclicks, and
// the control callbacks that carry values, passwords and page changes back
// into the engine. Also the password control and the layout and title
// helpers that the post-time screens use.
#pragma once

#include "object_model.h"
#include "page_info.h"
#include "popups.h"
#include "setup_data_blob.h"

// ---- Frames ----

enum : UINT32 {
  FRAME_KIND_MAIN = 0,
  FRAME_KIND_TITLE = 1,
  FRAME_KIND_HELP = 2,
  FRAME_KIND_NAVIGATION = 3,
  FRAME_KIND_MENU = 4,
  FRAME_KIND_BOTTOM = 5,
};
constexpr UINT32 FRAME_COUNT = 6;
constexpr UINT32 NO_CURRENT_CONTROL = 0xFFFFFFFF;

// One row of a frame layout table (20 bytes).
struct FRAME_LAYOUT {
  UINT32 Kind;
  UINT8 Visible;
  UINT8 Bordered;  // 1: controls inset by one cell on every side
  UINT8 Reserved6[2];
  UINT8 Width, Height, Top, Left;
  UINT8 Foreground, Background;
  UINT8 Reserved14[6];
};
static_assert(sizeof(FRAME_LAYOUT) == 20 && offsetof(FRAME_LAYOUT, Width) == 8 &&
                  offsetof(FRAME_LAYOUT, Foreground) == 12,
              "FRAME_LAYOUT layout");

struct CONTROL_POSITION {
  UINT16 Top, Left;
};

struct FRAME {
  OBJECT Object;
  FRAME_LAYOUT Layout;
  UINT16 PageId;
  UINT32 ControlCount, SkippedCount;
  UINT32 CurrentControl;  // NO_CURRENT_CONTROL for none
  CONTROL **Controls;
  CHAR16 *BlankLine;  // Layout.Width spaces
  UINT8 Scrolling;
  UINT32 FirstShown, LastShown;
  CONTROL_POSITION *Positions;
  // The subtitle op-code the frame's memo shows; its prompt is set when the
  // page is drawn.
  UINT8 MemoOpCode[6];
};

struct FRAME_METHODS : OBJECT_METHODS {
  EFI_STATUS (*AddControl)(FRAME *frame, CONTROL_INFO *control);
};

extern FRAME_METHODS gFrameMethods;
// The frame that is adding a control.
extern FRAME *gCurrentFrame;
// The layout table in use (six rows in layout order).
extern FRAME_LAYOUT *gFrameLayout;
extern FRAME_LAYOUT gFrameLayout80x24[FRAME_COUNT];
extern FRAME_LAYOUT gFrameLayout100x31[FRAME_COUNT];

// The frame's first focusable control becomes current and is shown from
// the top.
VOID FrameSelectFirstControl(FRAME *frame);
// The control of `questionId` becomes current when the frame has it.
VOID FrameSelectQuestion(FRAME *frame, UINT16 questionId);
// Adds the memo that shows the frame's one text; FrameSetMemoText names it.
EFI_STATUS FrameAddMemo(FRAME *frame, UINT8 justification);
VOID FrameSetMemoText(FRAME *frame, UINT64 hiiHandle, UINT16 stringId);
// Whether some control of the frame has an edit in progress.
BOOLEAN FrameHasActiveControl(const FRAME *frame);

// ---- Pages ----

struct PAGE {
  OBJECT Object;
  UINT8 Info[40];  // the first 40 bytes of the PAGE_INFO
  UINT32 FrameCount;
  FRAME *Frames[FRAME_COUNT];  // in layout-table order
};

extern OBJECT_METHODS gPageMethods;

inline const PAGE_INFO *PageInfoOf(const PAGE *page) { return reinterpret_cast<const PAGE_INFO *>(page->Info); }
// The frame of a kind; null when the page has none.
FRAME *PageFrame(const PAGE *page, UINT32 kind);

// ---- The application ----

enum : UINT32 { PAGE_SWITCH_NONE = 0, PAGE_SWITCH_MENU = 1, PAGE_SWITCH_SUBMENU = 2 };

struct APPLICATION {
  OBJECT Object;
  ACTION_DATA *ActionData;
  UINT32 CurrentPage;
  UINT32 PageCount;
  PAGE **Pages;
  UINT64 HotkeyCount;
  HOTKEY **Hotkeys;
  UINT64 HotclickCount;
  HOTCLICK **Hotclicks;
  UINT8 PageChanged;
  UINT8 ExitRequested;
  UINT32 PageSwitchKind;
};

struct APPLICATION_METHODS : OBJECT_METHODS {
  EFI_STATUS (*AddPage)(APPLICATION *application, PAGE_INFO *page);
};

extern APPLICATION_METHODS gApplicationMethods;
// The one application; null while none exists.
extern APPLICATION *gApplication;
// The current page of the application; null when there is none.
PAGE *CurrentApplicationPage();

// One row of the graphical setup's function-key table.
struct GUI_HOTKEY_ROW {
  UINT64 ScanCode;
  UINT64 Handler;  // called as handler(application, hotkey, null)
  UINT64 Flag;
};
constexpr UINT32 GUI_HOTKEY_COUNT = 13;
extern GUI_HOTKEY_ROW gGuiHotkeyTable[GUI_HOTKEY_COUNT];

constexpr UINT32 TEXT_HOTCLICK_COUNT = 7;
extern HOTCLICK_ROW gTextHotclickTable[TEXT_HOTCLICK_COUNT];

// Control callbacks (the cookie kinds of CONTROL_CALLBACK_DATA).
VOID SubmenuCallback(VOID *container, OBJECT *object, VOID *cookie);
VOID MenuCallback(VOID *container, OBJECT *object, VOID *cookie);
VOID ControlValueCallback(VOID *container, OBJECT *object, VOID *cookie);
VOID PasswordControlCallback(VOID *container, OBJECT *object, VOID *cookie);
// Hotclick callbacks.
VOID MainAreaClick(VOID *container, OBJECT *object, VOID *cookie);
VOID NavigationClick(VOID *container, OBJECT *object, VOID *cookie);

// Leaves the current page: a top-level page asks whether to exit without
// saving, a subpage goes back to the page it was entered from.
VOID ExitPage(APPLICATION *application);
// Whether a key is one of the graphical setup's function keys.
BOOLEAN IsSetupHotkey(const KEY_DATA_RECORD *key);

// The legend's actions, shared by the function keys and the legend clicks.
VOID ShowGeneralHelp(APPLICATION *application);
VOID DiscardWithConfirmation(APPLICATION *application);
VOID LoadOptimizedDefaultsWithConfirmation(APPLICATION *application);
VOID SaveAndExitWithConfirmation(APPLICATION *application);

// Runs the text setup over the engine's pages until an exit action; the
// engine's forms and variables must be loaded. *saved tells whether the
// run ended by saving (the caller then resets).
EFI_STATUS RunTextSetup(BOOLEAN *saved);
// Destroys the application when one exists (engine teardown).
VOID DestroyTextSetupApplication();
// Makes a running text setup rebuild its screen and rewrite every cell on
// its next pass (a launched image may have drawn over the console);
// nothing when none runs.
VOID RequestFullTextRedraw();

// ---- Layout and title helpers ----

// Sets the text mode for the screen size and the module settings of that
// width (margins, label columns, the frame layout).
EFI_STATUS SetTextSetupLayout();
// The 80 x 24 layout and its settings, as at load.
VOID ResetTextSetupLayout();
// Formats the title line and the version line in every language.
VOID UpdateTitleStringsAllLanguages();
// The version line's text from a format: the four values when the format
// is exactly the program's own four hexadecimal conversions, else the text
// unchanged (a string is never used as a format unless it is that one).
// A pool string; null when the pool is out.
CHAR16 *FormatVersionLine(const CHAR16 *format, UINT32 major, UINT32 minor, UINT32 build, UINT32 year);
// The title line's text: the year put in when the format is exactly one
// year conversion among plain text, else the text unchanged.
CHAR16 *FormatTitleLine(const CHAR16 *format, UINT32 year);

// ---- The password control ----

struct PASSWORD {
  CONTROL Control;
  CHAR16 *AcceptedPassword;  // owned; zero-filled before it is freed
  UINT8 FocusedPair[2];
};

extern CONTROL_METHODS gPasswordMethods;

// The change dialogue: current, new and confirmation in masked edit boxes.
EFI_STATUS ChangePassword(PASSWORD *control);
// Whether the typed text is the question's stored password.
BOOLEAN CheckCurrentPassword(PASSWORD *control, const CHAR16 *typed);
// a-z to A-Z in the first `count` characters.
VOID UpperCaseWideString(CHAR16 *text, UINTN count);
// Whether a password question names a varstore; one without is only ever
// seen by its driver's callback.
BOOLEAN PasswordHasStorage(const CONTROL *control);
