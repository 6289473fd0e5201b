// The layout managers over views under the content root, laid out through
// the views' own setters as the containers use them.
#include <vector>

#include "boot/host_boot.h"
#include "gui_fixture.h"
#include "row_layout.h"
#include "tree_layout.h"
#include "vertical_list_layout.h"

namespace {

using gui_test::GuiTest;

class LayoutTest : public GuiTest {
 protected:
  // A view for the manager, under the content root.
  CViewNode *Body(INT32 w, INT32 h) {
    CViewNode *body = new CViewNode(contentRoot);
    body->SetWidth(w);
    body->SetHeight(h);
    return body;
  }
  // A child announced to the parent's manager, as a controller does it.
  static CViewNode *Child(CViewNode *parent, INT32 w, INT32 h, bool visible = true, bool exempt = false) {
    CViewNode *v = new CViewNode(parent);
    v->SetVisible(visible);
    v->SetLayoutExempt(exempt);
    v->SetWidth(w);
    v->SetHeight(h);
    parent->OnChildAdded(v);
    return v;
  }
  template <typename T>
  static T *Attach(CViewNode *body, T *manager) {
    body->SetLayoutManager(manager);
    manager->Release();  // the view holds the other reference
    return manager;
  }
  static std::vector<CViewNode *> Children(CViewNode *v) {
    std::vector<CViewNode *> out;
    for (CViewNode *c = v->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) out.push_back(c);
    return out;
  }
};

struct Placed {
  INT32 x, y;
};

void ExpectPlaces(const std::vector<CViewNode *> &views, const std::vector<Placed> &places) {
  ASSERT_EQ(views.size(), places.size());
  for (size_t i = 0; i < views.size(); ++i) {
    EXPECT_EQ(views[i]->GetX(), places[i].x) << "child " << i;
    EXPECT_EQ(views[i]->GetY(), places[i].y) << "child " << i;
  }
}

TEST_F(LayoutTest, TreeLayoutStacksVisibleRowsAtTheIndentAndMeasuresThem) {
  struct Row {
    INT32 height;
    bool visible;
  };
  struct Case {
    const char *name;
    INT32 indent, topMargin, spacing;
    std::vector<Row> rows;
    std::vector<Placed> places;  // hidden rows keep (0, 0)
    INT32 contentHeight;
  };
  const Case cases[] = {
      {"all hidden", 0, 5, 0, {{30, false}, {20, false}}, {{0, 0}, {0, 0}}, 0},
      {"one row", 0, 5, 0, {{30, true}}, {{20, 5}}, 40},
      {"indent and spacing", 12, 3, 4, {{23, true}, {23, true}, {10, true}}, {{32, 3}, {32, 30}, {32, 57}}, 70},
      {"a hidden row takes no room", 0, 0, 2, {{23, true}, {50, false}, {23, true}}, {{20, 0}, {0, 0}, {20, 25}}, 48},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CViewNode *body = Body(300, 400);
    CTreeLayout *tree = new CTreeLayout();
    tree->SetMarginX(c.indent);
    tree->SetMarginY(c.topMargin);
    tree->SetGapY(c.spacing);
    Attach(body, tree);
    EXPECT_EQ(tree->contentHeight, 0);  // attaching laid out the empty view
    for (const Row &r : c.rows) Child(body, 100, r.height, r.visible);
    ExpectPlaces(Children(body), c.places);
    EXPECT_EQ(tree->contentHeight, c.contentHeight);
    EXPECT_EQ(tree->childCount, INT32(c.rows.size()));
    contentRoot->RemoveChild(body);
  }
}

TEST_F(LayoutTest, LinearLayoutMovesOneAxisAndSkipsExemptChildren) {
  struct Case {
    const char *name;
    INT32 orientation, start, spacing;
    std::vector<Placed> places;
  };
  // Children: 40 x 30, 50 x 20 exempt, 60 x 10, each first placed at (7, 9).
  const Case cases[] = {
      {"vertical", 1, 5, 2, {{7, 5}, {7, 9}, {7, 37}}},
      {"horizontal", 0, 0, 3, {{0, 9}, {7, 9}, {43, 9}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CViewNode *body = Body(300, 300);
    CVerticalListLayout *list = new CVerticalListLayout();
    list->SetOrientation(c.orientation);
    list->SetStartOffset(c.start);
    list->SetSpacing(c.spacing);
    Attach(body, list);
    const INT32 sizes[3][2] = {{40, 30}, {50, 20}, {60, 10}};
    for (int i = 0; i < 3; ++i) {
      CViewNode *v = new CViewNode(body);
      v->SetLayoutExempt(i == 1);
      v->SetX(7);
      v->SetY(9);
      v->SetWidth(sizes[i][0]);
      v->SetHeight(sizes[i][1]);
      body->OnChildAdded(v);
    }
    ExpectPlaces(Children(body), c.places);
    contentRoot->RemoveChild(body);
  }
}

TEST_F(LayoutTest, RowLayoutFlowsChildrenClearOfEachOther) {
  struct Case {
    const char *name;
    INT32 mode, left, top, gapX, gapY;
    INT32 viewWidth, viewHeight;
    std::vector<std::vector<INT32>> children;  // w, h, exempt, x, y (exempt ones keep x, y)
    std::vector<Placed> places;
    INT32 contentHeight;
  };
  const Case cases[] = {
      {"two on a row, the third wraps", 0, 0, 0, 10, 10, 250, 200,
       {{100, 30, 0}, {100, 30, 0}, {100, 30, 0}}, {{0, 0}, {110, 0}, {0, 40}}, 70},
      {"margins", 0, 5, 6, 4, 2, 250, 200, {{100, 20, 0}, {100, 20, 0}}, {{5, 6}, {109, 6}}, 32},
      {"an exempt child is an obstacle", 0, 0, 0, 10, 10, 400, 200,
       {{50, 50, 1, 0, 0}, {100, 30, 0}}, {{0, 0}, {60, 0}}, 50},
      {"bottom right, then leftwards", 3, 0, 0, 0, 0, 300, 200,
       {{100, 30, 0}, {100, 30, 0}}, {{75, 170}, {190, 170}}, 30},
      {"zero-size children never collide", 0, 3, 4, 10, 10, 250, 200,
       {{0, 30, 0}, {100, 0, 0}, {0, 0, 0}}, {{3, 4}, {3, 4}, {3, 4}}, 38},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CViewNode *body = Body(c.viewWidth, c.viewHeight);
    CRowLayout *row = new CRowLayout();
    row->placementMode = c.mode;
    row->SetMarginX(c.left);
    row->SetMarginY(c.top);
    row->SetGapX(c.gapX);
    row->SetGapY(c.gapY);
    Attach(body, row);
    for (const std::vector<INT32> &ch : c.children) {
      CViewNode *v = new CViewNode(body);
      v->SetLayoutExempt(ch[2] != 0);
      if (ch[2] != 0) {
        v->SetX(ch[3]);
        v->SetY(ch[4]);
      }
      v->SetWidth(ch[0]);
      v->SetHeight(ch[1]);
      body->OnChildAdded(v);
    }
    // Mode 3 walks the children from the last one.
    ExpectPlaces(Children(body), c.places);
    EXPECT_EQ(row->contentHeight, c.contentHeight);
    contentRoot->RemoveChild(body);
  }
}

// With negative gaps a move could land on the obstacle again; each step
// still advances, so the placement ends clear of every other child.
TEST_F(LayoutTest, RowLayoutEndsWithNegativeGaps) {
  CViewNode *body = Body(250, 400);
  CRowLayout *row = Attach(body, new CRowLayout());
  row->SetGapX(-200);
  row->SetGapY(-100);
  for (int i = 0; i < 4; ++i) Child(body, 100, 30);
  std::vector<CViewNode *> kids = Children(body);
  for (size_t i = 0; i < kids.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      bool apart = kids[i]->GetX() >= kids[j]->GetX() + 100 || kids[j]->GetX() >= kids[i]->GetX() + 100 ||
                   kids[i]->GetY() >= kids[j]->GetY() + 30 || kids[j]->GetY() >= kids[i]->GetY() + 30;
      EXPECT_TRUE(apart) << i << " overlaps " << j;
    }
  }
}

TEST_F(LayoutTest, ItemArrayGrowsKeepsOrderAndDropsRemovedChildren) {
  CViewNode *body = Body(100, 100);
  CVerticalListLayout *list = Attach(body, new CVerticalListLayout());
  std::vector<CViewNode *> made;
  for (int i = 0; i < 201; ++i) made.push_back(Child(body, 10, 1));
  EXPECT_EQ(list->items.capacity, 400u);
  ASSERT_EQ(list->items.count, 201);
  for (int i = 0; i < 201; ++i) EXPECT_EQ(list->items.Item(i), made[i]);
  EXPECT_EQ(list->items.items[201], nullptr);
  EXPECT_EQ(made[200]->GetY(), 200);

  // A removed child leaves the array, so relinking cannot bring it back.
  body->RemoveChild(made[5]);
  EXPECT_EQ(list->items.count, 200);
  EXPECT_FALSE(list->items.Contains(made[5]));
  EXPECT_EQ(made[6]->GetY(), 5);
  list->LinkChildren(body);
  EXPECT_EQ(Children(body).size(), 200u);
  EXPECT_EQ(made[200]->GetY(), 199);
}

TEST_F(LayoutTest, FailedGrowthAndTheCountLimitLeaveTheArrayAsItWas) {
  CViewNode *body = Body(100, 100);
  CVerticalListLayout *list = Attach(body, new CVerticalListLayout());
  for (int i = 0; i < 200; ++i) Child(body, 10, 1);
  CViewNode **before = list->items.items;
  CViewNode *extra = new CViewNode(body);
  HostPoolFailAfter(0);
  body->OnChildAdded(extra);
  HostPoolFailAfter(-1);
  EXPECT_EQ(list->items.count, 200);
  EXPECT_EQ(list->items.capacity, 200u);
  EXPECT_EQ(list->items.items, before);
  EXPECT_FALSE(list->items.Contains(extra));

  // A duplicate is refused, and so is a view beyond the 16-bit count.
  EXPECT_FALSE(list->items.Add(list->items.Item(3)));
  CLayoutItems wide;
  ASSERT_TRUE(wide.Init());
  wide.count = kLayoutItemLimit;
  wide.capacity = kLayoutItemLimit;  // as if grown that far; nothing is read
  EXPECT_FALSE(wide.Add(extra));
  EXPECT_EQ(wide.count, kLayoutItemLimit);
  wide.count = 0;
  wide.capacity = kLayoutItemStep;
  wide.Free();
}

TEST_F(LayoutTest, LinkChildrenFollowsTheArrayAndKeepsUnlistedChildrenFirst) {
  CViewNode *body = Body(200, 200);
  CViewNode *label = new CViewNode(body);  // made before the manager: not listed
  label->SetHeight(23);
  CTreeLayout *tree = Attach(body, new CTreeLayout());
  CViewNode *a = Child(body, 50, 10), *b = Child(body, 50, 10), *c = Child(body, 50, 10);

  // An empty array changes nothing and lays nothing out (a pass would
  // move the child to the new indent).
  CViewNode *other = Body(200, 200);
  CTreeLayout *empty = Attach(other, new CTreeLayout());
  CViewNode *loose = new CViewNode(other);
  loose->SetHeight(5);
  empty->SetMarginX(50);
  empty->LinkChildren(other);
  EXPECT_EQ(loose->GetX(), 20);
  EXPECT_EQ(other->GetFirstChild(), loose);

  tree->items.items[0] = c;
  tree->items.items[2] = a;
  tree->LinkChildren(body);
  std::vector<CViewNode *> order = Children(body);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], label);
  EXPECT_EQ(order[1], c);
  EXPECT_EQ(order[2], b);
  EXPECT_EQ(order[3], a);
  EXPECT_EQ(body->GetLastChild(), a);
  EXPECT_EQ(a->GetNextSibling(), nullptr);
  EXPECT_EQ(label->GetPrevSibling(), nullptr);
  // Laid out in the new order, the label first.
  EXPECT_EQ(c->GetY(), 23);
  EXPECT_EQ(a->GetY(), 43);
}

}  // namespace
