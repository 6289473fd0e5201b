// The tree nodes in a vertical list on the host display, built as the page
// engine builds a menu tree (style, value, state, focus registration): the
// board's keyboard moves along the rows that are seen and expands and
// collapses nodes, the pointer toggles and activates them, and the rows
// scroll the list.
#include <cstring>
#include <functional>
#include <map>

#include "container_fixture.h"
#include "engine_utility.h"
#include "images/board_images.h"
#include "post_input.h"
#include "tree_node_container.h"
#include "uefi/protocols/simple_text_in.h"
#include "value_converters.h"
#include "vertical_list_container.h"
#include "view_node.h"

namespace gui_test {
namespace {

// A 24-bit BMP of w x h pixels, colour(x, y) each (0xRRGGBB).
std::vector<uint8_t> Bmp(int w, int h, const std::function<uint32_t(int, int)> &colour) {
  int row = (w * 3 + 3) & ~3;
  std::vector<uint8_t> out(54 + size_t(row) * h, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, uint32_t(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  out[26] = 1;
  out[28] = 24;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t c = colour(x, y);
      size_t at = 54 + size_t(h - 1 - y) * row + size_t(x) * 3;
      out[at] = uint8_t(c);
      out[at + 1] = uint8_t(c >> 8);
      out[at + 2] = uint8_t(c >> 16);
    }
  }
  return out;
}

VOID RecordActivation(VOID *context, UINT32 *code, VOID *) {
  static_cast<std::vector<UINT32> *>(context)->push_back(*code);
}

class TreeNodeTest : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    if (HasFatalFailure()) return;
    outer = AddBox(contentRoot, "outer", 0, 0, INT32(width), INT32(height), 0xFF283040);
    outer->view->SetHitTarget(0);
  }
  CVerticalListContainer *MakeList(INT32 h = 600) {
    list = new CVerticalListContainer(outer->view);
    list->Release();
    Place(list, 100, 60, 500, h);
    list->view->SetBackgroundColor(0xFF303848);
    return list;
  }
  // A node under `parent` (the list, or another node), as the page engine
  // binds a menu entry to it.
  CTreeNodeContainer *Node(CWidget *parent, const std::u16string &text, bool expandable) {
    auto *node = new CTreeNodeContainer(parent->GetChildParentView());
    node->Release();
    node->SetCallbackContext(&activations);
    PropertyList style;
    style.Int(303, 480).Byte(330, 1).Int(310, 16).Byte(348, expandable ? 1 : 0).Byte(335, 1);
    node->ApplyProperties(style.Head());
    node->SetCallback(RecordActivation);
    node->SetValueType(105);
    UINTN bytes = (text.size() + 1) * sizeof(char16_t);
    VOID *copy = AllocZeroedPool(bytes);
    memcpy(copy, text.c_str(), bytes);
    node->SetValue(copy, bytes);
    node->SetFocusable(TRUE);
    node->SetState(WIDGET_STATE_NORMAL);
    node->UpdateFocusRegistration();
    names[node->view] = std::string(text.begin(), text.end());
    return node;
  }
  // Main (Sub1, Sub2 (Deep1)), Advanced (A1), Boot.
  void MakeMenu() {
    MakeList();
    main = Node(list, u"Main", true);
    sub1 = Node(main, u"Sub1", false);
    sub2 = Node(main, u"Sub2", true);
    deep1 = Node(sub2, u"Deep1", false);
    advanced = Node(list, u"Advanced", true);
    a1 = Node(advanced, u"A1", false);
    boot = Node(list, u"Boot", false);
    RunPasses(2);
  }
  std::string FocusedNode() {
    CViewNode *f = dispatcher->focusList->FocusedView();
    return names.count(f) ? names[f] : "";
  }
  BoxController *outer = nullptr;
  CVerticalListContainer *list = nullptr;
  CTreeNodeContainer *main = nullptr, *sub1 = nullptr, *sub2 = nullptr, *deep1 = nullptr, *advanced = nullptr,
                     *a1 = nullptr, *boot = nullptr;
  std::map<CViewNode *, std::string> names;
  std::vector<UINT32> activations;
};

