// Where the widget factory places a node's widget, and the toolkit's page
// containers and tab strip it makes from a page table, configured from
// their styles and moving the focus as the setup's pages need.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "animated_page_container.h"
#include "brax_setup_page_container.h"
#include "container_support.h"
#include "gui_fixture.h"
#include "horizontal_list_container.h"
#include "page_container.h"
#include "page_engine.h"
#include "page_kinds.h"
#include "page_model.h"
#include "uefi/protocols/simple_text_in.h"
#include "widget_factory.h"

namespace {

using WidgetFactoryTest = gui_test::GuiTest;

// A parent whose item type has no widget passes its children up to the
// nearest ancestor that has one, however far up it is.
TEST_F(WidgetFactoryTest, AParentWithoutAWidgetGivesItsChildrenTheNearestAncestorsView) {
  PAGE_NODE *top = NewPageNode(GUI_ITEM_BARE_VIEW, 0, 0, nullptr);
  PAGE_NODE *bare = NewPageNode(GUI_ITEM_BARE_VIEW, 0, 0, nullptr);
  PAGE_NODE *empty1 = NewPageNode(GUI_ITEM_LABEL, 0, 0, nullptr);
  PAGE_NODE *empty2 = NewPageNode(GUI_ITEM_LABEL, 0, 0, nullptr);
  PAGE_NODE *child = NewPageNode(GUI_ITEM_LABEL, 0, 0, nullptr);
  ASSERT_TRUE(top && bare && empty1 && empty2 && child);
  AppendPageNode(top, bare);
  AppendPageNode(bare, empty1);
  AppendPageNode(empty1, empty2);
  AppendPageNode(empty2, child);
  CViewNode *outer = contentRoot;
  CViewNode *inner = backdrop->view;
  top->Widget = outer;
  bare->Widget = inner;
  EXPECT_EQ(ChildParentView(child), inner) << "two parents without a widget";
  EXPECT_EQ(ChildParentView(empty1), inner);
  EXPECT_EQ(ChildParentView(bare), outer);
  bare->Widget = nullptr;
  EXPECT_EQ(ChildParentView(child), outer) << "the next one up";
  // The views belong to the fixture.
  top->Widget = nullptr;
  FreePageTree(top);
}

// A page of the advanced mode's shape: a root (mode 0, a 300-ms callback
// timer) holding the content area (2011) with a 400-wide tab strip of three
// 150-wide tabs (activate on move, no wrap) and a page area (mode 7: every
// event passed) with one button.
class PageContainerFactoryTest : public gui_test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    activated.clear();
    gGuiScaleX = gGuiScaleY = 1.0f;
  }
  void TearDown() override {
    for (PAGE_NODE *page : pages) {
      HidePageTree(page);
      FreePageTree(page);
    }
    GuiTest::TearDown();
  }

  struct Style {
    UINT32 key, id;
    INT64 value;
  };
  static std::vector<PAGE_PROPERTY_ROW> StyleRows(const std::vector<Style> &styles) {
    std::vector<PAGE_PROPERTY_ROW> rows;
    for (size_t i = 0; i < styles.size(); i++) {
      PAGE_PROPERTY_ROW row = {};
      row.KeyId = styles[i].key;
      row.PropertyId = styles[i].id;
      memcpy(row.Value, &styles[i].value, sizeof(styles[i].value));
      rows.push_back(row);
      if (i + 1 == styles.size() || styles[i + 1].key != styles[i].key) rows.push_back({styles[i].key, 0, {}});
    }
    rows.push_back({});
    return rows;
  }

  // Built and bound as a page is at its first show.
  PAGE_NODE *Build(const PAGE_TABLE_ROW *table, const PAGE_ROW_KIND *kinds, const std::vector<Style> &styles) {
    std::vector<PAGE_PROPERTY_ROW> rows = StyleRows(styles);
    PAGE_NODE *page = BuildPageFromTable(table, kinds, rows.data());
    if (page == nullptr) return nullptr;
    pages.push_back(page);
    CreatePageWidgets(page);
    InitPageWidgets(page, 1);
    InitPageWidgets(page, 2);
    return page;
  }

  PAGE_NODE *BuildTabbedPage() {
    static const PAGE_TABLE_ROW table[] = {
        {nullptr, 0, 0, GUI_ITEM_PAGE_CONTAINER, 0, 1, 10},
        {nullptr, 0, 0, GUI_ITEM_SETUP_PAGE_CONTAINER, 1, 2, 11},
        {nullptr, 0, 0, GUI_ITEM_HORIZONTAL_LIST, 2, 3, 12},
        {nullptr, 0, 0, GUI_ITEM_BUTTON, 3, 4, 13},
        {nullptr, 0, 0, GUI_ITEM_BUTTON, 3, 5, 13},
        {nullptr, 0, 0, GUI_ITEM_BUTTON, 3, 6, 13},
        {nullptr, 0, 0, GUI_ITEM_PAGE_CONTAINER, 2, 7, 14},
        {nullptr, 0, 0, GUI_ITEM_BUTTON, 7, 8, 15},
        {},
    };
    static const PAGE_ROW_KIND kinds[] = {{4, PAGE_KIND_BUTTON, 0},
                                          {5, PAGE_KIND_BUTTON, 0},
                                          {6, PAGE_KIND_BUTTON, 0},
                                          {8, PAGE_KIND_BUTTON, 0},
                                          {}};
    PAGE_NODE *page = Build(table, kinds,
                            {{10, 301, 0}, {10, 302, 0}, {10, 303, 1024}, {10, 304, 768}, {10, 353, 0}, {10, 354, 3},
                             {11, 301, 0}, {11, 302, 0}, {11, 303, 1024}, {11, 304, 768},
                             {12, 301, 0}, {12, 302, 40}, {12, 303, 400}, {12, 304, 40}, {12, 388, 1}, {12, 400, 1},
                             {13, 303, 150}, {13, 304, 40},
                             {14, 301, 0}, {14, 302, 90}, {14, 303, 1024}, {14, 304, 600}, {14, 353, 7},
                             {15, 301, 20}, {15, 302, 20}, {15, 303, 200}, {15, 304, 30}});
    if (page == nullptr) return nullptr;
    PAGE_NODE *strip = FindPageNodeByKey(page, 12);
    int n = 0;
    for (PAGE_NODE *tab = strip != nullptr ? strip->FirstChild : nullptr; tab != nullptr; tab = tab->Next) {
      tabs.push_back(tab);
      static_cast<PAGE_ITEM_ACTION *>(tab->Descriptor->Record)->Event = RecordActivation;
      names[tab->Descriptor] = "tab" + std::to_string(++n);
    }
    return page;
  }

  static EFI_STATUS RecordActivation(PAGE_ITEM_DESCRIPTOR *descriptor, VOID *) {
    activated.push_back(names[descriptor]);
    return EFI_SUCCESS;
  }

  static CWidget *Widget(PAGE_NODE *node) { return static_cast<CWidget *>(node->Widget); }
  void Key(UINT16 scan) {
    HostKey key;
    key.scanCode = scan;
    HostConsoleQueueKey(key);
    RunPasses(1);
  }
  std::string Focused() {
    CViewNode *focused = dispatcher->focusList->FocusedView();
    for (PAGE_NODE *tab : tabs) {
      if (NodeView(tab) == focused) return names[tab->Descriptor];
    }
    return focused != nullptr ? "other" : "";
  }

  std::vector<PAGE_NODE *> pages;
  std::vector<PAGE_NODE *> tabs;
  static inline std::vector<std::string> activated;
  static inline std::map<PAGE_ITEM_DESCRIPTOR *, std::string> names;
};

