// The page containers on the host display: keys from the board's keyboard
// through the focus list, the tiles' navigation events and the page's
// navigation modes; the slide and the fade in virtual time; the callback
// timers of the timer service.
#include <algorithm>
#include <functional>

#include "animated_page_container.h"
#include "container_fixture.h"
#include "post_input.h"
#include "timer_service.h"
#include "uefi/protocols/simple_text_in.h"

namespace gui_test {
namespace {

constexpr UINT32 kLeft = 0x9006, kRight = 0x9007, kUp = 0x9008, kDown = 0x9009, kTab = 0x900D;

struct KeyOf {
  UINT16 scan;
  CHAR16 ch;
};
constexpr KeyOf kKeyUp{SCAN_UP, 0}, kKeyDown{SCAN_DOWN, 0}, kKeyLeft{SCAN_LEFT, 0}, kKeyRight{SCAN_RIGHT, 0},
    kKeyTab{0, CHAR_TAB}, kKeyHome{SCAN_HOME, 0}, kKeyEnd{SCAN_END, 0};

class PageContainerTest : public ContainerTest {
 protected:
  // A page of three tiles in a row, inside a recorder ("outer") that logs
  // what the page passes on, or right under the content root.
  template <typename Page = CPageContainer>
  Page *MakePage(bool nested, INT32 mode) {
    CViewNode *parent = contentRoot;
    if (nested) {
      outer = AddBox(contentRoot, "outer", 0, 0, INT32(width), INT32(height), 0xFF283040);
      outer->view->SetHitTarget(0);
      parent = outer->view;
    }
    Page *page = new Page(parent);
    page->Release();
    PropertyList style;
    style.Byte(353, UINT8(mode));
    Place(page, 60, 80, 600, 200, style);
    page->view->SetBackgroundColor(0xFF3A4A5A);
    a = Tile(page->GetChildParentView(), "A", 20, 40, 160, 100, 0xFFC04040);
    b = Tile(page->GetChildParentView(), "B", 220, 40, 160, 100, 0xFF40C040);
    c = Tile(page->GetChildParentView(), "C", 420, 40, 160, 100, 0xFF4040C0);
    RunPasses(1);
    return page;
  }
  TileWidget *ByName(const std::string &name) { return name == "A" ? a : name == "B" ? b : c; }
  // What the page passed up besides the focus events.
  std::vector<UINT32> Passed() {
    std::vector<UINT32> out;
    for (UINT32 code : EventsOf("outer")) {
      if (code != GUI_EVENT_FOCUS_GAINED && code != GUI_EVENT_FOCUS_LOST) out.push_back(code);
    }
    return out;
  }
  BoxController *outer = nullptr;
  TileWidget *a = nullptr, *b = nullptr, *c = nullptr;
};

struct NavCase {
  INT32 mode;
  bool nested;
  const char *from;
  KeyOf key;
  const char *to;
  std::vector<UINT32> passed;
};

// Every navigation mode against every direction: where the focus goes and
// what the page hands to the enclosing page.
TEST_F(PageContainerTest, NavigationModesMoveWrapIgnoreOrPassTheArrows) {
  const NavCase cases[] = {
      // 0: column navigation that wraps, nested or not.
      {0, true, "A", kKeyDown, "B", {}},
      {0, true, "C", kKeyDown, "A", {}},
      {0, true, "A", kKeyUp, "C", {}},
      {0, true, "B", kKeyLeft, "A", {}},
      {0, true, "C", kKeyRight, "A", {}},
      {0, true, "B", kKeyTab, "B", {kTab}},
      // 1: wraps only at the top level; nested it passes the end on.
      {1, true, "A", kKeyDown, "B", {}},
      {1, true, "C", kKeyDown, "C", {kDown}},
      {1, true, "A", kKeyUp, "A", {kUp}},
      {1, true, "C", kKeyRight, "C", {kRight}},
      {1, false, "C", kKeyDown, "A", {}},
      {1, false, "A", kKeyUp, "C", {}},
      // 3 ignores Up and passes Down; 4 the reverse; 5 passes both.
      {3, true, "B", kKeyUp, "B", {}},
      {3, true, "B", kKeyDown, "B", {kDown}},
      {3, true, "B", kKeyLeft, "A", {}},
      {4, true, "B", kKeyUp, "B", {kUp}},
      {4, true, "B", kKeyDown, "B", {}},
      {4, true, "B", kKeyRight, "C", {}},
      {5, true, "B", kKeyUp, "B", {kUp}},
      {5, true, "B", kKeyDown, "B", {kDown}},
      // 6 ignores Up and Down; Left and Right wrap only at the top level
      // and pass nothing at the ends.
      {6, true, "B", kKeyUp, "B", {}},
      {6, true, "B", kKeyDown, "B", {}},
      {6, true, "A", kKeyRight, "B", {}},
      {6, true, "C", kKeyRight, "C", {}},
      {6, false, "C", kKeyRight, "A", {}},
      // 7 passes every event unchanged.
      {7, true, "A", kKeyDown, "A", {kDown}},
      {7, true, "B", kKeyLeft, "B", {kLeft}},
      // Row navigation (any other mode): Left and Right without wrap,
      // Tab round the row, Up and Down ignored.
      {2, true, "A", kKeyRight, "B", {}},
      {2, true, "C", kKeyRight, "C", {kRight}},
      {2, true, "A", kKeyLeft, "A", {kLeft}},
      {2, true, "A", kKeyDown, "A", {}},
      {2, true, "C", kKeyTab, "A", {}},
      {8, true, "B", kKeyLeft, "A", {}},
  };
  for (const NavCase &k : cases) {
    SCOPED_TRACE("mode " + std::to_string(k.mode) + (k.nested ? " nested" : " top level") + " from " + k.from +
                 " key " + std::to_string(k.key.scan) + "/" + std::to_string(k.key.ch));
    CPageContainer *page = MakePage(k.nested, k.mode);
    Focus(ByName(k.from));
    log.clear();
    Key(k.key.scan, k.key.ch);
    EXPECT_EQ(Focused(), k.to);
    if (k.nested) {
      EXPECT_EQ(Passed(), k.passed);
    }
    // The next case builds its own page on a clean screen.
    app->ClearFocusLists();
    tiles.clear();
    Discard(outer != nullptr ? outer->view : page->view);
    outer = nullptr;
  }
}

TEST_F(PageContainerTest, ModeSevenPassesTheFocusEventsToo) {
  MakePage(true, kPageNavigationPassAll);
  log.clear();
  Focus(a);
  EXPECT_EQ(EventsOf("outer"), (std::vector<UINT32>{GUI_EVENT_FOCUS_GAINED}));
  CPageContainer *inner = MakePage(true, 0);
  Focus(a);
  EXPECT_EQ(inner->view->GetActiveChild(), a->view) << "the page takes the focus event as its active child";
}

// The focus goes round every child once; a page without another focusable
// child keeps the focus where it is.
TEST_F(PageContainerTest, OnePassOverTheChildrenEndsTheSearch) {
  MakePage(true, 0);
  b->SetState(WIDGET_STATE_DISABLED);
  c->SetState(WIDGET_STATE_HIDDEN);
  Focus(a);
  log.clear();
  Key(SCAN_DOWN);
  EXPECT_EQ(Focused(), "A");
  EXPECT_EQ(Passed(), std::vector<UINT32>{});
  Key(SCAN_UP);
  EXPECT_EQ(Focused(), "A");
  c->SetState(WIDGET_STATE_NORMAL);
  Key(SCAN_DOWN);
  EXPECT_EQ(Focused(), "C") << "the disabled tile is skipped";
}

TEST_F(PageContainerTest, APageWithoutParentOrWithoutActiveChildTakesNoEvents) {
  CPageContainer *page = MakePage(true, 0);
  log.clear();
  page->HandleEvent(kDown);  // nothing has been focused in it yet
  EXPECT_EQ(Passed(), std::vector<UINT32>{});
  CPageContainer *loose = new CPageContainer(nullptr);
  loose->view->SetActiveChild(a->view);
  loose->HandleEvent(kDown);
  loose->HandleEvent(GUI_EVENT_FOCUS_GAINED);
  EXPECT_EQ(loose->view->GetActiveChild(), a->view);
  EXPECT_EQ(Focused(), "");
  delete loose->view;
}

struct ActionCase {
  const char *from;
  KeyOf key;
  const char *to;
};

VOID RecordCallback(VOID *context, UINT32 *code, VOID *argument) {
  auto *calls = static_cast<std::vector<std::pair<UINT32, bool>> *>(context);
  calls->push_back({*code, argument != nullptr});
  if (*code == ENGINE_ACTION_SELECT && argument != nullptr) *static_cast<UINT8 *>(argument) = 1;
}

// Tiles that use no key leave the action to the page: it moves the focus
// through the focus list (in the order the views were added) and gives
// what it does not use to its callback, whose result byte answers.
TEST_F(PageContainerTest, ActionsTheTilesDoNotUseMoveTheFocusListOrGoToTheCallback) {
  CPageContainer *page = MakePage(true, 0);
  for (TileWidget *t : {a, b, c}) t->passesKeys = TRUE;
  const ActionCase cases[] = {
      {"A", kKeyUp, "C"},    {"B", kKeyUp, "A"},     {"C", kKeyDown, "A"}, {"A", kKeyDown, "B"},
      {"B", kKeyLeft, "A"},  {"C", kKeyRight, "A"},  {"A", kKeyTab, "B"},  {"C", kKeyHome, "A"},
      {"A", kKeyEnd, "C"},
  };
  for (const ActionCase &k : cases) {
    SCOPED_TRACE(std::string(k.from) + " key " + std::to_string(k.key.scan) + "/" + std::to_string(k.key.ch));
    Focus(ByName(k.from));
    Key(k.key.scan, k.key.ch);
    EXPECT_EQ(Focused(), k.to);
  }
  std::vector<std::pair<UINT32, bool>> calls;
  page->SetCallbackContext(&calls);
  page->SetCallback(RecordCallback);
  log.clear();
  Key(0, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(calls, (std::vector<std::pair<UINT32, bool>>{{ENGINE_ACTION_SELECT, true}}));
  for (const std::string &line : log) EXPECT_NE(line, "outer action 9") << "the callback used it";
  log.clear();
  Key(SCAN_ESC);
  EXPECT_EQ(calls.back(), (std::pair<UINT32, bool>{ENGINE_ACTION_ABORT, true}));
  EXPECT_EQ(std::count(log.begin(), log.end(), "outer action 13"), 1) << "unused: offered to the page above";
}

// End is offered to the views between the last tile and the page (a list
// there scrolls to its end), never to the page itself again.
TEST_F(PageContainerTest, EndIsOfferedToTheViewsBelowThePageOnly) {
  CPageContainer *page = new CPageContainer(contentRoot);
  page->Release();
  Place(page, 0, 0, 800, 400);
  BoxController *mid = AddBox(page->GetChildParentView(), "mid", 10, 10, 700, 300, 0xFF505050);
  mid->takesActions = FALSE;
  a = Tile(mid->view, "A", 10, 10, 100, 50, 0xFFC04040);
  b = Tile(mid->view, "B", 150, 10, 100, 50, 0xFF40C040);
  a->passesKeys = b->passesKeys = TRUE;
  Focus(a);
  log.clear();
  Key(SCAN_END);
  EXPECT_EQ(Focused(), "B");
  EXPECT_EQ(std::count(log.begin(), log.end(), "mid action 19"), 2)
      << "once as the tile's ancestor, once from the page's End";
}

// Where the page is at each moment of its slide: the eased progress t^3
// over 400 ms from one page width to the right of its home.
TEST_F(PageContainerTest, SlideInEndsAtHomeAndASecondSlideStartsFromTheSamePlace) {
  CPageContainer *page = MakePage(false, 1);
  page->SlideIn();
  EXPECT_EQ(gPageAnimationIdle, 0);
  const struct {
    uint64_t atMs;
    INT32 x;
  } path[] = {{0, 660}, {100, 650}, {200, 585}, {300, 407}, {400, 60}};
  uint64_t now = 0;
  for (const auto &p : path) {
    AdvanceMs(p.atMs - now);
    now = p.atMs;
    RunPasses(1);
    EXPECT_NEAR(page->view->GetX(), p.x, 3) << p.atMs << " ms";
    if (p.atMs == 200) Shot("page_slide_mid");
  }
  EXPECT_EQ(page->view->GetY(), 80);
  EXPECT_EQ(gPageAnimationIdle, 1);
  Shot("page_slide_rest");
  page->view->SetX(300);  // moved between two slides
  page->SlideIn();
  RunPasses(1);
  EXPECT_NEAR(page->view->GetX(), 660, 1) << "from home + width, not from where it was";
  AdvanceMs(450);
  RunPasses(2);
  EXPECT_EQ(page->view->GetX(), 60);
}

TEST_F(PageContainerTest, ALeavingPageFadesOutAndIsHiddenWithItsAlphaBack) {
  CPageContainer *page = MakePage(false, 1);
  page->view->SetVisible(0);
  page->fadeOut = 1;
  page->SlideIn();
  EXPECT_EQ(page->view->GetVisible(), 1);
  AdvanceMs(200);
  RunPasses(1);
  EXPECT_NEAR(page->view->GetAlpha(), 223, 1) << "(1 - 0.5^3) x 255";
  EXPECT_EQ(page->view->GetX(), 60) << "a fade does not move the page";
  Shot("page_fade_mid");
  AdvanceMs(250);
  RunPasses(2);
  EXPECT_EQ(page->view->GetVisible(), 0);
  EXPECT_EQ(page->view->GetAlpha(), 255);
  EXPECT_EQ(page->fadeOut, 0);
  EXPECT_EQ(gPageAnimationIdle, 1);
}

// A dialog page slides from its own place (its six positions start at 0)
// and the page engine's idle flag comes back at its end.
TEST_F(PageContainerTest, ADialogPageSlidesFromItsRealPlaceAndEndsIdle) {
  auto *dialog = MakePage<CAnimatedPageContainer>(false, 0);
  dialog->SlideIn();
  AdvanceMs(200);
  RunPasses(1);
  EXPECT_NEAR(dialog->view->GetX(), 585, 1);
  EXPECT_EQ(dialog->view->GetY(), 80);
  EXPECT_EQ(dialog->moving, 1);
  Shot("dialog_slide_mid");
  AdvanceMs(250);
  RunPasses(2);
  EXPECT_EQ(dialog->view->GetX(), 60);
  EXPECT_EQ(dialog->view->GetY(), 80);
  EXPECT_EQ(dialog->moving, 0);
  EXPECT_EQ(gPageAnimationIdle, 1);
  Shot("dialog_slide_rest");
}

struct WrapCase {
  const char *from;
  UINT32 event;
  const char *to;
};

TEST_F(PageContainerTest, ADialogPageWrapsRoundItsChildrenEveryWay) {
  MakePage<CAnimatedPageContainer>(true, 1);
  const WrapCase cases[] = {{"C", kDown, "A"}, {"A", kUp, "C"}, {"C", kRight, "A"},
                            {"A", kLeft, "C"}, {"C", kTab, "A"}, {"A", kDown, "B"}};
  for (const WrapCase &k : cases) {
    SCOPED_TRACE(std::string(k.from) + " " + std::to_string(k.event));
    Focus(ByName(k.from));
    log.clear();
    ByName(k.from)->view->PostEvent(k.event);
    EXPECT_EQ(Focused(), k.to);
    EXPECT_EQ(Passed(), std::vector<UINT32>{});
  }
}

int CountCallbacks(std::vector<std::pair<UINT32, bool>> &calls, UINT32 code) {
  return int(std::count_if(calls.begin(), calls.end(), [&](auto &c) { return c.first == code; }));
}

// The callback timer fires code 23 every period; a new period replaces it.
TEST_F(PageContainerTest, TheCallbackTimerReportsItsPeriodAndIsReplacedByANewOne) {
  CPageContainer *page = MakePage(false, 1);
  std::vector<std::pair<UINT32, bool>> calls;
  page->SetCallbackContext(&calls);
  page->SetCallback(RecordCallback);
  PropertyList every3;
  every3.Byte(354, 3);
  page->ApplyProperties(every3.Head());
  UINT32 first = page->callbackTimerId;
  ASSERT_NE(first & kCallbackTimerBit, 0u);
  for (int i = 0; i < 10; ++i) {
    AdvanceMs(100);
    RunPasses(1);
  }
  EXPECT_EQ(CountCallbacks(calls, kPageCallbackTimer), 3) << "one in three 100-ms ticks";
  PropertyList every5;
  every5.Byte(354, 5);
  page->ApplyProperties(every5.Head());
  int timersOfPage = 0;
  for (const CALLBACK_TIMER &t : gTimerService->callbackTimers) timersOfPage += t.active && t.object == &page->timerTarget;
  EXPECT_EQ(timersOfPage, 1) << "the old timer is cancelled";
  EXPECT_EQ(gTimerService->callbackTimers[page->callbackTimerId & ~kCallbackTimerBit].period, 5);
  calls.clear();
  for (int i = 0; i < 10; ++i) {
    AdvanceMs(100);
    RunPasses(1);
  }
  EXPECT_EQ(CountCallbacks(calls, kPageCallbackTimer), 2);
  auto *dialog = MakePage<CAnimatedPageContainer>(false, 1);
  std::vector<std::pair<UINT32, bool>> dialogCalls;
  dialog->SetCallbackContext(&dialogCalls);
  dialog->SetCallback(RecordCallback);
  dialog->ApplyProperties(every5.Head());
  for (int i = 0; i < 10; ++i) {
    AdvanceMs(100);
    RunPasses(1);
  }
  EXPECT_EQ(CountCallbacks(dialogCalls, kPageCallbackTimer), 4) << "a dialog page has two timers";
}

// With every callback timer taken the page has none; its destructor
// cancels nothing (view timer 0 is another's).
TEST_F(PageContainerTest, AFullTimerTableLeavesThePageWithoutATimer) {
  CTimerService *timers = CTimerService::GetInstance();
  struct Idle : public CTicker {
    VOID OnTick() override {}
  } idle;
  for (UINT32 i = 0; i < kGuiTimerCount; ++i) ASSERT_NE(timers->AddCallbackTimer(&idle, 1), kNoTimer);
  timers->viewTimers[0] = VIEW_TIMER{1, contentRoot, 10, 10, 0};
  CPageContainer *page = MakePage(false, 1);
  PropertyList every3;
  every3.Byte(354, 3);
  page->ApplyProperties(every3.Head());
  EXPECT_EQ(page->callbackTimerId, 0u);
  Discard(page->view);
  EXPECT_EQ(timers->viewTimers[0].active, 1);
  for (UINT32 i = 0; i < kGuiTimerCount; ++i) EXPECT_EQ(timers->callbackTimers[i].active, 1) << i;
}

TEST_F(PageContainerTest, ADestroyedPageCancelsItsOwnTimers) {
  auto *dialog = MakePage<CAnimatedPageContainer>(false, 1);
  PropertyList every2;
  every2.Byte(354, 2);
  dialog->ApplyProperties(every2.Head());
  UINT32 one = dialog->callbackTimerId & ~kCallbackTimerBit, two = dialog->secondTimerId & ~kCallbackTimerBit;
  ASSERT_NE(one, two);
  Discard(dialog->view);
  EXPECT_EQ(gTimerService->callbackTimers[one].active, 0);
  EXPECT_EQ(gTimerService->callbackTimers[two].active, 0);
  AdvanceMs(500);
  RunPasses(1);  // nothing calls into the freed page
}

}  // namespace
}  // namespace gui_test
