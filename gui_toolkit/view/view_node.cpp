// The view node's tree: construction and destruction, the child list, the
// listener, observers, and the queries that read the tree.
#include "view_node.h"

#include "deferred_call.h"
#include "image_caches.h"
#include "layout_manager.h"
#include "pointer_dispatcher.h"
#include "screen_compositor.h"
#include "view_controller.h"

CViewNode::CViewNode(CViewNode *newParent) {
  if (newParent == nullptr) return;
  newParent->AddChild(this);
  // AddChild has raised the count to 2; dropping the creator's reference leaves the parent's as
  // the only one.
  --refCount;
  backgroundColor = 0;
  // Copied once: a later colour change of the parent does not reach this view through here.
  foregroundColor = newParent->foregroundColor;
}

CViewNode::~CViewNode() {
  // With the manager gone first, the removal of the children below makes no OnChildRemoved calls
  // into it.
  if (layoutManager != nullptr) {
    layoutManager->Release();
    layoutManager = nullptr;
  }
  while (firstChild != nullptr) RemoveChild(firstChild);
  ReleaseCacheCanvas(cache);
  cache = nullptr;
  if (flattenedBitmap != nullptr) {
    delete flattenedBitmap;
    flattenedBitmap = nullptr;
  }
  // A view released to 0 while still linked leaves its parent's list; its
  // count is already 0, so the parent's drop destroys nothing twice.
  if (parent != nullptr) parent->RemoveChild(this);
  if (gPointerDispatcher != nullptr) gPointerDispatcher->ForgetView(this);
  if (listener != nullptr) listener->SetView(nullptr);
  // Walks the whole capacity, not the count, because RemoveObserver leaves empty entries between
  // live ones.
  for (INT32 i = 0; i < observerCapacity; ++i) {
    if (observers[i].observer != nullptr) observers[i].observer->Release();
  }
  RuntimeFree(observers);
  observers = nullptr;
}

VOID CViewNode::Release() {
  if (--refCount == 0) delete this;
}

INT32 CViewNode::DistanceX(CViewNode *other) { return other != nullptr ? other->absoluteX - absoluteX : 0; }

INT32 CViewNode::DistanceY(CViewNode *other) { return other != nullptr ? other->absoluteY - absoluteY : 0; }

UINT8 CViewNode::GetEffectiveAlpha() {
  UINT32 a = alpha;
  // Each ancestor scales the result with truncation: 128 under a parent of 128 gives 16384 / 255 =
  // 64. The value cannot exceed 255, so the narrowing loses nothing.
  for (CViewNode *v = parent; v != nullptr; v = v->parent) a = a * v->alpha / 255;
  return UINT8(a);
}

// A parent with a child origin (scrolled content) lends it to children
// that have no origin yet and do not refuse it.
VOID CViewNode::SetParent(CViewNode *newParent) {
  parent = newParent;
  if (newParent != nullptr && newParent->childOrigin != nullptr && origin == nullptr && !ignoreChildOrigin) {
    SetOrigin(newParent->childOrigin);
  } else {
    // Also reached with a null parent, when RemoveChild detaches the view, and by a view that
    // already has an origin, which then gets the parent itself.
    SetOrigin(newParent);
  }
}

VOID CViewNode::SetListener(CViewController *controller) {
  listener = controller;
  if (controller != nullptr) controller->SetView(this);
}

// Appends at the tail and takes the parent's reference. The child must not be in another list,
// since its sibling links are overwritten without repairing the old neighbours. The layout manager
// is not told here; the caller follows with OnChildAdded.
CViewNode *CViewNode::AddChild(CViewNode *child) {
  if (child == nullptr) return nullptr;
  child->nextSibling = nullptr;
  if (firstChild == nullptr) {
    firstChild = child;
    child->prevSibling = nullptr;
  } else {
    lastChild->nextSibling = child;
    child->prevSibling = lastChild;
  }
  lastChild = child;
  child->SetParent(this);
  child->AddRef();
  return child;
}

