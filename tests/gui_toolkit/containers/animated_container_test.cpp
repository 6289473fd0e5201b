// The animated container on the host display: the board's pointer opens it
// at its top-right corner and closes it when it leaves to the left, the
// slide runs in virtual time, the children join and leave the focus order,
// and Up and Down move among them.
#include "animated_container.h"
#include "container_fixture.h"
#include "uefi/protocols/simple_text_in.h"
#include "view_node.h"

namespace gui_test {
namespace {

class AnimatedContainerTest : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    if (HasFatalFailure()) return;
    outer = AddBox(contentRoot, "outer", 0, 0, INT32(width), INT32(height), 0xFF283040);
    outer->view->SetHitTarget(0);
    outside = Tile(outer->view, "O", 40, 100, 200, 60, 0xFF808080);
    panel = new CAnimatedContainer(outer->view);
    panel->Release();
    PropertyList style;
    style.Int(340, 0).Int(346, 10).Int(347, 8);
    Place(panel, 600, 100, 300, 400, style);
    panel->bodyView->SetBackgroundColor(0xFF505868);
    for (int i = 0; i < 3; ++i) {
      Tile(panel->GetChildParentView(), std::string(1, char('1' + i)), 10, 0, 280, 60, 0xFF4070B0 + 0x200000 * UINT32(i));
    }
    RunPasses(1);
  }
  // The panel opened by the pointer and its slide run to the end.
  void Open() {
    Step(700, 300, false);
    Step(895, 105, false);
    AdvanceMs(750);
    RunPasses(2);
    ASSERT_EQ(panel->open, 1);
    ASSERT_EQ(panel->animating, 0);
  }
  BoxController *outer = nullptr;
  TileWidget *outside = nullptr;
  CAnimatedContainer *panel = nullptr;
};

TEST_F(AnimatedContainerTest, OnlyTheTopRightCornerOpensThePanel) {
  EXPECT_EQ(panel->bodyView->GetVisible(), 0) << "closed at construction";
  EXPECT_EQ(panel->view->GetVisible(), 1);
  const struct {
    INT32 x, y;
  } touches[] = {{879, 105}, {880, 121}, {700, 110}, {880, 120}};
  const bool opens[] = {false, false, false, true};
  for (size_t i = 0; i < 4; ++i) {
    Step(touches[i].x, touches[i].y, false);
    EXPECT_EQ(panel->open, opens[i]) << touches[i].x << "," << touches[i].y;
  }
  EXPECT_EQ(panel->homeX, 600);
  EXPECT_EQ(panel->homeY, 100);
  // The layout stacks the children from the start offset with the spacing.
  CViewNode *first = panel->bodyView->GetFirstChild();
  EXPECT_EQ(first->GetY(), 10);
  EXPECT_EQ(first->GetNextSibling()->GetY(), 78);
  EXPECT_EQ(first->GetNextSibling()->GetNextSibling()->GetY(), 146);
}

// The slide over 700 ms (t^3) from one panel width to the right; leaving
// while it runs does not close the panel.
TEST_F(AnimatedContainerTest, ThePanelSlidesInAndIgnoresTheLeaveWhileMoving) {
  Step(700, 300, false);
  Step(895, 105, false);
  EXPECT_EQ(panel->animating, 1);
  AdvanceMs(350);
  RunPasses(1);
  EXPECT_NEAR(panel->view->GetX(), 862, 3) << "900 - 300 x 0.5^3";
  EXPECT_EQ(panel->bodyView->GetVisible(), 1);
  Step(100, 300, false);  // off to the left, mid-slide
  EXPECT_EQ(panel->open, 1);
  Shot("animated_container_mid");
  AdvanceMs(400);
  RunPasses(2);
  EXPECT_EQ(panel->view->GetX(), 600) << "it ends at its home";
  EXPECT_EQ(panel->open, 1);
  EXPECT_EQ(panel->animating, 0);
  Shot("animated_container_open");
}

// Only the children that can take the focus join the focus order.
TEST_F(AnimatedContainerTest, OpeningAddsOnlyFocusableChildren) {
  BoxController *caption = AddBox(panel->GetChildParentView(), "caption", 10, 0, 280, 30, 0xFF202020);
  UINT32 listed = dispatcher->focusList->count;
  Open();
  EXPECT_EQ(dispatcher->focusList->count, listed) << "the caption is no focus stop";
  (void)caption;
}

TEST_F(AnimatedContainerTest, LeavingToTheLeftClosesItAndTheFocusComesOut) {
  Open();
  TileWidget *two = tiles[2];
  Focus(two);
  Step(1000, 300, false);  // out to the right: stays open
  Step(895, 300, false);   // back over the panel beside its rows
  EXPECT_EQ(panel->open, 1);
  Step(100, 300, false);  // out to the left
  EXPECT_EQ(panel->open, 0);
  EXPECT_EQ(panel->animating, 1);
  AdvanceMs(350);
  RunPasses(1);
  EXPECT_NEAR(panel->view->GetX(), 637, 3) << "600 + 300 x 0.5^3";
  Shot("animated_container_closing");
  AdvanceMs(400);
  RunPasses(2);
  EXPECT_EQ(panel->view->GetX(), 600);
  EXPECT_EQ(panel->bodyView->GetVisible(), 0);
  EXPECT_EQ(Focused(), "O") << "the focus left the closed panel for an enabled view";
  Shot("animated_container_closed");
  // Closed as it was built: the corner opens it again.
  Step(700, 300, false);
  Step(890, 110, false);
  EXPECT_EQ(panel->open, 1);
}

struct PanelKey {
  const char *from;
  UINT16 scan;
  const char *to;
  bool passed;  // the event reached the page around the panel
};

TEST_F(AnimatedContainerTest, UpAndDownMoveAmongTheChildrenOtherKeysGoOn) {
  Open();
  const PanelKey keys[] = {
      {"1", SCAN_DOWN, "2", false}, {"2", SCAN_DOWN, "3", false}, {"3", SCAN_DOWN, "3", false},
      {"3", SCAN_UP, "2", false},   {"1", SCAN_UP, "1", false},   {"2", SCAN_LEFT, "2", true},
      {"2", SCAN_RIGHT, "2", true},
  };
  for (const PanelKey &k : keys) {
    SCOPED_TRACE(std::string(k.from) + " key " + std::to_string(k.scan));
    for (TileWidget *t : tiles) {
      if (t->name == k.from) Focus(t);
    }
    log.clear();
    Key(k.scan);
    EXPECT_EQ(Focused(), k.to);
    bool passed = false;
    for (UINT32 code : EventsOf("outer")) passed |= code == 0x9006 || code == 0x9007;
    EXPECT_EQ(passed, k.passed);
  }
  EXPECT_EQ(panel->view->GetActiveChild(), tiles[2]->view) << "the focus event names the active child";
}

}  // namespace
}  // namespace gui_test
