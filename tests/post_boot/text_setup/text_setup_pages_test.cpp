// The text setup's pages over forms assembled from
// tests/forms/text_setup_pages.ifr and parsed by the engine: a checkbox
// changed on one page hides one question and greys another on a second
// page, reached through its submenu, and Esc goes back.
#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_loading.h"
#include "form_tables.h"
#include "form_update_queue.h"
#include "ifr_expression.h"
#include "ifr_expression_services.h"
#include "popup_fixture.h"
#include "question_controls.h"
#include "setup_defaults.h"
#include "setup_engine.h"
#include "setup_engine/forms/forms_test_support.h"
#include "page_helpers.h"
#include "text_setup.h"
#include "uefi_host/misc/host_misc.h"
#include "varstore_routing.h"

// The engine's confirmations (save, discard, exit) answer from here.

namespace {

class TextSetupPagesTest : public PopupTest {
 protected:
  void SetUp() override {
    PopupTest::SetUp();
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
    forms_test::Bytes list = forms_test::ReadFile(std::string(FORM_FIXTURE_DIR) + "/text_setup_pages.hpk");
    ASSERT_GE(list.size(), sizeof(EFI_HII_PACKAGE_LIST_HEADER));
    EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
    ASSERT_EQ(db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr,
                                 &handle_),
              EFI_SUCCESS);
    ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
    gVariableCacheEntries = FinishedVariableCount();
    gVariableCache = static_cast<VARIABLE_CACHE_ENTRY *>(AllocZeroedPool(gVariableCacheEntries * 16 + 16));
    for (UINT32 i = 0; i < gVariableCacheEntries; i++) {
      gVariableCache[i].Size = GetVariableRecord(i)->Size;
      gVariableCache[i].Buffer = static_cast<UINT8 *>(AllocZeroedPool(gVariableCache[i].Size + 1));
    }
    ASSERT_EQ(SetTextSetupLayout(), EFI_SUCCESS);
    OBJECT *object = nullptr;
    ASSERT_EQ(gApplicationMethods.Create(&object), EFI_SUCCESS);
    gApplication = reinterpret_cast<APPLICATION *>(object);
    ASSERT_EQ(object->Methods->Initialize(object, gFormTables.PageList), EFI_SUCCESS);
    for (UINT32 n = 1; n < FinishedPageCount(); n++) {
      PAGE_INFO *page = nullptr;
      if (GetPageRecord(n, &page) != EFI_SUCCESS || page->HiiHandle != reinterpret_cast<UINT64>(handle_)) continue;
      if (page->FormId == 1) switches_ = n;
      if (page->FormId == 2) details_ = n;
      if (page->FormId == 3) owner_ = n;
    }
    ASSERT_NE(switches_, 0u);
    ASSERT_NE(details_, 0u);
  }
  void TearDown() override {
    script_.Stop();
    DestroyTextSetupApplication();
    for (UINT32 i = 0; i < gVariableCacheEntries; i++) FreePoolAndClear(&gVariableCache[i].Buffer);
    FreePoolAndClear(&gVariableCache);
    gVariableCacheEntries = 0;
    FreeExpressionStacks();
    FreeFormTables();
    FreeFormUpdateQueue();
    gUnicodeCollation = nullptr;
    PopupTest::TearDown();
  }

