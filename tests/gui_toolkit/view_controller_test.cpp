// Controllers: the reference-count rule, detaching from a view, identity
// by type tag, the root controller, and default handlers that hand pointer
// events to the parent view.
#include "gui_fixture.h"

namespace gui_test {
namespace {

class ViewControllerTest : public GuiTest {};

// Counts its destructor runs.
class CountedController : public CViewController {
 public:
  explicit CountedController(int *out) : destroyed(out) {}
  ~CountedController() override { ++*destroyed; }
  int *destroyed;
};

TEST_F(ViewControllerTest, TheViewHoldsTheLastReferenceAndDetachingDropsItOnce) {
  int destroyed = 0;
  CountedController *lone = new CountedController(&destroyed);
  EXPECT_EQ(lone->refCount, 2);
  lone->Release();
  EXPECT_EQ(lone->refCount, 1) << "without a view the count stays at 1";
  lone->SetView(nullptr);
  EXPECT_EQ(destroyed, 0) << "detaching without a view drops nothing";
  lone->Release();
  EXPECT_EQ(destroyed, 1);

  // A controller someone else still holds outlives its view; a second
  // detach must not drop that holder's reference.
  CountedController *held = new CountedController(&destroyed);
  CViewNode *view = new CViewNode(contentRoot);
  view->SetListener(held);
  EXPECT_EQ(held->GetView(), view);
  contentRoot->RemoveChild(view);  // the view's destructor detaches
  EXPECT_EQ(held->refCount, 1);
  EXPECT_EQ(held->GetView(), nullptr);
  held->SetView(nullptr);
  EXPECT_EQ(held->refCount, 1);
  EXPECT_EQ(destroyed, 1);
  held->Release();
  EXPECT_EQ(destroyed, 2) << "destroyed once, by its last holder";

  // The usual case: the view's reference is the only one.
  BoxController *box = AddBox(contentRoot, "box", 0, 0, 10, 10, 0);
  box->destroyed = &destroyed;
  contentRoot->RemoveChild(box->view);
  EXPECT_EQ(destroyed, 3);
}

TEST_F(ViewControllerTest, TypeTagsIdentifyClassesAndZeroIsNoTag) {
  static const char *const kName = "CPageContainer";
  CViewController *c = new CViewController();
  EXPECT_FALSE(c->IsKindOf(nullptr)) << "tag 0 is never a kind, even for a plain controller";
  c->SetTypeTag(&kName);
  EXPECT_TRUE(c->IsKindOf(&kName));
  static const char *const kOther = "CTreeNodeContainer";
  EXPECT_FALSE(c->IsKindOf(&kOther));
  EXPECT_EQ(c->GetTypeTag(), &kName);
  c->Release();
  c->Release();
}

TEST_F(ViewControllerTest, ThePointerDownReachesTheNearestControllerThatTakesIt) {
  BoxController *outer = AddBox(contentRoot, "outer", 100, 100, 300, 300, 0xFF202020);
  CViewNode *plain = new CViewNode(outer->view);
  plain->SetWidth(300);
  plain->SetHeight(300);
  CViewController *base = new CViewController();  // takes nothing itself
  CViewNode *leaf = new CViewNode(plain);
  leaf->SetListener(base);
  base->Release();
  leaf->OnPointerDown(1, 2, 0, leaf);
  leaf->OnPointerEnter(1, 2, 0, leaf);
  leaf->OnClick(3, 4, 0, leaf);
  EXPECT_EQ(log, (EventLog{"outer down 1,2", "outer enter 1,2"}))
      << "through a view without a listener, unchanged; a click stops at that view";
  log.clear();
  plain->OnOtherButton(5, 6, 0, plain);
  EXPECT_TRUE(log.empty());
  CViewController *direct = new CViewController();
  CViewNode *child = new CViewNode(outer->view);  // straight under the controller that takes clicks
  child->SetListener(direct);
  direct->Release();
  child->OnClick(3, 4, 0, child);
  EXPECT_EQ(log, (EventLog{"outer click 3,4"}));
  EXPECT_FALSE(leaf->HandleAction(9));
}

TEST_F(ViewControllerTest, TheRootControllerIsOneObjectWithOneReference) {
  EXPECT_EQ(CRootController::GetInstance(), root);
  EXPECT_EQ(root->refCount, 1);
  EXPECT_EQ(root->GetView(), contentRoot);
  EXPECT_EQ(root->screenRoot, screenRoot);
  // Tearing the screen down from its root takes the controller along once.
  CViewNode *top = screenRoot;
  screenRoot = nullptr;  // the fixture has nothing left to delete
  compositor->rootView = nullptr;
  delete top;
  EXPECT_EQ(gRootController, nullptr);
}

}  // namespace
}  // namespace gui_test
