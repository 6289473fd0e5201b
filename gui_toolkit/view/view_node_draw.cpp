// Rendering of a view: its cache (PrepareCache), the composition of the
// dirty rectangles (Draw), flattening and the backdrop blur.
#include "backdrop_blur.h"
#include "color_filter.h"
#include "screen_compositor.h"
#include "view_controller.h"
#include "view_node.h"

namespace {

// Renders views in two passes over the tree: PrepareCache redraws dirty content into each view's
// own canvas, and Draw copies the parts under the given rectangles to a target, parents before
// children. A flattened view first merges its cache and children into one bitmap, which is reused
// until a change below it clears flattenedValid. The compositor singleton is shared by both
// passes: it receives invalidations and holds the dirty rectangles, the views that cover them and
// the screen bitmap.
CScreenCompositor *Compositor() { return CScreenCompositor::GetInstance(); }

}  // namespace

VOID CViewNode::Invalidate() { Compositor()->InvalidateView(this); }

VOID CViewNode::MarkDirty() {
  dirty = 1;
  Compositor()->MarkViewDirty(this);
}

VOID CViewNode::OnRepaintRequested() {
  Notify(VIEW_NOTIFY_REPAINT);
  dirty = 1;
}

// Each visible descendant reports its own area, since it may extend beyond its parent. SetVisible
// relies on calling this while the view is still marked visible when hiding, and after marking it
// when showing.
VOID CViewNode::InvalidateSubtree() {
  Invalidate();
  for (CViewNode *child = firstChild; child != nullptr; child = child->nextSibling) {
    if (child->visible) child->InvalidateSubtree();
  }
}

// Goes up the whole chain, because nested flattened bitmaps contain one another. A move passes
// TRUE: the view's own bitmap is drawn relative to its corner and stays valid, while those of its
// ancestors do not.
VOID CViewNode::InvalidateFlattenedAncestors(BOOLEAN fromParent) {
  for (CViewNode *v = fromParent ? parent : this; v != nullptr; v = v->parent) {
    if (v->flatten) v->flattenedValid = 0;
  }
}

VOID CViewNode::ReleaseCache() {
  if (cache != nullptr) {
    // Without this the content would stay missing once the view is back on screen, as PrepareCache
    // redraws dirty views only.
    dirty = 1;
    ReleaseCacheCanvas(cache);
    cache = nullptr;
  }
  for (CViewNode *child = firstChild; child != nullptr; child = child->nextSibling) child->ReleaseCache();
}

// The pointer is good only until the cache is released, which culling and resizing both do, so
// fetch it anew rather than keep it.
VOID *CViewNode::GetCachePixels() {
  cacheContent = 1;
  if (cache == nullptr) cache = CreateCacheCanvas(width, height);
  return cache != nullptr ? cache->pixels : nullptr;
}

VOID CViewNode::PrepareCache() {
  // Culling applies to the whole subtree: its caches are released and the children are not
  // visited.
  if (IsCulled()) {
    ReleaseCache();
    return;
  }
  // A dirty view without content stays dirty, so it is rendered once it gains some.
  if (dirty && cacheContent) {
    if (cache == nullptr) cache = CreateCacheCanvas(width, height);
    if (cache != nullptr) {
      gfx::Canvas &canvas = cache->canvas;
      cache->bitmap.setOpaque(opaque != 0);
      // An opaque view paints every pixel of its cache (what the flag
      // promises; a new cache starts erased), so erasing it again would
      // only be overwritten: for a full-screen backdrop that is 8 MB.
      if (!keepCacheContent && !opaque) cache->bitmap.eraseColor(gfx::kColorTransparent);
      INT32 saved = canvas.save();
      if (contentScale != 1.0f) canvas.scale(contentScale, contentScale);
      if (backgroundColor != 0) {
        gfx::Paint fill;
        fill.setColor(backgroundColor);
        canvas.drawPaint(fill);
      }
      if (hasImage && image != nullptr) {
        gfx::IRect source = gfx::IRect::MakeWH(imageWidth, imageHeight);
        canvas.drawBitmapRect(*image, &source, gfx::Rect::MakeWH(float(width), float(height)));
      }
      if (listener != nullptr) listener->Draw(&canvas);
      canvas.restoreToCount(saved);
    }
    Invalidate();
    dirty = 0;
    // Starts at this view rather than its parent, since its own flattened bitmap includes the
    // cache just redrawn.
    InvalidateFlattenedAncestors(FALSE);
  }
  for (CViewNode *child = firstChild; child != nullptr; child = child->nextSibling) child->PrepareCache();
}

