// CContentViewController and CWidget through the real paths: property lists
// applied as the page model hands them over, the board's pointer and
// keyboard through the main loop, the frame painted into the view's cache
// and composed onto the host display, whose pixels are read back.
#include <cmath>
#include <cstring>

#include "board_sim.h"
#include "boot/host_boot.h"
#include "console/host_console.h"
#include "engine_utility.h"
#include "gui_fixture.h"
#include "gui_property_list.h"
#include "image_caches.h"
#include "post_input.h"
#include "images/board_images.h"
#include "uefi/protocols/simple_text_in.h"
#include "uefi/protocols/simple_text_in_ex.h"
#include "value_converters.h"
#include "widget.h"

namespace gui_test {
namespace {

constexpr UINT32 kBackdrop = 0x202830;  // the fixture's backdrop, RGB

// A widget that refreshes its look after pointer and focus changes, as the
// item widgets do.
class LookWidget : public CWidget {
 public:
  explicit LookWidget(CViewNode *parent) : CWidget(parent) {}
  ~LookWidget() override {
    if (destroyed != nullptr) ++*destroyed;
  }
  VOID OnPointerEnter(INT32 x, INT32 y, UINT32 f, CViewNode *t) override {
    CWidget::OnPointerEnter(x, y, f, t);
    UpdateLook();
  }
  VOID OnPointerLeave(INT32 x, INT32 y, UINT32 f, CViewNode *t) override {
    CWidget::OnPointerLeave(x, y, f, t);
    UpdateLook();
  }
  VOID OnFocusGained() override {
    CWidget::OnFocusGained();
    UpdateLook();
  }
  VOID OnFocusLost() override {
    CWidget::OnFocusLost();
    UpdateLook();
  }
  int *destroyed = nullptr;
};

VOID NoteCallback(VOID *, UINT32 *, VOID *) {}

// The channel of `over` (alpha `a` / 255, coverage c) composed over `under`.
uint32_t Over(uint32_t argb, double coverage, uint32_t under) {
  double a = double(argb >> 24) / 255.0 * coverage;
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    double top = (argb >> shift) & 0xFF, bottom = (under >> shift) & 0xFF;
    out |= uint32_t(std::lround(top * a + bottom * (1 - a))) << shift;
  }
  return out;
}

::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance) {
  for (int shift : {16, 8, 0}) {
    int d = int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) {
      char text[64];
      snprintf(text, sizeof(text), "%06X, expected %06X", actual, expected);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

class WidgetTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (HasFatalFailure()) return;
    // The cursor view the widgets switch between the arrow and the hand.
    cursor = new CViewNode(screenRoot);
    cursor->SetWidth(32);
    cursor->SetHeight(32);
    cursor->SetHasImage(1);
    compositor->cursorView = cursor;
    holder = AddBox(contentRoot, "holder", 0, 0, INT32(width), INT32(height), 0);
    holder->view->SetHitTarget(0);
    holder->view->SetCacheContent(0);
  }
  // A widget with its frame's border and fill on, at (x, y).
  LookWidget *Make(INT32 x, INT32 y, INT32 w, INT32 h, CViewNode *parent = nullptr) {
    LookWidget *widget = new LookWidget(parent != nullptr ? parent : holder->view);
    widget->Release();
    PropertyList props;
    props.Int(301, UINT32(x)).Int(302, UINT32(y)).Int(303, UINT32(w)).Int(304, UINT32(h)).Byte(393, 1).Byte(394, 1);
    widget->ApplyProperties(props.Head());
    widget->UpdateLook();  // as the item widgets do once their state is set
    return widget;
  }
  // Installs the board's images with the two cursor pictures added.
  void InstallImages() {
    BoardImageSet set;
    ASSERT_TRUE(BoardSimReadImages(BoardSimDefaultDataDir(), &set));
    std::vector<uint8_t> arrow = set.platformImages[0].data, hand = set.platformImages[1].data;
    set.platformImages.push_back({WIDGET_IMAGE_PACKAGE_GUID, kCursorArrowImage, arrow});
    set.platformImages.push_back({WIDGET_IMAGE_PACKAGE_GUID, kCursorHandImage, hand});
    ASSERT_NE(BoardSimInstallPlatformImages(set), nullptr);
    ASSERT_NE(BoardSimAddImageVolume(set), nullptr);
  }
  static gfx::Bitmap *WidgetImage(UINT16 id) {
    return LoadImageByGuidAndId(GetPlaceholderImage(), &WIDGET_IMAGE_PACKAGE_GUID, 1, id);
  }
  void Key(UINT16 scan, CHAR16 c = 0, UINT32 shift = 0) {
    HostKey key;
    key.scanCode = scan;
    key.unicodeChar = c;
    key.shiftState = shift;
    HostConsoleQueueKey(key);
    RunPasses(1);
  }
  CViewNode *cursor = nullptr;
  BoxController *holder = nullptr;
};

