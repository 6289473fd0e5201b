/*
 * Computes the benchmark frame's content from fixed formulas and draws it back to front. Box
 * positions and colors depend on the index alone, so another renderer can ask for the same boxes.
 * FrameResources must be built, and its ok() checked, before DrawFrame, which recolors two of its
 * paints as it goes.
 */
#include "frame_scene.h"

#include "bench_target.h"
#include "mask_filter.h"

namespace gfx_bench {

const char kFrameText[81] = "Boot option #1 . . . . . . . . . . . . . . [USB Device] 0123456789 ABCDEFGHIJKLM";

// For i = 10, x is 1730 % 1700 = 30, y is 970 and the color 0xFF4080C0. The largest factor, 7,
// gives 0x70E150, so alpha is untouched.
Box OpaqueRect(int i) {
  return Box{float((i * 173) % 1700), float((i * 97) % 1000), 120 + float(i % 5) * 20, 32,
             0xFF000000u | (0x102030u * uint32_t(i % 7 + 1))};
}

// The fractional offsets leave edges partly covered, which gives anti-aliasing work to do.
Box RoundRect(int i) {
  return Box{float((i * 311) % 1600) + 0.25f, float((i * 151) % 980) + 0.5f, 220, 44, 0xE0306090u + uint32_t(i)};
}

FrameResources::FrameResources() {
  AllocHugePixels(&backdrop, kFrameWidth, kFrameHeight);
  FillTranslucent(&backdrop);
  face = gfx::Typeface::CreateFromFile(kFont);
  for (int i = 0; i < 80; ++i) text[i] = char16_t(kFrameText[i]);
  round.setAntiAlias(true);
  shadow.setColor(kShadowColor);
  gfx::BlurMaskFilter *blur = gfx::BlurMaskFilter::Create(gfx::BlurMaskFilter::kNormal, kShadowRadius);
  shadow.setMaskFilter(blur);
  // Drops the reference from Create; the paint carries the filter from here.
  blur->unref();
  panel.setColor(kPanelColor);
  label.setTypeface(face);
  label.setTextSize(kTextSize);
  label.setAntiAlias(true);
  label.setColor(0xFFFFFFFF);
}

FrameResources::~FrameResources() {
  // Paint members outlive this body, so label lets go of the face first.
  label.setTypeface(nullptr);
  if (face != nullptr) face->unref();
  FreePixels(&backdrop);
}

void DrawFrame(gfx::Canvas *canvas, FrameResources *r, bool withShadow) {
  canvas->clear(kClearColor);
  canvas->drawBitmap(r->backdrop, 0, 0);
  for (int i = 0; i < kFrameRects; ++i) {
    Box b = OpaqueRect(i);
    r->fill.setColor(b.color);
    canvas->drawRect(gfx::Rect::MakeXYWH(b.x, b.y, b.w, b.h), r->fill);
  }
  for (int i = 0; i < kFrameRoundRects; ++i) {
    Box b = RoundRect(i);
    r->round.setColor(b.color);
    canvas->drawRoundRect(gfx::Rect::MakeXYWH(b.x, b.y, b.w, b.h), kRoundRadius, kRoundRadius, r->round);
  }
  for (int line = 0; line < kFrameLines; ++line) canvas->drawText(r->text, 80, kTextX, TextBaseline(line), r->label);
  // The shadow goes under the panel, which hides most of it.
  if (withShadow) {
    canvas->drawRect(gfx::Rect::MakeXYWH(kPanelX + kShadowOffset, kPanelY + kShadowOffset, kPanelW, kPanelH),
                     r->shadow);
  }
  canvas->drawRect(gfx::Rect::MakeXYWH(kPanelX, kPanelY, kPanelW, kPanelH), r->panel);
}

}  // namespace gfx_bench