// The parts of a bitmap of this view's size that the rectangles cover,
// each copied to its place on the canvas.
VOID CViewNode::DrawCacheParts(gfx::Canvas *canvas, const gfx::Bitmap &bitmap, INT32 rectCount, const gfx::Rect *rects,
                               const gfx::Rect &bounds, INT32 offsetX, INT32 offsetY, UINT8 effectiveAlpha,
                               BOOLEAN withColorMatrix) {
  gfx::Paint paint;
  // At alpha 255 without a matrix the bitmap is copied with no paint at all.
  BOOLEAN usePaint = effectiveAlpha < 255 || withColorMatrix;
  paint.setAlpha(effectiveAlpha);
  if (withColorMatrix) {
    gfx::ColorMatrixFilter *filter = gfx::ColorMatrixFilter::Create(colorMatrix);
    if (filter != nullptr) {
      paint.setColorFilter(filter);
      filter->unref();
    }
  }
  // In the compositor's own rectangles, composition starts at the view that
  // covers a rectangle opaquely: what it hides there is not drawn.
  CScreenCompositor *compositor = Compositor();
  // The covers are indexed like the compositor's own rectangles, so they apply only when that very
  // array is passed.
  CViewNode **covers = rects == compositor->dirtyRects ? compositor->coverOf : nullptr;
  for (INT32 i = 0; i < rectCount; ++i) {
    if (covers != nullptr && covers[i] != nullptr) {
      // Views drawn before the cover skip the rectangle; the cover clears the entry and draws, and
      // so do those after it. With backdrop, panel, button and the panel as cover, the backdrop is
      // skipped. The entries are thus used up by one pass.
      if (covers[i] != this) continue;
      covers[i] = nullptr;
    }
    gfx::Rect r = rects[i];
    if (!(r.width() > 0) || !r.intersect(bounds)) continue;
    gfx::IRect source;
    // Source is relative to the view, destination to the canvas: for a view at 100, a part from
    // 120 to 150 reads columns 20 to 50.
    source.left = INT32(r.left - float(absoluteX));
    source.top = INT32(r.top - float(absoluteY));
    source.right = source.left + INT32(r.width());
    source.bottom = source.top + INT32(r.height());
    r.offset(-float(offsetX), -float(offsetY));
    canvas->drawBitmapRect(bitmap, &source, r, usePaint ? &paint : nullptr);
    if (covers != nullptr) compositor->pixelsComposed += UINT64(source.width()) * UINT64(source.height());
  }
}

VOID CViewNode::Draw(gfx::Canvas *canvas, INT32 rectCount, gfx::Rect *rects, const gfx::Rect &clip, INT32 offsetX,
                     INT32 offsetY) {
  if (!visible || canvas == nullptr) return;
  if (blurBackdrop && rects != nullptr) {
    CScreenCompositor *compositor = Compositor();
    CViewNode *root = compositor->rootView;
    if (root != nullptr) {
      DrawShadow(&compositor->screenBitmap, kBackdropBlurRadius, root->width, root->height);
      // Overwrites the caller's array, while rectCount is a local copy that reaches only this view
      // and its children.
      rects[0] = root->GetBounds();
      rectCount = 1;
    }
  }
  gfx::Rect bounds = GetBounds();
  if (!bounds.intersect(clip)) return;
  INT32 saved = canvas->save();
  if (clipChildren) {
    gfx::Rect local = bounds;
    local.offset(-float(offsetX), -float(offsetY));
    // Set before the rotation, so the clip stays upright while the content turns.
    canvas->clipRect(local);
  }
  if (rotation != 0) {
    // The pivot is relative to the view: at x 100 with pivot 50 and offset 0, it turns about 150.
    canvas->rotate(float(rotation), float(absoluteX + pivotX - offsetX), float(absoluteY + pivotY - offsetY));
  }
  if (flatten) {
    if (!flattenedValid) RenderFlattened();
    if (flattenedBitmap != nullptr) {
      DrawCacheParts(canvas, *flattenedBitmap, rectCount, rects, bounds, offsetX, offsetY, GetEffectiveAlpha(), FALSE);
    }
  } else {
    if (cache != nullptr) {
      DrawCacheParts(canvas, cache->bitmap, rectCount, rects, bounds, offsetX, offsetY, GetEffectiveAlpha(),
                     useColorMatrix != 0);
    }
    for (CViewNode *child = firstChild; child != nullptr; child = child->nextSibling) {
      child->Draw(canvas, rectCount, rects, clip, offsetX, offsetY);
    }
  }
  canvas->restoreToCount(saved);
}

VOID CViewNode::RenderFlattened() {
  delete flattenedBitmap;
  flattenedBitmap = new gfx::Bitmap();
  if (flattenedBitmap == nullptr) return;
  if (EFI_ERROR(flattenedBitmap->allocPixels(width, height)) || flattenedBitmap->drawsNothing()) {
    delete flattenedBitmap;
    flattenedBitmap = nullptr;
    return;
  }
  gfx::Canvas canvas(flattenedBitmap);
  if (cache != nullptr) canvas.drawBitmap(cache->bitmap, 0, 0);
  gfx::Rect whole = GetBounds();
  for (CViewNode *child = firstChild; child != nullptr; child = child->nextSibling) {
    // A fresh copy for each child, because Draw may overwrite the rectangle.
    gfx::Rect one = whole;
    child->Draw(&canvas, 1, &one, whole, absoluteX, absoluteY);
  }
  // Reached only on success, so a failed allocation is tried again at the next Draw.
  flattenedValid = 1;
}
