// View trees composed by the compositor into the host display and read
// back: clipping, rotation, alpha, the colour matrix, flattening, the
// backdrop blur, images, content scale, and the repaint of what a view
// leaves when it is hidden, moved or removed.
#include <cmath>
#include <functional>

#include "gui_fixture.h"

namespace gui_test {
namespace {

constexpr uint32_t kBackdrop = 0x202830;

class ViewDrawTest : public GuiTest {
 protected:
  // The colour distance per channel.
  static int Distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {16, 8, 0}) d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return d;
  }
};

TEST_F(ViewDrawTest, ClipRotationAlphaAndColourMatrix) {
  BoxController *panel = AddBox(contentRoot, "panel", 50, 50, 300, 200, 0xFFFFFFFF);
  panel->view->SetClipChildren(1);
  AddBox(panel->view, "overhang", 250, 150, 200, 200, 0xFFFF0000);
  BoxController *bar = AddBox(contentRoot, "bar", 500, 100, 200, 20, 0xFF00C000);
  bar->view->SetPivotX(100);
  bar->view->SetPivotY(10);
  bar->view->SetRotation(90);
  AddBox(contentRoot, "paper", 50, 400, 200, 100, 0xFFFFFFFF);
  BoxController *ink = AddBox(contentRoot, "ink", 100, 420, 100, 60, 0xFF0000FF);
  ink->view->SetAlpha(128);
  BoxController *swapped = AddBox(contentRoot, "swapped", 400, 400, 100, 100, 0xFFFF0000);
  const float swapRedBlue[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  swapped->view->SetColorMatrix(swapRedBlue);
  swapped->view->SetUseColorMatrix(1);
  RunPasses(1);
  SavePng("view_effects");

  EXPECT_EQ(Pixel(310, 210), 0xFF0000u) << "the child inside its clipping parent";
  EXPECT_EQ(Pixel(360, 260), kBackdrop) << "the part beyond the parent is clipped";
  EXPECT_EQ(Pixel(600, 30), 0x00C000u) << "the bar turned upright about its centre";
  EXPECT_EQ(Pixel(520, 110), kBackdrop) << "where it lay before turning";
  EXPECT_LE(Distance(Pixel(150, 450), 0x7F7FFF), 2) << "half the blue over white";
  EXPECT_EQ(Pixel(60, 410), 0xFFFFFFu);
  EXPECT_EQ(Pixel(450, 450), 0x0000FFu) << "the colour matrix swapped red and blue";
}

TEST_F(ViewDrawTest, FlattenedSubtreeLooksTheSameAndFollowsItsChildren) {
  CViewNode *group = new CViewNode(contentRoot);
  group->SetX(100);
  group->SetY(100);
  group->SetWidth(300);
  group->SetHeight(200);
  AddBox(group, "left", 0, 0, 150, 200, 0xFFE0A000);
  BoxController *right = AddBox(group, "right", 100, 50, 200, 100, 0xFF3060F0);
  RunPasses(1);
  std::vector<uint32_t> plain;
  for (uint32_t y = 100; y < 300; y += 7)
    for (uint32_t x = 100; x < 400; x += 7) plain.push_back(Pixel(x, y));

  group->SetFlatten(1);
  group->Invalidate();
  RunPasses(1);
  std::vector<uint32_t> flat;
  for (uint32_t y = 100; y < 300; y += 7)
    for (uint32_t x = 100; x < 400; x += 7) flat.push_back(Pixel(x, y));
  EXPECT_EQ(flat, plain);
  EXPECT_EQ(group->flattenedValid, 1);

  right->color = 0xFF10A040;
  right->view->MarkDirty();
  RunPasses(1);
  EXPECT_EQ(Pixel(350, 200), 0x10A040u) << "a child's change rebuilds the flattened bitmap";
  group->SetAlpha(0);
  RunPasses(1);
  EXPECT_EQ(Pixel(350, 200), kBackdrop) << "the flattened bitmap is drawn with the group's alpha";
}

// A stack of sharp stripes under a dialog that blurs its backdrop, with a
// small view in a corner that changes every frame.
TEST_F(ViewDrawTest, BackdropBlurStartsFromFreshPixelsEveryFrame) {
  const UINT32 colors[] = {0xFFFF4040, 0xFF40FF40, 0xFF4040FF, 0xFFFFFF40};
  for (INT32 i = 0; i < 16; ++i) AddBox(contentRoot, "stripe", i * 64, 0, 32, 768, colors[i % 4]);
  BoxController *clock = AddBox(contentRoot, "clock", 980, 740, 40, 24, 0xFF000000);
  BoxController *dialog = AddBox(contentRoot, "dialog", 312, 234, 400, 300, 0xFFE8ECF0);
  dialog->view->SetBlurBackdrop(1);
  RunPasses(1);
  SavePng("backdrop_blur");
  auto row = [&]() {
    std::vector<uint32_t> r;
    for (uint32_t x = 0; x < 300; ++x) r.push_back(Pixel(x, 100));
    return r;
  };
  std::vector<uint32_t> first = row();
  EXPECT_NE(first[32], 0xFF4040u) << "the stripes' edges are blurred";
  EXPECT_EQ(first[16], 0xFF4040u) << "the middle of a stripe keeps its colour";
  EXPECT_EQ(Pixel(500, 400), 0xE8ECF0u) << "the dialog itself is sharp";

  for (int frame = 0; frame < 5; ++frame) {
    clock->color = frame % 2 ? 0xFF000000 : 0xFFFFFFFF;
    clock->view->MarkDirty();
    RunPasses(1);
  }
  EXPECT_EQ(row(), first) << "the blur does not add up over frames";
  dialog->view->SetVisible(0);
  RunPasses(1);
  EXPECT_EQ(Pixel(32, 100), kBackdrop) << "without the dialog the screen is sharp again";
  EXPECT_EQ(Pixel(31, 100), 0xFF4040u);
}

TEST_F(ViewDrawTest, HiddenMovedAndRemovedViewsLeaveNothingBehind) {
  BoxController *box = AddBox(contentRoot, "box", 100, 100, 100, 100, 0xFFFF0000);
  AddBox(box->view, "tail", 150, 0, 50, 50, 0xFF00FF00);  // beyond the box's own bounds
  RunPasses(1);
  ASSERT_EQ(Pixel(150, 150), 0xFF0000u);
  ASSERT_EQ(Pixel(270, 120), 0x00FF00u);

  box->view->SetVisible(0);
  RunPasses(1);
  EXPECT_EQ(Pixel(150, 150), kBackdrop) << "hiding repaints what the view covered";
  EXPECT_EQ(Pixel(270, 120), kBackdrop) << "and what its children covered";
  box->view->SetVisible(1);
  RunPasses(1);
  EXPECT_EQ(Pixel(150, 150), 0xFF0000u);
  EXPECT_EQ(Pixel(270, 120), 0x00FF00u);

  box->view->SetX(400);
  RunPasses(1);
  EXPECT_EQ(Pixel(150, 150), kBackdrop);
  EXPECT_EQ(Pixel(450, 150), 0xFF0000u);
  contentRoot->RemoveChild(box->view);
  RunPasses(1);
  EXPECT_EQ(Pixel(450, 150), kBackdrop);
}

TEST_F(ViewDrawTest, OnlyDirtyViewsRenderTheirCaches) {
  BoxController *a = AddBox(contentRoot, "a", 0, 0, 50, 50, 0xFF808080);
  BoxController *b = AddBox(contentRoot, "b", 60, 0, 50, 50, 0xFF808080);
  RunPasses(2);
  EXPECT_EQ(a->draws, 1);
  EXPECT_EQ(b->draws, 1);
  b->view->MarkDirty();
  RunPasses(3);
  EXPECT_EQ(a->draws, 1);
  EXPECT_EQ(b->draws, 2);
  // Off screen the cache is dropped at the next frame; back on screen the
  // view is drawn again.
  a->view->SetX(-100);
  b->view->MarkDirty();
  RunPasses(1);
  EXPECT_EQ(a->view->cache, nullptr);
  a->view->SetX(0);
  RunPasses(1);
  EXPECT_EQ(a->draws, 2);
  EXPECT_EQ(Pixel(10, 10), 0x808080u);
}

// A rectangle is composed from the topmost view whose cache covers it
// opaquely: the backdrop and a translucent view under an opaque card are
// not drawn where the card lies, what lies over the card is, and the
// pixels are those of composing every layer. A card that is not wholly
// opaque (alpha, rotation) or does not cover the whole rectangle hides
// nothing.
TEST_F(ViewDrawTest, WhatAnOpaqueViewCoversIsNotComposed) {
  AddBox(contentRoot, "under", 120, 120, 50, 50, 0x80FF0000);
  BoxController *card = AddBox(contentRoot, "card", 100, 100, 200, 100, 0xFF0000C0);
  card->view->SetOpaque(1);
  AddBox(contentRoot, "over", 150, 150, 60, 60, 0x8000FF00);
  RunPasses(1);
  const uint32_t overCard = Pixel(160, 160), overBackdrop = Pixel(160, 205);
  EXPECT_EQ(Pixel(130, 130), 0x0000C0u);
  EXPECT_EQ(overCard, 0x008060u);

  struct Case {
    const char *what;
    std::function<void()> change;
    uint64_t composed;  // pixels drawn from caches
    uint32_t at130;     // the pixel at (130, 130), over "under"
  };
  const uint64_t cardArea = 200 * 100, backdropArea = 200 * 100, underArea = 50 * 50, overInCard = 60 * 50;
  const Case cases[] = {
      {"an opaque card", [] {}, cardArea + overInCard, 0x0000C0u},
      {"the card at alpha 254", [&] { card->view->SetAlpha(254); },
       backdropArea + underArea + cardArea + overInCard, 0x0100BFu},
      // A turned view invalidates its box grown by a pixel on every side.
      {"the card turned a full circle", [&] { card->view->SetAlpha(255), card->view->SetRotation(360); },
       202 * 102 + underArea + cardArea + 60 * 51, 0x0000C0u},
  };
  for (const Case &c : cases) {
    c.change();
    RunPasses(1);
    card->view->Invalidate();
    RunPasses(1);
    EXPECT_EQ(compositor->pixelsComposed, c.composed) << c.what;
    EXPECT_EQ(Pixel(130, 130), c.at130) << c.what;
    EXPECT_EQ(Pixel(160, 160) & 0xFFFF00u, overCard & 0xFFFF00u) << c.what;
  }

  // A rectangle reaching past the card is covered by the backdrop alone.
  card->view->SetRotation(0);
  RunPasses(1);
  CViewNode *wide = new CViewNode(contentRoot);
  wide->SetX(90);
  wide->SetY(90);
  wide->SetWidth(220);
  wide->SetHeight(120);
  RunPasses(1);
  wide->Invalidate();
  RunPasses(1);
  EXPECT_EQ(compositor->pixelsComposed, 220u * 120 + underArea + cardArea + 60 * 60);
  EXPECT_EQ(Pixel(130, 130), 0x0000C0u);
  EXPECT_EQ(Pixel(160, 205), overBackdrop);
}

TEST_F(ViewDrawTest, ImagesBackgroundsAndContentScale) {
  CViewNode *picture = new CViewNode(contentRoot);
  picture->SetX(100);
  picture->SetY(100);
  picture->SetWidth(100);
  picture->SetHeight(100);
  std::vector<uint32_t> quadrants(100 * 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      quadrants[size_t(y) * 100 + size_t(x)] =
          y < 50 ? (x < 50 ? 0xFFFF0000 : 0xFF00FF00) : (x < 50 ? 0xFF0000FF : 0xFFFFFFFF);
  const UINT8 key[16] = {1};
  picture->SetImageFromMemory(quadrants.data(), quadrants.size() * 4, key);
  picture->SetHasImage(1);
  EXPECT_EQ(picture->GetCacheContent(), 1) << "an image is content";
  picture->SetWidth(200);  // the image is stretched over the new size
  picture->SetHeight(200);

  CViewNode *plain = new CViewNode(contentRoot);
  plain->SetX(400);
  plain->SetY(100);
  plain->SetWidth(60);
  plain->SetHeight(60);
  plain->SetBackgroundColor(0xFF123456);

  BoxController *scaled = AddBox(contentRoot, "scaled", 600, 100, 100, 100, 0xFFF0F000);
  scaled->view->SetBackgroundColor(0xFF000000);
  scaled->view->SetContentScale(0.5f);
  RunPasses(1);
  SavePng("view_images");
  EXPECT_EQ(Pixel(150, 150), 0xFF0000u);
  EXPECT_EQ(Pixel(250, 150), 0x00FF00u) << "the image covers the view's new width";
  EXPECT_EQ(Pixel(150, 250), 0x0000FFu);
  EXPECT_EQ(Pixel(290, 290), 0xFFFFFFu);
  EXPECT_EQ(Pixel(430, 130), 0x123456u) << "a background colour without a controller";
  EXPECT_EQ(Pixel(620, 120), 0xF0F000u) << "content drawn at half scale";
  EXPECT_EQ(Pixel(680, 180), 0x000000u) << "the background stays whole";
}

}  // namespace
}  // namespace gui_test
