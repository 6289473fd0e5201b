// The content of the whole-frame case, shared by the gfx frame benchmark
// and the GUI benchmark that draws it through a view tree: a translucent
// full-screen backdrop, 40 opaque rectangles, 20 anti-aliased round
// rectangles, 60 lines of 80 characters of 18 px text, and a 600 x 400
// panel over a blurred shadow (radius 10).
#pragma once

#include <cstdint>

#include "canvas.h"
#include "typeface.h"

namespace gfx_bench {

constexpr int kFrameWidth = 1920, kFrameHeight = 1080;
constexpr int kFrameRects = 40, kFrameRoundRects = 20, kFrameLines = 60;
constexpr int kShadowRadius = 10, kShadowPad = 2 * kShadowRadius;
constexpr float kPanelX = 660.5f, kPanelY = 340, kPanelW = 600, kPanelH = 400, kShadowOffset = 8;
constexpr float kRoundRadius = 10, kTextSize = 18, kTextX = 8;
constexpr uint32_t kClearColor = 0xFF203040, kShadowColor = 0xA0000000, kPanelColor = 0xFFE8ECF0;

extern const char kFrameText[81];

struct Box {
  float x, y, w, h;
  uint32_t color;
};
Box OpaqueRect(int i);
Box RoundRect(int i);
// The baseline of text line `line`.
inline float TextBaseline(int line) { return float(16 + line * 18); }

// What the frame draws with, made once.
class FrameResources {
 public:
  FrameResources();
  ~FrameResources();
  bool ok() const { return face != nullptr; }

  gfx::Bitmap backdrop;  // translucent, frame-sized
  gfx::Typeface *face = nullptr;
  char16_t text[80];
  gfx::Paint fill, round, shadow, panel, label;
};

// The whole frame drawn straight into the canvas.
void DrawFrame(gfx::Canvas *canvas, FrameResources *r, bool withShadow);

}  // namespace gfx_bench
