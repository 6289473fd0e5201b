// The view tree: reference counts, the child list and its layout manager,
// geometry, culling, observers, hit tests, focus search and events.
#include "gui_fixture.h"
#include "layout_manager.h"

namespace gui_test {
namespace {

// Builds small view trees under the fixture's content root and compares their links, reference
// counts, geometry and events with numbers worked out by hand. Three helpers stand in for a layout
// manager, an observer and a controller, and keep what they are told in counters or vectors that
// outlast the callback. Box controllers write to the fixture's shared log instead, so a test
// clears it between steps. Observers run from the deferred call queue, so a test must run the
// pending calls before it reads their counts.
class ViewNodeTest : public GuiTest {};

// A layout manager that records what it is told, reading each removed
// child while it is told (the child must still be alive then).
class RecordingLayout : public CLayoutManager {
 public:
  VOID Layout(CViewNode *) override { ++layouts; }
  VOID OnChildAdded(CViewNode *, CViewNode *child) override { added.push_back(child->GetId()); }
  VOID OnChildRemoved(CViewNode *, CViewNode *child) override {
    // Reading the id here needs a live child, so a view that reported a removal after freeing the
    // child would fail in this callback.
    removed.push_back(child->GetId());
    removedAlive.push_back(child->refCount >= 1);
  }
  VOID AddRef() override { ++refs; }
  // Reaching zero only sets a flag. The object must stay readable after the view drops the last
  // reference, so the test deletes it itself.
  VOID Release() override {
    if (--refs == 0) released = true;
  }
  // The count starts at 1 for the creator, which is why attaching to one view makes it 2.
  int refs = 1, layouts = 0;
  bool released = false;
  std::vector<INT32> added, removed;
  std::vector<bool> removedAlive;
};

TEST_F(ViewNodeTest, ParentsHoldTheOnlyReferenceAndRemovalFreesTheSubtree) {
  // Taken before the first view exists, so the comparison at the end covers the group, both boxes
  // and their controllers.
  uint64_t before = HostPoolAllocationCount();
  int destroyed = 0;
  CViewNode *group = new CViewNode(contentRoot);
  EXPECT_EQ(group->refCount, 1) << "the constructor drops its own reference";
  EXPECT_EQ(group->GetParent(), contentRoot);
  BoxController *a = AddBox(group, "a", 0, 0, 10, 10, 0xFFFF0000);
  BoxController *b = AddBox(group, "b", 0, 0, 10, 10, 0xFF00FF00);
  // Both controllers count into one variable: it reads 1 once b is gone and 2 once the group has
  // taken a with it.
  a->destroyed = b->destroyed = &destroyed;
  EXPECT_EQ(a->refCount, 1) << "the view holds the controller's remaining reference";
  EXPECT_EQ(group->GetFirstChild(), a->view);
  EXPECT_EQ(group->GetLastChild(), b->view);
  EXPECT_EQ(a->view->GetNextSibling(), b->view);
  EXPECT_EQ(b->view->GetPrevSibling(), a->view);

  // A reference taken elsewhere keeps a removed view alive.
  b->view->AddRef();
  // The parent gives up its reference here, and the one taken just above keeps b and its
  // controller readable for the next checks.
  group->RemoveChild(b->view);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(b->view->GetParent(), nullptr);
  EXPECT_EQ(group->GetFirstChild(), group->GetLastChild());
  b->view->Release();
  EXPECT_EQ(destroyed, 1) << "the last reference destroys the view and its controller";

  contentRoot->RemoveChild(group);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(HostPoolAllocationCount(), before) << "the subtree left nothing behind";
}

TEST_F(ViewNodeTest, LayoutManagerHearsOfChildrenWhileTheyLive) {
  RecordingLayout *layout = new RecordingLayout();
  CViewNode *list = new CViewNode(contentRoot);
  EXPECT_EQ(list->SetLayoutManager(layout), layout);
  EXPECT_EQ(layout->refs, 2);
  EXPECT_EQ(layout->layouts, 1) << "attaching lays out at once";
  // From here the view holds the only reference, so destroying the view must bring the count to 0.
  layout->Release();  // the creator's reference
  // The return value is the manager in force afterwards, so passing null cannot be used to detach
  // one.
  EXPECT_EQ(list->SetLayoutManager(nullptr), layout) << "null is ignored";

  for (INT32 id = 1; id <= 3; ++id) {
    CViewNode *child = new CViewNode(list);
    child->SetId(id);
    // The constructor links the child but does not tell the manager. The call is made by hand,
    // after the id is set, so that the manager records 1, 2 and 3.
    list->OnChildAdded(child);
  }
  EXPECT_EQ(layout->added, (std::vector<INT32>{1, 2, 3}));
  list->RemoveChild(list->FindById(2));
  EXPECT_EQ(layout->removed, (std::vector<INT32>{2}));
  EXPECT_EQ(layout->removedAlive, (std::vector<bool>{true}));

  contentRoot->RemoveChild(list);
  EXPECT_TRUE(layout->released) << "the view releases its manager when destroyed";
  // Children 1 and 3 are still in the list when it is destroyed, yet only the earlier removal of 2
  // is on record.
  EXPECT_TRUE(layout->removed.size() == 1) << "the manager is released before the children go";
  delete layout;
}

// An observer that counts its runs.
class CountingCall : public CDeferredCall {
 public:
  VOID Invoke() override { ++runs; }
  int runs = 0;
};

TEST_F(ViewNodeTest, OrderChangesAndObservers) {
  CViewNode *parent = new CViewNode(contentRoot);
  CViewNode *v1 = new CViewNode(parent), *v2 = new CViewNode(parent), *v3 = new CViewNode(parent);
  CountingCall *raised = new CountingCall(), *moved = new CountingCall();
  v1->AddObserver(raised, VIEW_NOTIFY_RAISED);
  // The X and Y bits are 1 and 2, so this mask is 3. Raising notifies with 17, and 17 AND 3 is 1,
  // which is why this observer also runs on a raise.
  v1->AddObserver(moved, VIEW_NOTIFY_X | VIEW_NOTIFY_Y);
  EXPECT_EQ(raised->refCount, 2) << "the table holds a reference";
  // The last child is the front. The order goes from v1, v2, v3 to v2, v3, v1, and sending v3 back
  // then gives v3, v2, v1.
  v1->BringToFront();
  EXPECT_EQ(parent->GetLastChild(), v1);
  EXPECT_EQ(parent->GetFirstChild(), v2);
  v3->SendToBack();
  EXPECT_EQ(parent->GetFirstChild(), v3);
  EXPECT_EQ(v3->GetNextSibling(), v2);
  EXPECT_EQ(v2->GetNextSibling(), v1);
  // A change only posts the matching observers; their counts stay at 0 until the queue is walked.
  CDeferredCallQueue::GetInstance()->RunPending();
  // Masks match by AND: 17 (raised) also meets the X bit of `moved`.
  EXPECT_EQ(raised->runs, 1);
  EXPECT_EQ(moved->runs, 1);
  v1->SetY(5);
  CDeferredCallQueue::GetInstance()->RunPending();
  EXPECT_EQ(moved->runs, 2);
  EXPECT_EQ(raised->runs, 1) << "17 and 2 share no bit";

  // A removed observer leaves a hole that the next one fills; the 101st
  // entry grows the table by 100.
  v1->RemoveObserver(raised);
  EXPECT_EQ(raised->refCount, 1);
  // The slot is emptied in place and later entries do not shift, so `moved` stays at index 1.
  EXPECT_EQ(v1->observers[0].observer, nullptr);
  CountingCall *more[100];
  // The first new observer takes slot 0 and the other 99 take slots 2 to 100. With `moved` in slot
  // 1 that makes 101 entries, one more than the first 100 slots hold.
  for (CountingCall *&c : more) {
    c = new CountingCall();
    v1->AddObserver(c, VIEW_NOTIFY_WIDTH);
  }
  EXPECT_EQ(v1->observers[0].observer, more[0]);
  EXPECT_EQ(v1->observerCapacity, 200);
  EXPECT_EQ(v1->observerCount, 101);
  v1->SetWidth(40);
  CDeferredCallQueue::GetInstance()->RunPending();
  // The last observer sits at index 100, in the grown part of the table, so its run shows that
  // notification reaches past the old capacity.
  EXPECT_EQ(more[99]->runs, 1);
  // This frees `raised`, which is no longer registered. The others only lose the creator's
  // reference and live until the view lets go of them.
  raised->Release();
  moved->Release();
  for (CountingCall *c : more) c->Release();
  contentRoot->RemoveChild(parent);  // the views release their observers
}

TEST_F(ViewNodeTest, PositionsFollowTheirOrigin) {
  CViewNode *panel = new CViewNode(contentRoot);
  panel->SetX(100);
  panel->SetY(50);
  CViewNode *scrolled = new CViewNode(panel);
  scrolled->SetY(-30);
  // Views that join the panel after this are placed relative to `scrolled`, though their parent is
  // still the panel.
  panel->SetChildOrigin(scrolled);
  CViewNode *item = new CViewNode(panel);  // adopts the child origin
  item->SetX(5);
  item->SetY(7);
  CViewNode *fixed = new CViewNode(nullptr);
  // Set while the view has no parent, because the origin is chosen when a view joins one, as
  // `item` did in its constructor.
  fixed->SetIgnoreChildOrigin(1);
  panel->AddChild(fixed);
  // A view built without a parent still carries its creator's reference; the panel now holds its
  // own, so this one is given up.
  fixed->Release();
  fixed->SetX(1);
  EXPECT_EQ(item->GetOrigin(), scrolled);
  EXPECT_EQ(item->GetAbsoluteX(), 105);
  EXPECT_EQ(item->GetAbsoluteY(), 50 - 30 + 7);
  EXPECT_EQ(fixed->GetOrigin(), panel);
  EXPECT_EQ(fixed->GetAbsoluteX(), 101);
  panel->SetX(200);
  EXPECT_EQ(scrolled->GetAbsoluteX(), 200);
  EXPECT_EQ(item->GetAbsoluteX(), 205) << "moving the parent moves the subtree";
  // Both distances are the argument's position minus the receiver's: 205 - 200 = 5 across, and 50
  // - 27 = 23 down.
  EXPECT_EQ(panel->DistanceX(item), 5);
  EXPECT_EQ(item->DistanceY(panel), 23);
}

struct AlignCase {
  INT32 alignment, margin, parentWidth, width, x;
};

TEST_F(ViewNodeTest, AlignmentPlacesTheViewInItsParent) {
  // Centring ignores the margin: (200 - 101) / 2 = 49.5 gives 49. End alignment subtracts it: 200
  // - 50 - 12 = 138. Each case uses the same numbers on both axes.
  const AlignCase cases[] = {
      {VIEW_ALIGN_START, 12, 200, 50, 12}, {VIEW_ALIGN_CENTER, 12, 200, 101, 49}, {VIEW_ALIGN_END, 12, 200, 50, 138},
      {VIEW_ALIGN_NONE, 12, 200, 50, 33},  {VIEW_ALIGN_CENTER, 0, 100, 101, 0},  // -0.5 truncates toward zero
  };
  for (const AlignCase &c : cases) {
    CViewNode *parent = new CViewNode(contentRoot);
    parent->SetWidth(c.parentWidth);
    parent->SetHeight(c.parentWidth);
    CViewNode *child = new CViewNode(parent);
    // The unaligned case must keep this position; the other cases must overwrite it.
    child->SetX(33);
    child->SetY(33);
    child->SetWidth(c.width);
    child->SetHeight(c.width);
    child->SetAlignMarginX(c.margin);
    child->SetAlignMarginY(c.margin);
    child->SetHorizontalAlignment(c.alignment);
    child->SetVerticalAlignment(c.alignment);
    EXPECT_EQ(child->GetX(), c.x) << c.alignment << " " << c.width;
    EXPECT_EQ(child->GetY(), c.x) << c.alignment << " " << c.width;
    // The parent's resize aligns its children again.
    parent->SetWidth(c.parentWidth + 20);
    if (c.alignment == VIEW_ALIGN_END) {
      EXPECT_EQ(child->GetX(), c.x + 20);
    }
    contentRoot->RemoveChild(parent);
  }
}

TEST_F(ViewNodeTest, AutoSizeFitsTheVisibleChildren) {
  CViewNode *box = new CViewNode(contentRoot);
  box->SetAutoSizePadLeft(4);
  box->SetAutoSizePadRight(6);
  box->SetAutoSize(1);
  CViewNode *a = new CViewNode(box), *b = new CViewNode(box), *hidden = new CViewNode(box);
  a->SetWidth(60);
  a->SetHeight(20);
  b->SetX(40);
  b->SetWidth(60);  // reaches x = 100
  b->SetY(10);
  b->SetHeight(30);
  hidden->SetVisible(0);
  hidden->SetWidth(500);
  hidden->SetHeight(500);
  // The furthest visible right edge is 40 + 60 = 100, plus padding 4 + 6 gives 110. The lowest
  // bottom is 10 + 30 = 40. The hidden child's 500 counts for nothing.
  box->AutoSize();
  EXPECT_EQ(box->GetWidth(), 110);
  EXPECT_EQ(box->GetHeight(), 40) << "no padding on the vertical axis";
  CViewNode *widthOnly = new CViewNode(contentRoot);
  widthOnly->SetAutoWidth(1);
  widthOnly->SetHeight(7);
  CViewNode *c = new CViewNode(widthOnly);
  c->SetWidth(30);
  c->SetHeight(90);
  // Only the width is automatic here, so the child's height of 90 must leave the 7 alone.
  widthOnly->Relayout(FALSE);
  EXPECT_EQ(widthOnly->GetWidth(), 30);
  EXPECT_EQ(widthOnly->GetHeight(), 7);
}

struct CullCase {
  INT32 x, y, w, h;
  UINT8 visible;
  bool culled;
};

TEST_F(ViewNodeTest, CullingAtTheScreenEdges) {
  // The root is 1024 by 768. A view that merely touches an edge is kept although it covers no
  // pixel; one pixel further out it is culled.
  const CullCase cases[] = {
      {-10, 0, 10, 10, 1, false},   // right edge at x = 0
      {-11, 0, 10, 10, 1, true},    // right edge at -1
      {1024, 0, 10, 10, 1, false},  // starts at the root's width
      {1025, 0, 10, 10, 1, true},  {0, -10, 10, 10, 1, false}, {0, -11, 10, 10, 1, true},
      {0, 768, 10, 10, 1, false},  {0, 769, 10, 10, 1, true},  {100, 100, 10, 10, 0, true},  // invisible
  };
  for (const CullCase &c : cases) {
    CViewNode *v = new CViewNode(contentRoot);
    v->SetX(c.x);
    v->SetY(c.y);
    v->SetWidth(c.w);
    v->SetHeight(c.h);
    v->SetVisible(c.visible);
    EXPECT_EQ(v->IsCulled() != FALSE, c.culled) << c.x << "," << c.y;
    contentRoot->RemoveChild(v);
  }
}

TEST_F(ViewNodeTest, EffectiveAlphaMultipliesDownTheTree) {
  CViewNode *outer = new CViewNode(contentRoot);
  CViewNode *inner = new CViewNode(outer);
  outer->SetAlpha(128);
  inner->SetAlpha(128);
  EXPECT_EQ(inner->GetEffectiveAlpha(), 64) << "128 x 128 / 255 = 64.25, truncated";
  CViewNode *leaf = new CViewNode(inner);
  // A new view's own alpha is neutral, so the leaf shows just the product of its ancestors.
  EXPECT_EQ(leaf->GetEffectiveAlpha(), 64);
}

TEST_F(ViewNodeTest, HitTestFindsTheTopmostAndFilteringSkipsNonTargets) {
  CViewNode *panel = new CViewNode(contentRoot);
  panel->SetX(100);
  panel->SetY(100);
  panel->SetWidth(200);
  panel->SetHeight(200);
  panel->SetHitTarget(1);
  // The later sibling lies on top. Both cover 100 to 150 on each axis, so the point (110, 110) is
  // inside both, and only `under` becomes a target.
  CViewNode *under = new CViewNode(panel), *over = new CViewNode(panel);
  for (CViewNode *v : {under, over}) {
    v->SetWidth(50);
    v->SetHeight(50);
  }
  under->SetHitTarget(1);
  // It spans x from 350 to 450 while the panel ends at 300, so (360, 105) hits this child and
  // misses the panel itself.
  CViewNode *outside = new CViewNode(panel);  // beyond the panel's bounds
  outside->SetX(250);
  outside->SetWidth(100);
  outside->SetHeight(10);
  outside->SetHitTarget(1);

  EXPECT_EQ(panel->HitTest(110, 110, FALSE), over) << "unfiltered: the topmost, target or not";
  EXPECT_EQ(panel->HitTest(110, 110, TRUE), under) << "filtered: the topmost target";
  under->SetVisible(0);
  EXPECT_EQ(panel->HitTest(110, 110, TRUE), panel) << "the parent that contains the point";
  EXPECT_EQ(panel->HitTest(360, 105, TRUE), outside) << "children outside an unclipped parent are hit";
  panel->SetClipChildren(1);
  EXPECT_EQ(panel->HitTest(360, 105, TRUE), nullptr);
  EXPECT_EQ(panel->HitTest(99, 150, FALSE), nullptr);
  panel->SetVisible(0);
  EXPECT_EQ(panel->HitTest(110, 110, FALSE), nullptr);
}

TEST_F(ViewNodeTest, FocusSearchFollowsActiveChildrenAndSkipsHidden) {
  CViewNode *page = new CViewNode(contentRoot);
  BoxController *a = AddBox(page, "a", 0, 0, 10, 10, 0);
  CViewNode *group = new CViewNode(page);
  BoxController *b = AddBox(group, "b", 0, 0, 10, 10, 0);
  BoxController *c = AddBox(group, "c", 0, 0, 10, 10, 0);
  BoxController *d = AddBox(page, "d", 0, 0, 10, 10, 0);
  // A view needs both flags to be found, and must be visible along with its ancestors; the steps
  // below take these away one at a time.
  for (BoxController *w : {a, b, c, d}) {
    w->view->SetFocusable(1);
    w->view->SetEnabled(1);
  }
  a->view->SetEnabled(0);
  // The search starts with the given view itself: a is disabled, so it moves on to the group and
  // descends to b.
  EXPECT_EQ(page->FindNextFocusable(page->GetFirstChild()), b->view);
  group->SetActiveChild(c->view);
  EXPECT_EQ(page->FindNextFocusable(group), c->view) << "the active child first";
  EXPECT_EQ(page->FindPrevFocusable(page->GetLastChild()), d->view);
  EXPECT_EQ(page->FindPrevFocusable(group), c->view);
  group->SetActiveChild(nullptr);
  EXPECT_EQ(page->FindPrevFocusable(group), c->view) << "then the last child";
  group->SetVisible(0);
  EXPECT_EQ(page->FindNextFocusable(page->GetFirstChild()), d->view);
  d->view->SetFocusable(0);
  // With nothing left to find after the start, the result is null; the search does not fall back
  // to the starting view.
  EXPECT_EQ(page->FindNextFocusable(page->GetFirstChild()), nullptr);
}

// Counts the active-path flag refreshes it gets.
class PathWatcher : public CViewController {
 public:
  // The flag is read during the call, so the record shows that it had already changed when the
  // controller was told.
  VOID RefreshActivePathFlag() override { seen.push_back(view->GetOnActivePath()); }
  std::vector<UINT8> seen;
};

TEST_F(ViewNodeTest, ActivePathMarksTheEndOfTheActiveChain) {
  CViewNode *top = new CViewNode(contentRoot);
  CViewNode *mid = new CViewNode(top);
  CViewNode *leafA = new CViewNode(mid), *leafB = new CViewNode(mid);
  PathWatcher *wa = new PathWatcher(), *wb = new PathWatcher();
  leafA->SetListener(wa);
  leafB->SetListener(wb);
  wa->Release();
  wb->Release();
  top->SetActiveChild(mid);
  mid->SetActiveChild(leafA);
  top->UpdateActivePath();
  EXPECT_EQ(top->GetMarkedView(), nullptr) << "only views that track it";
  top->SetTrackActivePath(1);
  top->UpdateActivePath();
  EXPECT_EQ(top->GetMarkedView(), leafA);
  EXPECT_EQ(leafA->GetOnActivePath(), 1);
  mid->SetActiveChild(leafB);
  // The update clears the old end of the chain before the record is read: wa has seen 1 then 0,
  // and wb a single 1.
  top->UpdateActivePath();
  EXPECT_EQ(leafA->GetOnActivePath(), 0);
  EXPECT_EQ(leafB->GetOnActivePath(), 1);
  EXPECT_EQ(wa->seen, (std::vector<UINT8>{1, 0}));
  EXPECT_EQ(wb->seen, (std::vector<UINT8>{1}));
}

TEST_F(ViewNodeTest, EventsGoToListenersAndPostedOnesToTheNearestAncestor) {
  BoxController *outer = AddBox(contentRoot, "outer", 0, 0, 100, 100, 0);
  CViewNode *plain = new CViewNode(outer->view);
  BoxController *inner = AddBox(plain, "inner", 0, 0, 10, 10, 0);
  // 0x9009 is 36873 in the log. The search starts at the parent, passes `plain`, which has no
  // listener, and stops at `outer`.
  inner->view->PostEvent(0x9009);
  EXPECT_EQ(log, (EventLog{"outer event 36873"})) << "not the view itself, the nearest with a listener";
  log.clear();
  // A broadcast begins with the view itself and goes on down through views without a listener.
  outer->view->BroadcastEvent(7);
  EXPECT_EQ(log, (EventLog{"outer event 7", "inner event 7"}));
  log.clear();
  // A sent event goes to this view's own listener only, so without one it is dropped and `outer`
  // hears nothing.
  plain->SendEvent(8);
  EXPECT_TRUE(log.empty());
  // The search includes the view it starts from, and an unset id is 0, so the root matches at
  // once.
  EXPECT_EQ(contentRoot->FindById(0), contentRoot);
  inner->view->SetId(42);
  EXPECT_EQ(contentRoot->FindById(42), inner->view);
  EXPECT_EQ(contentRoot->FindById(43), nullptr);
}

TEST_F(ViewNodeTest, KeepInsideMovesAResizedViewBackIntoItsClipAncestor) {
  CViewNode *frame = new CViewNode(contentRoot);
  frame->SetX(100);
  frame->SetY(100);
  frame->SetWidth(300);
  frame->SetHeight(200);
  frame->SetClipChildren(1);
  CViewNode *pop = new CViewNode(frame);
  pop->SetX(250);
  pop->SetY(150);
  pop->SetWidth(20);
  pop->SetHeight(20);
  pop->SetKeepInside(1);
  EXPECT_EQ(pop->FindClipAncestor(), frame);
  // The frame ends at x = 400, so the view moves left by the 30 it sticks out, from 250 to 220.
  // The height change below moves it up by 40 in the same way, from 150 to 110.
  pop->SetWidth(80);  // right edge at 100 + 250 + 80 = 430 > 400
  EXPECT_EQ(pop->GetX(), 220);
  pop->SetHeight(90);  // bottom at 100 + 150 + 90 = 340 > 300
  EXPECT_EQ(pop->GetY(), 110);
  CViewNode *loose = new CViewNode(contentRoot);
  EXPECT_EQ(loose->FindClipAncestor(), screenRoot) << "without one, the compositor's root";
}

}  // namespace
}  // namespace gui_test
