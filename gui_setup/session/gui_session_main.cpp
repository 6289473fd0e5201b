// GuiSessionMain: the toolkit's views and singletons for the session, the
// static pages, the fonts, the post manager's boxes drawn as dialogs, the
// boot menu or the update utility or setup, the main loop; then everything
// the session built is freed again (see session.h).
#include <cstring>

#include "advanced_menu_seams.h"
#include "board_page_tables.h"
#include "cursor_icon.h"
#include "dialogs_seams.h"
#include "engine_utility.h"
#include "gui_application.h"
#include "gui_boot_menu_seams.h"
#include "page_engine.h"
#include "page_kinds.h"
#include "password_dialog_seams.h"
#include "pointer_dispatcher.h"
#include "post_flow_seams.h"
#include "post_hotkeys.h"
#include "post_manager.h"
#include "root_controller.h"
#include "screen_compositor.h"
#include "session.h"
#include "start_page_seams.h"
#include "startup.h"
#include "tooltip.h"
#include "update_utility_seams.h"
#include "view_node.h"
#include "widget.h"
#include "widget_factory.h"

// Runs one graphical session and takes it down again. GuiSessionMain builds the views and pages,
// picks what to show and stays in the main loop until that returns. The toolkit's singletons and
// the post manager outlive the session, so whatever they were given has to be taken back:
// RestorePostManagerMembers returns the replaced members, and EndSession clears the pointers to
// the session's views. Pages are collected through KeepSessionPage and freed together, before the
// screen root is released.
PAGE_NODE *gBackdropPage;

namespace {

constexpr UINT32 kBackdropKey = 0x1100;
// In the hand-off block that opens the HOB list, an 8-byte header and a 4-byte version come before
// the boot mode: 8 + 4 = 12.
constexpr UINT32 kBootModeOffset = 12;
constexpr UINT32 kBootModeFlashUpdate = 0x12;
constexpr UINT32 kBootModeRecovery = 0x20;
inline constexpr EFI_GUID kEnterUpdateGuid =
    EFI_GUID_INIT(0x96569704, 0xFCF8, 0x4D11, 0x99, 0x72, 0x95, 0xC0, 0xE1, 0xFF, 0x65, 0xB7);
inline constexpr EFI_GUID kHobListGuid =
    EFI_GUID_INIT(0x7739F24C, 0x93D7, 0x11D4, 0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D);

// The views of the session: the screen root and the page layer under it.
CViewNode *gScreenRoot;
CViewNode *gPageLayer;

// The pages built this session.
PAGE_NODE **gSessionPages;
UINT32 gSessionPageCount;

// The post manager's members the session replaced, to be put back.
constexpr POST_MANAGER_SLOT kSwapped[] = {POST_MANAGER_SHOW_POPUP_MENU, POST_MANAGER_SHOW_MESSAGE_BOX,
                                          POST_MANAGER_START_PROGRESS_BAR, POST_MANAGER_STEP_PROGRESS_BAR,
                                          POST_MANAGER_SHOW_PROGRESS_BOX};
// Non-null only while the members are swapped; RestorePostManagerMembers relies on this to know
// whether there is anything to put back.
POST_MANAGER_PROTOCOL *gSwappedManager;
// Entry i holds the old member of slot kSwapped[i]. A slot that is replaced has to be listed in
// kSwapped, or it would still point at the session's function after the end.
EFI_STATUS(EFIAPI *gSavedMembers[sizeof(kSwapped) / sizeof(kSwapped[0])])();

// Accepts the progress bar call and draws nothing, so the caller carries on as if the bar were
// shown.
EFI_STATUS EFIAPI NoProgressBar(UINTN, UINTN, UINTN, UINTN, UINTN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI NoProgressStep() { return EFI_SUCCESS; }

// Gives a function of any signature the plain type of a member slot. Only the type changes, so a
// caller of the slot must use the function's real signature.
template <typename F>
EFI_STATUS(EFIAPI *Untyped(F member))() {
  EFI_STATUS(EFIAPI * slot)() = nullptr;
  static_assert(sizeof(slot) == sizeof(member), "member size");
  // Copies the pointer's bits; the assertion above guarantees that both pointers have the same
  // size.
  memcpy(&slot, &member, sizeof(slot));
  return slot;
}

VOID SwapPostManagerMembers() {
  POST_MANAGER_PROTOCOL *manager = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&POST_MANAGER_PROTOCOL_GUID), nullptr,
                                    reinterpret_cast<VOID **>(&manager))) ||
      manager == nullptr) {
    return;
  }
  gSwappedManager = manager;
  // All old members are saved before the first one is replaced.
  for (UINTN i = 0; i < sizeof(kSwapped) / sizeof(kSwapped[0]); i++) gSavedMembers[i] = manager->Member[kSwapped[i]];
  manager->Member[POST_MANAGER_SHOW_POPUP_MENU] = Untyped(ListPopupForPostManager);
  manager->Member[POST_MANAGER_SHOW_MESSAGE_BOX] = Untyped(MessageBoxForPostManager);
  manager->Member[POST_MANAGER_START_PROGRESS_BAR] = Untyped(NoProgressBar);
  manager->Member[POST_MANAGER_STEP_PROGRESS_BAR] = Untyped(NoProgressStep);
  manager->Member[POST_MANAGER_SHOW_PROGRESS_BOX] = Untyped(ProgressBoxForPostManager);
}

