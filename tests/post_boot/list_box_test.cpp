// The list box in item mode: its cells, moving over separators and
// disabled items, hotkeys of hidden items, long lists, and lists with
// nothing to select.
#include "engine_utility.h"
#include "popup_fixture.h"
#include "setup_string_ids.h"

namespace {

using Lines = std::vector<std::string>;

struct ListReport {
  int calls = 0;
  bool cancelled = false;
  UINT16 index = 0;
};
ListReport gList;

// A null cookie means the list was cancelled. The index is then left alone, so it still holds the
// last item reported.
VOID RecordList(VOID *, OBJECT *, VOID *cookie) {
  gList.calls++;
  gList.cancelled = cookie == nullptr;
  if (cookie != nullptr) gList.index = *static_cast<UINT16 *>(cookie);
}

// A string ID of 0 makes the item a separator. Scan code and character are the item's hotkey, both
// 0 for none.
LIST_BOX_ITEM Item(UINT16 id, UINT8 kind = LIST_ITEM_NORMAL, UINT16 scan = 0, CHAR16 ch = 0) {
  LIST_BOX_ITEM item{};
  item.StringId = id;
  item.Kind = kind;
  item.ScanCode = scan;
  item.UnicodeChar = ch;
  return item;
}

class ListBoxTest : public PopupTest {
 protected:
  // The data handed to the list points into items_, a member, so that the array outlives this
  // call. A second Open replaces it, so the earlier list must be closed first. The hidden argument
  // agrees with the number of LIST_ITEM_HIDDEN items passed.
  LIST_BOX *Open(std::vector<LIST_BOX_ITEM> items, UINT16 hidden, UINT16 title = STR_ENTERING_BOOT_MENU) {
    items_ = std::move(items);
    OBJECT *object = nullptr;
    EXPECT_EQ(gListBoxMethods.Create(&object), EFI_SUCCESS);
    LIST_BOX *list = reinterpret_cast<LIST_BOX *>(object);
    LIST_BOX_DATA data = {title, static_cast<UINT16>(items_.size()), items_.data(), 0, nullptr, hidden};
    EXPECT_EQ(gListBoxMethods.InitializeFromItems(list, &data), EFI_SUCCESS);
    object->Methods->SetCallback(object, nullptr, RecordList, nullptr);
    // Reset after the setup, so that a test counts only the reports its own keys cause.
    gList = ListReport{};
    Show(list);
    return list;
  }
  static void Show(LIST_BOX *list) {
    list->Popup.Control.Object.Methods->Draw(&list->Popup.Control.Object);
    // Drawing goes to the screen buffer; the cells the tests read from the console change only
    // with the flush.
    FlushScreenBuffer();
  }
  // Hands the key to the list as a finished action, without a keyboard or the translation tables,
  // and redraws so that the cells and the scroll range are up to date for the checks.
  static void Key(LIST_BOX *list, UINT16 scan, CHAR16 ch = 0) {
    ACTION_DATA action{};
    action.Methods = &gActionDataMethods;
    action.Source = ACTION_SOURCE_KEY;
    action.Event.Key.ScanCode = scan;
    action.Event.Key.UnicodeChar = ch;
    EXPECT_EQ(list->Popup.Control.Object.Methods->HandleAction(&list->Popup.Control.Object, &action), EFI_SUCCESS);
    Show(list);
  }
  static void Close(LIST_BOX *list) { list->Popup.Control.Object.Methods->Destroy(&list->Popup.Control.Object, TRUE); }
  std::vector<LIST_BOX_ITEM> items_;
};

constexpr UINT16 kUp = 0x01, kDown = 0x02;

TEST_F(ListBoxTest, MenuWithSeparatorAndDisabledItemOnScreen) {
  // Taken before the list opens, so that the last check can prove that closing it restores what it
  // covered.
  const Lines before = Region(0, 0, 80, 25);
  LIST_BOX *list = Open({Item(STR_YES), Item(0), Item(STR_NO, LIST_ITEM_DISABLED), Item(STR_CANCEL)}, 0);
  const CONTROL &c = list->Popup.Control;
  // The title "Entering Boot Menu..." (21 cells) sets the width: 21 + 7 + 4.
  EXPECT_EQ(c.Width, 32);
  // Four item rows and two frame rows. The title band adds two rows above Top, so the region read
  // below starts at Top - 2 and has 8 rows.
  EXPECT_EQ(c.Height, 6);
  // Title band above the body; the outer frame's sides cross the band's
  // bottom edge.
  EXPECT_EQ(Region(c.Left, c.Top - 2, c.Width, 8),
            (Lines{"┌──────────────────────────────┐", "│    Entering Boot Menu...     │",
                   "│──────────────────────────────│", "│ Yes                          │",
                   "├──────────────────────────────┤", "│ No                           │",
                   "│ Cancel                       │", "└──────────────────────────────┘"}));
  // Three cells from each item row: the selected one is white, the separator and Cancel have the
  // normal colour. The disabled "No" is grey for its two letters only; the third cell is padding
  // in the normal colour.
  EXPECT_EQ(Attributes(c.Left + 2, c.Top + 1, 3, 4, {{0x0F, 'W'}, {0x1F, 'B'}, {0x17, 'g'}}),
            (Lines{"WWW", "BBB", "ggB", "BBB"}));
  Close(list);
  EXPECT_EQ(Region(0, 0, 80, 25), before);
}

TEST_F(ListBoxTest, CursorSkipsSeparatorsAndDisabledItemsAndWraps) {
  LIST_BOX *list = Open({Item(STR_YES), Item(0), Item(STR_NO, LIST_ITEM_DISABLED), Item(STR_CANCEL),
                         Item(STR_OK, LIST_ITEM_HIDDEN, 0x13)},
                        1);
  const struct {
    UINT16 scan;
    UINT16 selection;
  } kMoves[] = {{kDown, 3}, {kDown, 0}, {kUp, 3}, {kUp, 0}, {kUp, 3}};
  // Down from 0 passes the separator and the disabled item to 3; the next one passes hidden item 4
  // and wraps to 0. Up takes the same way back.
  for (const auto &m : kMoves) {
    Key(list, m.scan);
    EXPECT_EQ(list->Selection, m.selection);
  }
  Key(list, 0, u'\r');
  EXPECT_EQ(gList.calls, 1);
  EXPECT_EQ(gList.index, 3);
  // F9, the hidden item's hotkey: reported without moving the selection.
  Key(list, 0x13);
  EXPECT_EQ(gList.calls, 2);
  EXPECT_EQ(gList.index, 4);
  EXPECT_EQ(list->Selection, 3);
  Key(list, 0x17);
  EXPECT_TRUE(gList.cancelled);
  Close(list);
}

TEST_F(ListBoxTest, AListWithNothingSelectableStaysPut) {
  LIST_BOX *list = Open({Item(0), Item(STR_NO, LIST_ITEM_DISABLED), Item(0)}, 0);
  // The search for a selectable item has to end after one round, or this key would never return.
  // The selection stays 0 although that item is a separator.
  Key(list, kDown);
  Key(list, kUp);
  EXPECT_EQ(list->Selection, 0);
  Close(list);
  LIST_BOX *empty = Open({}, 0, 0);
  Key(empty, kDown);
  Close(empty);
}

TEST_F(ListBoxTest, LongListScrollsAndKeepsTheSelectionInView) {
  std::vector<LIST_BOX_ITEM> items;
  for (int i = 0; i < 20; i++) items.push_back(Item(i % 2 ? STR_YES : STR_NO));
  LIST_BOX *list = Open(items, 0);
  const CONTROL &c = list->Popup.Control;
  // With 25 rows the box gets 15, of which 13 show items, so the 20 items have to scroll.
  EXPECT_EQ(c.Height, 15) << "the screen's rows less ten";
  EXPECT_EQ(HostConsoleCell(c.Left + c.Width - 2, c.Top + 1).ch, 0x25B2);
  EXPECT_EQ(HostConsoleCell(c.Left + c.Width - 2, c.Top + c.Height - 2).ch, 0x25BC);
  for (int i = 0; i < 17; i++) Key(list, kDown);
  EXPECT_EQ(list->Selection, 17);
  EXPECT_LE(list->FirstShown, 17);
  EXPECT_GE(list->LastShown, 17);
  // The selected row is drawn white.
  EXPECT_EQ(HostConsoleCell(c.Left + 2, c.Top + 1 + (17 - list->FirstShown)).attribute, 0x0F);
  // From 17 these three go to 18, 19 and round to 0, which must also scroll the list back to its
  // top.
  Key(list, kDown);
  Key(list, kDown);
  Key(list, kDown);
  EXPECT_EQ(list->Selection, 0);
  EXPECT_EQ(list->FirstShown, 0);
  Close(list);
}

}  // namespace