struct LookStep {
  const char *name;
  std::function<void()> act;
  uint32_t border;  // text colour the border shows (ARGB)
  uint32_t fill;    // frame colour
};

// The five looks and their order of precedence, by the pixels of the
// composed display: the border (drawn in the text colour) half covers the
// column just outside the frame's edge, the fill covers its inside.
TEST_F(WidgetTest, LooksFollowStateFocusAndPointerByPixels) {
  LookWidget *w = Make(100, 100, 120, 60);
  BoxController *other = AddBox(holder->view, "other", 400, 100, 40, 40, 0xFF406080);
  w->SetFocusable(TRUE);
  w->UpdateFocusRegistration();
  app->AddFocusableView(other->view, TRUE);
  RunPasses(1);
  const uint32_t borderPixel = Pixel(102, 130);
  const double coverage = double(((borderPixel >> 16) & 0xFF) - 0x20) / (255 - 0x20);
  ASSERT_GT(coverage, 0.3);
  ASSERT_LT(coverage, 0.7);
  const LookStep steps[] = {
      {"normal", [] {}, 0xFFFFFFFF, 0x33FFFFFF},
      {"focused", [&] { app->SetFocusedView(w->view); }, 0xFFF2B700, 0x33FFFFFF},
      // Pointer-over and focused has colours 0: the focused ones stay.
      {"pointer over and focused", [&] { Step(150, 120, false); }, 0xFFF2B700, 0x33FFFFFF},
      {"pointer over", [&] { app->SetFocusedView(other->view); }, 0xFFF2B700, 0x33FFFFFF},
      // Disabled wins over the pointer; its text colour 0 keeps the border.
      {"disabled under the pointer",
       [&] {
         w->SetState(WIDGET_STATE_DISABLED);
         w->UpdateLook();
       },
       0xFFF2B700, 0x0CFFFFFF},
      {"normal again",
       [&] {
         w->SetState(WIDGET_STATE_NORMAL);
         Step(600, 600, false);
       },
       0xFFFFFFFF, 0x33FFFFFF},
      {"disabled with focus and pointer",
       [&] {
         app->SetFocusedView(w->view);
         Step(150, 120, false);
         w->stateTextColors[WIDGET_LOOK_DISABLED] = 0xFF808080;
         w->SetState(WIDGET_STATE_DISABLED);
         w->UpdateLook();
       },
       0xFF808080, 0x0CFFFFFF},
  };
  int shot = 0;
  for (const LookStep &s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    RunPasses(1);
    EXPECT_EQ(w->textColor, s.border);
    EXPECT_EQ(w->frameColor, s.fill);
    EXPECT_TRUE(Near(Pixel(102, 130), Over(s.border, coverage, kBackdrop), 3));
    EXPECT_TRUE(Near(Pixel(160, 130), Over(s.fill, 1.0, kBackdrop), 2));
    EXPECT_TRUE(Near(Pixel(100, 130), kBackdrop, 0)) << "outside the frame margin";
    SavePng("widget_look_" + std::to_string(shot++));
  }
}

