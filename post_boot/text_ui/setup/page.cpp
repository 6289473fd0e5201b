// The page: the six frames of one form page, their contents, and the
// page's own keys (going back, modal forms, the queued form updates).
#include <cstring>

#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_loading.h"
#include "form_seams.h"
#include "form_tables.h"
#include "form_update_queue.h"
#include "hii_strings.h"
#include "question_controls.h"
#include "text_setup.h"
#include "page_helpers.h"

// Program strings the page shows.
constexpr UINT16 kTitleLineId = 3;
constexpr UINT16 kVersionLineId = 4;
constexpr UINT16 kEmptyHelpId = 0x4B;
constexpr UINT16 kKeyLegendId = 0x97;

// Set when form updates were applied: the application rebuilds its pages.
extern BOOLEAN gTextSetupPagesStale;

// Returns the first frame whose layout has the given kind. A null page, an empty slot or a kind
// the page lacks ends in nullptr, so callers that dereference the result test it first.
FRAME *PageFrame(const PAGE *page, UINT32 kind) {
  for (UINT32 i = 0; page != nullptr && i < page->FrameCount; i++) {
    if (page->Frames[i] != nullptr && page->Frames[i]->Layout.Kind == kind) {
      return page->Frames[i];
    }
  }
  return nullptr;
}

static EFI_STATUS PageCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(PAGE), &gObjectMethods, &gPageMethods);
}

// Walks all FRAME_COUNT slots rather than FrameCount, and skips empty ones, so a page whose
// initialization stopped halfway is released by the same path. The base destroy comes last because
// the frames are reached through the page record.
static EFI_STATUS PageDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  PAGE *page = reinterpret_cast<PAGE *>(object);
  for (UINT32 i = 0; i < FRAME_COUNT; i++) {
    if (page->Frames[i] != nullptr) {
      page->Frames[i]->Object.Methods->Destroy(&page->Frames[i]->Object, TRUE);
      page->Frames[i] = nullptr;
    }
  }
  page->FrameCount = 0;
  return gObjectMethods.Destroy(object, freeRecord);
}

// The menu bar of the tabs, over a record that names the page.
static EFI_STATUS AddMenuBar(FRAME *frame, const PAGE_INFO *info) {
  // The op-code bytes are placed in the frame's own buffer because the control record carries
  // their address; the local array is gone once this function returns.
  const UINT8 subtitle[6] = {0x02, 0x06, 0, 0, 0, 0};
  memcpy(frame->MemoOpCode, subtitle, sizeof(subtitle));
  CONTROL_INFO control{};
  control.HiiHandle = info->HiiHandle;
  control.Type = CONTROL_TYPE_MENU;
  control.Flags = CONTROL_FLAG_PARSED;
  control.PageNumber = info->PageNumber;
  control.Statement = reinterpret_cast<UINT64>(frame->MemoOpCode);
  // The colour table is global and shared by the controls, so the menu's four colours are in force
  // just for the AddControl call. The whole table is put back before the status is returned, on
  // failure too.
  UINT8 saved[15];
  memcpy(saved, gControlColorTable, sizeof(saved));
  gControlColorTable[2] = 0x70;
  gControlColorTable[3] = 0x01;
  gControlColorTable[13] = 0x07;
  gControlColorTable[14] = 0x10;
  EFI_STATUS status = gFrameMethods.AddControl(frame, &control);
  memcpy(gControlColorTable, saved, sizeof(saved));
  return status;
}

// Fills one frame according to its kind. It works on the caller's full page record, not the
// shortened copy in page->Info, because the main frame needs all control offsets.
static EFI_STATUS InitializeFrameContents(PAGE *page, FRAME *frame, PAGE_INFO *info) {
  UINT8 saved[15];
  memcpy(saved, gControlColorTable, sizeof(saved));
  // The controls take the frame's background while they are built.
  static const UINT8 kBackgroundOutputs[] = {0, 2, 4, 6, 8, 14};
  for (UINT8 output : kBackgroundOutputs) {
    gControlColorTable[output] = frame->Layout.Background;
  }
  EFI_STATUS status = EFI_SUCCESS;
  switch (frame->Layout.Kind) {
    case FRAME_KIND_MAIN:
      // A page number of 0 adds no controls: PageInitialize copied it into PageId, and the loop
      // condition then fails at once.
      for (UINT32 i = 0; i < info->ControlCount && frame->PageId != 0; i++) {
        CONTROL_INFO *control = GetPageControl(info, i);
        if (control != nullptr) {
          // A question without a control class is not shown.
          (void)gFrameMethods.AddControl(frame, control);
        }
      }
      FrameSelectFirstControl(frame);
      break;
    case FRAME_KIND_TITLE:
    case FRAME_KIND_BOTTOM:
      status = FrameAddMemo(frame, JUSTIFY_CENTER);
      break;
    case FRAME_KIND_HELP:
    case FRAME_KIND_NAVIGATION:
      status = FrameAddMemo(frame, JUSTIFY_LEFT);
      break;
    case FRAME_KIND_MENU:
      // The frame background is taken out of the table first, so that AddMenuBar saves and
      // overrides the original colours. The restore after the switch then writes the same bytes
      // again.
      memcpy(gControlColorTable, saved, sizeof(saved));
      status = AddMenuBar(frame, info);
      break;
    default:
      // An unknown kind is an error, which makes PageInitialize stop and fail the whole page.
      status = EFI_INVALID_PARAMETER;
      break;
  }
  memcpy(gControlColorTable, saved, sizeof(saved));
  (void)page;
  return status;
}