  PAGE *Current() { return gApplication->Pages[gApplication->CurrentPage]; }
  // One pass of the text setup's loop: the page drawn, then the key given
  // to the page and, when it does not take it, to the application.
  std::vector<std::string> Show() {
    ClearScreenBuffer();
    MarkScreenRowsDirty(0, gScreenRows - 1);
    Current()->Object.Methods->Draw(&Current()->Object);
    FlushScreenBuffer();
    return Region(1, 3, 51, 20);
  }
  void Press(UINT16 scan, CHAR16 ch) {
    ACTION_DATA *action = gApplication->ActionData;
    action->Source = ACTION_SOURCE_KEY;
    action->Event.Key = {};
    action->Event.Key.ScanCode = scan;
    action->Event.Key.UnicodeChar = ch;
    if (Current()->Object.Methods->HandleAction(&Current()->Object, action) != EFI_SUCCESS &&
        action->Source != ACTION_SOURCE_NONE) {
      gApplication->Object.Methods->HandleAction(&gApplication->Object, action);
    }
    action->Methods->ClearAction(action);
  }
  // A pointer event as the application's hotclicks see it.
  EFI_STATUS Click(UINT32 column, UINT32 row, UINT32 kind) {
    ACTION_DATA *action = gApplication->ActionData;
    action->Source = ACTION_SOURCE_POINTER;
    action->Event.Pointer = {row, column, kind};
    EFI_STATUS status = gApplication->Object.Methods->HandleAction(&gApplication->Object, action);
    action->Methods->ClearAction(action);
    return status;
  }
  static bool Shows(const std::vector<std::string> &rows, const std::string &text) {
    for (const std::string &row : rows) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }
  CONTROL *Focused() {
    FRAME *main = PageFrame(Current(), FRAME_KIND_MAIN);
    return main->CurrentControl < main->ControlCount ? main->Controls[main->CurrentControl] : nullptr;
  }

  EFI_HII_HANDLE handle_ = nullptr;
  UINT32 switches_ = 0, details_ = 0, owner_ = 0;
};

// A page keeps the first bytes of its record, and no more than the record
// holds: a page without controls at the end of the page area copies its
// header and nothing that lies after it.
TEST_F(TextSetupPagesTest, APageKeepsNoBytesPastItsRecord) {
  PAGE_INFO *details = nullptr;
  ASSERT_EQ(GetPageRecord(details_, &details), EFI_SUCCESS);
  auto *record = static_cast<UINT8 *>(AllocZeroedPool(sizeof(PAGE_INFO) + 8));
  ASSERT_NE(record, nullptr);
  memcpy(record, details, sizeof(PAGE_INFO));
  reinterpret_cast<PAGE_INFO *>(record)->ControlCount = 0;
  memset(record + sizeof(PAGE_INFO), 0xAA, 8);  // not the record's
  OBJECT *object = nullptr;
  ASSERT_EQ(gPageMethods.Create(&object), EFI_SUCCESS);
  EXPECT_EQ(object->Methods->Initialize(object, record), EFI_SUCCESS);
  const PAGE *page = reinterpret_cast<const PAGE *>(object);
  EXPECT_EQ(memcmp(page->Info, record, sizeof(PAGE_INFO)), 0);
  for (size_t i = sizeof(PAGE_INFO); i < sizeof(page->Info); i++) EXPECT_EQ(page->Info[i], 0) << "byte " << i;
  object->Methods->Destroy(object, TRUE);
  FreePoolAndClear(&record);
}

TEST_F(TextSetupPagesTest, ASwitchOnOnePageHidesAndGreysQuestionsOnAnother) {
  gApplication->CurrentPage = switches_;
  std::vector<std::string> rows = Show();
  ASSERT_TRUE(Shows(rows, "Turbo")) << rows[0];
  ASSERT_NE(Focused(), nullptr);
  EXPECT_EQ(Focused()->ControlInfo.QuestionId, 0x30);

  // Into Details with Turbo off: all three questions, Ratio focused.
  Press(0x02, 0);  // Down to the submenu
  Press(0, u'\r');
  ASSERT_EQ(gApplication->CurrentPage, details_);
  rows = Show();
  EXPECT_TRUE(Shows(rows, "Ratio"));
  EXPECT_TRUE(Shows(rows, "Voltage"));
  EXPECT_TRUE(Shows(rows, "Level"));
  EXPECT_EQ(Focused()->ControlInfo.QuestionId, 0x32);

  // Back with Esc, Turbo switched on through its list (Enter, Down, Enter).
  Press(0x17, 0);
  ASSERT_EQ(gApplication->CurrentPage, switches_);
  Show();
  for (int i = 0; i < 2 && Focused()->ControlInfo.QuestionId != 0x30; i++) Press(0x02, 0);
  ASSERT_EQ(Focused()->ControlInfo.QuestionId, 0x30);
  const UINT32 variable = Focused()->ControlInfo.VariableIndex;
  // The list opens in the control; the next keys go to it through the page.
  Press(0, u'\r');
  Show();
  Press(0x02, 0);
  Press(0, u'\r');
  ASSERT_LT(variable, gVariableCacheEntries);
  EXPECT_EQ(gVariableCache[variable].Buffer[0], 1) << "the value callback wrote the cache";
  rows = Show();
  EXPECT_TRUE(Shows(rows, "[Enabled]")) << rows[0];

  // Details again: Ratio is gone, Voltage stays on screen but cannot take
  // the focus, so Up and Down stay on Level.
  Press(0x02, 0);
  Press(0, u'\r');
  ASSERT_EQ(gApplication->CurrentPage, details_);
  rows = Show();
  EXPECT_FALSE(Shows(rows, "Ratio"));
  EXPECT_TRUE(Shows(rows, "Voltage"));
  EXPECT_TRUE(Shows(rows, "Level"));
  EXPECT_EQ(Focused()->ControlInfo.QuestionId, 0x34);
  Press(0x01, 0);
  EXPECT_EQ(Focused()->ControlInfo.QuestionId, 0x34);
  Press(0x02, 0);
  EXPECT_EQ(Focused()->ControlInfo.QuestionId, 0x34);
}

