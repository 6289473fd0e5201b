// The GUI toolkit at 1920 x 1080 on the host firmware, against the gfx
// frame case:
// - Frame/direct: the gfx frame drawn straight into a screen-sized bitmap.
// - Frame/tree: the same content as a tree of 200 views (rows and groups
//   holding the rectangles, round rectangles and text lines), every view
//   dirty: all caches rendered, the whole screen composed; /present adds
//   the copy to the display, /compose composes from valid caches only.
// - FocusChange: two rectangles re-rendered (a focus moving between two
//   widgets), composed and copied; compare with Frame/tree/present.
// - Animations: the manager's tick with 400 running animations, the
//   listener doing nothing or moving a view each.
// The argument of the frame cases is 1 with the panel's shadow, 0 without.
// Counter composed_px: the cache pixels the last present drew.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "animation.h"
#include "bench_target.h"
#include "console/host_console.h"
#include "font_host.h"
#include "frame_scene.h"
#include "gui_screen.h"
#include "host_firmware.h"
#include "screen_buffer.h"
#include "view_controller.h"
#include "view_node.h"

namespace {

using gfx_bench::Box;
using gfx_bench::FrameResources;
using gfx_bench::kFrameHeight;
using gfx_bench::kFrameWidth;

FrameResources *gResources = nullptr;
gui_test::GuiScreen gScreen;
std::vector<CViewNode *> gContentViews;  // every view with content of its own
CViewNode *gFocusPair[2] = {};
bool gWithShadow = true;
int gTreeViews = 0;

// A controller over a view it makes under `parent` at the given place.
class SceneController : public CViewController {
 public:
  SceneController(CViewNode *parent, INT32 x, INT32 y, INT32 w, INT32 h, bool opaqueContent) {
    CViewNode *v = new CViewNode(parent);
    v->SetListener(this);
    v->SetCacheContent(1);
    v->SetOpaque(opaqueContent);
    v->SetX(x);
    v->SetY(y);
    v->SetWidth(w);
    v->SetHeight(h);
    gContentViews.push_back(v);
    Release();
  }
};

class BackdropController : public SceneController {
 public:
  explicit BackdropController(CViewNode *parent) : SceneController(parent, 0, 0, kFrameWidth, kFrameHeight, true) {}
  VOID Draw(gfx::Canvas *canvas) override {
    canvas->clear(gfx_bench::kClearColor);
    canvas->drawBitmap(gResources->backdrop, 0, 0);
  }
};

class RectController : public SceneController {
 public:
  RectController(CViewNode *parent, const Box &b)
      : SceneController(parent, INT32(b.x) - parent->GetAbsoluteX(), INT32(b.y) - parent->GetAbsoluteY(), INT32(b.w),
                        INT32(b.h), true),
        color(b.color) {}
  VOID Draw(gfx::Canvas *canvas) override {
    gResources->fill.setColor(color);
    canvas->drawRect(gfx::Rect::MakeWH(float(view->GetWidth()), float(view->GetHeight())), gResources->fill);
  }
  UINT32 color;
};

// The round rectangle keeps its fractional place inside a view on whole
// pixels.
class RoundRectController : public SceneController {
 public:
  RoundRectController(CViewNode *parent, const Box &b)
      : SceneController(parent, INT32(std::floor(b.x)) - parent->GetAbsoluteX(),
                        INT32(std::floor(b.y)) - parent->GetAbsoluteY(), INT32(b.w) + 2, INT32(b.h) + 2, false),
        box(b) {}
  VOID Draw(gfx::Canvas *canvas) override {
    gResources->round.setColor(box.color);
    float dx = box.x - std::floor(box.x), dy = box.y - std::floor(box.y);
    canvas->drawRoundRect(gfx::Rect::MakeXYWH(dx, dy, box.w, box.h), gfx_bench::kRoundRadius, gfx_bench::kRoundRadius,
                          gResources->round);
  }
  Box box;
};

constexpr INT32 kLineTop = 15, kLineHeight = 20;  // above the baseline, and in all

class TextLineController : public SceneController {
 public:
  TextLineController(CViewNode *row, float width)
      : SceneController(row, 0, 0, INT32(std::ceil(gfx_bench::kTextX + width)) + 2, kLineHeight, false) {}
  VOID Draw(gfx::Canvas *canvas) override {
    canvas->drawText(gResources->text, 80, gfx_bench::kTextX, float(kLineTop), gResources->label);
  }
};

class PanelController : public SceneController {
 public:
  explicit PanelController(CViewNode *parent)
      : SceneController(parent, INT32(gfx_bench::kPanelX) - gfx_bench::kShadowPad,
                        INT32(gfx_bench::kPanelY) - gfx_bench::kShadowPad,
                        INT32(gfx_bench::kPanelW) + 2 * gfx_bench::kShadowPad + INT32(gfx_bench::kShadowOffset) + 1,
                        INT32(gfx_bench::kPanelH) + 2 * gfx_bench::kShadowPad + INT32(gfx_bench::kShadowOffset),
                        false) {}
  VOID Draw(gfx::Canvas *canvas) override {
    float x = gfx_bench::kPanelX - float(view->GetAbsoluteX()), y = gfx_bench::kPanelY - float(view->GetAbsoluteY());
    if (gWithShadow) {
      canvas->drawRect(gfx::Rect::MakeXYWH(x + gfx_bench::kShadowOffset, y + gfx_bench::kShadowOffset,
                                           gfx_bench::kPanelW, gfx_bench::kPanelH),
                       gResources->shadow);
    }
    canvas->drawRect(gfx::Rect::MakeXYWH(x, y, gfx_bench::kPanelW, gfx_bench::kPanelH), gResources->panel);
  }
};

CViewNode *Group(CViewNode *parent, INT32 x, INT32 y) {
  CViewNode *g = new CViewNode(parent);
  g->SetX(x);
  g->SetY(y);
  g->SetWidth(kFrameWidth);
  g->SetHeight(kFrameHeight);
  return g;
}

// The tree: screen root, content root, backdrop, 10 groups of 4
// rectangles, 5 groups of 4 round rectangles, 60 rows of one text line
// each, the panel, and the cursor's view under the screen root (off the
// picture, as the direct frame has none): 200 views.
int BuildTree() {
  CViewNode *content = gScreen.contentRoot;
  new BackdropController(content);
  for (int g = 0; g < 10; ++g) {
    CViewNode *group = Group(content, 0, 0);
    for (int i = g * 4; i < g * 4 + 4; ++i) {
      RectController *r = new RectController(group, gfx_bench::OpaqueRect(i));
      if (i == 3 || i == 4) gFocusPair[i - 3] = r->view;
    }
  }
  for (int g = 0; g < 5; ++g) {
    CViewNode *group = Group(content, 0, 0);
    for (int i = g * 4; i < g * 4 + 4; ++i) new RoundRectController(group, gfx_bench::RoundRect(i));
  }
  float width = gfx::Canvas::measureText(gResources->text, 80, gResources->label);
  for (int line = 0; line < gfx_bench::kFrameLines; ++line) {
    CViewNode *row = Group(content, 0, INT32(gfx_bench::TextBaseline(line)) - kLineTop);
    row->SetHeight(kLineHeight);
    new TextLineController(row, width);
  }
  new PanelController(content);
  CViewNode *cursor = new CViewNode(gScreen.screenRoot);
  cursor->SetX(kFrameWidth);
  cursor->SetWidth(32);
  cursor->SetHeight(32);
  gScreen.compositor->cursorView = cursor;
  int count = 0;
  std::vector<CViewNode *> stack = {gScreen.screenRoot};
  while (!stack.empty()) {
    CViewNode *v = stack.back();
    stack.pop_back();
    ++count;
    for (CViewNode *c = v->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) stack.push_back(c);
  }
  return count;
}

void Frame(CScreenCompositor *c) {
  c->OnLoopCallback(GUI_LOOP_PREPARE_FRAME, 0);
  c->OnLoopCallback(GUI_LOOP_DRAW_AND_PRESENT, 1);
}

void FrameDirect(benchmark::State &state) {
  gfx::Bitmap target;
  gfx_bench::HugePixels pixels(&target, kFrameWidth, kFrameHeight);
  gfx::Canvas canvas(&target);
  for (auto _ : state) {
    gfx_bench::DrawFrame(&canvas, gResources, state.range(0) != 0);
    benchmark::ClobberMemory();
  }
}

// Every view re-rendered and the whole screen composed; `present` copies
// it to the display too.
void FrameTree(benchmark::State &state, bool present) {
  gWithShadow = state.range(0) != 0;
  CScreenCompositor *c = gScreen.compositor;
  c->suspended = present ? 0 : 1;
  for (auto _ : state) {
    for (CViewNode *v : gContentViews) v->MarkDirty();
    gScreen.screenRoot->Invalidate();
    Frame(c);
    benchmark::ClobberMemory();
  }
  c->suspended = 0;
  state.counters["views"] = double(gTreeViews);
  state.counters["composed_px"] = double(c->pixelsComposed);
}

void FrameTreeRender(benchmark::State &state) { FrameTree(state, false); }
void FrameTreePresent(benchmark::State &state) { FrameTree(state, true); }

// The whole screen composed from caches that are up to date.
void FrameTreeCompose(benchmark::State &state) {
  gWithShadow = state.range(0) != 0;
  CScreenCompositor *c = gScreen.compositor;
  for (CViewNode *v : gContentViews) v->MarkDirty();
  Frame(c);
  c->suspended = 1;
  for (auto _ : state) {
    gScreen.screenRoot->Invalidate();
    Frame(c);
    benchmark::ClobberMemory();
  }
  c->suspended = 0;
  state.counters["composed_px"] = double(c->pixelsComposed);
}

void FocusChange(benchmark::State &state) {
  gWithShadow = true;
  CScreenCompositor *c = gScreen.compositor;
  for (CViewNode *v : gContentViews) v->MarkDirty();
  Frame(c);
  for (auto _ : state) {
    gFocusPair[0]->MarkDirty();
    gFocusPair[1]->MarkDirty();
    Frame(c);
    benchmark::ClobberMemory();
  }
  double pixels = double(gFocusPair[0]->GetWidth() * gFocusPair[0]->GetHeight() +
                         gFocusPair[1]->GetWidth() * gFocusPair[1]->GetHeight());
  state.counters["pixels_of_frame_%"] = 100.0 * pixels / (double(kFrameWidth) * kFrameHeight);
  state.counters["composed_px"] = double(c->pixelsComposed);
}

class NoListener : public CAnimationListener {
 public:
  VOID OnAnimationStarted(UINT32) override {}
  VOID OnAnimationFinished(UINT32) override {}
  VOID OnAnimationStep(UINT32, double value) override { sum += value; }
  double sum = 0;
};

// Moves its view along the animation.
class MovingListener : public CAnimationListener {
 public:
  VOID OnAnimationStarted(UINT32) override {}
  VOID OnAnimationFinished(UINT32) override {}
  VOID OnAnimationStep(UINT32 id, double value) override { views[id]->SetX(INT32(value * 1800)); }
  std::vector<CViewNode *> views;
};

void Animations(benchmark::State &state) {
  const bool moving = state.range(0) != 0;
  NoListener idle;
  MovingListener mover;
  CViewNode *layer = Group(gScreen.contentRoot, 0, 0);
  std::vector<CAnimation *> animations;
  for (UINT32 i = 0; i < kAnimationSlots; ++i) {
    CAnimation *a = new CAnimation();
    a->record.durationMs = 1000 + i;
    a->record.repeat = 1;
    a->easing = EaseOutQuad;
    a->listener = moving ? static_cast<CAnimationListener *>(&mover) : &idle;
    a->userId = i;
    CViewNode *v = new CViewNode(layer);
    v->SetY(INT32(i % 100) * 10);
    v->SetWidth(16);
    v->SetHeight(8);
    mover.views.push_back(v);
    a->Start();
    animations.push_back(a);
  }
  CAnimationManager *manager = CAnimationManager::GetInstance();
  for (auto _ : state) {
    HostClockAdvance(10000);  // 1 ms between ticks
    manager->Tick();
    gScreen.compositor->dirtyCount = 0;  // no present: only the tick is timed
  }
  for (CAnimation *a : animations) delete a;
  gScreen.contentRoot->RemoveChild(layer);
  gScreen.compositor->presentRequested = 0;
}

}  // namespace

BENCHMARK(FrameDirect)->Name("Frame1920x1080/direct")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameTreeRender)->Name("Frame1920x1080/tree")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameTreePresent)->Name("Frame1920x1080/tree/present")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameTreeCompose)->Name("Frame1920x1080/tree/compose")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(FocusChange)->Name("FocusChange1920x1080")->Unit(benchmark::kMicrosecond);
BENCHMARK(Animations)->Name("Animations400/tick")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
  HostFirmwareConfig config;
  if (HostFirmwareStart(config) == nullptr) return 1;
  HostConsoleOptions options;
  options.initialVideoMode = 3;  // 1920 x 1080
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
  if (EFI_ERROR(HostConsoleInstall(options)) ||
      EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID), nullptr,
                                    reinterpret_cast<VOID **>(&gop))) ||
      !gui_test::StartGuiScreen(gop, kFrameWidth, kFrameHeight, &gScreen)) {
    return 1;
  }
  gResources = new FrameResources();
  if (!gResources->ok()) return 1;
  gTreeViews = BuildTree();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete gResources;
  return 0;
}