static EFI_STATUS PageInitialize(OBJECT *object, VOID *data) {
  PAGE_INFO *info = static_cast<PAGE_INFO *>(data);
  if (info == nullptr || gFrameLayout == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PAGE *page = reinterpret_cast<PAGE *>(object);
  // The page keeps the record's first bytes: its header and the first
  // control offsets, as many as the record holds (zero past its end).
  const UINTN recordSize = sizeof(PAGE_INFO) + sizeof(UINT32) * static_cast<UINTN>(info->ControlCount);
  memset(page->Info, 0, sizeof(page->Info));
  // Copies the smaller of the two sizes, so neither the record nor Info is overrun. Offsets that
  // don't fit are dropped; the later page methods here read header fields such as TitleId, Flags
  // and ParentPage.
  memcpy(page->Info, info, recordSize < sizeof(page->Info) ? recordSize : sizeof(page->Info));
  for (UINT32 i = 0; i < FRAME_COUNT; i++) {
    OBJECT *frameObject = nullptr;
    EFI_STATUS status = gFrameMethods.Create(&frameObject);
    if (EFI_ERROR(status)) {
      return status;
    }
    FRAME *frame = reinterpret_cast<FRAME *>(frameObject);
    // The frame is entered in the page before it is initialized. If a later step fails, this
    // function just returns and PageDestroy still finds the frame.
    page->Frames[i] = frame;
    page->FrameCount = i + 1;
    // Must precede InitializeFrameContents, which tests PageId before it adds the main frame's
    // controls.
    frame->PageId = info->PageNumber;
    status = frameObject->Methods->Initialize(frameObject, &gFrameLayout[i]);
    if (!EFI_ERROR(status)) {
      status = InitializeFrameContents(page, frame, info);
    }
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  return EFI_SUCCESS;
}

// The help of the main frame's focused control, else the empty string.
static VOID ShowFocusedHelp(PAGE *page) {
  FRAME *main = PageFrame(page, FRAME_KIND_MAIN);
  FRAME *help = PageFrame(page, FRAME_KIND_HELP);
  if (help == nullptr) {
    return;
  }
  // An index outside the control list counts as no focus, and the help then falls back to the
  // empty string.
  if (main != nullptr && main->CurrentControl < main->ControlCount && main->Controls[main->CurrentControl] != nullptr) {
    const CONTROL_INFO &info = main->Controls[main->CurrentControl]->ControlInfo;
    if (info.HelpId != 0) {
      FrameSetMemoText(help, info.HiiHandle, info.HelpId);
      return;
    }
  }
  FrameSetMemoText(help, SETUP_HII_HANDLE_SELF, kEmptyHelpId);
}

static EFI_STATUS PageDrawFrames(PAGE *page);

// A page reads the same prompts for heights and for drawing; nothing runs
// between them that could change a string.
static EFI_STATUS PageDraw(OBJECT *object) {
  BeginHiiStringReuse();
  // The status is held in a variable so that the string reuse is ended on each way out of the
  // drawing.
  EFI_STATUS status = PageDrawFrames(reinterpret_cast<PAGE *>(object));
  EndHiiStringReuse();
  return status;
}

static EFI_STATUS PageDrawFrames(PAGE *page) {
  const PAGE_INFO *info = PageInfoOf(page);
  ShowFocusedHelp(page);
  if (info->TitleId != 0) {
    FrameSetMemoText(PageFrame(page, FRAME_KIND_TITLE), info->HiiHandle, info->TitleId);
  } else {
    FrameSetMemoText(PageFrame(page, FRAME_KIND_TITLE), SETUP_HII_HANDLE_SELF, kTitleLineId);
  }
  FrameSetMemoText(PageFrame(page, FRAME_KIND_NAVIGATION), SETUP_HII_HANDLE_SELF, kKeyLegendId);
  FrameSetMemoText(PageFrame(page, FRAME_KIND_BOTTOM), SETUP_HII_HANDLE_SELF, kVersionLineId);
  // A pending page change keeps its switch kind; otherwise the kind is reset before the frames are
  // drawn.
  if (gApplication != nullptr && gApplication->PageChanged == 0) {
    gApplication->PageSwitchKind = PAGE_SWITCH_NONE;
  }
  FRAME *main = PageFrame(page, FRAME_KIND_MAIN);
  // While the focused control is active, the main frame alone is repainted and the others stay as
  // they are on screen.
  if (main != nullptr && main->CurrentControl < main->ControlCount && main->Controls[main->CurrentControl] != nullptr &&
      main->Controls[main->CurrentControl]->Active != 0) {
    return main->Object.Methods->Draw(&main->Object);
  }
  // If focus was 0 and the first pass moves it to 2, the help text is replaced and a second pass
  // paints it. If focus stays put, one pass is enough. The limit of two keeps a focus that moves
  // on every draw from looping forever.
  for (UINT32 pass = 0; pass < 2; pass++) {
    const UINT32 focusBefore = main != nullptr ? main->CurrentControl : NO_CURRENT_CONTROL;
    for (UINT32 i = 0; i < page->FrameCount; i++) {
      if (page->Frames[i] != nullptr) {
        (void)page->Frames[i]->Object.Methods->Draw(&page->Frames[i]->Object);
      }
    }
    if (main == nullptr || main->CurrentControl == focusBefore) {
      break;
    }
    // Drawing moved the focus: the help follows it.
    ShowFocusedHelp(page);
  }
  return EFI_SUCCESS;
}

static BOOLEAN PageHasActiveControl(const PAGE *page) {
  for (UINT32 i = 0; i < page->FrameCount; i++) {
    if (FrameHasActiveControl(page->Frames[i])) {
      return TRUE;
    }
  }
  return FALSE;
}

// Applies the queued form updates between two user actions.
static VOID ApplyQueuedFormUpdates(const PAGE *page) {
  // With a control active the updates stay pending, and the next action that reaches this point
  // tries again.
  if (gFormUpdatesPending == 0 || PageHasActiveControl(page)) {
    return;
  }
  gFormUpdatesDeferred = 1;
  // During a configuration call-out the queue is left alone and the pending flag stays set, so the
  // updates wait for a later action.
  if (!gConfigCallOut) {
    (void)ApplyFormUpdateQueue();
    gFormUpdatesPending = 0;
    gTextSetupPagesStale = TRUE;
  }
  gFormUpdatesDeferred = 0;
}

static EFI_STATUS PageHandleAction(OBJECT *object, ACTION_DATA *action) {
  PAGE *page = reinterpret_cast<PAGE *>(object);
  if (action == nullptr || action->Source == ACTION_SOURCE_NONE) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS status = EFI_UNSUPPORTED;
  // Frames are offered the action in slot order until one returns EFI_SUCCESS; the page's own keys
  // come into play when none did.
  for (UINT32 i = 0; i < page->FrameCount && status != EFI_SUCCESS; i++) {
    if (page->Frames[i] != nullptr) {
      status = page->Frames[i]->Object.Methods->HandleAction(&page->Frames[i]->Object, action);
    }
  }
  const PAGE_INFO *info = PageInfoOf(page);
  if (status != EFI_SUCCESS && action->Source == ACTION_SOURCE_KEY) {
    // On a modal page an unhandled key is swallowed: the action is cleared, so the abort key can't
    // leave the page, yet the result still says it was not handled.
    if ((info->Flags & PAGE_FLAG_MODAL) != 0) {
      action->Methods->ClearAction(action);
      status = EFI_UNSUPPORTED;
    } else if (MapKeyToAction(&action->Event.Key) == ENGINE_ACTION_ABORT && gApplication != nullptr) {
      // A page without a parent goes back through the history. The index found there is checked
      // against the page list before it becomes current; with no usable entry the result is
      // EFI_ABORTED and the action is left uncleared. A page with a parent leaves through
      // ExitPage.
      if (info->ParentPage == 0) {
        UINT32 previous = 0, position = 0;
        if (!EFI_ERROR(FindPageInHistory(info->PageNumber, &previous, &position)) &&
            previous < gApplication->PageCount && gApplication->Pages[previous] != nullptr) {
          gApplication->CurrentPage = previous;
          gApplication->PageChanged = 1;
          action->Methods->ClearAction(action);
          status = EFI_SUCCESS;
        } else {
          status = EFI_ABORTED;
        }
      } else {
        ExitPage(gApplication);
        action->Methods->ClearAction(action);
        status = EFI_SUCCESS;
      }
    }
  }
  // Runs after the frames and page keys are done with the action, so forms don't change in the
  // middle of its handling.
  ApplyQueuedFormUpdates(page);
  return status;
}

static EFI_STATUS PageSetCallback(OBJECT *object, VOID *container, OBJECT_CALLBACK callback, VOID *cookie) {
  return gObjectMethods.SetCallback(object, container, callback, cookie);
}

// The entries are positional and must keep the field order of OBJECT_METHODS.
OBJECT_METHODS gPageMethods = {PageCreate, PageDestroy, PageInitialize, PageDraw, PageHandleAction, PageSetCallback};
