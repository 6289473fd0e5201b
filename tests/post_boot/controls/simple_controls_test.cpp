// The simple question controls on parsed forms: label, text with its second
// text, reset button, action and submenu, and the menu bar of top-level
// pages, each drawn on the console and fed keys.
#include "controls_fixture.h"
#include "page_info.h"
#include "setup_string_ids.h"

namespace controls_test {
namespace {

class SimpleControlsTest : public ControlsTest {
 protected:
  // A form set's top-level page loses flag 0x01 in a SendForm run, which
  // makes it a tab.
  void TopLevelAsInSendForm() {
    PAGE_INFO *main = nullptr;
    ASSERT_EQ(GetPageRecord(Record(0x10)->PageNumber, &main), EFI_SUCCESS);
    main->Flags &= ~PAGE_FLAG_TOP_LEVEL;
  }
  // The menu bar of page `page` across row 1, as the tab frame adds it.
  MENU_BAR *MenuBar(UINT16 page) {
    CONTROL_INFO record{};
    record.Flags = CONTROL_FLAG_PARSED;
    record.Type = CONTROL_TYPE_MENU;
    record.Statement = reinterpret_cast<UINT64>(menuOp_);
    record.PageNumber = page;
    MENU_BAR *menu = Add<MENU_BAR>(&record, 1);
    CONTROL *c = &menu->Control;
    ControlMethods(c)->SetPosition(c, 0, 1);
    ControlMethods(c)->SetDimensions(c, 80, 1);
    return menu;
  }
  UINT8 menuOp_[6] = {0x02, 6, 0, 0, 0, 0};
};

int gLabelCallbacks;
VOID CountLabel(VOID *, OBJECT *, VOID *) { gLabelCallbacks++; }

TEST_F(SimpleControlsTest, LabelDrawsItsPromptAndReportsEnter) {
  // Labels are the engine's own records; one over the form's subtitle.
  CONTROL_INFO record = *Record(0, CONTROL_TYPE_MEMO);
  record.Type = CONTROL_TYPE_LABEL;
  CONTROL *label = Add(&record, 4, false);
  label->Object.Methods->SetCallback(&label->Object, nullptr, CountLabel, nullptr);
  gLabelCallbacks = 0;
  ControlMethods(label)->SetDimensions(label, 8, 1);
  EXPECT_EQ(Draw(label), EFI_SUCCESS);
  EXPECT_EQ(Row(4, 3, 10), "A plain   ") << "cut to the control's 8 cells";
  EXPECT_EQ(Press(label, kEnter), EFI_SUCCESS);
  EXPECT_EQ(gLabelCallbacks, 1);
  EXPECT_EQ(Press(label, kDown), EFI_UNSUPPORTED);
  EXPECT_EQ(Tick(label), EFI_UNSUPPORTED);
  UINT16 height = 0;
  EXPECT_EQ(ControlMethods(label)->GetControlHeight(label, nullptr, &height), EFI_SUCCESS);
  EXPECT_EQ(height, 2) << "wrapped to the frame's width less 2 (8 + margin 2 - 2)";
}

TEST_F(SimpleControlsTest, TextCutsItsSecondTextWithoutAnEllipsisAndTakesNoFocus) {
  CONTROL *text = Add(Record(0, CONTROL_TYPE_TEXT), 5, false);
  EXPECT_EQ(Draw(text), EFI_SUCCESS);
  // Width 47 + left 3 - value column 24 - 2 = 24 cells of the second text.
  EXPECT_EQ(Row(5, 3, 50), "Info                    A second text that is mu  ");
  EXPECT_EQ(Attributes(3, 5, 4, 1, {{0x78, 'g'}})[0], "gggg") << "grey on the frame's background";
  EXPECT_EQ(ControlMethods(text)->SetFocus(text, TRUE), EFI_UNSUPPORTED);
  EXPECT_EQ(Press(text, kEnter), EFI_UNSUPPORTED);
  UINT16 height = 0;
  EXPECT_EQ(ControlMethods(text)->GetControlHeight(text, nullptr, &height), EFI_SUCCESS);
  EXPECT_EQ(height, 3) << "the second text wrapped into its column";
}

// The reset button loads the page's defaults of its default id; a control
// whose statement is not a RESET_BUTTON ignores Enter.
TEST_F(SimpleControlsTest, ResetButtonLoadsThePageDefaults) {
  Store(0, {3});
  CONTROL *reset = Add(Record(0, CONTROL_TYPE_RESET_BUTTON), 6);
  EXPECT_EQ(Draw(reset), EFI_SUCCESS);
  EXPECT_EQ(Row(6, 3, 17), "Reset to defaults");
  EXPECT_EQ(Press(reset, kDown), EFI_UNSUPPORTED);
  CONTROL_INFO copy = reset->ControlInfo;
  UINT8 label[4] = {0x02, 4, 0, 0};
  reset->ControlInfo.Statement = reinterpret_cast<UINT64>(label);
  EXPECT_EQ(Press(reset, kEnter), EFI_UNSUPPORTED) << "not a RESET_BUTTON op-code";
  EXPECT_EQ(Cached(0, 1), Bytes{3});
  reset->ControlInfo = copy;
  EXPECT_EQ(Press(reset, kEnter), EFI_SUCCESS);
  EXPECT_EQ(Cached(0, 1), Bytes{2}) << "the mode's default option";
}

TEST_F(SimpleControlsTest, SubmenuShowsItsMarkByFrameStyle) {
  CONTROL *submenu = AddQuestion(0x50, 7);
  EXPECT_EQ(Draw(submenu), EFI_SUCCESS);
  EXPECT_EQ(Row(7, 1, 14), "\xE2\x96\xBA Go to second") << "drawn from two cells left of the control";
  submenu->FrameStyle = 2;
  EXPECT_EQ(Draw(submenu), EFI_SUCCESS);
  EXPECT_EQ(Row(7, 1, 16), "  Go to second  ");
  submenu->FrameStyle = 1;
  EXPECT_EQ(Draw(submenu), EFI_SUCCESS);
  EXPECT_NE(Row(7).find("[Press Enter]"), std::string::npos) << Row(7);
}

int gPageChanges;
UINT32 gPageIndex;
VOID RecordPage(VOID *, OBJECT *, VOID *cookie) {
  gPageChanges++;
  gPageIndex = static_cast<CONTROL_CALLBACK_DATA *>(cookie)->Index;
}

TEST_F(SimpleControlsTest, SubmenuEnterReportsItsDestinationPage) {
  CONTROL *submenu = AddQuestion(0x50, 7, false);
  submenu->Object.Methods->SetCallback(&submenu->Object, nullptr, RecordPage, &gSubmenuCallbackData);
  gPageChanges = 0;
  EXPECT_EQ(Press(submenu, kEnter), EFI_UNSUPPORTED) << "only while focused";
  ControlMethods(submenu)->SetFocus(submenu, TRUE);
  EXPECT_EQ(Press(submenu, kEnter), EFI_SUCCESS);
  EXPECT_EQ(gPageChanges, 1);
  EXPECT_EQ(gPageIndex, submenu->ControlInfo.DestinationPage);
  EXPECT_EQ(gSubmenuCallbackData.Kind, 1u);
}

TEST_F(SimpleControlsTest, ActionSetsResetRequiredOnEnter) {
  CONTROL *action = Add(Record(0x60), 8);
  gResetRequired = 0;
  action->ControlInfo.Flags |= CONTROL_FLAG_RESET_REQUIRED;
  EXPECT_EQ(Draw(action), EFI_SUCCESS);
  EXPECT_EQ(Row(8, 3, 6), "Apply ");
  EXPECT_EQ(Press(action, kEnter), EFI_SUCCESS);
  EXPECT_EQ(gResetRequired, 1);
  gResetRequired = 0;
  EXPECT_EQ(Press(action, Char(u'+')), EFI_UNSUPPORTED);
}

// The menu bar over the pages of the model: each top-level page is a tab,
// Left and Right move from the bar's own tab (wrapping) and report the page.
TEST_F(SimpleControlsTest, MenuBarTabsAndSwitching) {
  TopLevelAsInSendForm();
  MENU_BAR *menu = MenuBar(Record(0x10)->PageNumber);
  CONTROL *c = &menu->Control;
  menu->Control.Object.Methods->SetCallback(&c->Object, nullptr, RecordPage, &gMenuCallbackData);
  gPageChanges = 0;
  std::vector<std::string> titles;
  for (UINT16 i = 0; i < menu->TabCount; i++) {
    CHAR16 *title = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(menu->Tabs[i].HiiHandle), menu->Tabs[i].TitleId,
                                  nullptr);
    titles.push_back(title != nullptr ? Utf8(title) : "?");
    FreePoolAndClear(&title);
  }
  ASSERT_GE(menu->TabCount, 1) << "the form set's first form is a top-level page";
  EXPECT_EQ(Draw(c), EFI_SUCCESS);
  EXPECT_NE(Row(1).find(" " + titles[0] + " "), std::string::npos) << Row(1);
  EXPECT_EQ(Press(c, kRight), EFI_SUCCESS);
  EXPECT_EQ(gPageChanges, 1);
  EXPECT_EQ(gPageIndex, menu->Tabs[menu->TabCount > 1 ? 1 : 0].PageNumber);
  EXPECT_EQ(Press(c, kLeft), EFI_SUCCESS) << "from its own, the first, to the last";
  EXPECT_EQ(gPageIndex, menu->Tabs[menu->TabCount - 1].PageNumber);
  EXPECT_EQ(Press(c, kEnter), EFI_UNSUPPORTED);
  EXPECT_EQ(Tick(c), EFI_UNSUPPORTED);
}

// A title with characters the font has no glyph for (a font without a
// replacement glyph fails GetGlyph for them) measures fewer cells than it
// has characters; the tab is drawn from a buffer sized by the characters.
TEST_F(SimpleControlsTest, MenuBarTabTitleThatMeasuresShort) {
  TopLevelAsInSendForm();
  PAGE_INFO *main = nullptr;
  ASSERT_EQ(GetPageRecord(Record(0x10)->PageNumber, &main), EFI_SUCCESS);
  std::u16string title = u"Main";
  title += std::u16string(60, char16_t(0xE000));
  EFI_HII_STRING_PROTOCOL *strings = HostHiiString();
  ASSERT_EQ(strings->SetString(strings, handle_, main->TitleId, "en-US", title.data(), nullptr), EFI_SUCCESS);
  HostHiiSetMissingGlyphFails(true);
  CONTROL *c = &MenuBar(main->PageNumber)->Control;
  EXPECT_EQ(Draw(c), EFI_SUCCESS);
  EXPECT_EQ(Row(1, 0, 6), "  Main");
  HostHiiSetMissingGlyphFails(false);
}

// Which top page is a tab: one without the top-level flag, or a foreign form
// set's top page while it hangs under the root (no page was named to hold
// it); a plain top-level page and a foreign one placed under another page
// are not. A tab page's own bar selects its own tab, so Right steps on
// from it rather than from the first tab.
TEST_F(SimpleControlsTest, MenuBarTabRuleAndTheTabOfItsOwnPage) {
  TopLevelAsInSendForm();  // the first form is the first tab
  const UINT16 first = Record(0x10)->PageNumber;
  PAGE_INFO *second = nullptr;
  ASSERT_EQ(GetPageRecord(Record(0x60)->PageNumber, &second), EFI_SUCCESS);
  const UINT16 number = second->PageNumber;
  ASSERT_GT(number, first);
  struct Case {
    UINT32 flags;
    UINT16 parent;
    bool tab;
  } const kCases[] = {
      {0, 0, true},
      {PAGE_FLAG_TOP_LEVEL, 0, false},
      {PAGE_FLAG_TOP_LEVEL | PAGE_FLAG_FOREIGN_FORMSET, 0, true},
      {PAGE_FLAG_TOP_LEVEL | PAGE_FLAG_FOREIGN_FORMSET, first, false},
  };
  for (const Case &k : kCases) {
    second->Flags = k.flags;
    second->ParentPage = k.parent;
    CONTROL_INFO record{};
    record.Flags = CONTROL_FLAG_PARSED;
    record.Type = CONTROL_TYPE_MENU;
    UINT8 op[6] = {0x02, 6, 0, 0, 0, 0};
    record.Statement = reinterpret_cast<UINT64>(op);
    record.PageNumber = number;
    MENU_BAR *menu = Add<MENU_BAR>(&record, 1);
    ASSERT_NE(menu, nullptr);
    bool found = false;
    for (UINT16 i = 0; i < menu->TabCount; i++) {
      found = found || menu->Tabs[i].PageNumber == number;
    }
    EXPECT_EQ(found, k.tab) << "flags " << k.flags << " parent " << k.parent;
    ASSERT_LT(menu->Selected, menu->TabCount);
    // Its own tab when it is one, else (a sub-page or no tab) the first's.
    EXPECT_EQ(menu->Tabs[menu->Selected].PageNumber, k.tab ? number : first)
        << "flags " << k.flags << " parent " << k.parent;
  }
}

// Five tabs of 8-character titles in a 30-cell bar: two fit a screen; the
// right triangle says more follow, a left one that earlier screens exist.
TEST_F(SimpleControlsTest, MenuBarShowsOneScreenOfTabsAtATime) {
  CONTROL_INFO record{};
  record.Flags = CONTROL_FLAG_PARSED;
  record.Type = CONTROL_TYPE_MENU;
  UINT8 op[6] = {0x02, 6, 0, 0, 0, 0};
  record.Statement = reinterpret_cast<UINT64>(op);
  MENU_BAR *menu = Add<MENU_BAR>(&record, 1);
  CONTROL *c = &menu->Control;
  ControlMethods(c)->SetPosition(c, 0, 1);
  ControlMethods(c)->SetDimensions(c, 32, 1);  // a tab area of 30
  FreePoolAndClear(&menu->Tabs);
  menu->Tabs = static_cast<MENU_TAB *>(AllocZeroedPool(5 * sizeof(MENU_TAB)));
  menu->TabCount = 5;
  for (UINT16 i = 0; i < 5; i++) {
    menu->Tabs[i] = {SETUP_HII_HANDLE_SELF, UINT16(10 + i), STR_DISABLED, 0};  // "Disabled"
  }
  EXPECT_EQ(Draw(c), EFI_SUCCESS);
  EXPECT_EQ(Row(1, 0, 22), "  Disabled  Disabled  ");
  EXPECT_EQ(Row(1, 79, 1), "\xE2\x96\xBA");
  EXPECT_EQ(Attributes(1, 1, 20, 1, {{0x70 | 0x01, 'S'}, {0x10 | 0x0F, '-'}})[0],
            "SSSSSSSSSS----------") << "the selected tab in the focus colours";
  EXPECT_EQ(Press(c, kRight), EFI_SUCCESS);
  EXPECT_EQ(Press(c, kRight), EFI_SUCCESS);
  EXPECT_EQ(menu->Selected, 2);
  Draw(c);
  EXPECT_EQ(Row(1, 0, 23), "\xE2\x97\x84  Disabled  Disabled  ") << "the second screen";
  EXPECT_EQ(Row(1, 79, 1), "\xE2\x96\xBA");
}

// On a sub-page the bar shows only the tab of its top-level page, and Left
// and Right are taken without effect.
TEST_F(SimpleControlsTest, MenuBarOnASubPage) {
  TopLevelAsInSendForm();
  PAGE_INFO *second = nullptr;
  ASSERT_EQ(GetPageRecord(Record(0x60)->PageNumber, &second), EFI_SUCCESS);
  ASSERT_NE(second->ParentPage, 0) << "the second form is reached from the first";
  CONTROL_INFO record{};
  record.Flags = CONTROL_FLAG_PARSED;
  record.Type = CONTROL_TYPE_MENU;
  UINT8 op[6] = {0x02, 6, 0, 0, 0, 0};
  record.Statement = reinterpret_cast<UINT64>(op);
  record.PageNumber = second->PageNumber;
  MENU_BAR *menu = Add<MENU_BAR>(&record, 1);
  CONTROL *c = &menu->Control;
  EXPECT_EQ(menu->InSubPage, 1);
  EXPECT_EQ(menu->Tabs[menu->Selected].PageNumber, Record(0x10)->PageNumber);
  menu->Control.Object.Methods->SetCallback(&c->Object, nullptr, RecordPage, &gMenuCallbackData);
  gPageChanges = 0;
  EXPECT_EQ(Press(c, kRight), EFI_SUCCESS);
  EXPECT_EQ(Press(c, kLeft), EFI_SUCCESS);
  EXPECT_EQ(gPageChanges, 0);
}

}  // namespace
}  // namespace controls_test
