// The vertical list on the host display: keys from the board's keyboard
// move the focus along its rows and scroll them into view (100-ms
// animations in virtual time), the pages jump by the visible height, and
// the board's pointer drags and flings the rows through the list's scroll
// bar within its limits.
#include "container_fixture.h"
#include "post_input.h"
#include "uefi/protocols/simple_text_in.h"
#include "vertical_list_container.h"
#include "view_node.h"

namespace gui_test {
namespace {

class VerticalListTest : public ContainerTest {
 protected:
  // A 400 x 300 list at (100, 100) in a recorder, with `rows` rows of
  // 380 x 50, 5 pixels apart.
  CVerticalListContainer *MakeList(int rows, CViewNode *parent = nullptr) {
    if (parent == nullptr) {
      outer = AddBox(contentRoot, "outer", 0, 0, INT32(width), INT32(height), 0xFF283040);
      outer->view->SetHitTarget(0);
      parent = outer->view;
    }
    list = new CVerticalListContainer(parent);
    list->Release();
    PropertyList style;
    style.Int(346, 0).Int(347, 5);
    Place(list, 100, 100, 400, 300, style);
    list->view->SetBackgroundColor(0xFF384050);
    for (int i = 0; i < rows; ++i) {
      static const UINT32 kColors[] = {0xFFC04040, 0xFF40A040, 0xFF4060C0, 0xFFC0A040, 0xFF9050C0};
      Tile(list->GetChildParentView(), "r" + std::to_string(i), 10, 0, 380, 50, kColors[i % 5]);
    }
    RunPasses(1);
    return list;
  }
  TileWidget *Row(int i) { return tiles[size_t(i)]; }
  // The scroll animations (100 ms) run out.
  void Settle() {
    AdvanceMs(150);
    RunPasses(2);
  }
  INT32 ListY() { return list->listView->GetY(); }
  BoxController *outer = nullptr;
  CVerticalListContainer *list = nullptr;
};

struct ListKey {
  const char *name;
  int from;
  INT32 fromY;  // the list's place before the key
  UINT16 scan;
  int to;
  INT32 toY;
};

// Rows are 55 pixels apart in a 300-pixel area, 545 pixels in all: the
// list's place runs from 0 to -245.
TEST_F(VerticalListTest, KeysMoveTheFocusAndScrollTheRowIntoView) {
  MakeList(10);
  ASSERT_EQ(list->listView->GetHeight(), 545);
  const ListKey keys[] = {
      {"down within the area", 0, 0, SCAN_DOWN, 1, 0},
      {"down past the bottom aligns its end", 4, 0, SCAN_DOWN, 5, -30},
      {"up past the top aligns its start", 5, -245, SCAN_UP, 4, -215},
      // Home and End keep the spacing between the row and the edge.
      {"up from the first row is Home", 0, -100, SCAN_UP, 0, 5},
      {"down from the last row is End", 9, -245, SCAN_DOWN, 9, -250},
      {"home from the middle", 6, -120, SCAN_HOME, 0, 5},
      {"end from the top", 2, 0, SCAN_END, 9, -250},
      {"page down", 0, 0, SCAN_PAGE_DOWN, 5, -245},
      {"page up", 5, -245, SCAN_PAGE_UP, 1, 0},
      {"page up at the top", 3, 0, SCAN_PAGE_UP, 3, 0},
      {"page down near the end stops at the bottom", 4, -200, SCAN_PAGE_DOWN, 5, -245},
  };
  for (const ListKey &k : keys) {
    SCOPED_TRACE(k.name);
    list->listView->SetY(k.fromY);
    Focus(Row(k.from));
    Key(k.scan);
    Settle();
    EXPECT_EQ(Focused(), "r" + std::to_string(k.to));
    EXPECT_EQ(ListY(), k.toY);
  }
}

TEST_F(VerticalListTest, TheScrollToARowIsAnimatedOverAHundredMilliseconds) {
  MakeList(10);
  Focus(Row(4));
  Key(SCAN_DOWN);
  AdvanceMs(50);
  RunPasses(1);
  EXPECT_NEAR(ListY(), -3, 1) << "-30 x 0.5^3";
  Shot("vertical_list_mid");
  Settle();
  EXPECT_EQ(ListY(), -30);
  Shot("vertical_list_rest");
}

TEST_F(VerticalListTest, AListWhoseRowsFitIgnoresThePageKeys) {
  MakeList(3);
  Focus(Row(1));
  for (UINT16 scan : {SCAN_PAGE_DOWN, SCAN_PAGE_UP}) {
    Key(scan);
    Settle();
    EXPECT_EQ(Focused(), "r1");
    EXPECT_EQ(ListY(), 0);
  }
  log.clear();
  Key(SCAN_LEFT);
  EXPECT_EQ(EventsOf("outer"), std::vector<UINT32>{0x9006}) << "the list passes what it does not use";
}

// A click gives the row the focus: Up then goes from that row.
TEST_F(VerticalListTest, UpAfterAClickStartsFromTheClickedRow) {
  MakeList(6);
  Focus(Row(0));
  INT32 x = 300, y = 100 + 3 * 55 + 25;
  Step(x, y, false);
  Step(x, y, true);
  Step(x, y, false);
  EXPECT_EQ(Focused(), "r3");
  Key(SCAN_UP);
  EXPECT_EQ(Focused(), "r2");
}

TEST_F(VerticalListTest, TheFocusedRowIsBroughtIntoViewAtOnce) {
  MakeList(10);
  app->SetFocusedView(Row(8)->view);  // focused without the list moving
  EXPECT_EQ(gFocusedView, list->view) << "the list took the focus event as it passed";
  Row(8)->view->PostEvent(GUI_EVENT_SHOW_FOCUSED);
  EXPECT_EQ(ListY(), -195) << "its end at the area's end less the spacing";
  app->SetFocusedView(Row(1)->view);
  Row(1)->view->PostEvent(GUI_EVENT_SHOW_FOCUSED);
  EXPECT_EQ(ListY(), -50);
}

// The favourites page's request after it changed the list: the end is
// shown and the last row redraws its look, the focus stays.
TEST_F(VerticalListTest, RequestTwentyFiveShowsTheEndWithoutMovingTheFocus) {
  MakeList(10);
  Focus(Row(2));
  log.clear();
  EXPECT_TRUE(list->HandleAction(kListRedrawEnd));
  Settle();
  EXPECT_EQ(ListY(), -250);
  EXPECT_EQ(Focused(), "r2");
  EXPECT_EQ(std::count(log.begin(), log.end(), "r9 focus"), 1);
  EXPECT_FALSE(list->HandleAction(ENGINE_ACTION_SELECT));
}

// A drag of the rows moves the list with the pointer within its limits; a
// quick one flings on after the release and stops at the limit.
TEST_F(VerticalListTest, ThePointerDragsAndFlingsTheRowsWithinTheLimits) {
  MakeList(10);
  Step(300, 350, false);
  Step(300, 350, true);
  for (INT32 y = 340; y >= 290; y -= 10) {
    AdvanceMs(40);
    Step(300, y, true);
  }
  EXPECT_EQ(ListY(), -60);
  for (int i = 0; i < 5; ++i) {  // held still before the release
    AdvanceMs(10);
    Step(300, 290, true);
  }
  Step(300, 290, false);
  AdvanceMs(200);
  RunPasses(1);
  EXPECT_EQ(ListY(), -60) << "a drag that stopped does not fling";
  Step(300, 350, false);
  Step(300, 350, true);
  for (INT32 y = 338; y >= 290; y -= 12) {
    AdvanceMs(10);
    Step(300, y, true);
  }
  EXPECT_EQ(ListY(), -120);
  Step(300, 290, false);
  AdvanceMs(100);
  RunPasses(1);
  EXPECT_LT(ListY(), -120) << "the fling goes on";
  Shot("vertical_list_fling");
  for (int i = 0; i < 30; ++i) {
    AdvanceMs(100);
    RunPasses(1);
  }
  EXPECT_EQ(ListY(), -245) << "it stops at the limit";
  Step(300, 150, false);
  Step(300, 150, true);
  Step(300, 650, true);
  Step(300, 650, false);
  EXPECT_EQ(ListY(), 0) << "dragged down, held at the top";
}

class ScaledVerticalListTest : public VerticalListTest {
 protected:
  VideoMode Mode() const override { return k1280x1024; }
};

// Offsets and spacing take the horizontal factor (1.25 at 1280 wide).
TEST_F(ScaledVerticalListTest, StartOffsetAndSpacingAreScaledHorizontally) {
  auto *l = new CVerticalListContainer(contentRoot);
  l->Release();
  PropertyList style;
  style.Int(346, 10).Int(347, 4);
  Place(l, 0, 0, 400, 300, style);
  EXPECT_EQ(l->listLayout->startOffset, 12);
  EXPECT_EQ(l->listLayout->spacing, 5);
  TileWidget *a = Tile(l->GetChildParentView(), "a", 0, 0, 100, 30, 0xFF808080);
  TileWidget *b = Tile(l->GetChildParentView(), "b", 0, 0, 100, 30, 0xFF808080);
  EXPECT_EQ(a->view->GetY(), 12);
  EXPECT_EQ(b->view->GetY(), 47);
}

}  // namespace
}  // namespace gui_test