// One widget per look side by side, each with its own colours and a glow;
// the looks are set by the real events where one widget can have them
// (focus, pointer, state) and by the flags for the fifth.
TEST_F(WidgetTest, SheetOfTheFiveLooks) {
  BoxController *light = AddBox(holder->view, "light", 0, 0, INT32(width), 400, 0xFFE8E8E8);
  light->view->SetHitTarget(0);
  LookWidget *ws[5];
  for (int i = 0; i < 5; ++i) {
    ws[i] = Make(40 + i * 190, 120, 170, 110, light->view);
    PropertyList props;
    props.Int(301, UINT32(40 + i * 190)).Int(302, 120).Int(303, 170).Int(304, 110).Byte(393, 1).Byte(394, 1);
    props.Byte(395, 1).Int(1000, 0xFF2060C0).Int(1001, 0xFFF2B700).Int(1002, 0xFF909090).Int(1003, 0xFF20A040);
    props.Int(1004, 0xFFE03030).Int(1005, 0xFFFFFFFF).Int(1006, 0xFFFFF4D0).Int(1007, 0xFFD0D0D0);
    props.Int(1008, 0xFFE0F4E0).Int(1009, 0xFFFFE0E0);
    ws[i]->ApplyProperties(props.Head());
    ws[i]->cornerRadius = 12;
    ws[i]->frameMargin = 12;
    ws[i]->SetFocusable(TRUE);
    ws[i]->UpdateFocusRegistration();
    ws[i]->UpdateLook();
  }
  app->SetFocusedView(ws[1]->view);
  ws[2]->SetState(WIDGET_STATE_DISABLED);
  ws[2]->UpdateLook();
  Step(40 + 3 * 190 + 80, 170, false);
  ws[4]->pointerOver = 1;
  ws[4]->focused = 1;
  ws[4]->UpdateLook();
  RunPasses(1);
  const uint32_t fills[5] = {0xFFFFFF, 0xFFF4D0, 0xD0D0D0, 0xE0F4E0, 0xFFE0E0};
  for (int i = 0; i < 5; ++i) {
    INT32 left = 40 + i * 190;
    EXPECT_TRUE(Near(Pixel(left + 85, 175), fills[i], 1)) << "look " << i;
    // Inside the margin the glow darkens the light backdrop; the rounded
    // corner leaves the frame's corner pixel unfilled.
    uint32_t glow = Pixel(left + 8, 175);
    EXPECT_LT((glow >> 16) & 0xFF, 0xE0u) << "glow " << i;
    EXPECT_NE(Pixel(left + 12, 132), fills[i]) << "corner " << i;
  }
  SavePng("widget_looks_sheet");
}

TEST_F(WidgetTest, KeyActionsBecomeNavigationEventsOfTheParent) {
  BoxController *parent = AddBox(holder->view, "list", 50, 50, 300, 300, 0xFF304050);
  LookWidget *w = Make(10, 10, 100, 30, parent->view);
  w->SetFocusable(TRUE);
  w->UpdateFocusRegistration();
  app->SetFocusedView(w->view);
  log.clear();
  struct Case {
    UINT16 scan;
    CHAR16 c;
    UINT32 shift;
    const char *event;  // empty: none
  };
  const Case cases[] = {
      {SCAN_LEFT, 0, 0, "list event 36870"},     {SCAN_RIGHT, 0, 0, "list event 36871"},
      {SCAN_UP, 0, 0, "list event 36872"},       {SCAN_DOWN, 0, 0, "list event 36873"},
      {SCAN_PAGE_UP, 0, 0, "list event 36880"},  {SCAN_PAGE_DOWN, 0, 0, "list event 36881"},
      {0, u'\t', 0, "list event 36877"},         {SCAN_HOME, 0, 0, "list event 36882"},
      {SCAN_END, 0, 0, "list event 36883"},      {0, u'\t', EFI_LEFT_SHIFT_PRESSED, ""},
      {0, u'\r', 0, ""},                         {0, u'a', 0, ""},
  };
  for (const Case &c : cases) {
    log.clear();
    Key(c.scan, c.c, c.shift);
    // An action the widget does not turn into an event goes on to its
    // ancestors, which the focus list asks in turn.
    if (c.event[0] != 0) {
      EXPECT_EQ(log, (EventLog{c.event})) << c.scan << " " << int(c.c);
    } else {
      EXPECT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].rfind("list action", 0), 0u) << log[0];
    }
  }
  EXPECT_FALSE(w->HandleAction(ENGINE_ACTION_PREVIOUS));
  EXPECT_FALSE(w->HandleAction(ENGINE_ACTION_SELECT));
}

