// The compositor's dirty rectangles and what reaches the display: merging,
// the whole-screen fallback, rotation and glow, copies rounded outward,
// the pixels a focus change writes on a 1920 x 1080 screen, and the
// screen buffer's saved copy.
#include <random>

#include "gui_fixture.h"

namespace gui_test {
namespace {

// A view's place and size before rotation, in degrees about its centre, and glow, in pixels on
// each side. A glow of 0 switches the glow off.
struct ViewBox {
  INT32 x, y, w, h;
  INT32 rotation = 0;
  INT32 glow = 0;
};

// The expected list is compared entry by entry, in table order, and includes entries that a merge
// has emptied.
struct DirtyCase {
  const char *name;
  std::vector<ViewBox> views;  // invalidated in order
  std::vector<gfx::IRect> expected;
  bool presentAsked;
};

class CompositorTest : public GuiTest {
 protected:
  // Empties the list the set-up filled, as a present would.
  void ForgetDirtyRects() {
    // Both request flags go with the count, since the tests check that an invalidation sets the
    // two of them again.
    compositor->dirtyCount = 0;
    compositor->presentRequested = 0;
    app->presentRequest = 0;
  }
  std::vector<gfx::IRect> DirtyRects() const {
    std::vector<gfx::IRect> out;
    // Entries emptied by a merge still count and come out as 0,0,0,0.
    for (INT32 i = 0; i < compositor->dirtyCount; ++i) out.push_back(compositor->dirtyRects[i].round());
    return out;
  }
  CViewNode *Place(const ViewBox &b) {
    CViewNode *v = new CViewNode(contentRoot);
    v->SetX(b.x);
    v->SetY(b.y);
    v->SetWidth(b.w);
    v->SetHeight(b.h);
    // The pivot is put at the centre so that a rotated view turns in place.
    v->SetPivotX(b.w / 2);
    v->SetPivotY(b.h / 2);
    v->SetRotation(b.rotation);
    v->SetGlowSize(b.glow);
    v->SetGlow(b.glow != 0);
    return v;
  }
};

class DirtyRectTest : public CompositorTest, public ::testing::WithParamInterface<DirtyCase> {};

TEST_P(DirtyRectTest, InvalidationsBecomeTheseRectangles) {
  std::vector<CViewNode *> views;
  for (const ViewBox &b : GetParam().views) views.push_back(Place(b));
  // Placing the views may itself dirty the screen, so the list is emptied between placing and
  // invalidating.
  ForgetDirtyRects();
  for (CViewNode *v : views) v->Invalidate();
  EXPECT_EQ(DirtyRects(), GetParam().expected);
  EXPECT_EQ(compositor->presentRequested != 0, GetParam().presentAsked);
  EXPECT_EQ(app->presentRequest != 0, GetParam().presentAsked);
}

std::vector<ViewBox> FortyOneDisjoint() {
  std::vector<ViewBox> boxes;
  // Ten boxes a row, 50 wide at steps of 100, so none touch and no merge can lower the count. The
  // last one, at 0,400, is still on the screen.
  for (INT32 i = 0; i < 41; ++i) boxes.push_back({(i % 10) * 100, (i / 10) * 100, 50, 50});
  return boxes;
}

// Rectangles are left, top, right, bottom, and a shared edge is no overlap. The bridge spans x 50
// to 250: it grows the first entry to 250, which then reaches the second at 200 and takes it in,
// leaving an empty entry. In the next case the last strip joins the first entry, and only that
// grown entry meets the other one. The 200 x 20 view turned about 200,110 covers 190,10 to
// 210,210, and the expected area is one pixel larger on each side.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirtyRectTest,
    ::testing::Values(DirtyCase{"OutsideTheScreenAddsNothing", {{2000, 100, 50, 50}}, {}, false},
                      DirtyCase{"ClippedToTheScreen", {{1000, 700, 100, 100}}, {{1000, 700, 1024, 768}}, true},
                      DirtyCase{"DisjointAreasStayApart",
                                {{0, 0, 100, 100}, {100, 0, 100, 100}},
                                {{0, 0, 100, 100}, {100, 0, 200, 100}},
                                true},
                      DirtyCase{"ABridgeJoinsBothIntoTheFirst",
                                {{0, 0, 100, 100}, {200, 0, 100, 100}, {50, 0, 200, 50}},
                                {{0, 0, 300, 100}, {0, 0, 0, 0}},
                                true},
                      DirtyCase{"AGrownEntryTakesInAnEarlierOne",
                                {{0, 200, 50, 50}, {300, 0, 50, 50}, {320, 20, 50, 300}, {40, 240, 300, 20}},
                                {{0, 0, 370, 320}, {0, 0, 0, 0}},
                                true},
                      DirtyCase{
                          "RotatedQuarterTurnAboutItsCentre", {{100, 100, 200, 20, 90}}, {{189, 9, 211, 211}}, true},
                      DirtyCase{"GlowGrowsEverySide", {{100, 100, 50, 50, 0, 8}}, {{92, 92, 158, 158}}, true},
                      DirtyCase{"GlowIsClippedToTheScreen", {{0, 0, 50, 50, 0, 8}}, {{0, 0, 58, 58}}, true},
                      DirtyCase{"TheFortyFirstAreaMakesItTheScreen", FortyOneDisjoint(), {{0, 0, 1024, 768}}, true}),
    [](const ::testing::TestParamInfo<DirtyCase> &info) { return std::string(info.param.name); });

TEST_F(CompositorTest, MergedRectanglesNeverOverlapAndCoverEveryArea) {
  // A fixed seed, so that a failing round can be run again.
  std::mt19937 random(27);
  std::vector<CViewNode *> views;
  for (int i = 0; i < 60; ++i) {
    INT32 w = INT32(random() % 160) + 1, h = INT32(random() % 120) + 1;
    // Positions start at -40 and run past the right and bottom edges, so some views are cut by the
    // screen and some may lie wholly outside it.
    views.push_back(Place({INT32(random() % 1100) - 40, INT32(random() % 820) - 40, w, h}));
  }
  for (int round = 0; round < 20; ++round) {
    ForgetDirtyRects();
    std::shuffle(views.begin(), views.end(), random);
    // Rounds use 8 to 27 views, too few to reach the whole-screen fallback, which would satisfy
    // the checks below without any merging.
    for (size_t n = 0; n < 8 + size_t(round); ++n) {
      CViewNode *v = views[n];
      v->Invalidate();
      ASSERT_LE(compositor->dirtyCount, kDirtyRectSlots);
      for (INT32 i = 0; i < compositor->dirtyCount; ++i) {
        const gfx::Rect &a = compositor->dirtyRects[i];
        EXPECT_EQ(a.roundOut().toRect(), a) << "whole pixels";
        for (INT32 j = i + 1; j < compositor->dirtyCount; ++j) {
          EXPECT_FALSE(a.overlaps(compositor->dirtyRects[j])) << round << " " << i << " " << j;
        }
      }
      // Every area invalidated so far lies in one entry.
      for (size_t k = 0; k <= n; ++k) {
        gfx::Rect area = views[k]->GetBounds();
        // The intersection also clips the area in place, as entries hold only what is on the
        // screen. A view wholly outside has nothing to cover.
        if (!area.intersect(compositor->screenRect)) continue;
        bool covered = false;
        for (INT32 i = 0; i < compositor->dirtyCount && !covered; ++i) {
          covered = compositor->dirtyRects[i].contains(area);
        }
        EXPECT_TRUE(covered) << round << " " << k;
      }
    }
  }
}

TEST_F(CompositorTest, CopiesAreRoundedOutwardAndStayOnTheScreen) {
  RunPasses(1);
  CScreenBuffer *buffer = CScreenBuffer::GetInstance();
  const gfx::Rect rects[] = {{10.5f, 20.25f, 30.75f, 40.5f}, {0, 0, 0, 0}, {1000.5f, 760, 1030, 770}};
  gop.Reset();
  buffer->BlitRects(3, rects, compositor->screenBitmap.pixels());
  // Left and top round down, right and bottom up: 10.5 to 30.75 becomes 10 to 31. The last
  // rectangle is also cut from 1030 to 1024 and from 770 to 768.
  EXPECT_EQ(gop.rects, (std::vector<gfx::IRect>{{10, 20, 31, 41}, {1000, 760, 1024, 768}}))
      << "no stale column or row at a fractional edge; empty entries copy nothing";

  // A present copies exactly the dirty rectangles; a suspended one copies
  // nothing and leaves the list empty.
  BoxController *box = AddBox(contentRoot, "box", 100, 100, 30, 30, 0xFFFF0000);
  RunPasses(1);
  gop.Reset();
  box->color = 0xFF00FF00;
  box->view->MarkDirty();
  compositor->suspended = 1;
  RunPasses(1);
  EXPECT_EQ(gop.pixelsWritten, 0u);
  EXPECT_EQ(compositor->dirtyCount, 0);
  EXPECT_EQ(Pixel(110, 110), 0xFF0000u) << "nothing reached the display";
  compositor->suspended = 0;
  // The suspended pass emptied the list, so the box has to be marked again; resuming alone would
  // not bring the new colour to the display.
  box->view->MarkDirty();
  RunPasses(1);
  EXPECT_EQ(gop.pixelsWritten, 30u * 30);
  EXPECT_EQ(Pixel(110, 110), 0x00FF00u);
}

TEST_F(CompositorTest, SavedScreenComesBackWhateverTheModeIsNow) {
  // Eight bands of 96 rows fill the 768 rows, each in its own colour, so a copy restored at the
  // wrong height would show in the samples.
  for (INT32 i = 0; i < 8; ++i)
    AddBox(contentRoot, "band", 0, i * 96, 1024, 96, 0xFF000000u | (0x1F3F5Fu * UINT32(i + 1)));
  RunPasses(1);
  std::vector<uint32_t> before;
  for (uint32_t y = 0; y < 768; y += 37) before.push_back(Pixel(700, y));
  CScreenBuffer *buffer = CScreenBuffer::GetInstance();
  buffer->SaveScreen();
  ASSERT_NE(buffer->savedScreen, nullptr);

  ASSERT_EQ(display->SetMode(display, k800x600), EFI_SUCCESS);  // smaller than the copy
  buffer->RestoreScreen();
  // 555 is 15 x 37, a sampled row that still lies within 800 x 600, so it can be compared with
  // sample 15.
  EXPECT_EQ(Pixel(700, 555), before[555 / 37]) << "the part of the copy that fits";

  ASSERT_EQ(display->SetMode(display, k1920x1080), EFI_SUCCESS);  // larger than the copy
  buffer->RestoreScreen();
  std::vector<uint32_t> after;
  for (uint32_t y = 0; y < 768; y += 37) after.push_back(Pixel(700, y));
  EXPECT_EQ(after, before);
  // One point lies right of and below the saved 1024 x 768 area, the other only below it. Both
  // keep the black that the mode change left.
  EXPECT_EQ(Pixel(1500, 900), 0u) << "only what was saved is written";
  EXPECT_EQ(Pixel(700, 800), 0u);
}

// Tiles that move the focus with the arrow keys, through the focus list.
class GridController : public CViewController {
 public:
  BOOLEAN HandleAction(UINT32 action) override {
    CGuiApplication *a = CGuiApplication::GetInstance();
    CFocusList *focus = CPointerDispatcher::GetInstance()->focusList;
    CViewNode *next = nullptr;
    if (action == 2) focus->Navigate(FOCUS_NAVIGATE_NEXT, &next);
    if (action == 1) focus->Navigate(FOCUS_NAVIGATE_PREVIOUS, &next);
    // When there is no view to go to, the action is reported as not handled.
    if (next == nullptr) return FALSE;
    a->SetFocusedView(next);
    return TRUE;
  }
};

// The larger mode applies to this fixture only; the other tests here count on 1024 x 768.
class FullHdTest : public GuiTest {
 protected:
  VideoMode Mode() const override { return k1920x1080; }
};

TEST_F(FullHdTest, AFocusChangeWritesOnlyTheTwoTilesItRepaints) {
  CViewNode *grid = new CViewNode(contentRoot);
  grid->SetWidth(1920);
  grid->SetHeight(1080);
  GridController *nav = new GridController();
  grid->SetListener(nav);
  // The test gives up its reference at once. The grid must hold its own, as the arrow key reaches
  // this controller later.
  nav->Release();
  std::vector<BoxController *> tiles;
  for (INT32 i = 0; i < 200; ++i) {
    // Twenty columns by ten rows. Tiles are 80 x 90 at steps of 95 x 104, so gaps of 15 and 14
    // pixels keep the dirty areas of neighbours from merging.
    INT32 col = i % 20, row = i / 20;
    BoxController *tile = AddBox(grid, "tile", 16 + col * 95, 30 + row * 104, 80, 90,
                                 0xFF000000u | (0x304050u + 0x050301u * UINT32(col + row)));
    // The tile must leave the arrow key unhandled so that it goes on to the grid's controller,
    // which moves the focus.
    tile->takesActions = FALSE;
    tile->view->SetFocusable(1);
    tile->view->SetEnabled(1);
    tiles.push_back(tile);
    app->AddFocusableView(tile->view, TRUE);
  }
  app->FocusFirstView();
  // The first full frame has to be out before the counters are reset, or it would be counted with
  // the focus change.
  RunPasses(2);
  gop.Reset();
  const uint64_t fullFrame = 1920ull * 1080;

  HostConsoleQueueKey({SCAN_RIGHT, 0, 0, 0});
  RunPasses(2);
  SavePng("focus_grid_1920x1080");
  EXPECT_TRUE(tiles[1]->focused);
  EXPECT_FALSE(tiles[0]->focused);
  // Exactly two copies, the tile that lost the focus first and then the one that gained it: 14,400
  // pixels in all.
  EXPECT_EQ(gop.rects,
            (std::vector<gfx::IRect>{tiles[0]->view->GetBounds().round(), tiles[1]->view->GetBounds().round()}));
  EXPECT_EQ(gop.pixelsWritten, 2u * 80 * 90) << "of " << fullFrame << " pixels";
  // Column 112 and row 31 lie one pixel inside the second tile, which starts at 111,30, so this
  // reads its frame. The same spot in the first tile must show its plain colour again.
  EXPECT_EQ(Pixel(16 + 95 + 1, 31), 0xFFFFFFu) << "the new focus frame";
  EXPECT_EQ(Pixel(16 + 1, 31), (0x304050u)) << "the old one is gone";
}

}  // namespace
}  // namespace gui_test
