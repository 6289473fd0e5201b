// The dirty-rectangle list and the two loop passes of the compositor.
#include "screen_compositor.h"

#include "gui_application.h"
#include "screen_buffer.h"
#include "view_node.h"

CScreenCompositor *gScreenCompositor = nullptr;

CScreenCompositor *CScreenCompositor::GetInstance() {
  if (gScreenCompositor == nullptr) gScreenCompositor = new CScreenCompositor();
  return gScreenCompositor;
}

VOID CScreenCompositor::MarkViewDirty(CViewNode *view) {
  if (view == nullptr) return;
  view->OnRepaintRequested();
  if (frameRequested) return;
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app != nullptr) app->frameRequest = 1;
  frameRequested = 1;
}

VOID CScreenCompositor::InvalidateView(CViewNode *view) {
  if (rootView == nullptr || view == nullptr) return;
  gfx::Rect r = view->GetBounds();
  if (view->glow) r.inset(-float(view->glowSize), -float(view->glowSize));
  if (view->rotation != 0) {
    gfx::Matrix turn = gfx::Matrix::MakeRotate(float(view->rotation), float(view->absoluteX + view->pivotX),
                                               float(view->absoluteY + view->pivotY));
    gfx::Rect box = turn.mapRect(r);
    r = gfx::Rect{float(INT32(box.left)) - 1, float(INT32(box.top)) - 1, float(INT32(box.right)) + 1,
                  float(INT32(box.bottom)) + 1};
  }
  if (!r.intersect(screenRect)) return;
  AddDirtyRect(r);
  if (presentRequested) return;
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app != nullptr) app->presentRequest = 1;
  presentRequested = 1;
}

// Rectangles are kept on whole pixels (rounded outward, so a fractional
// edge is composed and copied rather than left stale), and a new area
// takes in every entry it overlaps until it overlaps none: entries never
// overlap, so no pixel is composed or copied twice. Entries emptied by a
// join are reused before the list grows; a full list becomes the screen.
VOID CScreenCompositor::AddDirtyRect(gfx::Rect r) {
  r = r.roundOut().toRect();
  INT32 target = -1, hole = -1;
  for (INT32 i = 0; i < dirtyCount; ++i) {
    if (dirtyRects[i].isEmpty()) {
      if (hole < 0) hole = i;
    } else if (target < 0 && dirtyRects[i].overlaps(r)) {
      target = i;
    }
  }
  if (target < 0) {
    if (hole >= 0) {
      dirtyRects[hole] = r;
    } else if (dirtyCount == kDirtyRectSlots) {
      dirtyRects[0] = screenRect;
      dirtyCount = 1;
    } else {
      dirtyRects[dirtyCount++] = r;
    }
    return;
  }
  gfx::Rect joined = dirtyRects[target];
  joined.join(r);
  joined.intersect(screenRect);
  for (BOOLEAN grew = TRUE; grew;) {
    grew = FALSE;
    for (INT32 j = 0; j < dirtyCount; ++j) {
      if (j == target || dirtyRects[j].isEmpty() || !dirtyRects[j].overlaps(joined)) continue;
      joined.join(dirtyRects[j]);
      dirtyRects[j].setEmpty();
      grew = TRUE;
    }
  }
  dirtyRects[target] = joined;
}

namespace {

// A visible view that blurs what lies under it, anywhere in the tree.
BOOLEAN HasVisibleBlurBackdrop(CViewNode *view) {
  if (!view->visible) return FALSE;
  if (view->blurBackdrop) return TRUE;
  for (CViewNode *child = view->firstChild; child != nullptr; child = child->nextSibling) {
    if (HasVisibleBlurBackdrop(child)) return TRUE;
  }
  return FALSE;
}

// The last view, in drawing order, whose cache covers `r` opaquely inside
// `clip` (the clip of the clipping ancestors), or `found` when none is. Only
// views drawn straight from their caches qualify: no rotation, no
// flattening, full alpha all the way down, no colour matrix.
CViewNode *TopmostCover(CViewNode *view, const gfx::Rect &r, gfx::Rect clip, CViewNode *found) {
  if (!view->visible || view->alpha != 255 || view->rotation != 0 || view->flatten) return found;
  const gfx::Rect bounds{float(view->absoluteX), float(view->absoluteY), float(view->absoluteX + view->width),
                         float(view->absoluteY + view->height)};
  if (view->cache != nullptr && view->opaque && !view->useColorMatrix && view->cache->width == view->width &&
      view->cache->height == view->height && bounds.left <= r.left && bounds.top <= r.top &&
      bounds.right >= r.right && bounds.bottom >= r.bottom && clip.left <= r.left && clip.top <= r.top &&
      clip.right >= r.right && clip.bottom >= r.bottom)
    found = view;
  if (view->clipChildren && !clip.intersect(bounds)) return found;
  for (CViewNode *child = view->firstChild; child != nullptr; child = child->nextSibling)
    found = TopmostCover(child, r, clip, found);
  return found;
}

}  // namespace

// A backdrop blur reads the whole screen as composed below it, so while
// one is shown every present composes the whole screen: the blur then
// always starts from fresh pixels and never blurs its own last result. The
// first present after it went composes the whole screen once more, to take
// the blur off.
VOID CScreenCompositor::Present() {
  if (rootView != nullptr && dirtyCount > 0) {
    BOOLEAN blurred = HasVisibleBlurBackdrop(rootView);
    if (blurred || backdropBlurred) {
      dirtyRects[0] = screenRect;
      dirtyCount = 1;
    }
    backdropBlurred = blurred;
    // A blur reads what lies under its view, so then every layer is composed.
    for (INT32 i = 0; i < dirtyCount; ++i)
      coverOf[i] = blurred || dirtyRects[i].isEmpty() ? nullptr : TopmostCover(rootView, dirtyRects[i], screenRect, nullptr);
    pixelsComposed = 0;
    gfx::Rect clip = screenRect;
    rootView->Draw(&canvas, dirtyCount, dirtyRects, clip, 0, 0);
    for (INT32 i = 0; i < dirtyCount; ++i) coverOf[i] = nullptr;
    if (!suspended) CScreenBuffer::GetInstance()->BlitRects(dirtyCount, dirtyRects, screenBitmap.pixels());
  }
  dirtyCount = 0;
  presentRequested = 0;
}

VOID CScreenCompositor::OnLoopCallback(UINT32 type, UINT32) {
  if (type == GUI_LOOP_PREPARE_FRAME) {
    if (rootView != nullptr) rootView->PrepareCache();
    frameRequested = 0;
  } else if (type == GUI_LOOP_DRAW_AND_PRESENT) {
    Present();
  }
}
