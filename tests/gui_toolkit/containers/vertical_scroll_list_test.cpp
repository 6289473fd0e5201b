// The reorderable scroll list on the host display: rows get their ids from
// an order record, the board's pointer drags a row along the list through
// its own drag tracker, the rows swap as it passes their middles, and the
// drop relinks them and tells the callback their new order of ids.
#include <algorithm>

#include "container_fixture.h"
#include "engine_utility.h"
#include "uefi/protocols/simple_text_in.h"
#include "vertical_scroll_list.h"
#include "view_node.h"

namespace gui_test {
namespace {

// A drop as the callback saw it; the ids are copied, so a test can read them after the callback's
// own array is gone.
struct Drop {
  UINT32 code;
  std::vector<UINT16> ids;
};

struct DropLog {
  std::vector<Drop> drops;
  // How many ids RecordDrop reads, since the callback argument is used as a bare array. It has to
  // match the list's row count at the time of a drop: MakeList sets it, and a test that removes a
  // row must lower it.
  size_t rows = 0;
};

// The context is the DropLog given to SetCallbackContext, and the argument is read as log->rows
// ids in a row.
VOID RecordDrop(VOID *context, UINT32 *code, VOID *argument) {
  auto *log = static_cast<DropLog *>(context);
  const UINT16 *ids = static_cast<const UINT16 *>(argument);
  log->drops.push_back({*code, std::vector<UINT16>(ids, ids + log->rows)});
}

class VerticalScrollListTest : public ContainerTest {
 protected:
  // A list (vertical, or horizontal with `axis` 1) at (100, 80) in a
  // recorder, with `rows` rows; start offset and spacing 5.
  CVerticalScrollList *MakeList(int rows, INT32 axis = 0, INT32 rowSize = 50) {
    outer = AddBox(contentRoot, "outer", 0, 0, INT32(width), INT32(height), 0xFF283040);
    outer->view->SetHitTarget(0);
    list = new CVerticalScrollList(outer->view);
    // Gives up the creator's reference. The list goes on being used as a plain pointer, which
    // holds only while outer's view tree stands.
    list->Release();
    list->SetCallbackContext(&drops);
    list->SetCallback(RecordDrop);
    drops.rows = size_t(rows);
    PropertyList style;
    // With both distances at 5, row i starts at 5 + i * (rowSize + 5) along the list: 50-pixel
    // rows lie at 5, 60, 115, 170 and 225.
    style.Int(340, UINT32(axis)).Int(346, 5).Int(347, 5);
    bool vertical = axis == 0;
    Place(list, 100, 80, vertical ? 320 : 700, vertical ? 400 : 80, style);
    list->view->SetBackgroundColor(0xFF384050);
    static const UINT32 kColors[] = {0xFFC04040, 0xFF40A040, 0xFF4060C0, 0xFFC0A040, 0xFF9050C0, 0xFF40B0B0};
    for (int i = 0; i < rows; ++i) {
      std::string name(1, char('A' + i));
      if (vertical) {
        // The position along the list is left at 0 for the layout to fill in; the 10 across it is
        // the row's own column, which the sideways test expects back.
        Tile(list->GetChildParentView(), name, 10, 0, 300, rowSize, kColors[i % 6]);
      } else {
        Tile(list->GetChildParentView(), name, 0, 10, rowSize, 60, kColors[i % 6]);
      }
    }
    RunPasses(2);
    return list;
  }
  // Gives the rows ids through an order record, as the page engine does.
  void GiveIds(const std::vector<UINT16> &ids, INT32 kind = kOrderRecordKind) {
    // The record points into this vector, so it has to outlive the call. The next GiveIds
    // overwrites it, which leaves just the newest record with its own ids.
    static std::vector<UINT16> kept;
    kept = ids;
    auto *record = static_cast<ORDER_RECORD *>(AllocZeroedPool(sizeof(ORDER_RECORD)));
    record->kind = kind;
    record->count = UINT32(ids.size());
    record->ids = kept.data();
    list->SetValue(record, sizeof(ORDER_RECORD));
  }
  // Gives the first match, or null, which the callers don't check. Tiles of a discarded list must
  // therefore be out of `tiles` before the same names are used again.
  TileWidget *Named(const std::string &name) {
    for (TileWidget *t : tiles) {
      if (t->name == name) return t;
    }
    return nullptr;
  }
  // Drags a row's centre by (dx, dy), 10 pixels a pass, and drops it.
  void Drag(TileWidget *row, INT32 dx, INT32 dy, bool drop = true) {
    INT32 x = row->view->GetAbsoluteX() + row->view->GetWidth() / 2;
    INT32 y = row->view->GetAbsoluteY() + row->view->GetHeight() / 2;
    // Moves to the row with the button up before pressing. When an earlier Drag was called with
    // `drop` false, this also releases the row it still held.
    Step(x, y, false);
    Step(x, y, true);
    // The added step keeps a move under 10 pixels and avoids a division by zero: 25 pixels take 3
    // steps, to 8, 16 and 25. The last step lands exactly on (dx, dy).
    INT32 steps = std::max(std::abs(dx), std::abs(dy)) / 10 + 1;
    for (INT32 i = 1; i <= steps; ++i) Step(x + dx * i / steps, y + dy * i / steps, true);
    if (drop) Step(x + dx, y + dy, false);
  }
  // The rows' names in the list view's sibling order.
  std::string Siblings() {
    // Walks the view links and not the `tiles` vector, which stays in creation order, so it shows
    // whether a drop really relinked the rows.
    std::string order;
    for (CViewNode *c = list->listView->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
      for (TileWidget *t : tiles) {
        if (t->view == c) order += t->name;
      }
    }
    return order;
  }
  BoxController *outer = nullptr;
  CVerticalScrollList *list = nullptr;
  DropLog drops;
};

TEST_F(VerticalScrollListTest, ADroppedRowReportsTheNewOrderOfIds) {
  MakeList(5);
  GiveIds({11, 12, 13, 14, 15});
  EXPECT_EQ(Named("A")->view->GetY(), 5);
  EXPECT_EQ(Named("E")->view->GetY(), 225);
  // Five rows of 50 and four gaps of 5 make 270, and 5 at both ends make 280.
  EXPECT_EQ(list->listLayout->contentHeight, 280) << "from the first row's top to the last's bottom, plus the offsets";
  EXPECT_EQ(list->listView->GetHeight(), 280);
  // A's top goes from 5 to 30 and its end to 80, while B's middle is at 60 + 25 = 85, so no swap
  // is due yet.
  Drag(Named("A"), 0, 25, false);  // A's end not yet past B's middle
  EXPECT_EQ(Named("B")->view->GetY(), 60);
  // The pointer holds A by its centre, 25 below its top, so the extra 10 moves A's top to 40 and
  // its end to 90, past B's middle at 85.
  Step(Named("A")->view->GetAbsoluteX() + 150, Named("A")->view->GetAbsoluteY() + 25 + 10, true);
  EXPECT_EQ(Named("B")->view->GetY(), 5) << "B takes A's home";
  Shot("scroll_list_drag_mid");
  // Releases at A's present centre, so the drop itself adds no movement and A's final place comes
  // from the swap alone.
  Step(Named("A")->view->GetAbsoluteX() + 150, Named("A")->view->GetAbsoluteY() + 25, false);
  EXPECT_EQ(Named("A")->view->GetY(), 60) << "A lands in B's old place";
  ASSERT_EQ(drops.drops.size(), 1u);
  EXPECT_EQ(drops.drops[0].code, kScrollListCallbackOrder);
  EXPECT_EQ(drops.drops[0].ids, (std::vector<UINT16>{12, 11, 13, 14, 15}));
  EXPECT_EQ(Siblings(), "BACDE") << "the rows are relinked in their new order";
  Shot("scroll_list_drop");
  // From 225 this takes E's top to -5, above the middle of the first row, so it passes the other
  // four in one drag.
  Drag(Named("E"), 0, -230);
  EXPECT_EQ(drops.drops.back().ids, (std::vector<UINT16>{15, 12, 11, 13, 14}));
  EXPECT_EQ(Siblings(), "EBACD");
  Focus(Named("E"));
  Key(SCAN_DOWN);
  EXPECT_EQ(Focused(), "B") << "the focus order follows the rows";
}

// A row moves only along the list: dragged sideways it snaps back.
TEST_F(VerticalScrollListTest, ARowDraggedSidewaysSnapsBackToItsColumn) {
  MakeList(4);
  TileWidget *c = Named("C");
  Drag(c, 120, 0, false);
  EXPECT_EQ(c->view->GetX(), 10);
  // Starts from where the row is now. The first drag had no vertical part, so C is still at its
  // home, 5 + 2 * 55 = 115, and the 8 pixels are too few for a swap.
  Drag(c, -60, 8, false);
  EXPECT_EQ(c->view->GetX(), 10);
  EXPECT_EQ(c->view->GetY(), 115 + 8);
  Step(300, 300, false);
}

struct IdCase {
  const char *name;
  std::vector<UINT16> ids;
  INT32 kind;
  std::vector<INT32> expect;  // the rows' ids after the record
};

// Repeated or missing ids keep every row in the order; a record of
// another kind gives no ids.
TEST_F(VerticalScrollListTest, RowsWithRepeatedOrMissingIdsAllStayInTheOrder) {
  // Ids are handed out by position: with two ids for five rows the last three stay at 0, and a
  // record of kind 201 leaves the five rows at 0.
  const IdCase cases[] = {
      {"repeated", {7, 7, 7, 8, 8}, kOrderRecordKind, {7, 7, 7, 8, 8}},
      {"missing", {21, 22}, kOrderRecordKind, {21, 22, 0, 0, 0}},
      {"another kind", {1, 2, 3, 4, 5}, 201, {0, 0, 0, 0, 0}},
  };
  for (const IdCase &k : cases) {
    SCOPED_TRACE(k.name);
    MakeList(5);
    GiveIds(k.ids, k.kind);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(tiles[i]->view->GetId(), k.expect[i]) << i;
    // A's end goes from 55 to 225, past D's middle at 195 but short of E's at 250, so A lands
    // between D and E.
    Drag(Named("A"), 0, 170);
    EXPECT_EQ(Siblings(), "BCDAE");
    UINT32 rows = 0;
    for (CViewNode *v = list->listView->GetFirstChild(); v != nullptr; v = v->GetNextSibling()) ++rows;
    EXPECT_EQ(rows, 5u) << "no row is lost from the list";
    ASSERT_FALSE(drops.drops.empty());
    std::vector<UINT16> sorted = drops.drops.back().ids, wanted;
    for (INT32 id : k.expect) wanted.push_back(UINT16(id));
    // Sorting both sides checks that no id was lost or doubled, even where rows share one; the
    // order itself is checked through Siblings.
    std::sort(sorted.begin(), sorted.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(sorted, wanted) << "each row's id once";
    // The focus lists are emptied before the views go, so they hold no entry for a discarded row
    // when the next case builds its list.
    app->ClearFocusLists();
    Discard(outer->view);
    // Without this, Named("A") in the next case would find the tile of the list just discarded.
    tiles.clear();
    drops.drops.clear();
  }
}

TEST_F(VerticalScrollListTest, TwelveRowsScrollAndReorder) {
  MakeList(12, 0, 40);
  std::vector<UINT16> ids;
  for (UINT16 i = 0; i < 12; ++i) ids.push_back(UINT16(100 + i));
  GiveIds(ids);
  // 5 + 12 * 40 + 11 * 5 + 5 = 545, which is more than the list's 400, so it has to scroll.
  EXPECT_EQ(list->listView->GetHeight(), 545);
  // C's top goes from 95 to 5, above A's middle at 25, so it passes both B and A.
  Drag(Named("C"), 0, -90);
  EXPECT_EQ(Siblings(), "CABDEFGHIJKL");
  ASSERT_EQ(drops.drops.size(), 1u);
  EXPECT_EQ(drops.drops[0].ids.size(), 12u);
  EXPECT_EQ(drops.drops[0].ids[0], 102);
  EXPECT_EQ(list->listLayout->order.count, 12u);
  Focus(Named("K"));
  Key(SCAN_DOWN);
  // Time has to pass before the scrolled position is read.
  AdvanceMs(150);
  RunPasses(2);
  EXPECT_EQ(Focused(), "L");
  // L ends at 540 in the content, and scrolling to the end shifts it by 400 - 545 = -145, to 395
  // in the list or 475 on the display.
  EXPECT_EQ(Named("L")->view->GetAbsoluteY() + 40, 80 + 400 - 5) << "scrolled to end, the spacing kept";
  Shot("scroll_list_twelve");
  list->ResetScroll();
  EXPECT_EQ(list->listView->GetY(), 0);
}

// A key pressed on row `from`, the row focused afterwards, and the event codes that reach the
// outer box. Keys that move inside the list pass nothing on.
struct EdgeKey {
  const char *from;
  UINT16 scan;
  const char *to;
  std::vector<UINT32> passed;
};

TEST_F(VerticalScrollListTest, TheEndsOfTheListPassUpAndDownToThePage) {
  MakeList(3);
  const EdgeKey keys[] = {
      {"A", SCAN_UP, "A", {0x9008}}, {"C", SCAN_DOWN, "C", {0x9009}}, {"A", SCAN_DOWN, "B", {}},
      {"B", SCAN_LEFT, "B", {0x9006}}, {"C", SCAN_HOME, "A", {}},    {"A", SCAN_END, "C", {}},
  };
  for (const EdgeKey &k : keys) {
    SCOPED_TRACE(std::string(k.from) + " key " + std::to_string(k.scan));
    Focus(Named(k.from));
    // Cleared after Focus, so that events from setting up the focus are not taken for the key's.
    log.clear();
    Key(k.scan);
    EXPECT_EQ(Focused(), k.to);
    std::vector<UINT32> passed;
    for (UINT32 code : EventsOf("outer")) {
      if (code != GUI_EVENT_FOCUS_GAINED && code != GUI_EVENT_FOCUS_LOST) passed.push_back(code);
    }
    EXPECT_EQ(passed, k.passed);
  }
}

TEST_F(VerticalScrollListTest, AHorizontalListReordersAlongX) {
  MakeList(4, 1, 120);
  GiveIds({1, 2, 3, 4});
  EXPECT_EQ(Named("B")->view->GetX(), 130);
  EXPECT_EQ(list->listLayout->contentWidth, 505);
  // A's end goes from 125 to 385, past C's middle at 315 but not D's at 440.
  Drag(Named("A"), 260, 0);
  EXPECT_EQ(Siblings(), "BCAD");
  EXPECT_EQ(drops.drops.back().ids, (std::vector<UINT16>{2, 3, 1, 4}));
  Focus(Named("C"));
  Key(SCAN_RIGHT);
  EXPECT_EQ(Focused(), "A") << "Left and Right move along a horizontal list";
}

TEST_F(VerticalScrollListTest, ARowRemovedMidDragLeavesTheOthersReordering) {
  MakeList(4);
  GiveIds({1, 2, 3, 4});
  TileWidget *b = Named("B");
  Drag(b, 0, 20, false);
  // The page is rebuilt under the held drag: the capture is cancelled
  // (which drops the row), then the row goes.
  app->CancelPointerCapture();
  // Cancelling the capture drops the row yet leaves it noted as dragged; the pointer is cleared
  // when the row's view is discarded below.
  EXPECT_EQ(list->listLayout->dragged, b->view);
  // Taken out before the view goes, so later loops over `tiles` don't touch a dead row.
  std::erase(tiles, b);
  app->ClearFocusLists();
  Discard(b->view);
  EXPECT_EQ(list->listLayout->dragged, nullptr) << "a removed row is no longer the dragged one";
  EXPECT_EQ(list->listLayout->childRecords, 3u) << "nor watched";
  Step(300, 300, false);
  // ClearFocusLists also removed the rows that stay, so they register again.
  for (TileWidget *t : tiles) t->UpdateFocusRegistration();
  // RecordDrop would otherwise read a fourth id past the list's three.
  drops.rows = 3;
  // The gap left by B has closed: D now starts at 115, and 120 up takes its top to -5, past C and
  // A.
  Drag(Named("D"), 0, -120);
  EXPECT_EQ(Siblings(), "DAC");
  EXPECT_EQ(drops.drops.back().ids, (std::vector<UINT16>{4, 1, 3}));
  EXPECT_EQ(list->listLayout->order.count, 3u);
}

}  // namespace
}  // namespace gui_test
