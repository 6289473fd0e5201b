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
#include "uefi/protocols/hii_config_access.h"

// The engine's confirmations (save, discard, exit) answer from here.

namespace {

// The engine's model of one fixture's forms, a zeroed cache over its
// variables and the text setup application on its pages.
class FormPagesTest : public PopupTest {
 protected:
  // Registers NAME.hpk (on `driver`, whose protocols then serve it, when
  // given) and builds the model, the cache and the application.
  void Open(const char *name, EFI_HANDLE driver) {
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
    forms_test::Bytes list = forms_test::ReadFile(std::string(FORM_FIXTURE_DIR) + "/" + name + ".hpk");
    ASSERT_GE(list.size(), sizeof(EFI_HII_PACKAGE_LIST_HEADER));
    EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
    ASSERT_EQ(db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), driver,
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
  // The page of the fixture's form `formId`; 0 when there is none.
  UINT32 PageOfForm(UINT16 formId) {
    for (UINT32 n = 1; n < FinishedPageCount(); n++) {
      PAGE_INFO *page = nullptr;
      if (GetPageRecord(n, &page) == EFI_SUCCESS && page->HiiHandle == reinterpret_cast<UINT64>(handle_) &&
          page->FormId == formId) {
        return n;
      }
    }
    return 0;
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
};

class TextSetupPagesTest : public FormPagesTest {
 protected:
  void SetUp() override {
    PopupTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Open("text_setup_pages", nullptr));
    switches_ = PageOfForm(1);
    details_ = PageOfForm(2);
    owner_ = PageOfForm(3);
    ASSERT_NE(switches_, 0u);
    ASSERT_NE(details_, 0u);
  }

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

// ---- Another driver's password questions ----

// What the driver saw of one Callback: a string value read from the HII
// database as the driver reads it.
struct DriverCall {
  EFI_BROWSER_ACTION action;
  UINT16 questionId;
  UINT8 type;
  std::u16string text;
};
std::vector<DriverCall> gDriverCalls;
EFI_HII_HANDLE gDriverForms;

std::u16string DriverString(EFI_STRING_ID id, const char *language) {
  CHAR16 text[256] = {};
  UINTN size = sizeof(text);
  if (EFI_ERROR(HostHiiString()->GetString(HostHiiString(), language, gDriverForms, id, text, &size, nullptr))) {
    return u"";
  }
  return std::u16string(reinterpret_cast<const char16_t *>(text));
}

EFI_STATUS EFIAPI DriverExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *, const CHAR16 **,
                                EFI_STRING *) {
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI DriverRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *, const CHAR16 **) {
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI DriverCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION action,
                                 EFI_QUESTION_ID questionId, UINT8 type, EFI_IFR_TYPE_VALUE *value,
                                 EFI_BROWSER_ACTION_REQUEST *request) {
  if (request != nullptr) *request = EFI_BROWSER_ACTION_REQUEST_NONE;
  DriverCall call{action, questionId, type, {}};
  if (type == EFI_IFR_TYPE_STRING && value != nullptr) call.text = DriverString(value->string, "en-US");
  gDriverCalls.push_back(call);
  return EFI_SUCCESS;
}

// tests/forms/foreign_passwords.ifr on a driver handle whose Config Access
// records its callbacks.
class ForeignPasswordTest : public FormPagesTest {
 protected:
  void SetUp() override {
    PopupTest::SetUp();
    ASSERT_EQ(gBS->InstallProtocolInterface(&driver_, &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                            &access_),
              EFI_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Open("foreign_passwords", driver_));
    gDriverForms = handle_;
    gDriverCalls.clear();
    // Variable 0, which questions without a varstore name, holds bytes as
    // the board's "Setup" does.
    FreePoolAndClear(&gVariableCache[0].Buffer);
    gVariableCache[0].Buffer = static_cast<UINT8 *>(AllocZeroedPool(64));
    gVariableCache[0].Size = 64;
    gApplication->CurrentPage = PageOfForm(1);
    ASSERT_NE(gApplication->CurrentPage, 0u);
  }
  // Enter on the focused question, then each entry typed and ended with
  // Enter (and one more Enter for a box when `box`).
  void Change(std::vector<const char *> entries, bool box) {
    std::vector<HostKey> keys;
    for (const char *entry : entries) {
      for (const char *c = entry; *c != 0; c++) keys.push_back({0, static_cast<uint16_t>(*c), 0, 0});
      keys.push_back(kEnter);
    }
    if (box) keys.push_back(kEnter);
    Show();
    script_.Start(keys);
    Press(0, u'\r');
    script_.Stop();
    EXPECT_EQ(script_.Typed(), keys.size());
  }
  // The UCS-2 text the driver's varstore holds at `offset`.
  std::u16string Kept(UINT32 variable, UINT32 offset) {
    const CHAR16 *text = reinterpret_cast<const CHAR16 *>(gVariableCache[variable].Buffer + offset);
    return std::u16string(reinterpret_cast<const char16_t *>(text));
  }
  // Every string of the driver's package, in each of its languages.
  std::u16string EveryString() {
    char languages[256] = {};
    UINTN size = sizeof(languages);
    EXPECT_EQ(HostHiiString()->GetLanguages(HostHiiString(), gDriverForms, languages, &size), EFI_SUCCESS);
    std::u16string all;
    std::string list = languages;
    for (size_t at = 0; at <= list.size();) {
      size_t end = list.find(';', at);
      if (end == std::string::npos) end = list.size();
      std::string language = list.substr(at, end - at);
      for (EFI_STRING_ID id = 1; id < 0x400 && !language.empty(); id++) all += DriverString(id, language.c_str()) + u"|";
      at = end + 1;
    }
    return all;
  }