// Does nothing if no swap took place, and a second call finds the manager already cleared.
VOID RestorePostManagerMembers() {
  if (gSwappedManager == nullptr) return;
  for (UINTN i = 0; i < sizeof(kSwapped) / sizeof(kSwapped[0]); i++) {
    gSwappedManager->Member[kSwapped[i]] = gSavedMembers[i];
    gSavedMembers[i] = nullptr;
  }
  gSwappedManager = nullptr;
}

// The screen root (no parent), the page layer under it, the tooltip and
// the cursor; the root controller keeps them.
BOOLEAN BuildRootViews(UINT32 width, UINT32 height) {
  CRootController *root = CRootController::GetInstance();
  if (root == nullptr) return FALSE;
  gScreenRoot = new CViewNode(nullptr);
  if (gScreenRoot == nullptr) return FALSE;
  gScreenRoot->SetWidth(INT32(width));
  gScreenRoot->SetHeight(INT32(height));
  gScreenRoot->SetCacheContent(0);
  gPageLayer = new CViewNode(gScreenRoot);
  if (gPageLayer == nullptr) return FALSE;
  gPageLayer->SetWidth(INT32(width));
  gPageLayer->SetHeight(INT32(height));
  // The root controller listens to the page layer, not to the screen root. EndSession undoes this
  // link before the views go.
  gPageLayer->SetListener(root);
  root->screenRoot = gScreenRoot;
  root->screenWidth = width;
  root->screenHeight = height;
  root->tooltip = new CTooltip(gScreenRoot);
  // Released right after creation. The controller's pointer stays for use during the session, and
  // EndSession clears it without another release. The cursor icon below is handled the same way.
  if (root->tooltip != nullptr) root->tooltip->Release();
  root->cursorIcon = new CCursorIcon(gScreenRoot);
  if (root->cursorIcon != nullptr) root->cursorIcon->Release();
  return TRUE;
}

// Registers the compositor's two loop callbacks once: a later session
// finds them in place.
VOID RegisterCompositor(CGuiApplication *app, CScreenCompositor *compositor) {
  // Each callback is looked for on its own, so if only one is in place just the other is added.
  BOOLEAN prepare = FALSE, present = FALSE;
  for (const GUI_LOOP_CALLBACK &entry : app->loopCallbacks) {
    if (entry.object != compositor) continue;
    prepare = prepare || entry.type == GUI_LOOP_PREPARE_FRAME;
    present = present || entry.type == GUI_LOOP_DRAW_AND_PRESENT;
  }
  if (!prepare) compositor->prepareCallbackIndex = app->AddLoopCallback(compositor, GUI_LOOP_PREPARE_FRAME, 0);
  if (!present) compositor->presentCallbackIndex = app->AddLoopCallback(compositor, GUI_LOOP_DRAW_AND_PRESENT, 1);
}

