// The horizontal list (a tab bar) on the host display, alone and in the
// advanced mode's setup page container: Left and Right through the board's
// keyboard move along it, wrap and scroll, or pass the end on; the setup
// page hands Left and Right from the page inside it to the strip and tells
// its callback which item has the focus.
#include "brax_setup_page_container.h"
#include "container_fixture.h"
#include "horizontal_list_container.h"
#include "post_input.h"
#include "uefi/protocols/simple_text_in.h"
#include "view_node.h"

namespace gui_test {
namespace {

// An item that notes the actions it is given.
class TabTile : public TileWidget {
 public:
  using TileWidget::TileWidget;
  BOOLEAN HandleAction(UINT32 action) override {
    if (action == ENGINE_ACTION_SELECT && log != nullptr) log->push_back(name + " activated");
    return TileWidget::HandleAction(action);
  }
};

class HorizontalListTest : public ContainerTest {
 protected:
  // A 500 x 50 strip at (100, 60) with six 150-wide tabs, 5 apart.
  // With passesKeys the tabs use no key: the focus list gives the actions
  // to the strip itself (HandleAction) instead of their events.
  CHorizontalListContainer *MakeStrip(CViewNode *parent, UINT8 noWrap, UINT8 activate, bool passesKeys = false) {
    strip = new CHorizontalListContainer(parent);
    strip->Release();
    PropertyList style;
    style.Int(346, 0).Int(347, 5).Byte(400, noWrap).Byte(388, activate);
    Place(strip, 100, 60, 500, 50, style);
    strip->view->SetBackgroundColor(0xFF384050);
    static const UINT32 kColors[] = {0xFFC04040, 0xFF40A040, 0xFF4060C0, 0xFFC0A040, 0xFF9050C0, 0xFF40B0B0};
    for (int i = 0; i < 6; ++i) {
      auto *tab = new TabTile(strip->GetChildParentView(), "T" + std::to_string(i), &log, kColors[i]);
      tab->Release();
      Place(tab, 0, 5, 150, 40);
      tab->SetFocusable(TRUE);
      tab->SetState(WIDGET_STATE_NORMAL);
      tab->UpdateFocusRegistration();
      tab->passesKeys = passesKeys;
      tiles.push_back(tab);
    }
    RunPasses(2);
    return strip;
  }
  void MakeNested(UINT8 noWrap, UINT8 activate = 0, bool passesKeys = false) {
    outer = AddBox(contentRoot, "outer", 0, 0, INT32(width), INT32(height), 0xFF283040);
    outer->view->SetHitTarget(0);
    MakeStrip(outer->view, noWrap, activate, passesKeys);
  }
  void Settle() {
    AdvanceMs(150);
    RunPasses(2);
  }
  INT32 StripX() { return strip->listView->GetX(); }
  int Activations(const std::string &name) { return int(std::count(log.begin(), log.end(), name + " activated")); }
  BoxController *outer = nullptr;
  CHorizontalListContainer *strip = nullptr;
};

struct StripKey {
  const char *name;
  const char *from;
  INT32 fromX;
  UINT16 scan;
  const char *to;
  INT32 toX;
};



// Tabs are 155 apart: the strip of 925 pixels runs from 0 to -425 in a
// 500-pixel area.
TEST_F(HorizontalListTest, LeftAndRightMoveWrapAndScrollTheStrip) {
  MakeNested(0);
  ASSERT_EQ(strip->listView->GetWidth(), 925);
  const StripKey keys[] = {
      {"right within the area", "T0", 0, SCAN_RIGHT, "T1", 0},
      {"right past the end aligns its end", "T2", 0, SCAN_RIGHT, "T3", -120},
      {"left past the start aligns its start", "T3", -425, SCAN_LEFT, "T2", -305},
      {"right from the last wraps to the first", "T5", -425, SCAN_RIGHT, "T0", 5},
      {"left from the first wraps to the last", "T0", 0, SCAN_LEFT, "T5", -430},
      {"down is passed on", "T1", 0, SCAN_DOWN, "T1", 0},
  };
  for (const StripKey &k : keys) {
    SCOPED_TRACE(k.name);
    strip->listView->SetX(k.fromX);
    for (TileWidget *t : tiles) {
      if (t->name == k.from) Focus(t);
    }
    Key(k.scan);
    if (k.scan == SCAN_RIGHT && std::string(k.from) == "T5") {
      AdvanceMs(50);
      RunPasses(1);
      Shot("tab_strip_wrap_mid");
    }
    Settle();
    EXPECT_EQ(Focused(), k.to);
    EXPECT_EQ(StripX(), k.toX);
  }
  Shot("tab_strip_rest");
}

// Tabs that use no key leave the actions to the strip itself: Up and Down
// move as Left and Right, Home and End go to the ends.
TEST_F(HorizontalListTest, TheStripsOwnActionsWhenTheTabsUseNoKeys) {
  MakeNested(0, 0, true);
  const StripKey keys[] = {
      {"down moves as right", "T1", 0, SCAN_DOWN, "T2", 0},
      {"up moves as left", "T2", 0, SCAN_UP, "T1", 0},
      {"home", "T4", -300, SCAN_HOME, "T0", 5},
      {"end", "T1", 0, SCAN_END, "T5", -430},
  };
  for (const StripKey &k : keys) {
    SCOPED_TRACE(k.name);
    strip->listView->SetX(k.fromX);
    for (TileWidget *t : tiles) {
      if (t->name == k.from) Focus(t);
    }
    Key(k.scan);
    Settle();
    EXPECT_EQ(Focused(), k.to);
    EXPECT_EQ(StripX(), k.toX);
  }
}

// Without wrap the ends stop: Left at the first tab goes once to the page
// around, Right at the last does nothing.
TEST_F(HorizontalListTest, WithoutWrapLeftAtTheStartIsPassedOnceAndRightAtTheEndStops) {
  MakeNested(1);
  Focus(tiles[0]);
  log.clear();
  Key(SCAN_LEFT);
  EXPECT_EQ(Focused(), "T0");
  EXPECT_EQ(EventsOf("outer"), std::vector<UINT32>{0x9006});
  Focus(tiles[5]);
  log.clear();
  Key(SCAN_RIGHT);
  EXPECT_EQ(Focused(), "T5");
  EXPECT_EQ(EventsOf("outer"), std::vector<UINT32>{});
}

TEST_F(HorizontalListTest, MovingActivatesWhenAskedButHomeAndEndDoNot) {
  MakeNested(0, 1, true);
  Focus(tiles[1]);
  log.clear();
  Key(SCAN_RIGHT);
  Key(SCAN_LEFT);
  Key(SCAN_LEFT);
  EXPECT_EQ(Focused(), "T0");
  EXPECT_EQ(Activations("T2"), 1);
  EXPECT_EQ(Activations("T1"), 1);
  EXPECT_EQ(Activations("T0"), 1);
  Key(SCAN_END);
  Key(SCAN_HOME);
  EXPECT_EQ(Activations("T5"), 0);
  EXPECT_EQ(Activations("T0"), 1);
}

VOID RecordHelp(VOID *context, UINT32 *code, VOID *argument) {
  auto *calls = static_cast<std::vector<std::pair<UINT32, VOID *>> *>(context);
  calls->push_back({*code, argument});
}

// The advanced mode's content area: a tab strip and a page of items under
// the setup page container. The page's own Left and Right go to the strip
// when the page passes them; focusing an item of the page reports it.
TEST_F(HorizontalListTest, TheSetupPageHandsLeftAndRightToTheStripAndReportsTheItem) {
  auto *setup = new CBraxSetupPageContainer(contentRoot);
  setup->Release();
  Place(setup, 0, 0, INT32(width), INT32(height));
  std::vector<std::pair<UINT32, VOID *>> calls;
  setup->SetCallbackContext(&calls);
  setup->SetCallback(RecordHelp);
  MakeStrip(setup->GetChildParentView(), 1, 0);
  auto *page = new CPageContainer(setup->GetChildParentView());
  page->Release();
  PropertyList column;
  column.Byte(353, 1);
  Place(page, 100, 150, 500, 400, column);
  TileWidget *item1 = Tile(page->GetChildParentView(), "item1", 10, 10, 300, 40, 0xFF707070);
  TileWidget *item2 = Tile(page->GetChildParentView(), "item2", 10, 60, 300, 40, 0xFF909090);
  int itemContext = 7;
  item2->SetCallbackContext(&itemContext);
  RunPasses(1);

  Focus(tiles[2]);
  calls.clear();
  Focus(item2);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().first, kPageCallbackFocusHelp);
  EXPECT_EQ(calls.back().second, &itemContext) << "the context of the item at the end of the active path";
  Focus(tiles[2]);  // the strip's active tab
  Focus(item1);
  Key(SCAN_RIGHT);
  EXPECT_EQ(Focused(), "item2") << "the page's own column comes first";
  Key(SCAN_RIGHT);  // the page passes Right at its end (mode 1, nested): the strip moves
  EXPECT_EQ(strip->view->GetActiveChild(), tiles[3]->view);
  EXPECT_EQ(Focused(), "T3");
  Focus(tiles[0]);
  Key(SCAN_LEFT);  // no wrap: the strip passes Left to the setup page, which hands it back
  EXPECT_EQ(Focused(), "T0") << "handled once: nothing moves";
  Focus(item2);
  Key(0, CHAR_TAB);
  EXPECT_FALSE(setup->HandleAction(ENGINE_ACTION_LEFT)) << "the setup page takes no action itself";
  Shot("setup_page");
}

}  // namespace
}  // namespace gui_test