  EFI_HANDLE driver_ = nullptr;
  EFI_HII_CONFIG_ACCESS_PROTOCOL access_ = {DriverExtract, DriverRoute, DriverCallback};
};

// Another driver's password questions work from the text setup: one kept
// in its varstore as typed (and changed only with it), one that only its
// driver's callback sees, and one both; the driver reads each from the
// string sent, and afterwards no string of its package holds any of them.
TEST_F(ForeignPasswordTest, AnotherDriversPasswordsReachItAndNoneStaysInTheHiiDatabase) {
  Show();
  ASSERT_EQ(Focused()->ControlInfo.QuestionId, 0x50);
  const UINT32 store = Focused()->ControlInfo.VariableIndex;
  ASSERT_LT(store, gVariableCacheEntries);
  Change({"Pass1", "Pass1"}, false);
  EXPECT_EQ(Kept(store, 0), u"Pass1");
  Change({"PASS1"}, true);  // not the current one: "Invalid Password"
  EXPECT_EQ(Kept(store, 0), u"Pass1");
  Change({"Pass1", "Pass2", "Pass2"}, false);
  EXPECT_EQ(Kept(store, 0), u"Pass2");
  EXPECT_TRUE(gDriverCalls.empty()) << "the question has no callback";

  Press(0x02, 0);
  Show();
  ASSERT_EQ(Focused()->ControlInfo.QuestionId, 0x51);
  Change({"Sec7", "Sec7"}, false);
  ASSERT_EQ(gDriverCalls.size(), 2u);
  EXPECT_EQ(gDriverCalls[0].action, EFI_BROWSER_ACTION_CHANGING);
  EXPECT_EQ(gDriverCalls[0].questionId, 0x51);
  EXPECT_EQ(gDriverCalls[0].type, EFI_IFR_TYPE_STRING);
  EXPECT_EQ(gDriverCalls[0].text, u"Sec7");
  EXPECT_EQ(gDriverCalls[1].action, EFI_BROWSER_ACTION_CHANGED);
  EXPECT_EQ(Kept(store, 0), u"Pass2");
  EXPECT_EQ(std::vector<UINT8>(gVariableCache[0].Buffer, gVariableCache[0].Buffer + 64), std::vector<UINT8>(64, 0))
      << "a question without a varstore writes into no variable";

  Press(0x02, 0);
  Show();
  ASSERT_EQ(Focused()->ControlInfo.QuestionId, 0x52);
  Change({"Kep9", "Kep9"}, false);
  ASSERT_EQ(gDriverCalls.size(), 4u);
  EXPECT_EQ(gDriverCalls[2].questionId, 0x52);
  EXPECT_EQ(gDriverCalls[2].text, u"Kep9");
  EXPECT_EQ(Kept(store, 16), u"Kep9");

  const std::u16string all = EveryString();
  ASSERT_NE(all.find(u"Checked and Kept Password"), std::u16string::npos) << "the package's own strings are read";
  for (const char16_t *typed : {u"Sec7", u"Kep9", u"Pass1", u"Pass2"}) {
    EXPECT_EQ(all.find(typed), std::u16string::npos) << std::string(typed, typed + 4);
  }
}

}  // namespace
