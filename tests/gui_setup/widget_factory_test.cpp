// Where the widget factory places a node's widget.
#include <gtest/gtest.h>

#include "gui_fixture.h"
#include "page_kinds.h"
#include "page_model.h"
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

}  // namespace