std::vector<UINT32> gTimerCodes;
VOID RecordCode(VOID *, UINT32 *code, VOID *) { gTimerCodes.push_back(*code); }

// Each container is the toolkit's class, set up from its style, and holds
// its children where the class offers them: page containers in their own
// view, the strip in its list view.
TEST_F(PageContainerFactoryTest, ContainersAreTheToolkitsClassesConfiguredFromTheirStyles) {
  PAGE_NODE *page = BuildTabbedPage();
  ASSERT_NE(page, nullptr);
  PAGE_NODE *content = FindPageNodeByKey(page, 11), *strip = FindPageNodeByKey(page, 12);
  PAGE_NODE *area = FindPageNodeByKey(page, 14), *button = FindPageNodeByKey(page, 15);
  ASSERT_TRUE(content && strip && area && button);
  ASSERT_EQ(tabs.size(), 3u);

  ASSERT_TRUE(Widget(page)->IsKindOf(&kPageContainerType));
  ASSERT_TRUE(Widget(content)->IsKindOf(&kBraxSetupPageContainerType));
  ASSERT_TRUE(Widget(strip)->IsKindOf(&kHorizontalListContainerType));
  ASSERT_TRUE(Widget(area)->IsKindOf(&kPageContainerType));
  auto *root = static_cast<CPageContainer *>(Widget(page));
  EXPECT_EQ(root->navigationMode, 0);
  EXPECT_EQ(static_cast<CPageContainer *>(Widget(area))->navigationMode, 7);
  EXPECT_EQ(static_cast<CPageContainer *>(Widget(content))->navigationMode, 1) << "the default";
  auto *list = static_cast<CHorizontalListContainer *>(Widget(strip));
  EXPECT_EQ(list->activateOnMove, 1);
  EXPECT_EQ(list->noWrap, 1);
  // The page is found by its identity.
  EXPECT_NE(NodeView(page)->GetId(), 0);
  EXPECT_EQ(NodeView(page)->GetId(), PageIdentity(page));
  EXPECT_EQ(NodeView(content)->GetParent(), NodeView(page));
  EXPECT_EQ(NodeView(strip)->GetParent(), NodeView(content));
  EXPECT_EQ(NodeView(button)->GetParent(), NodeView(area));
  for (PAGE_NODE *tab : tabs) EXPECT_EQ(NodeView(tab)->GetParent(), list->listView);
  EXPECT_EQ(NodeView(tabs[2])->GetX(), 300) << "laid out along the strip";

  // The style's period: one code 23 in three 100-ms ticks, to the bound
  // callback's context.
  ASSERT_NE(root->callbackTimerId & kCallbackTimerBit, 0u);
  EXPECT_EQ(gTimerService->callbackTimers[root->callbackTimerId & ~kCallbackTimerBit].period, 3);
  EXPECT_EQ(root->GetCallbackContext(), page->Descriptor);
  root->SetCallback(RecordCode);
  gTimerCodes.clear();
  for (int i = 0; i < 9; i++) {
    AdvanceMs(100);
    RunPasses(1);
  }
  EXPECT_EQ(gTimerCodes, (std::vector<UINT32>{23, 23, 23}));

  // A dialog's page container runs a second timer from the same period.
  static const PAGE_TABLE_ROW dialogTable[] = {{nullptr, 0, 0, GUI_ITEM_ANIMATED_PAGE_CONTAINER, 0, 1, 20}, {}};
  PAGE_NODE *dialog = Build(dialogTable, nullptr, {{20, 303, 300}, {20, 304, 200}, {20, 354, 2}});
  ASSERT_NE(dialog, nullptr);
  auto *animated = static_cast<CAnimatedPageContainer *>(Widget(dialog));
  ASSERT_TRUE(animated->IsKindOf(&kPageContainerType));
  ASSERT_NE(animated->secondTimerId & kCallbackTimerBit, 0u);
  EXPECT_NE(animated->secondTimerId, animated->callbackTimerId);
  EXPECT_EQ(gTimerService->callbackTimers[animated->secondTimerId & ~kCallbackTimerBit].period, 2);
}