// BuildRootViews must have succeeded first, because gScreenRoot and gRootController are used here
// directly.
BOOLEAN StartCompositor(CGuiApplication *app, UINT32 width, UINT32 height) {
  CScreenCompositor *compositor = CScreenCompositor::GetInstance();
  if (compositor == nullptr) return FALSE;
  compositor->rootView = gScreenRoot;
  compositor->screenRect = gScreenRoot->GetBounds();
  // The bitmap gets its pixels before the canvas is set on it; without them the session cannot
  // start.
  if (EFI_ERROR(compositor->screenBitmap.allocPixels(INT32(width), INT32(height)))) return FALSE;
  compositor->canvas.setBitmap(&compositor->screenBitmap);
  RegisterCompositor(app, compositor);
  CRootController *root = gRootController;
  compositor->tooltipView = root->tooltip != nullptr ? root->tooltip->GetView() : nullptr;
  compositor->cursorView = root->cursorIcon != nullptr ? root->cursorIcon->GetView() : nullptr;
  if (compositor->cursorView != nullptr) {
    // The cursor starts in the middle: a 1024 by 768 screen puts it at 512, 384.
    compositor->cursorView->SetX(INT32(width / 2));
    compositor->cursorView->SetY(INT32(height / 2));
  }
  return TRUE;
}

// A static page: built, given its widgets and bound; kept for the end.
PAGE_NODE *StaticPage(PAGE_NODE *page) {
  // A builder may return null, as BuildPasswordDialogPage does; the page's global is then null and
  // nothing is kept.
  if (page == nullptr) return nullptr;
  CreatePageWidgets(page);
  InitPageWidgets(page, 1);
  KeepSessionPage(page);
  return page;
}

// The globals only point at the pages. The session's page list frees them, so EndSession clears
// the globals and does not free through them.
VOID BuildStaticPages() {
  gStartPage = StaticPage(BuildStartPage());
  gConfirmDialogPage = StaticPage(BuildConfirmDialogPage());
  gBootPriorityPage = StaticPage(BuildBootPriorityPage());
  gPasswordDialogPage = StaticPage(BuildPasswordDialogPage());
  gBootOverridePage = StaticPage(BuildBootOverridePage());
  (void)StaticPage(BuildProgressDialogPage());
}

// Unlike the static pages, the backdrop gets no widgets here. Its record is null, so its
// descriptor has none to free.
VOID BuildBackdrop() {
  gBackdropPage = NewPageNode(GUI_ITEM_PAGE_CONTAINER, PAGE_SOURCE_TABLE, PAGE_KIND_BACKDROP, nullptr);
  if (gBackdropPage == nullptr) return;
  // The key has to be set before the style is applied, as the style rows are found by it.
  gBackdropPage->KeyId = kBackdropKey;
  ApplyPageProperties(gBackdropPage, gBackdropStyle);
  KeepSessionPage(gBackdropPage);
}

UINT32 BootMode() {
  const UINT8 *hob = static_cast<const UINT8 *>(LookupConfigTable(&kHobListGuid));
  // Without a HOB list the mode is 0, which matches neither update mode, so setup opens.
  if (hob == nullptr) return 0;
  UINT32 mode = 0;
  // Copied byte by byte, so the address need not be aligned for a UINT32.
  memcpy(&mode, hob + kBootModeOffset, sizeof(mode));
  return mode;
}

BOOLEAN UpdateRequested() {
  UINT8 request = 0;
  UINTN size = sizeof(request);
  EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16 *>(u"EnterQelUpdate"), const_cast<EFI_GUID *>(&kEnterUpdateGuid),
                                       nullptr, &size, &request);
  // Only a variable of exactly one byte with the value 1 counts. A longer one does not fit the
  // buffer, so GetVariable fails and the answer is no.
  return !EFI_ERROR(status) && size == sizeof(request) && request == 1;
}

