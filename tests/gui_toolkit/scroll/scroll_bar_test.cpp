// The scroll bar: its thumb, its limits under drags and flings of the
// board pointer through the main loop, and the events it relays.
#include "gui_fixture.h"
#include "scroll_bar.h"

namespace gui_test {
namespace {

class ScrollBarTest : public GuiTest {
 protected:
  // A viewport at (100, 100) of w x h over a content of cw x ch, striped so
  // that its moves show.
  CScrollBar *Make(INT32 mode, INT32 w, INT32 h, INT32 cw, INT32 ch) {
    CScrollBar *bar = new CScrollBar(backdrop->view, mode);
    bar->Release();
    CViewNode *v = bar->GetView();
    v->SetX(100);
    v->SetY(100);
    v->SetWidth(w);
    v->SetHeight(h);
    v->SetBackgroundColor(0xFF102040);
    content = AddBox(v, "content", 0, 0, cw, ch, 0xFF406080);
    content->passesPointer = TRUE;
    content->view->SetHitTarget(0);  // presses land on the viewport
    bar->AttachToView(content->view);
    return bar;
  }
  // A drag of the board pointer from (x, y) by (dx, dy) in `steps` moves,
  // 10 ms apart, released where it ends.
  void Drag(INT32 x, INT32 y, INT32 dx, INT32 dy, int steps) {
    Step(x, y, true);
    for (int i = 1; i <= steps; ++i) {
      AdvanceMs(10);
      Step(x + dx * i / steps, y + dy * i / steps, true);
    }
    Step(x + dx, y + dy, false);
  }
  // Runs passes 20 ms apart until no animation runs (at most 5 s).
  void Settle() {
    for (int i = 0; i < 250 && (i == 0 || CAnimationManager::GetInstance()->anyRunning); ++i) {
      AdvanceMs(20);
      RunPasses(1);
    }
  }
  BoxController *content = nullptr;
};

TEST_F(ScrollBarTest, ThumbLengthAndPlace) {
  struct Case {
    INT32 viewHeight, contentHeight, contentY;
    bool thumb;
    INT32 top, length;
  };
  const Case cases[] = {
      {300, 600, -150, true, 75, 150},
      {300, 600, 0, true, 0, 150},
      {300, 600, -300, true, 150, 150},
      {300, 300, 0, false, 0, 0},
      {300, 200, 0, false, 0, 0},
      {300, 301, -1, true, 0, 300},
      {300, 2000000000, -1999999700, true, 299, 1},
      {0, 100, 0, true, 0, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.viewHeight) + " " + std::to_string(c.contentHeight));
    CScrollBar *bar = Make(GESTURE_AXIS_VERTICAL, 200, c.viewHeight, 200, c.contentHeight);
    content->view->SetY(c.contentY);
    INT32 top = -1, length = -1;
    EXPECT_EQ(bar->Thumb(&top, &length), c.thumb);
    if (c.thumb) {
      EXPECT_EQ(top, c.top);
      EXPECT_EQ(length, c.length);
      EXPECT_GE(length, 1);
    }
    backdrop->view->RemoveChild(bar->GetView());
  }
  // Horizontal mode paints none.
  CScrollBar *wide = Make(GESTURE_AXIS_HORIZONTAL, 200, 100, 900, 100);
  INT32 top = 0, length = 0;
  EXPECT_FALSE(wide->Thumb(&top, &length));
}

// The thumb drawn 3 pixels wide, 10 from the right edge, and the press
// that finds it: exactly the drawn columns and rows.
TEST_F(ScrollBarTest, ThumbPixelsAndItsHitRangeAgree) {
  // The thumb is the viewport's own drawing: content narrower than it
  // leaves it in sight.
  CScrollBar *bar = Make(GESTURE_AXIS_VERTICAL, 200, 300, 180, 600);
  content->view->SetY(-150);
  RunPasses(1);
  const INT32 w = 200, top = 75, length = 150;
  for (INT32 x = w - 12; x < w - 5; ++x) {
    bool drawn = x >= w - 10 && x < w - 7;
    EXPECT_EQ(Pixel(uint32_t(100 + x), uint32_t(100 + top + 10)) == 0xFFFFFF, drawn) << "column " << x;
  }
  EXPECT_EQ(Pixel(100 + w - 9, 100 + top), 0xFFFFFFu);
  EXPECT_EQ(Pixel(100 + w - 9, 100 + top + length - 1), 0xFFFFFFu);
  EXPECT_NE(Pixel(100 + w - 9, 100 + top - 1), 0xFFFFFFu);
  EXPECT_NE(Pixel(100 + w - 9, 100 + top + length), 0xFFFFFFu);
  struct Press {
    INT32 x, y;
    UINT8 onThumb;
  };
  const Press presses[] = {{w - 11, 150, 0}, {w - 10, 150, 1}, {w - 8, 150, 1}, {w - 7, 150, 0},
                           {w - 6, 150, 0},  {w - 9, top, 1},  {w - 9, top - 1, 0},
                           {w - 9, top + length - 1, 1},       {w - 9, top + length, 0}};
  for (const Press &p : presses) {
    Step(100 + p.x, 100 + p.y, true);
    EXPECT_EQ(bar->scroller.dragTracker.invertedScaledY, p.onThumb) << p.x << "," << p.y;
    Step(100 + p.x, 100 + p.y, false);
  }
  SavePng("scroll_thumb");
}

TEST_F(ScrollBarTest, DragsStayWithinTheLimits) {
  struct Case {
    const char *name;
    INT32 mode, w, h, cw, ch;
    INT32 fromY, dx, dy;  // the press at (150, fromY), inside the viewport
    INT32 x, y;           // the content's place after the drag
  };
  const Case cases[] = {
      {"up by 100", GESTURE_AXIS_VERTICAL, 200, 300, 200, 600, 300, 0, -100, 0, -100},
      {"far up: the end shows", GESTURE_AXIS_VERTICAL, 200, 300, 200, 600, 390, 0, -380, 0, -300},
      {"down from the top: no gap", GESTURE_AXIS_VERTICAL, 200, 300, 200, 600, 110, 0, 120, 0, 0},
      {"one pixel taller than the view", GESTURE_AXIS_VERTICAL, 200, 300, 200, 301, 300, 0, -50, 0, -1},
      {"sideways only in mode 0", GESTURE_AXIS_HORIZONTAL, 200, 300, 500, 300, 300, -40, -60, -40, 0},
      // Narrower than the viewport: held at the positive offset.
      {"narrow content in mode 2", GESTURE_AXIS_BOTH, 300, 200, 200, 400, 250, -40, -40, 100, -40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CScrollBar *bar = Make(c.mode, c.w, c.h, c.cw, c.ch);
    RunPasses(1);
    // Held still before the release (the last samples are 0), so the
    // release flings nothing.
    Step(150, c.fromY, true);
    for (int i = 1; i <= 4; ++i) {
      AdvanceMs(60);
      Step(150 + c.dx * i / 4, c.fromY + c.dy * i / 4, true);
    }
    for (int i = 0; i < 6; ++i) {
      AdvanceMs(20);
      Step(150 + c.dx, c.fromY + c.dy, true);
    }
    Step(150 + c.dx, c.fromY + c.dy, false);
    Settle();
    EXPECT_EQ(content->view->GetX(), c.x);
    EXPECT_EQ(content->view->GetY(), c.y);
    backdrop->view->RemoveChild(bar->GetView());
  }
}

// A quick upward drag released at speed flings on in virtual time,
// decelerating, and stops at the end of the content, never past it.
TEST_F(ScrollBarTest, FlingsGoOnAfterTheReleaseAndStopAtTheLimit) {
  CScrollBar *bar = Make(GESTURE_AXIS_VERTICAL, 200, 300, 200, 2000);
  RunPasses(1);
  Drag(150, 350, 0, -120, 6);
  INT32 released = content->view->GetY();
  EXPECT_LT(released, -60);
  ASSERT_TRUE(bar->scroller.animation.record.running);
  AdvanceMs(100);
  RunPasses(1);
  INT32 later = content->view->GetY();
  EXPECT_LT(later, released) << "the fling carries on";
  Settle();
  EXPECT_LT(content->view->GetY(), later);
  EXPECT_GE(content->view->GetY(), -1700);
  // A strong fling stops at the limit.
  for (int i = 0; i < 3; ++i) {
    Drag(150, 390, 0, -280, 5);
    Settle();
  }
  EXPECT_EQ(content->view->GetY(), -1700);
  // Back down: at most the top.
  for (int i = 0; i < 4; ++i) {
    Drag(150, 110, 0, 280, 5);
    Settle();
  }
  EXPECT_EQ(content->view->GetY(), 0);
}

TEST_F(ScrollBarTest, LimitsFollowTheContentAndTheThumbItsPlace) {
  CScrollBar *bar = Make(GESTURE_AXIS_VERTICAL, 200, 300, 180, 600);
  EXPECT_EQ(bar->scroller.minY, -300);
  EXPECT_EQ(bar->scroller.dragTracker.minY, -300);
  EXPECT_EQ(bar->scroller.maxY, 0);
  content->view->SetHeight(1000);
  RunPasses(1);  // the observer runs from the deferred calls
  EXPECT_EQ(bar->scroller.minY, -700);
  EXPECT_EQ(bar->scroller.dragTracker.minY, -700);
  bar->GetView()->SetHeight(400);
  EXPECT_EQ(bar->scroller.minY, -600) << "its own height changed";
  // Moving the content repaints the thumb where it now is.
  RunPasses(1);
  INT32 top = 0, length = 0;
  content->view->SetY(-600);
  RunPasses(2);
  ASSERT_TRUE(bar->Thumb(&top, &length));
  EXPECT_EQ(top, 240);
  EXPECT_EQ(Pixel(100 + 191, 100 + 240 + 1), 0xFFFFFFu);
  EXPECT_NE(Pixel(100 + 191, 100 + 1), 0xFFFFFFu);
}

TEST_F(ScrollBarTest, RelaysTheContentsEventsToTheContainer) {
  BoxController *container = AddBox(backdrop->view, "container", 50, 50, 500, 500, 0xFF203040);
  CScrollBar *bar = new CScrollBar(container->view, GESTURE_AXIS_VERTICAL);
  bar->Release();
  BoxController *row = AddBox(bar->GetView(), "row", 0, 0, 100, 20, 0xFF808080);
  log.clear();
  for (UINT32 code : {3u, 0x9006u, 0x9009u, 0x900Cu, 0x900Du, 0x9010u, 0x9013u, 0x10001u, 0x10002u, 0x900Eu,
                      0x10003u, 0x9001u}) {
    bar->HandleEvent(code);
  }
  EXPECT_EQ(log, (EventLog{"container event 3", "container event 36870", "container event 36873",
                           "container event 36876", "container event 36877", "container event 36880",
                           "container event 36883", "container event 65537", "container event 65538"}));
  log.clear();
  row->view->PostEvent(0x9008);  // the row's events reach the scroll bar first
  EXPECT_EQ(log, (EventLog{"container event 36872"}));
  EXPECT_FALSE(bar->HandleAction(4));
}

// A scroll bar gone while its drag is held leaves no pointer listener.
TEST_F(ScrollBarTest, GoneDuringADrag) {
  CScrollBar *bar = Make(GESTURE_AXIS_VERTICAL, 200, 300, 200, 600);
  RunPasses(1);
  Step(150, 150, true);
  INT32 index = bar->scroller.dragTracker.listenerIndex;
  ASSERT_GE(index, 0);
  backdrop->view->RemoveChild(bar->GetView());
  EXPECT_EQ(app->pointerListeners[index], nullptr);
  Step(150, 120, true);
  Step(150, 120, false);
  RunPasses(2);
}

}  // namespace
}  // namespace gui_test