// Left and Right from a view inside the content area go to the strip,
// which moves on from its tab, opens each tab it reaches through the item
// action callback, scrolls a tab past its right edge into view and, without
// wrap, stops at the last one.
TEST_F(PageContainerFactoryTest, LeftAndRightInTheContentAreaMoveTheStripAndOpenTheTabs) {
  PAGE_NODE *page = BuildTabbedPage();
  ASSERT_NE(page, nullptr);
  auto *list = static_cast<CHorizontalListContainer *>(Widget(FindPageNodeByKey(page, 12)));
  CViewNode *button = NodeView(FindPageNodeByKey(page, 15));
  app->SetFocusedView(NodeView(tabs[0]));
  app->SetFocusedView(button);
  RunPasses(1);
  const struct {
    const char *name;
    UINT16 scan;
    const char *focused;
    std::vector<std::string> opened;
    INT32 stripX;
  } steps[] = {
      {"right from the page's button", SCAN_RIGHT, "tab2", {"tab2"}, 0},
      {"right to the tab past the edge", SCAN_RIGHT, "tab3", {"tab3"}, -50},
      {"right at the last tab stops", SCAN_RIGHT, "tab3", {}, -50},
      {"left inside the area", SCAN_LEFT, "tab2", {"tab2"}, -50},
      {"left to the tab before the edge", SCAN_LEFT, "tab1", {"tab1"}, 0},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.name);
    activated.clear();
    Key(step.scan);
    AdvanceMs(150);
    RunPasses(2);
    EXPECT_EQ(Focused(), step.focused);
    EXPECT_EQ(activated, step.opened);
    EXPECT_EQ(list->listView->GetX(), step.stripX);
  }
}

}  // namespace