TEST_F(TreeNodeTest, OnlyTopLevelNodesShowUntilTheirParentsExpand) {
  MakeMenu();
  EXPECT_EQ(main->view->GetVisible(), 1);
  EXPECT_EQ(sub1->view->GetVisible(), 0);
  EXPECT_EQ(deep1->view->GetVisible(), 0);
  EXPECT_EQ(main->view->GetHeight(), 23) << "a collapsed node is one row";
  EXPECT_EQ(advanced->view->GetY(), 23);
  EXPECT_EQ(boot->view->GetY(), 46);
  EXPECT_EQ(main->label->GetView()->GetHeight(), 23) << "a font size gives the label a row's height";
  EXPECT_EQ(main->label->GetView()->GetX(), 20) << "the row's text sits after the expander";
  main->Expand();
  RunPasses(2);
  EXPECT_EQ(sub1->view->GetVisible(), 1);
  EXPECT_EQ(deep1->view->GetVisible(), 0) << "grandchildren are not touched";
  EXPECT_EQ(main->view->GetHeight(), 69) << "its row and two child rows";
  EXPECT_EQ(sub1->view->GetAbsoluteX(), main->view->GetAbsoluteX() + 20) << "child rows are indented";
  EXPECT_EQ(advanced->view->GetY(), 69);
  Shot("tree_expanded");
}

struct TreeKey {
  const char *from;
  UINT16 scan;
  const char *to;
};

// The focus walks the rows that are seen, in tree order; Left and Right
// collapse and expand.
TEST_F(TreeNodeTest, KeysWalkTheRowsThatAreSeenAndFoldTheNodes) {
  MakeMenu();
  const TreeKey keys[] = {
      {"Main", SCAN_DOWN, "Advanced"},  // collapsed: its rows are not seen
      {"Advanced", SCAN_UP, "Main"},
      {"Main", SCAN_RIGHT, "Main"},  // expands
      {"Main", SCAN_DOWN, "Sub1"},   // into its first child row
      {"Sub1", SCAN_DOWN, "Sub2"},
      {"Sub2", SCAN_DOWN, "Advanced"},  // Sub2 is collapsed
      {"Advanced", SCAN_UP, "Sub2"},    // the last row seen of Main
      {"Sub2", SCAN_RIGHT, "Sub2"},
      {"Sub2", SCAN_DOWN, "Deep1"},
      {"Deep1", SCAN_DOWN, "Advanced"},  // out of two levels
      {"Advanced", SCAN_UP, "Deep1"},    // back into the deepest last row
      {"Deep1", SCAN_UP, "Sub2"},
      {"Sub1", SCAN_UP, "Main"},  // from a first child row to its parent
      {"Boot", SCAN_DOWN, "Boot"},  // the last row: the focus stays
      {"Main", SCAN_UP, "Main"},
      {"Sub2", SCAN_LEFT, "Sub2"},  // collapses
      {"Sub2", SCAN_DOWN, "Advanced"},
  };
  for (const TreeKey &k : keys) {
    SCOPED_TRACE(std::string(k.from) + " key " + std::to_string(k.scan));
    for (auto &[view, name] : names) {
      if (name == k.from) app->SetFocusedView(view);
    }
    Key(k.scan);
    EXPECT_EQ(FocusedNode(), k.to);
  }
  EXPECT_EQ(main->expanded, 1);
  EXPECT_EQ(sub2->expanded, 0);
}

TEST_F(TreeNodeTest, ANodeThatDoesNotExpandPassesLeftAndRightOn) {
  MakeMenu();
  app->SetFocusedView(boot->view);
  log.clear();
  Key(SCAN_LEFT);
  Key(SCAN_RIGHT);
  EXPECT_EQ(EventsOf("outer"), (std::vector<UINT32>{0x9006, 0x9007}));
  app->SetFocusedView(main->view);
  log.clear();
  Key(0, CHAR_TAB);
  EXPECT_EQ(EventsOf("outer"), (std::vector<UINT32>{0x900D}));
}

TEST_F(TreeNodeTest, ADisabledNodeIsHiddenAndSkipped) {
  MakeMenu();
  advanced->SetState(WIDGET_STATE_DISABLED);
  RunPasses(1);
  EXPECT_EQ(advanced->view->GetVisible(), 0);
  EXPECT_EQ(boot->view->GetY(), 23) << "it takes no room";
  app->SetFocusedView(main->view);
  Key(SCAN_DOWN);
  EXPECT_EQ(FocusedNode(), "Boot");
  Key(SCAN_UP);
  EXPECT_EQ(FocusedNode(), "Main");
  main->Expand();
  sub2->SetState(WIDGET_STATE_DISABLED);
  main->Collapse();
  main->Expand();
  EXPECT_EQ(sub2->view->GetVisible(), 0) << "expanding shows no suppressed row";
}

