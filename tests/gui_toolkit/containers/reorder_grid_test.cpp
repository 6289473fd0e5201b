// The reorderable tile grid on the host display: tiles dragged by the
// board's pointer through their own drag trackers swap places with the
// tile whose middle they pass, stay inside the grid, land on a drop, and
// the focus order follows their new left-to-right order.
#include "container_fixture.h"
#include "horizontal_scroll_container.h"
#include "uefi/protocols/simple_text_in.h"
#include "view_node.h"

namespace gui_test {
namespace {

class ReorderGridTest : public ContainerTest {
 protected:
  // A 700 x 400 grid at (50, 50), margins and gaps of 10, with `count`
  // tiles of 150 x 100 that use no keys (the grid moves the focus).
  CHorizontalScrollContainer *MakeGrid(int count, INT32 tileWidth = 150) {
    grid = new CHorizontalScrollContainer(contentRoot);
    grid->Release();
    PropertyList style;
    style.Int(342, 10).Int(343, 10).Int(344, 10).Int(345, 10);
    Place(grid, 50, 50, 700, 400, style);
    grid->view->SetBackgroundColor(0xFF30384A);
    for (int i = 0; i < count; ++i) {
      static const UINT32 kColors[] = {0xFFC04040, 0xFF40A040, 0xFF4060C0, 0xFFC0A040, 0xFF9050C0, 0xFF40B0B0};
      TileWidget *t = Tile(grid->GetChildParentView(), std::string(1, char('A' + i)), 0, 0, tileWidth, 100,
                           kColors[i % 6]);
      t->passesKeys = TRUE;
    }
    RunPasses(1);
    return grid;
  }
  TileWidget *Named(const std::string &name) {
    for (TileWidget *t : tiles) {
      if (t->name == name) return t;
    }
    return nullptr;
  }
  // Presses on a tile's centre.
  void Press(TileWidget *tile) {
    px = tile->view->GetAbsoluteX() + tile->view->GetWidth() / 2;
    py = tile->view->GetAbsoluteY() + tile->view->GetHeight() / 2;
    Step(px, py, false);
    Step(px, py, true);
  }
  // Moves the held pointer by (dx, dy) in steps of at most 10 pixels, one
  // pass each (the board keeps the pointer on the screen: paths stay on it).
  void MoveBy(INT32 dx, INT32 dy) {
    INT32 steps = std::max(std::abs(dx), std::abs(dy)) / 10 + 1;
    INT32 x0 = px, y0 = py;
    for (INT32 i = 1; i <= steps; ++i) Step(x0 + dx * i / steps, y0 + dy * i / steps, true);
    px = x0 + dx;
    py = y0 + dy;
  }
  void Release() { Step(px, py, false); }
  void Drag(TileWidget *tile, INT32 dx, INT32 dy) {
    Press(tile);
    MoveBy(dx, dy);
    Release();
  }
  // The tiles' names in the focus order, by walking it with Right.
  std::string FocusOrder() {
    Focus(tiles.back());
    Key(SCAN_HOME);
    std::string order = Focused();
    for (size_t i = 1; i < tiles.size(); ++i) {
      Key(SCAN_RIGHT);
      order += Focused();
    }
    return order;
  }
  std::string OrderByX() {
    std::string order;
    for (UINT32 i = 0; i < grid->bodyLayout->order.count; ++i) {
      for (TileWidget *t : tiles) {
        if (t->view == grid->bodyLayout->order.views[i]) order += t->name;
      }
    }
    return order;
  }
  CHorizontalScrollContainer *grid = nullptr;
  INT32 px = 0, py = 0;
};

struct WrapCase {
  INT32 gridWidth, tileWidth, gap;
  std::vector<std::pair<INT32, INT32>> places;
};

// A tile that does not fit with one gap after it starts a new row, even
// when the tile alone would fit.
TEST_F(ReorderGridTest, TilesWrapWhenATileAndOneGapDoNotFit) {
  const WrapCase cases[] = {
      {250, 100, 10, {{0, 0}, {110, 0}, {0, 110}}},
      {210, 100, 10, {{0, 0}, {0, 110}, {0, 220}}},
      {220, 100, 10, {{0, 0}, {110, 0}, {0, 110}}},
      {330, 100, 0, {{0, 0}, {100, 0}, {200, 0}}},
  };
  for (const WrapCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.gridWidth) + " wide, gap " + std::to_string(c.gap));
    auto *g = new CHorizontalScrollContainer(contentRoot);
    g->Release();
    PropertyList style;
    style.Int(344, UINT32(c.gap)).Int(345, UINT32(c.gap));
    Place(g, 0, 0, c.gridWidth, 600, style);
    std::vector<TileWidget *> made;
    for (size_t i = 0; i < c.places.size(); ++i) made.push_back(Tile(g->GetChildParentView(), "t", 0, 0, c.tileWidth, 100, 0xFF808080));
    g->bodyLayout->Layout(g->bodyView);
    for (size_t i = 0; i < c.places.size(); ++i) {
      EXPECT_EQ(made[i]->view->GetX(), c.places[i].first) << i;
      EXPECT_EQ(made[i]->view->GetY(), c.places[i].second) << i;
    }
    Discard(g->view);
    tiles.clear();
  }
}