TEST_F(WidgetTest, PointerAndFocusEventsTravelUpAndSwitchTheCursor) {
  InstallImages();
  BoxController *parent = AddBox(holder->view, "list", 50, 50, 300, 300, 0xFF304050);
  LookWidget *plain = Make(10, 10, 100, 30, parent->view);
  LookWidget *clickable = Make(10, 60, 100, 30, parent->view);
  clickable->SetCallback(NoteCallback);
  clickable->SetCallbackContext(reinterpret_cast<VOID *>(0x1234));
  clickable->SetFocusable(TRUE);
  gfx::Bitmap *arrow = WidgetImage(kCursorArrowImage), *hand = WidgetImage(kCursorHandImage);
  ASSERT_NE(arrow, hand);
  RunPasses(1);
  log.clear();

  Step(100, 70, false);  // over the plain widget
  Step(105, 72, false);  // a repeated enter
  EXPECT_EQ(log, (EventLog{"list event 65539"}));
  EXPECT_EQ(cursor->GetImage(), nullptr) << "no callback: the cursor stays";
  log.clear();
  Step(100, 120, false);  // onto the clickable one
  EXPECT_EQ(log, (EventLog{"list event 65540", "list event 65539"}));
  EXPECT_EQ(cursor->GetImage(), hand);
  Step(600, 600, false);
  EXPECT_EQ(cursor->GetImage(), arrow);
  EXPECT_EQ(clickable->pointerOver, 0);

  // The same widget with a context of all ones, or not focusable, keeps it.
  for (int variant = 0; variant < 2; ++variant) {
    cursor->SetImage(&WIDGET_IMAGE_PACKAGE_GUID, 1838);
    gfx::Bitmap *before = cursor->GetImage();
    if (variant == 0) clickable->SetCallbackContext(reinterpret_cast<VOID *>(~UINTN(0)));
    if (variant == 1) {
      clickable->SetCallbackContext(reinterpret_cast<VOID *>(0x1234));
      clickable->SetFocusable(FALSE);
    }
    Step(100, 120, false);
    Step(600, 600, false);
    EXPECT_EQ(cursor->GetImage(), before) << variant;
  }

  log.clear();
  clickable->SetFocusable(TRUE);
  clickable->UpdateFocusRegistration();
  app->SetFocusedView(clickable->view);
  EXPECT_EQ(gFocusedView, clickable->view);
  EXPECT_EQ(clickable->focused, 1);
  app->AddFocusableView(parent->view, TRUE);
  app->SetFocusedView(parent->view);
  EXPECT_EQ(log, (EventLog{"list event 65537", "list event 65538", "list focus-gained"}));
  log.clear();
  clickable->HandleEvent(GUI_EVENT_SHOW_FOCUSED);
  clickable->HandleEvent(GUI_EVENT_POINTER_ENTERED);
  clickable->HandleEvent(GUI_EVENT_TAB);
  EXPECT_EQ(log, (EventLog{"list event 36876"}));
  (void)plain;
}