// A string of a name/value varstore keeps its value at offset 0 of its own
// variable (the question's offset field names the value): the page shows it
// while the defaults loader's last page is another form set's.
TEST_F(TextSetupPagesTest, ANameValueStringShowsItsValue) {
  ASSERT_NE(owner_, 0u);
  gDefaultsCurrentPage = 0;
  gApplication->CurrentPage = owner_;
  Show();
  CONTROL *owner = Focused();
  ASSERT_NE(owner, nullptr);
  ASSERT_EQ(owner->ControlInfo.QuestionId, 0x35);
  const UINT32 variable = owner->ControlInfo.VariableIndex;
  ASSERT_LT(variable, gVariableCacheEntries);
  ASSERT_EQ(gVariableCache[variable].Size, 20u) << "ten characters";
  const CHAR16 name[] = u"Kim";
  memcpy(gVariableCache[variable].Buffer, name, sizeof(name));
  RequestFullTextRedraw();
  std::vector<std::string> rows = Show();
  EXPECT_TRUE(Shows(rows, "Kim")) << rows[0];
}

// The page history: a submenu records where it was entered from, Esc goes
// back there and cuts the history, and a tab starts it again.
TEST_F(TextSetupPagesTest, ThePageHistoryLeadsEscBackTheWayItCame) {
  gApplication->CurrentPage = switches_;
  Show();
  Press(0x02, 0);  // Down to the submenu
  Press(0, u'\r');
  ASSERT_EQ(gApplication->CurrentPage, details_);
  ASSERT_EQ(UpdatePageHistory(switches_, details_), EFI_SUCCESS);  // as the run loop does
  UINT32 previous = 0xFFFF, position = 0xFFFF;
  ASSERT_EQ(FindPageInHistory(details_, &previous, &position), EFI_SUCCESS);
  EXPECT_EQ(previous, switches_);
  EXPECT_EQ(position, 1u);
  position = 0xFFFF;
  EXPECT_EQ(FindPageInHistory(switches_, &previous, &position), EFI_NOT_FOUND) << "the root has no page before it";
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(UpdatePageHistory(details_, details_), EFI_SUCCESS);
  EXPECT_EQ(UpdatePageHistory(details_, gApplication->PageCount + 5), EFI_ABORTED);

  // Esc goes back through the history, which then holds the root alone.
  Show();
  Press(0x17, 0);
  ASSERT_EQ(gApplication->CurrentPage, switches_);
  EXPECT_EQ(FindPageInHistory(details_, &previous, &position), EFI_NOT_FOUND);

  // A tab chosen (the menu bar's callback) starts the history at the tab.
  ASSERT_EQ(UpdatePageHistory(switches_, details_), EFI_SUCCESS);
  ClearPageHistory(details_);
  EXPECT_EQ(FindPageInHistory(details_, &previous, &position), EFI_NOT_FOUND);
  ASSERT_EQ(UpdatePageHistory(details_, switches_), EFI_SUCCESS);
  ASSERT_EQ(FindPageInHistory(switches_, &previous, &position), EFI_SUCCESS);
  EXPECT_EQ(previous, details_);
}