TEST_F(ReorderGridTest, ATileDraggedPastTheNextMiddleSwapsAndLandsInItsPlace) {
  MakeGrid(5);
  EXPECT_EQ(Named("A")->view->GetX(), 10);
  EXPECT_EQ(Named("D")->view->GetX(), 490);
  EXPECT_EQ(Named("E")->view->GetY(), 120) << "the fifth tile starts the second row";
  EXPECT_EQ(FocusOrder(), "ABCDE");
  TileWidget *a = Named("A"), *b = Named("B");
  Press(a);
  MoveBy(80, 0);  // A at 90: its right edge short of B's middle
  EXPECT_EQ(a->view->GetX(), 90);
  EXPECT_EQ(b->view->GetX(), 170);
  MoveBy(10, 0);
  EXPECT_EQ(b->view->GetX(), 10) << "B takes A's home";
  EXPECT_EQ(a->view->GetX(), 100) << "A goes on under the pointer";
  Shot("grid_drag_mid");
  Release();
  EXPECT_EQ(a->view->GetX(), 170) << "A lands in B's old place";
  EXPECT_EQ(a->view->GetY(), 10);
  EXPECT_EQ(OrderByX(), "BEACD") << "ordered by x alone, rows apart";
  Shot("grid_drop");
  // Two more places along: A swaps with C, then with D.
  Drag(a, 330, 0);
  EXPECT_EQ(a->view->GetX(), 490);
  EXPECT_EQ(Named("C")->view->GetX(), 170);
  EXPECT_EQ(Named("D")->view->GetX(), 330);
  EXPECT_EQ(FocusOrder(), "BECDA") << "the focus order follows the tiles";
  // And back left past B's middle: B moves right.
  Drag(a, -470, 0);
  EXPECT_EQ(a->view->GetX(), 10);
  EXPECT_EQ(b->view->GetX(), 170);
  // A and E are both at x 10: the one earlier among the siblings (A was
  // raised to the end for its drag) comes first.
  EXPECT_EQ(FocusOrder(), "EABCD");
}

// A tile cannot be dragged out of the grid: it is held at the margins.
TEST_F(ReorderGridTest, ADraggedTileIsHeldInsideTheGrid) {
  MakeGrid(3);
  TileWidget *b = Named("B");
  Press(b);
  MoveBy(0, -80);
  EXPECT_EQ(b->view->GetY(), 10) << "held at the top margin";
  MoveBy(0, 480);
  EXPECT_EQ(b->view->GetY(), 400 - 10 - 100) << "held at the bottom less the margin";
  EXPECT_EQ(b->view->GetX(), 170) << "and only up and down";
  Release();
  EXPECT_EQ(b->view->GetY(), 10) << "back home";
  Press(Named("A"));
  MoveBy(-120, 0);
  EXPECT_EQ(Named("A")->view->GetX(), 10) << "held at the left margin";
  Release();
  Press(Named("C"));
  MoveBy(400, 0);
  EXPECT_EQ(Named("C")->view->GetX(), 700 - 10 - 150) << "held at the right margin";
  Shot("grid_held_at_edge");
  Release();
}

