// The focus list: the focus and its key actions, navigation queries, and
// the runs of views that trees insert, reorder and remove.
#include "gui_fixture.h"

namespace gui_test {
namespace {

// Gives each test a list of five sibling views, v0 to v4, in that order and with v2 disabled, so
// that searches have a gap to step over.
class FocusListTest : public GuiTest {
 protected:
  // The base SetUp has to run first: the dispatcher, the content root and the app used below come
  // from it.
  void SetUp() override {
    GuiTest::SetUp();
    list = dispatcher->focusList;
    const char *names[] = {"v0", "v1", "v2", "v3", "v4"};
    for (int i = 0; i < 5; ++i) {
      boxes[i] = AddBox(contentRoot, names[i], 10 + i * 60, 10, 50, 50, 0xFF606060);
      app->AddFocusableView(boxes[i]->view, i != 2);  // v2 is disabled
    }
    // Drops whatever the setup logged, so each test compares its own events alone.
    log.clear();
  }
  CViewNode *V(int i) { return boxes[i]->view; }
  // The views of the list from first to last, as box names.
  std::string Order() const {
    // Follows the next links from the first node. Views other than the five boxes add nothing to
    // the text, so tests that insert more views check the count as well.
    std::string out;
    for (FOCUS_NODE *n = list->first; n != nullptr; n = n->next) {
      for (int i = 0; i < 5; ++i)
        if (n->view == boxes[i]->view) out += char('0' + i);
    }
    return out;
  }
  CFocusList *list = nullptr;
  BoxController *boxes[5] = {};
};

// One query: the view that has the focus, the navigation mode, and the view that must come back.
struct NavigateCase {
  int focused;  // -1: no focus
  UINT32 mode;
  int expected;  // -1: out left untouched
};

TEST_F(FocusListTest, NavigateAnswersWithoutChangingTheFocus) {
  // Previous from v3 gives v1 and next from v1 gives v3, both passing the disabled v2. The ends do
  // not wrap, and a mode the list does not know, 8, gives no answer.
  const NavigateCase cases[] = {
      {0, FOCUS_NAVIGATE_PREVIOUS, -1}, {3, FOCUS_NAVIGATE_PREVIOUS, 1}, {1, FOCUS_NAVIGATE_NEXT, 3},
      {4, FOCUS_NAVIGATE_NEXT, -1},     {-1, FOCUS_NAVIGATE_NEXT, -1},   {3, FOCUS_NAVIGATE_FIRST, 0},
      {3, FOCUS_NAVIGATE_LAST, 4},      {3, FOCUS_NAVIGATE_FOCUSED, 3},  {3, 8, -1},
  };
  for (const NavigateCase &c : cases) {
    // Clears the focus directly, without Blur, so a row with -1 does not inherit the focus of the
    // row before.
    list->focused = nullptr;
    if (c.focused >= 0) list->SetFocus(V(c.focused));
    // The content root is not in the list, so finding it still in out proves that Navigate wrote
    // nothing.
    CViewNode *out = contentRoot;
    list->Navigate(c.mode, &out);
    EXPECT_EQ(out, c.expected >= 0 ? V(c.expected) : contentRoot) << c.focused << " " << c.mode;
    EXPECT_EQ(list->FocusedView(), c.focused >= 0 ? V(c.focused) : nullptr);
  }
  // First and last regardless of `enabled`; the enabled ones search inwards.
  app->AddFocusableView(V(0), FALSE);
  // With v0, v2 and v4 now disabled, v1 and v3 are the enabled views left, and these are what the
  // two inward searches must find.
  app->AddFocusableView(V(4), FALSE);
  CViewNode *out = nullptr;
  list->Navigate(FOCUS_NAVIGATE_FIRST, &out);
  EXPECT_EQ(out, V(0));
  list->Navigate(FOCUS_NAVIGATE_FIRST_ENABLED, &out);
  EXPECT_EQ(out, V(1));
  list->Navigate(FOCUS_NAVIGATE_LAST_ENABLED, &out);
  EXPECT_EQ(out, V(3));
  EXPECT_EQ(list->count, 5u) << "a listed view is updated, not added again";
}

// The log shows which calls took effect: the three after the first add no event. Focusing the view
// that already has the focus is not skipped; it loses and regains it.
TEST_F(FocusListTest, SetFocusMovesItBetweenEnabledViewsOnly) {
  list->SetFocus(V(1));
  list->SetFocus(V(2));         // disabled: nothing
  list->SetFocus(contentRoot);  // unlisted: nothing
  list->SetFocus(nullptr);
  EXPECT_EQ(log, (EventLog{"v1 focus-gained"}));
  list->SetFocus(V(1));
  EXPECT_EQ(log, (EventLog{"v1 focus-gained", "v1 focus-lost", "v1 focus-gained"}));
  list->Blur(V(3));  // not the focused one
  list->Blur(V(1));
  EXPECT_EQ(list->FocusedView(), nullptr);
  // GetFocused may change the focus, while FocusedView just reports it, so the check for no focus
  // has to come before this call.
  EXPECT_EQ(list->GetFocused(), V(0)) << "asking with no focus focuses the first enabled view";
}

// The panel is not added to the focus list, so the keys it logs reach it as an ancestor or as the
// focus context. A view with takesActions off still logs the key but lets it travel on.
TEST_F(FocusListTest, KeysGoToTheFocusThenItsAncestorsElseTheFocusContext) {
  BoxController *panel = AddBox(contentRoot, "panel", 0, 100, 300, 100, 0xFF303030);
  BoxController *field = AddBox(panel->view, "field", 10, 10, 50, 50, 0xFF808080);
  BoxController *spin = AddBox(panel->view, "spin", 70, 10, 50, 50, 0xFF808080);
  app->AddFocusableView(field->view, TRUE);
  app->AddFocusableView(spin->view, TRUE);
  list->SetFocus(field->view);
  log.clear();
  field->takesActions = FALSE;
  list->HandleKey(4);
  EXPECT_EQ(log, (EventLog{"field action 4", "panel action 4"}));
  log.clear();
  // With pass-through set, the key skips the field and goes to spin, the node after it, because
  // spin was added right after the field.
  field->view->SetKeyPassThrough(1);
  list->HandleKey(3);
  EXPECT_EQ(log, (EventLog{"spin action 3"})) << "the next view in the list takes it first";
  spin->takesActions = FALSE;
  log.clear();
  list->HandleKey(3);
  EXPECT_EQ(log, (EventLog{"spin action 3", "panel action 3"})) << "then the focused view's ancestors";

  // The focus context is asked when no view has the focus, so the focus is given up first.
  list->Blur(field->view);
  compositor->focusContext = panel->view;
  log.clear();
  list->HandleKey(13);
  EXPECT_EQ(log, (EventLog{"panel action 13"}));
  compositor->focusContext = nullptr;
}

TEST_F(FocusListTest, ClearEmptiesTheListAndTellsTheFocusUnlessQuitting) {
  list->SetFocus(V(3));
  log.clear();
  app->ClearFocusLists();
  EXPECT_EQ(log, (EventLog{"v3 focus-lost"}));
  EXPECT_EQ(list->count, 0u);
  EXPECT_EQ(list->first, nullptr);
  app->AddFocusableView(V(1), TRUE);
  app->FocusFirstView();
  log.clear();
  // While quitting, the list still drops its focus but sends no focus-lost event.
  app->quit = 1;
  app->ClearFocusLists();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(list->FocusedView(), nullptr);
}

TEST_F(FocusListTest, RunsAreReorderedInsertedAndRemovedInPlace) {
  // The three views fill places 1 to 3 of 01234 in some order, which makes them one run; they are
  // rewritten in those places as 3, 1, 2.
  CViewNode *run[] = {V(3), V(1), V(2)};
  list->ReorderViews(run, 3);
  EXPECT_EQ(Order(), "03124");
  CViewNode *ends[] = {V(4), V(0)};
  list->ReorderViews(ends, 2);
  EXPECT_EQ(Order(), "03124") << "not one run: unchanged";
  // This run ends the list, so the list's last pointer has to move from v4 to v2 along with the
  // order.
  CViewNode *tail[] = {V(4), V(2)};
  list->ReorderViews(tail, 2);
  EXPECT_EQ(Order(), "03142");
  EXPECT_EQ(list->last->view, V(2));

  // A tree opens (children listed after the node) and closes again.
  BoxController *kids[2] = {AddBox(contentRoot, "k0", 0, 300, 10, 10, 0), AddBox(contentRoot, "k1", 0, 320, 10, 10, 0)};
  CViewNode *children[] = {kids[0]->view, kids[1]->view};
  // The list is now v0, v3, k0, k1, v1, v4, v2.
  list->InsertViewsAfter(V(3), children, 2);
  EXPECT_EQ(list->count, 7u);
  CViewNode *out = nullptr;
  list->SetFocus(V(3));
  list->Navigate(FOCUS_NAVIGATE_NEXT, &out);
  EXPECT_EQ(out, kids[0]->view) << "inserted nodes are enabled";
  CViewNode *wrongOrder[] = {kids[1]->view, kids[0]->view};
  list->MoveViewsBefore(V(3), wrongOrder, 2);
  EXPECT_EQ(list->count, 7u) << "views that do not follow in order stay";
  // Despite its name, the call takes the given views out of the list when they directly follow the
  // anchor in the given order.
  list->MoveViewsBefore(V(3), children, 2);
  EXPECT_EQ(list->count, 5u);
  EXPECT_EQ(Order(), "03142");
  list->InsertViewsAfter(V(2), children, 2);
  EXPECT_EQ(list->last->view, kids[1]->view) << "inserted after the last node";
  list->MoveViewsBefore(V(2), children, 2);
  EXPECT_EQ(list->last->view, V(2));
}

// When the removed run holds the focus, the anchor takes it over, with a lost event for the child
// before the gained event for the anchor.
TEST_F(FocusListTest, RemovingTheFocusedViewsNodeMovesTheFocusToTheAnchor) {
  BoxController *kids[2] = {AddBox(contentRoot, "k0", 0, 300, 10, 10, 0), AddBox(contentRoot, "k1", 0, 320, 10, 10, 0)};
  CViewNode *children[] = {kids[0]->view, kids[1]->view};
  list->InsertViewsAfter(V(1), children, 2);
  list->SetFocus(kids[1]->view);
  log.clear();
  list->MoveViewsBefore(V(1), children, 2);
  EXPECT_EQ(log, (EventLog{"k1 focus-lost", "v1 focus-gained"}));
  EXPECT_EQ(list->FocusedView(), V(1));
  log.clear();
  list->HandleKey(4);
  EXPECT_EQ(log, (EventLog{"v1 action 4"})) << "keys reach a listed view, never a freed node";

  list->InsertViewsAfter(V(2), children, 2);  // v2 is disabled
  list->SetFocus(kids[0]->view);
  // The focus is dropped instead of moved on, and the next GetFocused falls back to v0, the first
  // enabled view.
  list->MoveViewsBefore(V(2), children, 2);
  EXPECT_EQ(list->FocusedView(), nullptr) << "a disabled anchor does not take it";
  EXPECT_EQ(list->GetFocused(), V(0));
}

TEST_F(FocusListTest, RunsLongerThanTwentyViewsAreRefused) {
  std::vector<CViewNode *> many;
  for (int i = 0; i < 21; ++i) many.push_back(AddBox(contentRoot, "m", 0, 400, 5, 5, 0)->view);
  // A run of 21 is turned down whole, not cut to 20, so the count stays at 5.
  list->InsertViewsAfter(V(4), many.data(), 21);
  EXPECT_EQ(list->count, 5u);
  list->InsertViewsAfter(V(4), many.data(), 20);
  EXPECT_EQ(list->count, 25u);
  // Starting at rbegin() + 1 leaves out the 21st view, which was never inserted, so this is the
  // listed run of 20 backwards, from many[19] to many[0].
  std::vector<CViewNode *> reversed(many.rbegin() + 1, many.rend());
  list->ReorderViews(reversed.data(), 20);
  EXPECT_EQ(list->last->view, many[0]);
  many.push_back(V(4));
  list->ReorderViews(many.data(), 21);
  EXPECT_EQ(list->last->view, many[0]) << "21 views: unchanged";
  // The vector holds 20 views, so a count of 21 has to be refused before the array is read to that
  // length.
  list->MoveViewsBefore(V(4), reversed.data(), 21);
  EXPECT_EQ(list->count, 25u);
  // The run now stands after v4 in reversed order, so it matches and all 20 nodes go, leaving the
  // first five.
  list->MoveViewsBefore(V(4), reversed.data(), 20);
  EXPECT_EQ(list->count, 5u);
}

}  // namespace
}  // namespace gui_test
