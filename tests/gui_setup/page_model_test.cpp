// The page model under the host firmware's pool: moving and unlinking
// nodes, a node's property list from its style block at the screen's
// scale, and the number pattern of a dynamic row's prompt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine_pages.h"
#include "engine_utility.h"
#include "gui_fixture.h"
#include "page_model.h"

namespace {

class PageModelTest : public gui_test::GuiTest {
 protected:
  void TearDown() override {
    gGuiScaleX = 1.0f;
    gGuiScaleY = 1.0f;
    gui_test::GuiTest::TearDown();
  }
  static PAGE_NODE *Node(UINT32 localId) {
    PAGE_NODE *node = NewPageNode(1001, 0, 0, nullptr);
    node->LocalId = localId;
    return node;
  }
  static std::string Children(const PAGE_NODE *parent) {
    std::string ids;
    const PAGE_NODE *last = nullptr;
    for (const PAGE_NODE *c = parent->FirstChild; c != nullptr; c = c->Next) {
      EXPECT_EQ(c->Parent, parent);
      EXPECT_EQ(c->Previous, last) << "backward link of " << c->LocalId;
      ids += std::to_string(c->LocalId);
      last = c;
    }
    return ids;
  }
  static INT64 Value(const PAGE_PROPERTY *list, INT32 id, bool *found) {
    *found = false;
    for (; list != nullptr; list = list->next) {
      if (list->id != id) continue;
      INT32 v = 0;
      memcpy(&v, list->value, sizeof(v));
      *found = true;
      return v;
    }
    return 0;
  }
};

TEST_F(PageModelTest, MovedNodesTakeFreshLinksAndAnAbsentNodeIsNotUnlinked) {
  PAGE_NODE *a = Node(0), *b = Node(0);
  PAGE_NODE *n1 = Node(1), *n2 = Node(2), *n3 = Node(3);
  AppendPageNode(a, n1);
  AppendPageNode(a, n2);
  AppendPageNode(a, n3);
  EXPECT_EQ(Children(a), "123");
  // n2 leaves a and goes to b: nothing of its old place stays with it.
  ASSERT_EQ(UnlinkPageNode(a, n2), EFI_SUCCESS);
  EXPECT_EQ(n2->Next, nullptr);
  EXPECT_EQ(n2->Previous, nullptr);
  EXPECT_EQ(Children(a), "13");
  AppendPageNode(b, n2);
  EXPECT_EQ(Children(b), "2");
  // A node that is not a's child is refused and nothing changes.
  EXPECT_EQ(UnlinkPageNode(a, n2), EFI_NOT_FOUND);
  EXPECT_EQ(Children(a), "13");
  EXPECT_EQ(Children(b), "2");
  // Inserted before a child, and before a node of another parent (appended).
  PAGE_NODE *n4 = Node(4), *n5 = Node(5);
  InsertPageNodeBefore(a, n4, n3);
  InsertPageNodeBefore(a, n5, n2);
  EXPECT_EQ(Children(a), "1435");
  FreePageTree(a);
  FreePageTree(b);
}

TEST_F(PageModelTest, AStyleBlockBuildsTheListAtTheScreensScaleAndStopsAtItsEnd) {
  PAGE_PROPERTY_ROW rows[8] = {};
  auto row = [&](int i, UINT32 key, UINT32 id, INT32 value) {
    rows[i].KeyId = key;
    rows[i].PropertyId = id;
    memcpy(rows[i].Value, &value, sizeof(value));
  };
  row(0, 7, 301, 100);   // x: horizontal
  row(1, 7, 302, 100);   // y: vertical
  row(2, 7, 303, 100);   // width: horizontal
  row(3, 7, 304, 100);   // height: vertical
  row(4, 7, 305, 0x11);  // a colour: not scaled
  row(5, 7, 0, 0);       // the block's end
  row(6, 8, 301, 555);   // the next key's block
  // 1920 x 1080 against 1024 x 768.
  gGuiScaleX = 1920.0f / 1024.0f;
  gGuiScaleY = 1080.0f / 768.0f;
  PAGE_PROPERTY *list = nullptr;
  ASSERT_EQ(BuildPropertyList(&list, rows), EFI_SUCCESS);
  const struct {
    INT32 id;
    INT64 expected;
  } cases[] = {{301, 187}, {302, 140}, {303, 187}, {304, 140}, {305, 0x11}};
  int count = 0;
  for (const PAGE_PROPERTY *p = list; p != nullptr; p = p->next) count++;
  EXPECT_EQ(count, 5) << "the walk ends at the block's end, not in the next key's block";
  for (const auto &c : cases) {
    bool found = false;
    EXPECT_EQ(Value(list, c.id, &found), c.expected) << c.id;
    EXPECT_TRUE(found) << c.id;
  }
  FreePropertyList(&list);
  EXPECT_EQ(list, nullptr);
}

TEST_F(PageModelTest, OnlyAnExactNumberPatternIsFilled) {
  const struct {
    const char16_t *pattern;
    UINT32 number;
    const char16_t *expected;
  } cases[] = {
      {u"Boot Option #%d", 3, u"Boot Option #3"},
      {u" %d", 12, u" 12"},
      {u"%d%%", 4, u"%d%%"},             // a second '%': left as it is
      {u"Disk %s", 4, u"Disk %s"},       // no number pattern
      {u"%x then %d", 5, u"%x then %d"},  // another conversion
      {u"No pattern", 9, u"No pattern"},
  };
  for (const auto &c : cases) {
    CHAR16 *text = FillNumberPattern(reinterpret_cast<const CHAR16 *>(c.pattern), c.number);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(text)), std::u16string(c.expected));
    FreePoolAndClear(&text);
  }
}

}  // namespace
