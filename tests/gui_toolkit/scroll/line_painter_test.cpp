// The line painter's styles by their pixels.
#include "gui_fixture.h"
#include "line_painter.h"

namespace gui_test {
namespace {

class LinePainterTest : public GuiTest {
 protected:
  CLinePainter *Make(INT32 style, INT32 orientation, INT32 x, INT32 y, INT32 w, INT32 h, UINT32 color) {
    CLinePainter *painter = new CLinePainter(backdrop->view);
    painter->style = style;
    painter->orientation = orientation;
    CViewNode *v = painter->GetView();
    v->SetX(x);
    v->SetY(y);
    v->SetWidth(w);
    v->SetHeight(h);
    v->SetForegroundColor(color);
    return painter;
  }
  static int Channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }
};

constexpr uint32_t kBack = 0x202830;

TEST_F(LinePainterTest, StylesPaintEdgeBarAndGradients) {
  CLinePainter *edge = Make(LINE_STYLE_EDGE, 0, 20, 20, 200, 10, 0xFFFF0000);
  CLinePainter *edgeV = Make(LINE_STYLE_EDGE, 1, 240, 20, 10, 100, 0xFF00FF00);
  CLinePainter *bar = Make(LINE_STYLE_BAR, 0, 20, 60, 200, 6, 0xFF0000FF);
  CLinePainter *barV = Make(LINE_STYLE_BAR, 1, 270, 20, 8, 100, 0xFFFFFFFF);
  CLinePainter *right = Make(LINE_STYLE_GRADIENT_FROM_RIGHT, 0, 20, 150, 400, 20, 0xFFFFFFFF);
  CLinePainter *left = Make(LINE_STYLE_GRADIENT_FROM_LEFT, 0, 20, 200, 400, 20, 0xFFFFFFFF);
  CLinePainter *centre = Make(LINE_STYLE_GRADIENT_FROM_CENTRE, 0, 20, 250, 400, 20, 0xFFFFFFFF);
  CLinePainter *none[3] = {Make(2, 0, 20, 300, 100, 10, 0xFFFFFFFF), Make(3, 0, 20, 320, 100, 10, 0xFFFFFFFF),
                           Make(7, 0, 20, 340, 100, 10, 0xFFFFFFFF)};
  RunPasses(1);
  // Style 0: only the last row (column) of the view.
  EXPECT_EQ(Pixel(120, 29), 0xFF0000u);
  EXPECT_EQ(Pixel(120, 27), kBack);
  EXPECT_EQ(Pixel(249, 70), 0x00FF00u);
  EXPECT_EQ(Pixel(247, 70), kBack);
  // Style 1: the bar covers the view.
  for (uint32_t y = 60; y < 66; ++y) EXPECT_EQ(Pixel(120, y), 0x0000FFu) << y;
  EXPECT_EQ(Pixel(120, 66), kBack);
  EXPECT_EQ(Pixel(270, 70), 0xFFFFFFu);
  EXPECT_EQ(Pixel(277, 70), 0xFFFFFFu);
  EXPECT_EQ(Pixel(278, 70), kBack);
  // Style 4: white at the right edge, the backdrop at distance w.
  EXPECT_GE(Channel(Pixel(419, 160), 16), 0xF0);
  EXPECT_LE(Channel(Pixel(21, 160), 16), 0x24);
  EXPECT_GT(Channel(Pixel(320, 160), 16), Channel(Pixel(120, 160), 16));
  // Style 5: the colour at the left edge, its own alpha 0 at distance w.
  EXPECT_GE(Channel(Pixel(20, 210), 16), 0xF0);
  EXPECT_LE(Channel(Pixel(419, 210), 16), 0x24);
  EXPECT_GT(Channel(Pixel(120, 210), 16), Channel(Pixel(320, 210), 16));
  // Style 6: brightest at the centre, the backdrop at the ends.
  EXPECT_GE(Channel(Pixel(220, 260), 16), 0xF0);
  EXPECT_LE(Channel(Pixel(20, 260), 16), 0x24);
  EXPECT_LE(Channel(Pixel(419, 260), 16), 0x24);
  for (uint32_t y : {305u, 325u, 345u}) EXPECT_EQ(Pixel(60, y), kBack) << "style without a drawing";
  SavePng("line_painter");
  (void)edge, (void)edgeV, (void)bar, (void)barV, (void)right, (void)left, (void)centre, (void)none;
}

// The painter's only reference is the view's: removing it destroys both.
TEST_F(LinePainterTest, TheViewHoldsThePainter) {
  CLinePainter *p = Make(LINE_STYLE_BAR, 0, 0, 0, 10, 10, 0xFFFFFFFF);
  EXPECT_EQ(p->refCount, 1);
  backdrop->view->RemoveChild(p->GetView());
}

}  // namespace
}  // namespace gui_test