// The expander area toggles; the right end of the row activates.
TEST_F(TreeNodeTest, ClicksToggleAtTheExpanderAndActivateAtTheRowsEnd) {
  MakeMenu();
  INT32 x0 = main->view->GetAbsoluteX(), y0 = main->view->GetAbsoluteY();
  INT32 cw = main->contentView->GetWidth();
  auto click = [&](INT32 x, INT32 y) {
    Step(x0 + x, y0 + y, false);
    Step(x0 + x, y0 + y, true);
    Step(x0 + x, y0 + y, false);
  };
  click(10, 10);
  EXPECT_EQ(main->expanded, 1);
  click(10, 10);
  EXPECT_EQ(main->expanded, 0);
  click(cw - 10, 5);
  EXPECT_EQ(activations, std::vector<UINT32>{kTreeCallbackActivate});
  click(cw / 2, 10);
  click(cw - 30, 10);
  EXPECT_EQ(activations.size(), 1u) << "the middle of the row does nothing";
  app->SetFocusedView(boot->view);
  Key(0, CHAR_CARRIAGE_RETURN);
  EXPECT_EQ(activations.size(), 2u) << "Enter activates";
  Shot("tree_focused");
}

// Moving down past the list's bottom scrolls it at once so that the row
// ends at the bottom; Page Down walks rows until a page is scrolled.
TEST_F(TreeNodeTest, RowsScrollTheListAndPagesWalkAPage) {
  MakeList(230);  // ten rows seen
  std::vector<CTreeNodeContainer *> rows;
  for (int i = 0; i < 30; ++i) rows.push_back(Node(list, u"Row " + std::u16string(1, char16_t(u'A' + i)), false));
  RunPasses(2);
  app->SetFocusedView(rows[9]->view);
  EXPECT_EQ(list->listView->GetY(), 0);
  Key(SCAN_DOWN);
  EXPECT_EQ(FocusedNode(), "Row K");
  EXPECT_EQ(list->listView->GetY(), -23) << "its row ends at the bottom";
  Key(SCAN_PAGE_DOWN);
  EXPECT_LE(list->listView->GetY(), -23 - 230);
  std::string afterPage = FocusedNode();
  EXPECT_GT(afterPage, "Row T");
  Shot("tree_paged");
  Key(SCAN_PAGE_UP);
  EXPECT_GE(list->listView->GetY(), -23);
  Key(SCAN_PAGE_UP);
  Key(SCAN_PAGE_UP);
  EXPECT_EQ(list->listView->GetY(), 0) << "back at the top";
  EXPECT_EQ(FocusedNode(), "Row A");
  Key(SCAN_PAGE_UP);
  EXPECT_EQ(FocusedNode(), "Row A");
}

// The page's expand-all and collapse-all requests reach every node; one
// outside any list takes none.
TEST_F(TreeNodeTest, ExpandAndCollapseAllReachEveryNodeInAList) {
  MakeMenu();
  list->view->BroadcastEvent(GUI_EVENT_EXPAND_ALL);
  RunPasses(2);
  EXPECT_EQ(main->expanded, 1);
  EXPECT_EQ(sub2->expanded, 1);
  EXPECT_EQ(deep1->view->GetVisible(), 1);
  EXPECT_EQ(a1->view->GetVisible(), 1);
  Shot("tree_all_expanded");
  list->view->BroadcastEvent(GUI_EVENT_COLLAPSE_ALL);
  RunPasses(2);
  EXPECT_EQ(main->expanded, 0);
  EXPECT_EQ(sub1->view->GetVisible(), 0);
  auto *loose = new CTreeNodeContainer(outer->view);
  loose->Release();
  PropertyList style;
  style.Byte(348, 1);
  loose->ApplyProperties(style.Head());
  loose->view->SendEvent(GUI_EVENT_EXPAND_ALL);
  EXPECT_EQ(loose->expanded, 0) << "without a list the request is ignored";
}