TEST_F(WidgetTest, PropertyListsAreCopiedAndAppliedInOrder) {
  InstallImages();
  LookWidget *w = Make(0, 0, 10, 10);
  const EFI_GUID tileFile = EFI_GUID_INIT(0x3A7E1C55, 0x0B9D, 0x4C2A, 0x9E, 0x41, 0x6B, 0x7C, 0x8D, 0x9E, 0xA0, 0x01);
  const EFI_GUID otherPackage = EFI_GUID_INIT(0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77);
  uint8_t longValue[40];
  memset(longValue, 0x5A, sizeof(longValue));
  PropertyList props;
  props.Int(301, 12).Int(302, 34).Int(303, 200).Int(304, 50).Int(305, 0xFF102030).Int(306, 0xFF405060);
  props.Text(308, u"Help text").Text(309, u"Font").Int(310, 22).Byte(312, 2).Int(314, 0xFF000001);
  props.Int(317, 0xFF000004).Int(322, 7).Int(323, 9).Byte(329, 200).Byte(330, 1).Byte(335, 1);
  props.Int(336, 61).Int(339, 64).Int(337, 62).Int(338, 63).Int(340, 5).Int(347, -8).Byte(366, 1);
  props.U16(372, 1838);
  props.Bytes(377, longValue, sizeof(longValue)).Bytes(378, longValue, 4).U16(382, 9);
  props.Byte(393, 0).Byte(394, 1).Byte(395, 1).Byte(409, 1).Int(1003, 0xFF123456).Int(1009, 0xFF654321);
  props.Int(1024, 0xFFABCDEF).Int(777, 1).Bytes(313, &tileFile, sizeof(tileFile));
  w->ApplyProperties(props.Head());
  props.Scribble();  // the page's list may go; the widget's copy stays

  CViewNode *v = w->view;
  EXPECT_EQ(v->GetX(), 12);
  EXPECT_EQ(v->GetY(), 34);
  EXPECT_EQ(v->GetWidth(), 200);
  EXPECT_EQ(v->GetHeight(), 50);
  EXPECT_EQ(v->GetForegroundColor(), 0xFF102030u);
  EXPECT_EQ(v->GetBackgroundColor(), 0xFF405060u);
  EXPECT_EQ(w->foreground, 0xFF102030u);
  EXPECT_EQ(w->background, 0xFF405060u);
  EXPECT_EQ(std::u16string(w->helpText), u"Help text");
  EXPECT_EQ(std::u16string(w->fontName), u"Font");
  EXPECT_EQ(w->fontSize, 22);
  EXPECT_EQ(w->textAlignment, 2);
  EXPECT_EQ(w->partColors[0], 0xFF000001u);
  EXPECT_EQ(w->partColors[3], 0xFF000004u);
  EXPECT_EQ(v->GetAlignMarginX(), 7);
  EXPECT_EQ(w->contentView->GetX(), 7);
  EXPECT_EQ(w->contentView->GetY(), 9);
  EXPECT_EQ(w->contentView->GetAlignMarginY(), 9);
  EXPECT_EQ(v->GetAlpha(), 200);
  EXPECT_EQ(v->GetAutoHeight(), 1);
  EXPECT_EQ(v->GetFocusable(), 1);
  EXPECT_EQ(w->helpIds[0], 61u);
  EXPECT_EQ(w->helpIds[1], 64u);
  EXPECT_EQ(w->helpIds[2], 62u);
  EXPECT_EQ(w->helpIds[3], 63u);
  EXPECT_EQ(w->extraInts[0], 5);
  EXPECT_EQ(w->extraInts[7], -8);
  EXPECT_EQ(v->GetTrackActivePath(), 1);
  EXPECT_EQ(v->GetFrameInner(), 0);
  EXPECT_EQ(v->GetFrameBorder(), 1);
  EXPECT_EQ(v->GetFrameFill(), 1);
  EXPECT_EQ(v->GetKeyPassThrough(), 1);
  EXPECT_EQ(w->stateTextColors[3], 0xFF123456u);
  EXPECT_EQ(w->stateFrameColors[4], 0xFF654321u);
  EXPECT_EQ(w->extraColor, 0xFFABCDEFu);
  // GUID values: at most 16 bytes, a short one padded with zeros.
  uint8_t expected16[16];
  memset(expected16, 0x5A, 16);
  EXPECT_EQ(memcmp(w->overlayImages[0].package, expected16, 16), 0);
  uint8_t expectedShort[16] = {0x5A, 0x5A, 0x5A, 0x5A};
  EXPECT_EQ(memcmp(w->overlayImages[1].package, expectedShort, 16), 0);
  EXPECT_EQ(w->overlayImages[4].imageId, 0);
  EXPECT_EQ(w->overlayImages[0].imageId, 9);
  // 313, last: the picture of the firmware-volume file named by the GUID;
  // it replaced the one 372 showed from the widget package.
  EXPECT_EQ(w->stateImages[0].imageId, 1838);
  EXPECT_EQ(memcmp(w->stateContents[0], &tileFile, 16), 0);
  EXPECT_EQ(v->imageWidth, 195);
  EXPECT_EQ(v->imageHeight, 122);

  // The copy holds the list, linked within itself.
  int entries = 0;
  for (const GUI_PROPERTY *p = w->properties; p != nullptr; p = p->next) {
    ++entries;
    if (p->id == 303) {
      EXPECT_EQ(GuiPropertyU32(p), 200u);
    }
    if (p->id == 308) {
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(p->value)), u"Help text");
    }
  }
  EXPECT_EQ(entries, 37);
  // Applying the widget's own copy again is safe (it is copied first).
  w->ApplyProperties(w->properties);
  EXPECT_EQ(std::u16string(w->helpText), u"Help text");

  // 372 alone shows that image of the widget package; a later 367 names
  // another package for the same id and shows it again.
  LookWidget *pictured = Make(0, 0, 10, 10);
  PropertyList idOnly;
  idOnly.U16(372, 1838);
  pictured->ApplyProperties(idOnly.Head());
  EXPECT_EQ(pictured->view->GetImage(), WidgetImage(1838));
  EXPECT_EQ(*pictured->stateImages[0].package, WIDGET_IMAGE_PACKAGE_GUID);
  PropertyList package;
  package.Bytes(367, &otherPackage, sizeof(otherPackage));
  pictured->ApplyProperties(package.Head());
  EXPECT_EQ(*pictured->stateImages[0].package, otherPackage);
  EXPECT_EQ(pictured->stateImages[0].imageId, 1838);

  // A new list frees the texts of the old one.
  PropertyList none;
  w->ApplyProperties(none.Head());
  EXPECT_EQ(w->helpText, nullptr);
  EXPECT_EQ(w->fontName, nullptr);
  EXPECT_EQ(w->stateContents[0], nullptr);
  EXPECT_EQ(w->properties, nullptr);
}