VOID CViewNode::OnChildAdded(CViewNode *child) {
  if (layoutManager != nullptr) layoutManager->OnChildAdded(this, child);
}

namespace {

// Takes `child` out of `view`'s list, repairing both ends and neighbours.
VOID Unlink(CViewNode *view, CViewNode *child) {
  // The child's parent field and reference stay untouched, so the two move methods can relink the
  // child at once without a count change.
  if (child->prevSibling != nullptr) {
    child->prevSibling->nextSibling = child->nextSibling;
  } else if (view->firstChild == child) {
    view->firstChild = child->nextSibling;
  }
  if (child->nextSibling != nullptr) {
    child->nextSibling->prevSibling = child->prevSibling;
  } else if (view->lastChild == child) {
    view->lastChild = child->prevSibling;
  }
  child->nextSibling = child->prevSibling = nullptr;
}

}  // namespace

// The layout manager hears of the removal while the child still lives: it
// may read the child, and must forget it before the last reference goes.
VOID CViewNode::RemoveChild(CViewNode *child) {
  // The parent test makes a second removal, or one asked of the wrong view, do nothing instead of
  // dropping a reference it does not own.
  if (child == nullptr || child->parent != this) return;
  Unlink(this, child);
  child->SetParent(nullptr);
  if (layoutManager != nullptr) layoutManager->OnChildRemoved(this, child);
  // May destroy the child, so nothing reads it after this.
  child->Release();
}

VOID CViewNode::MoveChildToFront(CViewNode *child) {
  if (child == nullptr || child->parent != this || lastChild == child) return;
  // The child was not the last, so another view remains and lastChild is not null below.
  Unlink(this, child);
  child->prevSibling = lastChild;
  lastChild->nextSibling = child;
  lastChild = child;
}

VOID CViewNode::BringToFront() {
  if (parent != nullptr) parent->MoveChildToFront(this);
  // Sent even when the view has no parent or was in front already.
  Notify(VIEW_NOTIFY_RAISED);
}

VOID CViewNode::MoveChildToBack(CViewNode *child) {
  if (child == nullptr || child->parent != this || firstChild == child) return;
  // As in MoveChildToFront, the early return guarantees that the list is not empty after this.
  Unlink(this, child);
  child->nextSibling = firstChild;
  firstChild->prevSibling = child;
  firstChild = child;
}

VOID CViewNode::SendToBack() {
  if (parent != nullptr) parent->MoveChildToBack(this);
}

// Returns null, with no reference taken, when memory runs out. Adding the same observer twice uses
// two entries and two references, and each RemoveObserver undoes one of them.
CDeferredCall *CViewNode::AddObserver(CDeferredCall *observer, UINT64 mask) {
  if (observer == nullptr) return nullptr;
  if (observers == nullptr) {
    observers = static_cast<VIEW_OBSERVER *>(RuntimeAllocZeroed(sizeof(VIEW_OBSERVER) * kViewObserverStep));
    if (observers == nullptr) return nullptr;
    observerCapacity = kViewObserverStep;
  }
  INT32 slot = -1;
  for (INT32 i = 0; i < observerCapacity && slot < 0; ++i) {
    if (observers[i].observer == nullptr) slot = i;
  }
  if (slot < 0) {
    // With 100 entries all in use, the new table has 200 and the observer goes into entry 100. Old
    // entries move with their references, so no counts change.
    INT32 capacity = observerCapacity + kViewObserverStep;
    VIEW_OBSERVER *grown = static_cast<VIEW_OBSERVER *>(RuntimeAllocZeroed(sizeof(VIEW_OBSERVER) * capacity));
    if (grown == nullptr) return nullptr;
    for (INT32 i = 0; i < observerCapacity; ++i) grown[i] = observers[i];
    RuntimeFree(observers);
    slot = observerCapacity;
    observers = grown;
    observerCapacity = capacity;
  }
  observers[slot] = VIEW_OBSERVER{observer, mask};
  ++observerCount;
  observer->AddRef();
  return observer;
}