// Questions of the current page are found by control type, HII handle and
// question id; an edit in progress shows on the page.
TEST_F(TextSetupPagesTest, ControlsOfTheCurrentPageAreFoundAndTheirEditsSeen) {
  gApplication->CurrentPage = switches_;
  Show();
  CONTROL *turbo = Focused();
  ASSERT_NE(turbo, nullptr);
  ASSERT_EQ(turbo->ControlInfo.QuestionId, 0x30);
  const UINT16 type = static_cast<UINT16>(turbo->ControlInfo.Type & CONTROL_TYPE_MASK);
  const UINT64 handle = reinterpret_cast<UINT64>(handle_);
  EXPECT_EQ(FindPageControl(type, handle, 0x30), turbo);
  EXPECT_EQ(FindPageControl(type, handle, 0x32), nullptr) << "Ratio is on the other page";
  EXPECT_EQ(FindPageControl(type, handle + 1, 0x30), nullptr);
  EXPECT_EQ(FindPageControl(static_cast<UINT16>(type + 1), handle, 0x30), nullptr);

  EXPECT_FALSE(IsEditActiveOnPage(Current()));
  turbo->Active = 1;
  EXPECT_TRUE(IsEditActiveOnPage(Current()));
  turbo->Active = 0;
  EXPECT_FALSE(IsEditActiveOnPage(nullptr));
}

// A launch from a boot-manager action clears the console behind the text
// setup; the full redraw it asks for rebuilds the page and rewrites every
// cell, where a plain redraw would send nothing that changed.
TEST_F(TextSetupPagesTest, AFullRedrawRewritesTheScreenALaunchCleared) {
  gApplication->CurrentPage = switches_;
  gApplication->PageChanged = 0;
  ASSERT_TRUE(Shows(Show(), "Turbo"));
  ASSERT_EQ(gST->ConOut->ClearScreen(gST->ConOut), EFI_SUCCESS);
  EXPECT_FALSE(Shows(Show(), "Turbo")) << "the shadow still holds the page";

  RequestFullTextRedraw();
  EXPECT_EQ(gApplication->PageChanged, 1) << "the run loop rebuilds the screen";
  ASSERT_EQ(gST->ConOut->ClearScreen(gST->ConOut), EFI_SUCCESS);
  EXPECT_TRUE(Shows(Show(), "Turbo"));
}

TEST_F(TextSetupPagesTest, ClicksOnTheMainAreaAndTheLegendActAsTheirKeys) {
  gApplication->CurrentPage = switches_;
  Show();
  // A right click (kind 1) in the main area asks whether to quit without
  // saving; No stays, Yes leaves.
  std::string box;
  auto clickAnswered = [&](UINTN x, UINTN y, UINT8 kind, std::vector<HostKey> keys) {
    box.clear();
    script_.Start(std::move(keys), [&] { box = HostConsoleScreenText(); });
    EXPECT_EQ(Click(x, y, kind), EFI_SUCCESS);
    script_.Stop();
  };
  clickAnswered(10, 8, 1, {kRight, kEnter});
  EXPECT_NE(box.find("Quit without saving?"), std::string::npos) << box;
  EXPECT_EQ(gApplication->ExitRequested, 0);
  clickAnswered(10, 8, 1, {kEnter});
  EXPECT_EQ(gApplication->ExitRequested, 1);
  gApplication->ExitRequested = 0;

  // A select click (kind 4) on the legend's "F4: Save & Exit" line, 7 rows
  // below the legend's top (13 at 80 columns), asks to save and leaves.
  clickAnswered(60, 13 + 7, 4, {kEnter});
  EXPECT_NE(box.find("Save configuration and exit?"), std::string::npos) << box;
  EXPECT_EQ(gApplication->ExitRequested, 1);

  // Outside every hotclick, or a kind that is no click of the legend:
  // nothing happens.
  gApplication->ExitRequested = 0;
  EXPECT_EQ(Click(79, 0, 4), EFI_UNSUPPORTED);
  EXPECT_EQ(Click(60, 13 + 7, 6), EFI_SUCCESS);  // a drag: taken, not acted on
  EXPECT_EQ(gApplication->ExitRequested, 0);
}

}  // namespace