TEST_F(WidgetTest, OwnedBuffersAreFreedOnceWhateverReplacesThem) {
  uint64_t start = HostPoolBytesInUse();
  int destroyed = 0;
  {
    LookWidget *w = Make(0, 0, 10, 10);
    w->destroyed = &destroyed;
    uint64_t made = HostPoolBytesInUse();
    for (int i = 0; i < 3; ++i) {
      w->SetNormalContent(10, u"text", 0);
      w->SetFocusContent(6, u"abc", 0);
      w->SetHoverContent(4, u"x", 0);
      w->SetFontName(8, u"Sans");
    }
    uint64_t once = HostPoolBytesInUse();
    w->SetNormalContent(10, u"text", 0);
    EXPECT_EQ(HostPoolBytesInUse(), once) << "a replaced content is freed";
    // With an image id the data names a package; nothing is allocated.
    const EFI_GUID pkg = EFI_GUID_INIT(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
    w->SetFocusContent(sizeof(pkg), &pkg, 77);
    EXPECT_EQ(*w->stateImages[1].package, pkg);
    EXPECT_EQ(w->stateImages[1].imageId, 77);
    EXPECT_GT(once, made);

    VOID *value = AllocZeroedPool(8);
    w->SetValue(value, 8);
    w->SetValue(value, 8);  // the same buffer again: still owned, not freed
    EXPECT_EQ(w->value, value);
    w->SetValue(AllocZeroedPool(16), 16);
    auto *list = static_cast<GUI_OPTION_LIST *>(AllocZeroedPool(sizeof(GUI_OPTION_LIST)));
    list->count = 1;
    list->options = static_cast<GUI_OPTION_ENTRY *>(AllocZeroedPool(sizeof(GUI_OPTION_ENTRY)));
    w->SetDataType(GUI_DATA_OPTION_LIST);
    w->SetData(list);
    w->SetData(list);
    w->SetData(AllocZeroedPool(32));  // frees the option list by its type
    w->SetDataType(GUI_DATA_RECORD);
    PropertyList props;
    props.Text(308, u"help").Text(309, u"font").Text(313, u"name of a picture file").Int(1005, 1);
    w->ApplyProperties(props.Head());
  }
  // The view's removal destroys the widget, which frees the rest.
  holder->view->RemoveChild(holder->view->GetFirstChild());
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(HostPoolBytesInUse(), start);
}

TEST_F(WidgetTest, StateShowsEnablesAndRegistersTheView) {
  LookWidget *a = Make(10, 10, 50, 20), *b = Make(10, 40, 50, 20), *c = Make(10, 70, 50, 20);
  for (LookWidget *w : {a, b, c}) w->SetFocusable(TRUE);
  b->SetState(WIDGET_STATE_DISABLED);
  EXPECT_EQ(b->GetState(), WIDGET_STATE_DISABLED);
  EXPECT_EQ(b->view->GetVisible(), 1);
  EXPECT_EQ(b->view->GetEnabled(), 0);
  for (LookWidget *w : {a, b, c}) w->UpdateFocusRegistration();
  CFocusList *list = dispatcher->focusList;
  ASSERT_EQ(list->count, 3u);
  EXPECT_EQ(list->first->next->enabled, 0) << "registered with enabled = state is normal";
  app->SetFocusedView(a->view);
  CViewNode *found = nullptr;
  a->MoveFocus(FOCUS_NAVIGATE_NEXT, &found);
  EXPECT_EQ(found, c->view) << "the disabled one is skipped";
  found = nullptr;
  a->MoveFocus(FOCUS_NAVIGATE_FOCUSED, &found);
  EXPECT_EQ(found, a->view);
  CViewNode *run[] = {c->view, b->view};
  a->ReorderFocusViews(run, 2);
  EXPECT_EQ(list->last->view, b->view);
  c->SetState(WIDGET_STATE_HIDDEN);
  EXPECT_EQ(c->view->GetVisible(), 0);
  EXPECT_EQ(c->view->GetEnabled(), 0);
  c->SetState(WIDGET_STATE_NORMAL);
  EXPECT_EQ(c->view->GetVisible(), 1);
  EXPECT_EQ(c->view->GetEnabled(), 1);
  LookWidget *d = Make(10, 100, 50, 20);
  d->UpdateFocusRegistration();
  EXPECT_EQ(list->count, 3u) << "a view that is not focusable is not listed";

  Key(0, u'q');
  EXPECT_EQ(a->GetKeyChar(), u'q');
  Key(SCAN_F2);
  EXPECT_EQ(a->GetKeyScanCode(), SCAN_F2);
  EXPECT_EQ(a->GetKeyData(1), &app->keyRecord);
  KEY_DATA_INPUT_PROTOCOL *keys = app->keyDataInput;
  app->keyDataInput = nullptr;
  EXPECT_EQ(a->GetKeyData(1), nullptr);
  EXPECT_EQ(a->GetKeyData(0), &app->keyRecord);
  app->keyDataInput = keys;
}

// The 100 ms scroll animation with t x t x t easing, in virtual time.
TEST_F(WidgetTest, ScrollToChildAlignsAChildWithTheViewportsEdges) {
  BoxController *viewport = AddBox(holder->view, "viewport", 100, 100, 200, 300, 0xFF304050);
  CViewNode *content = new CViewNode(viewport->view);
  content->SetWidth(200);
  content->SetHeight(1000);
  CViewNode *rows[20];
  for (int i = 0; i < 20; ++i) {
    rows[i] = new CViewNode(content);
    rows[i]->SetY(i * 50);
    rows[i]->SetHeight(50);
    rows[i]->SetX(i * 30);
    rows[i]->SetWidth(30);
  }
  LookWidget *w = Make(0, 0, 10, 10);
  RunPasses(1);
  w->AnimateScrollToChild(content, rows[10], viewport->view, 5, kScrollAxisVertical, kScrollAlignStart);
  EXPECT_EQ(w->scrollEndY, 5 - 500);
  AdvanceMs(50);
  RunPasses(1);
  double t = w->scrollAnimation->record.progress;
  EXPECT_NEAR(t, 0.5, 0.02);
  EXPECT_EQ(content->GetY(), INT32(-495 * t * t * t)) << "eased by t x t x t";
  AdvanceMs(60);
  RunPasses(2);
  EXPECT_EQ(content->GetY(), -495);
  EXPECT_EQ(rows[10]->GetAbsoluteY(), 105);
  // Align the end: the row's bottom 5 pixels above the viewport's.
  w->AnimateScrollToChild(content, rows[19], viewport->view, 5, kScrollAxisVertical, kScrollAlignEnd);
  AdvanceMs(120);
  RunPasses(2);
  EXPECT_EQ(rows[19]->GetAbsoluteY() + 50, 100 + 300 - 5);
  EXPECT_EQ(content->GetX(), 0);
  // Horizontal, start: the y stays.
  w->AnimateScrollToChild(content, rows[12], viewport->view, 0, kScrollAxisHorizontal, kScrollAlignStart);
  AdvanceMs(120);
  RunPasses(2);
  EXPECT_EQ(rows[12]->GetAbsoluteX(), 100);
  EXPECT_EQ(content->GetY(), 395 - 100 - 1000);
  // Another mode runs with the positions unchanged; ScrollToChild is at once.
  INT32 x = content->GetX(), y = content->GetY();
  w->AnimateScrollToChild(content, rows[3], viewport->view, 0, kScrollAxisVertical, 7);
  AdvanceMs(120);
  RunPasses(2);
  EXPECT_EQ(content->GetX(), x);
  EXPECT_EQ(content->GetY(), y);
  w->ScrollToChild(content, rows[2], viewport->view, 10, kScrollAlignStart);
  EXPECT_EQ(rows[2]->GetAbsoluteY(), 110);
}

TEST_F(WidgetTest, PointerHandlersFeedTheChosenTracker) {
  LookWidget *mover = Make(100, 100, 80, 60);
  mover->dragMoves = 1;
  LookWidget *sizer = Make(300, 100, 80, 60);
  sizer->dragResizes = 1;
  LookWidget *scroller = Make(500, 100, 80, 60);
  scroller->dragScrolls = 1;
  LookWidget *front = Make(120, 120, 30, 30);  // covers part of the mover
  RunPasses(1);
  Step(110, 110, true);
  EXPECT_EQ(holder->view->GetLastChild(), mover->view) << "a press raises the view it moves";
  Step(150, 130, true);
  Step(170, 150, false);
  EXPECT_EQ(mover->view->GetX(), 140);
  EXPECT_EQ(mover->view->GetY(), 120);
  EXPECT_EQ(mover->moveTracker.listenerIndex, -1);
  (void)front;

  Step(310, 110, true);
  Step(340, 150, true);
  Step(340, 150, false);
  EXPECT_EQ(sizer->view->GetWidth(), 110);
  EXPECT_EQ(sizer->view->GetHeight(), 100);

  // A fling: a quick drag of more than 10 pixels released at speed.
  Step(510, 110, true);
  for (int i = 1; i <= 6; ++i) {
    AdvanceMs(10);
    Step(510 + i * 20, 110, true);
  }
  Step(630, 110, false);
  INT32 released = scroller->view->GetX();
  AdvanceMs(300);
  RunPasses(2);
  EXPECT_GT(scroller->view->GetX(), released) << "the fling goes on after the release";

  CDragTracker copy;
  mover->moveTracker.maxX = 400;
  mover->CopyMoveTracker(&copy);
  EXPECT_EQ(copy.target, mover->view);
  EXPECT_EQ(copy.maxX, 400);
  EXPECT_EQ(copy.axisMode, GESTURE_AXIS_BOTH);
  EXPECT_EQ(copy.active, 0);
  EXPECT_EQ(copy.listenerIndex, -1);
}

// A widget destroyed while its drag is held leaves the pointer listener
// table, so the next moves reach no freed tracker.
TEST_F(WidgetTest, AWidgetGoneDuringADragLeavesNoListenerBehind) {
  LookWidget *mover = Make(100, 100, 80, 60);
  mover->dragMoves = 1;
  int destroyed = 0;
  mover->destroyed = &destroyed;
  RunPasses(1);
  Step(110, 110, true);
  INT32 index = mover->moveTracker.listenerIndex;
  ASSERT_GE(index, 0);
  holder->view->RemoveChild(mover->view);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(app->pointerListeners[index], nullptr);
  Step(150, 150, true);
  Step(160, 160, false);
}

}  // namespace
}  // namespace gui_test