VOID CViewNode::RemoveObserver(CDeferredCall *observer) {
  for (INT32 i = 0; i < observerCapacity; ++i) {
    // The null test keeps a null argument from matching an empty entry, which would lower the
    // count wrongly.
    if (observers[i].observer != observer || observer == nullptr) continue;
    // The entry is emptied before Release, which may destroy the observer.
    observers[i].observer = nullptr;
    --observerCount;
    observer->Release();
    return;
  }
}

VOID CViewNode::Notify(UINT32 code) {
  INT32 seen = 0;
  // Stops once every live observer has been seen, so trailing empty entries cost nothing.
  for (INT32 i = 0; i < observerCapacity && seen < observerCount; ++i) {
    if (observers[i].observer == nullptr) continue;
    ++seen;
    // One shared bit is enough for a match. Posting marks the observer for a later run, so several
    // notifications before that run lead to one Invoke.
    if (observers[i].mask & code) observers[i].observer->Post();
  }
}

gfx::Rect CViewNode::GetBounds() {
  return gfx::Rect{float(absoluteX), float(absoluteY), float(absoluteX) + float(width),
                   float(absoluteY) + float(height)};
}

BOOLEAN CViewNode::ContainsPoint(INT32 px, INT32 py) {
  // The right and bottom edges are outside: a view at 10 with width 5 covers 10 to 14, so
  // adjoining views do not both claim a point.
  return absoluteX <= px && px < absoluteX + width && absoluteY <= py && py < absoluteY + height;
}

BOOLEAN CViewNode::IsOnScreen() {
  CScreenCompositor *compositor = CScreenCompositor::GetInstance();
  // Without a compositor or a root view there is no screen to compare with, and the view counts as
  // off screen.
  if (compositor == nullptr || compositor->rootView == nullptr) return FALSE;
  return GetBounds().overlaps(compositor->rootView->GetBounds());
}

// Depth first, the view itself before its children and those in list order; with duplicate
// identifiers the first one met wins.
CViewNode *CViewNode::FindById(INT32 wanted) {
  if (id == wanted) return this;
  for (CViewNode *child = firstChild; child != nullptr; child = child->nextSibling) {
    if (CViewNode *found = child->FindById(wanted)) return found;
  }
  return nullptr;
}

// The manager set before is kept (not released), as its owner expects.
CLayoutManager *CViewNode::SetLayoutManager(CLayoutManager *manager) {
  // Null does not clear the manager; it only reads the current one.
  if (manager == nullptr) return layoutManager;
  layoutManager = manager;
  manager->AddRef();
  // Runs at once, so that children added before the manager was set are laid out too.
  manager->Layout(this);
  return layoutManager;
}

VOID CViewNode::SetColorMatrix(const float *matrix) {
  if (matrix == nullptr) return;
  for (UINT32 i = 0; i < 20; ++i) colorMatrix[i] = matrix[i];
}

VOID CViewNode::TakeImage(gfx::Bitmap *bitmap) {
  // The earlier image is dropped without being freed, because the views do not own images. A null
  // image also clears the stored size.
  image = bitmap;
  imageWidth = bitmap != nullptr ? bitmap->width() : 0;
  imageHeight = bitmap != nullptr ? bitmap->height() : 0;
  MarkDirty();
}

VOID CViewNode::SetImageByName(const CHAR8 *name) { TakeImage(LoadImageByName(GetPlaceholderImage(), name)); }

VOID CViewNode::SetImage(const EFI_GUID *package, UINT16 imageId) {
  TakeImage(LoadImageByGuidAndId(GetPlaceholderImage(), package, 1, imageId));
}

VOID CViewNode::SetImageFromMemory(const VOID *data, UINTN size, const UINT8 *key) {
  // The view's current width and height are passed along as the image size, so the view has to be
  // sized before this call.
  TakeImage(LoadImageFromMemory(GetPlaceholderImage(), data, size, width, height, reinterpret_cast<const EFI_GUID *>(key)));
}