// A tile taller than the grid cannot keep both edges inside: it keeps to
// the top margin (the two bounds never chase each other).
TEST_F(ReorderGridTest, ATileTallerThanTheGridKeepsToTheTop) {
  MakeGrid(2);
  TileWidget *tall = Tile(grid->GetChildParentView(), "T", 0, 0, 150, 500, 0xFF707070);
  tall->passesKeys = TRUE;
  RunPasses(1);
  Press(tall);
  MoveBy(0, 30);
  EXPECT_EQ(tall->view->GetY(), 10);
  MoveBy(0, -60);
  EXPECT_EQ(tall->view->GetY(), 10);
  Release();
}

// More tiles than the layouts once had room for: every one drags and is
// in the order.
TEST_F(ReorderGridTest, TwelveTilesAllTakePartInTheOrder) {
  MakeGrid(12, 45);
  ASSERT_EQ(Named("L")->view->GetY(), 10) << "12 tiles of 45 in one row";
  TileWidget *l = Named("L");
  Drag(l, -(l->view->GetX() - 10), 0);
  EXPECT_EQ(l->view->GetX(), 10);
  EXPECT_EQ(grid->bodyLayout->order.count, 12u);
  EXPECT_EQ(OrderByX(), "LABCDEFGHIJK");
  Shot("grid_twelve");
}

// A child taken out of the grid takes the layout's observers with it and
// is no longer dragged; the rest still reorder.
TEST_F(ReorderGridTest, ARemovedTileLeavesNothingBehind) {
  MakeGrid(4);
  TileWidget *b = Named("B");
  Press(b);
  MoveBy(30, 0);           // held, mid-drag
  b->view->AddRef();       // kept alive after it leaves the grid
  CViewNode *removed = b->view;
  grid->bodyView->RemoveChild(removed);
  EXPECT_EQ(removed->observerCount, 0) << "the layout's observers left with it";
  EXPECT_EQ(grid->bodyLayout->dragged, nullptr);
  EXPECT_EQ(b->dragMoves, 0);
  EXPECT_EQ(b->moveTracker.listenerIndex, -1) << "its drag ended with it";
  MoveBy(40, 0);
  EXPECT_EQ(removed->GetX(), 200) << "the pointer no longer moves it";
  removed->SetX(500);  // a move no layout hears of
  RunPasses(1);
  Release();
  std::erase(tiles, b);
  app->ClearFocusLists();
  for (TileWidget *t : tiles) t->UpdateFocusRegistration();
  Drag(Named("D"), -330, 0);
  EXPECT_EQ(OrderByX(), "DAC") << "the removed tile is in no order";
  removed->Release();
}

// A child whose controller is not a widget is placed but not dragged.
TEST_F(ReorderGridTest, OnlyWidgetsBecomeDraggable) {
  MakeGrid(2);
  BoxController *box = AddBox(grid->GetChildParentView(), "box", 0, 0, 150, 100, 0xFF909090);
  grid->bodyLayout->Layout(grid->bodyView);
  EXPECT_EQ(box->view->GetX(), 330);
  Step(50 + 330 + 75, 60 + 50, false);
  Step(50 + 330 + 75, 60 + 50, true);
  Step(50 + 330 + 25, 60 + 50, true);
  Step(50 + 330 + 25, 60 + 50, false);
  EXPECT_EQ(box->view->GetX(), 330) << "nothing moved it";
  EXPECT_EQ(Named("A")->view->GetX(), 10);
}

}  // namespace
}  // namespace gui_test