// A child row taken out of its node leaves the node's rows: the walk up
// from the next node ends on the last row that is still there.
TEST_F(TreeNodeTest, ARemovedChildRowIsNoLongerOneOfTheRows) {
  MakeMenu();
  main->Expand();
  RunPasses(1);
  ASSERT_EQ(main->ChildRows(), 2u);
  names.erase(sub2->view);
  Discard(sub2->view);
  RunPasses(1);
  EXPECT_EQ(main->ChildRows(), 1u);
  EXPECT_EQ(main->bodyLayout->childCount, 1);
  app->SetFocusedView(advanced->view);
  Key(SCAN_UP);
  EXPECT_EQ(FocusedNode(), "Sub1");
  app->SetFocusedView(sub1->view);
  Key(SCAN_DOWN);
  EXPECT_EQ(FocusedNode(), "Advanced");
}

// The expander shows the collapsed or the expanded picture at the row's
// left; the hover picture at its right needs both of its ids.
TEST_F(TreeNodeTest, ExpanderAndHoverPicturesOfTheWidgetPackage) {
  constexpr uint16_t kRightArrow = 700, kDownArrow = 701, kHover = 702, kHotSpot = 703;
  BoardImageSet set;
  auto arrow = [](bool down) {
    return Bmp(12, 12, [down](int x, int y) {
      int along = down ? y : x, across = down ? x : y;
      return along >= 2 && along < 10 && std::abs(across - 6) <= (9 - along) / 2 ? 0xF2B700u : 0x303848u;
    });
  };
  set.platformImages.push_back({BOARD_WIDGET_IMAGE_PACKAGE_GUID, kRightArrow, arrow(false)});
  set.platformImages.push_back({BOARD_WIDGET_IMAGE_PACKAGE_GUID, kDownArrow, arrow(true)});
  set.platformImages.push_back({BOARD_WIDGET_IMAGE_PACKAGE_GUID, kHover, Bmp(8, 8, [](int, int) { return 0x808080u; })});
  set.platformImages.push_back({BOARD_WIDGET_IMAGE_PACKAGE_GUID, kHotSpot, Bmp(8, 8, [](int, int) { return 0xF08040u; })});
  ASSERT_NE(BoardSimInstallPlatformImages(set), nullptr);
  MakeMenu();
  PropertyList pictures;
  pictures.Int(303, 480).Byte(330, 1).Int(310, 16).Byte(348, 1).Byte(335, 1).U16(600, kRightArrow).U16(599, kDownArrow)
      .U16(602, kHover);
  main->ApplyProperties(pictures.Head());
  RunPasses(2);
  INT32 x0 = main->view->GetAbsoluteX(), y0 = main->view->GetAbsoluteY(), cw = main->contentView->GetWidth();
  EXPECT_EQ(Pixel(uint32_t(x0 + 3), uint32_t(y0 + 11)), 0xF2B700u) << "the collapsed arrow's point side";
  main->Expand();
  main->view->MarkDirty();
  RunPasses(2);
  EXPECT_EQ(Pixel(uint32_t(x0 + 6), uint32_t(y0 + 7)), 0xF2B700u) << "the expanded arrow";
  Step(x0 + cw - 40, y0 + 10, false);
  RunPasses(1);
  EXPECT_NE(Pixel(uint32_t(x0 + cw - 9), uint32_t(y0 + 11)), 0x808080u) << "602 alone draws nothing";
  pictures.U16(603, kHotSpot);
  main->ApplyProperties(pictures.Head());
  Step(x0 + cw - 41, y0 + 10, false);
  RunPasses(1);
  EXPECT_EQ(Pixel(uint32_t(x0 + cw - 9), uint32_t(y0 + 11)), 0x808080u) << "the hover picture";
  Step(x0 + cw - 8, y0 + 12, false);  // into the hot spot
  RunPasses(1);
  EXPECT_EQ(main->hotSpotHover, 1);
  EXPECT_EQ(Pixel(uint32_t(x0 + cw - 9), uint32_t(y0 + 11)), 0xF08040u) << "the hot spot's picture";
  Shot("tree_pictures");
}

TEST_F(TreeNodeTest, TheFocusedChildRowIsTheLayoutsFocusedItem) {
  MakeMenu();
  main->Expand();
  app->SetFocusedView(sub2->view);
  EXPECT_EQ(main->bodyLayout->focusedItem, 1);
  EXPECT_EQ(main->view->GetActiveChild(), sub2->view);
  EXPECT_EQ(list->view->GetActiveChild(), main->view) << "the list sees the top-level node";
}

}  // namespace
}  // namespace gui_test