// The session's views, pages and the state they left in the toolkit's
// singletons, freed: a second session in the same boot starts afresh.
VOID EndSession() {
  CGuiApplication *app = gGuiApplication;
  if (app != nullptr) {
    // Focus and hover state is dropped before the pages and views are freed.
    app->ClearFocusLists();
    app->ResetPointerHover();
  }
  ResetPageEngine();
  // Freeing a page takes its widgets' views off their parent views, so this comes before the
  // screen root is released.
  FreeSessionPages();
  FreeAdvancedMenu();
  FreeDialogPages();
  FreeStartPageState();
  // These pages were freed with the session's list, so the pointers must not be used any more.
  gStartPage = gBootPriorityPage = gBootOverridePage = gConfirmDialogPage = gPasswordDialogPage = nullptr;
  gBackdropPage = nullptr;
  if (gPointerDispatcher != nullptr) gPointerDispatcher->PopRoot();
  CScreenCompositor *compositor = gScreenCompositor;
  if (compositor != nullptr) {
    // The compositor stays registered with the main loop, so it must not keep pointers to views
    // that are about to go.
    compositor->rootView = nullptr;
    compositor->cursorView = nullptr;
    compositor->tooltipView = nullptr;
    compositor->focusContext = nullptr;
    compositor->dirtyCount = 0;
    compositor->screenBitmap.reset();
  }
  CRootController *root = gRootController;
  if (root != nullptr) {
    root->screenRoot = nullptr;
    root->tooltip = nullptr;
    root->cursorIcon = nullptr;
    // The page layer forgets its controller and the controller its view
    // without a release: the singleton outlives the session's views.
    if (gPageLayer != nullptr) gPageLayer->SetListener(nullptr);
    root->view = nullptr;
  }
  // Only the screen root is released here; the page layer was created under it and just has its
  // pointer cleared.
  if (gScreenRoot != nullptr) gScreenRoot->Release();
  gScreenRoot = nullptr;
  gPageLayer = nullptr;
  gFocusedView = nullptr;
}

}  // namespace

// Hands the page over to FreeSessionPages. A page may be handed over only once and must not be
// freed elsewhere, or it would be freed twice.
VOID KeepSessionPage(PAGE_NODE *page) {
  if (page == nullptr) return;
  auto *grown = static_cast<PAGE_NODE **>(ReallocBuffer(gSessionPages, gSessionPageCount * sizeof(PAGE_NODE *),
                                                        (gSessionPageCount + 1) * sizeof(PAGE_NODE *)));
  if (grown == nullptr) return;
  gSessionPages = grown;
  gSessionPages[gSessionPageCount++] = page;
}

// Pointer and count are both reset, so the next session starts with an empty list.
VOID FreeSessionPages() {
  for (UINT32 i = 0; i < gSessionPageCount; i++) FreePageTree(gSessionPages[i]);
  FreePoolAndClear(&gSessionPages);
  gSessionPageCount = 0;
}

VOID GuiSessionMain() {
  CGuiApplication *app = CGuiApplication::GetInstance();
  UINT32 width = gGuiScreenWidth, height = gGuiScreenHeight;
  // The order matters: the compositor needs the views, and a failure in the first step skips the
  // second. EndSession then clears up whatever was built.
  if (app == nullptr || !BuildRootViews(width, height) || !StartCompositor(app, width, height)) {
    EndSession();
    return;
  }
  CPointerDispatcher *dispatcher = CPointerDispatcher::GetInstance();
  if (dispatcher != nullptr) dispatcher->PushRoot(gPageLayer);
  BuildStaticPages();
  BuildBackdrop();
  (void)LoadGuiFonts();
  SwapPostManagerMembers();
  // In post state 6 the boot menu runs first, with gSetupRequested at 0 meanwhile. Afterwards the
  // flow goes on below like any other session.
  if (gPostState == 6) {
    gSetupRequested = 0;
    RunGuiBootMenu();
    gSetupRequested = 1;
  }
  // BeginSetupEntry selects the graphics mode only in state 4 or 5, so this has to be set before
  // either branch below.
  gPostState = 5;
  UINT32 mode = BootMode();
  if (mode == kBootModeFlashUpdate || mode == kBootModeRecovery) {
    // The utility writes the firmware: it is not opened past the setup
    // password.
    BeginSetupEntry();
    RunFlashUpdateUtility();
  } else {
    EnterGuiSetup();
  }
  // Read after both branches, so a request in the variable also opens the utility when setup has
  // just been prepared.
  if (UpdateRequested()) RunFlashUpdateUtility();
  app->Run();
  // The members go back before EndSession frees the pages and views, so the post manager no longer
  // calls into the session.
  RestorePostManagerMembers();
  EndSession();
}
