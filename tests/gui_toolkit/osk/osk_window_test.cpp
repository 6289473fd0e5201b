// The on-screen keyboard window against the board's keyboard service: the
// service draws through the window's graphics output, reads the board
// pointer through the filtered copy while the pointer is over its keys,
// and types through the board's key-data input, which the main loop reads
// and hands to the focused widget. All on the host display in virtual time.
#include <cstring>
#include <string>
#include <vector>

#include "container_fixture.h"
#include "on_screen_keyboard_window.h"
#include "board_osk.h"
#include "osk_integration.h"
#include "root_controller.h"
#include "text_label.h"
#include "uefi/protocols/simple_text_in.h"
#include "view_node.h"

namespace gui_test {
namespace {

// The pointer as the graphical setup's reader reads it: over the keyboard
// only the position is reported, the buttons belong to the keyboard.
class KeyboardAwareReader : public BoardPointerReader {
 public:
  EFI_STATUS ReadPointerState(GUI_POINTER_STATE *state) override {
    EFI_STATUS status = BoardPointerReader::ReadPointerState(state);
    if (!EFI_ERROR(status) && IsPointInOnScreenKeyboard(state->x, state->y)) {
      state->left = state->right = state->middle = state->wheelUp = state->wheelDown = 0;
    }
    return status;
  }
};

// A focused widget that keeps what is typed into it and shows it in a
// label, a backspace taking the last character back, so that the shots
// show what the clicks typed.
class EchoTile : public TileWidget {
 public:
  using TileWidget::TileWidget;
  BOOLEAN HandleAction(UINT32 action) override {
    if (CHAR16 c = GetKeyChar(); c != 0) {
      typed += char16_t(c);
      if (c != u'\b') {
        shown += char16_t(c);
      } else if (!shown.empty()) {
        shown.pop_back();
      }
      if (label != nullptr) label->SetText(shown.c_str());
    }
    if (GetKeyScanCode() != 0) scans.push_back(GetKeyScanCode());
    (void)action;
    return TRUE;
  }
  // The label over the whole tile, once the tile has its place.
  void AddLabel() {
    label = new CTextLabel(view);
    label->Release();  // its view holds it
    label->fontSize = 28;
    label->multiLine = 0;
    label->wordWrap = 0;
    CViewNode *lv = label->GetView();
    lv->SetForegroundColor(0xFFFFFFFF);
    lv->SetX(16);
    lv->SetY(0);
    lv->SetWidth(view->GetWidth() - 32);
    lv->SetHeight(view->GetHeight());
  }
  std::u16string typed;
  std::u16string shown;
  std::vector<UINT16> scans;
  CTextLabel *label = nullptr;
};

uint32_t Rgb(EFI_GRAPHICS_OUTPUT_BLT_PIXEL p) { return uint32_t(p.Red) << 16 | uint32_t(p.Green) << 8 | p.Blue; }

class OskWindowTest : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(BoardOskInstall(), EFI_SUCCESS);
    auto *aware = new KeyboardAwareReader();
    aware->pointerDevice = pointer;
    delete reader;
    reader = aware;
    app->pointerReader = reader;
    cursor = new CViewNode(screenRoot);
    cursor->SetWidth(8);
    cursor->SetHeight(8);
    cursor->SetBackgroundColor(0xFFFFFF00);
    compositor->cursorView = cursor;
    echo = new EchoTile(contentRoot, "echo", &log, 0xFF406080);
    echo->Release();
    Place(echo, 40, 40, 300, 60);
  echo->AddLabel();
    echo->SetFocusable(TRUE);
    echo->SetState(WIDGET_STATE_NORMAL);
    echo->UpdateFocusRegistration();
    tiles.push_back(echo);
    Focus(echo);
    RunPasses(1);
  }
  // Opens the keyboard as the toggle does and draws it.
  void Open() {
    ASSERT_EQ(ToggleOnScreenKeyboard(), EFI_SUCCESS);
    ASSERT_NE(gOskWindow, nullptr);
    RunPasses(2);
  }
  // The screen position of a key's centre.
  std::pair<INT32, INT32> KeyAt(const char *label) {
    INT32 x = 0, y = 0;
    EXPECT_TRUE(BoardOskKeyCentre(label, &x, &y)) << label;
    BoardOskState s = BoardOskCurrentState();
    return {s.originX + x, s.originY + y};
  }
  // A click as a person makes it: press, the keyboard's poll, release, its
  // poll, and the passes that deliver the key.
  void ClickKey(const char *label) {
    auto [x, y] = KeyAt(label);
    Step(x, y, false);
    Step(x, y, true);
    AdvanceMs(20);
    RunPasses(1);
    Step(x, y, false);
    AdvanceMs(20);
    RunPasses(2);
  }
  // The cursor off the keyboard, and drawn there.
  void PointerAway() {
    Step(5, 5, false);
    RunPasses(1);
  }
  // The service's whole image, as its get-image member gives it.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> ServiceImage() {
    BoardOskState s = BoardOskCurrentState();
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels(size_t(s.width) * s.height);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer = pixels.data();
    EXPECT_EQ(BoardOskProtocol()->GetImage(BoardOskProtocol(), &buffer), EFI_SUCCESS);
    return pixels;
  }
  // How many pixels of the keyboard's area on the display differ from
  // `image` (the keyboard's own picture).
  size_t DisplayDiffers(const std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> &image) {
    BoardOskState s = BoardOskCurrentState();
    size_t differ = 0;
    for (uint32_t y = 0; y < s.height; ++y) {
      for (uint32_t x = 0; x < s.width; ++x) {
        differ += Pixel(uint32_t(s.originX) + x, uint32_t(s.originY) + y) != Rgb(image[size_t(y) * s.width + x]);
      }
    }
    return differ;
  }
  void TearDown() override {
    ContainerTest::TearDown();  // the window goes with the tree; the globals after
  }
  CViewNode *cursor = nullptr;
  EchoTile *echo = nullptr;
};

TEST_F(OskWindowTest, TheToggleOpensTheKeyboardInItsWindowAboveThePage) {
  Open();
  EXPECT_EQ(gOskShown, 1);
  BoardOskState s = BoardOskCurrentState();
  EXPECT_TRUE(s.started && s.hasOutput && s.hasPointer == false);
  EXPECT_NE(BoardOskProtocol()->Shown, 0);
  CViewNode *image = gOskWindow->imageView;
  EXPECT_EQ(image->GetAbsoluteX(), s.originX);
  EXPECT_EQ(image->GetAbsoluteY(), s.originY);
  EXPECT_EQ(UINT32(image->GetWidth()), s.width);
  EXPECT_EQ(UINT32(image->GetHeight()), s.height);
  EXPECT_EQ(gOskWindow->stripHeight, INT32(s.height / 5));
  EXPECT_EQ(gOskWindowView->GetWidth(), INT32(s.width) + 4);
  EXPECT_EQ(gOskWindowView->GetHeight(), INT32(s.height + s.height / 5) + 2);
  EXPECT_EQ(DisplayDiffers(ServiceImage()), 0u) << "the keys on the display are the service's picture";
  EXPECT_EQ(Pixel(uint32_t(s.originX) + 20, uint32_t(s.originY) - 8), 0xF08040u) << "the title strip";
  EXPECT_EQ(Pixel(uint32_t(s.originX) - 1, uint32_t(s.originY) + 20), 0xF08040u) << "the frame";
  EXPECT_EQ(gOskWindowView->GetParent(), contentRoot);
  EXPECT_EQ(screenRoot->GetLastChild(), cursor) << "the pointer stays above the window";
  Shot("osk_window");
  ASSERT_EQ(ToggleOnScreenKeyboard(), EFI_SUCCESS);
  RunPasses(2);
  EXPECT_EQ(gOskShown, 0);
  EXPECT_EQ(gOskWindowView->GetVisible(), 0) << "the service's hide blits no buffer";
  EXPECT_EQ(Pixel(uint32_t(s.originX) + 20, uint32_t(s.originY) + 20), 0x202830u) << "the page shows again";
}

TEST_F(OskWindowTest, ClicksOnTheKeysTypeIntoTheFocusedWidget) {
  Open();
  auto [hx, hy] = KeyAt("h");
  Step(hx, hy, false);
  Step(hx, hy, true);
  AdvanceMs(20);
  RunPasses(1);
  EXPECT_EQ(BoardOskCurrentState().pressedKey >= 0, true);
  RunPasses(1);
  EXPECT_EQ(Pixel(uint32_t(hx) - 12, uint32_t(hy) - 12), 0xF08040u) << "the pressed key is lit";
  auto [jx, jy] = KeyAt("j");
  EXPECT_EQ(Pixel(uint32_t(jx) - 12, uint32_t(jy) - 12), 0x4A505Au) << "the rest of the keyboard stays";
  SavePng("osk_key_pressed");
  EXPECT_EQ(gOskWindow->pressed, 0) << "the press belongs to the keyboard, not to the window";
  Step(hx, hy, false);
  AdvanceMs(20);
  RunPasses(2);
  for (const char *label : {"i", "Shift", "a", "1", "Bksp", "Left"}) ClickKey(label);
  EXPECT_EQ(echo->typed, u"hiA1\b");
  EXPECT_EQ(echo->scans, std::vector<UINT16>{SCAN_LEFT});
  EXPECT_EQ(Focused(), "echo") << "clicks over the keyboard do not move the focus";
  PointerAway();
  EXPECT_EQ(DisplayDiffers(ServiceImage()), 0u) << "released keys are drawn as they were";
  SavePng("osk_typed");
}

TEST_F(OskWindowTest, APressThatLeavesTheKeyTypesNothing) {
  Open();
  auto [qx, qy] = KeyAt("q");
  Step(qx, qy, false);
  Step(qx, qy, true);
  AdvanceMs(20);
  RunPasses(1);
  auto [wx, wy] = KeyAt("w");
  Step(wx, wy, true);
  Step(wx, wy, false);
  AdvanceMs(20);
  RunPasses(2);
  EXPECT_EQ(echo->typed, u"");
}

// The keyboard's own edge counts as outside: the service is given the
// pointer only strictly inside its picture.
TEST_F(OskWindowTest, ThePointerOnTheKeyboardsEdgeIsNotTheKeyboards) {
  Open();
  BoardOskState s = BoardOskCurrentState();
  const struct {
    INT32 x, y;
    bool inside;
  } points[] = {
      {s.originX, s.originY + 30, false},
      {s.originX + 1, s.originY + 30, true},
      {s.originX + 30, s.originY, false},
      {s.originX + 30, s.originY + 1, true},
      {s.originX + INT32(s.width) - 1, s.originY + 30, true},
      {s.originX + INT32(s.width), s.originY + 30, false},
  };
  for (const auto &p : points) {
    Step(p.x, p.y, false);
    EXPECT_EQ(BoardOskCurrentState().hasPointer, p.inside) << p.x << "," << p.y;
    INT32 x = -1, y = -1, z = -1;
    EXPECT_EQ(gOskPointer.GetPosition(&gOskPointer, &x, &y, &z) == EFI_SUCCESS, p.inside);
    EXPECT_EQ(x, p.inside ? p.x : 0) << "outside the filter reports nothing real";
  }
}

// The window moves by its strip; over the keys the keyboard gets nothing
// while it moves; the drop keeps it on screen and tells the service.
TEST_F(OskWindowTest, TheWindowDragsByItsStripAndIsKeptOnTheScreen) {
  Open();
  BoardOskState s = BoardOskCurrentState();
  INT32 wx = gOskWindowView->GetX(), wy = gOskWindowView->GetY();
  INT32 gx = s.originX + 60, gy = s.originY - 10;  // on the strip
  Step(gx, gy, false);
  EXPECT_EQ(gOskWindow->frameHover, 1);
  Step(gx, gy, true);
  EXPECT_EQ(gOskWindow->dragMoves, 1);
  // Down into where the keys were: the service still has its old place
  // until the drop, and the pointer is over its keys.
  Step(gx, gy + 60, true);
  AdvanceMs(20);
  EXPECT_FALSE(BoardOskCurrentState().hasPointer);
  EXPECT_LT(BoardOskCurrentState().pressedKey, 0);
  Step(gx - 200, gy - 150, true);
  Shot("osk_window_dragged");
  Step(gx - 200, gy - 150, false);
  EXPECT_EQ(gOskWindowView->GetX(), wx - 200);
  EXPECT_EQ(gOskWindowView->GetY(), wy - 150);
  s = BoardOskCurrentState();
  EXPECT_EQ(s.originX, gOskWindow->imageView->GetAbsoluteX()) << "the service knows the new place";
  EXPECT_EQ(s.originY, gOskWindow->imageView->GetAbsoluteY());
  EXPECT_EQ(gOskWindow->dragMoves, 0);
  ClickKey("k");
  EXPECT_EQ(echo->typed, u"k") << "the keys work at the new place";

  // Dropped partly off the right and the bottom edges, it comes back.
  INT32 sx = gOskWindowView->GetAbsoluteX() + 60, sy = gOskWindowView->GetAbsoluteY() + 5;
  Step(sx, sy, false);
  Step(sx, sy, true);
  Step(sx + 700, sy + 300, true);
  Step(sx + 700, sy + 300, false);
  EXPECT_EQ(gOskWindowView->GetX() + gOskWindowView->GetWidth(), INT32(width));
  EXPECT_EQ(gOskWindowView->GetY() + gOskWindowView->GetHeight(), INT32(height));
  s = BoardOskCurrentState();
  EXPECT_EQ(s.originX, INT32(width) - INT32(s.width) - 2);
  EXPECT_EQ(s.originY, INT32(height) - INT32(s.height) - 2);
  PointerAway();
  EXPECT_EQ(DisplayDiffers(ServiceImage()), 0u);
  Shot("osk_window_clamped");
  // And off the top-left corner.
  sx = gOskWindowView->GetAbsoluteX() + 60;
  sy = gOskWindowView->GetAbsoluteY() + 5;
  Step(sx, sy, false);
  Step(sx, sy, true);
  Step(5, 2, true);  // the board keeps its pointer on the screen
  Step(5, 2, false);
  EXPECT_EQ(gOskWindowView->GetX(), 0);
  EXPECT_EQ(gOskWindowView->GetY(), 0);
  EXPECT_EQ(BoardOskCurrentState().originX, 2);
  EXPECT_EQ(BoardOskCurrentState().originY, gOskWindow->stripHeight);
}

// Layout changes resize the window; Hide undoes only an edit box's
// opening but always resets the layout.
TEST_F(OskWindowTest, LayoutsResizeTheWindowAndHideUndoesOnlyAnEditBoxsOpening) {
  Open();
  ON_SCREEN_KEYBOARD_PROTOCOL *osk = BoardOskProtocol();
  INT32 fullWidth = gOskWindowView->GetWidth();
  ASSERT_EQ(osk->SetLayout(osk, OSK_LAYOUT_DECIMAL), EFI_SUCCESS);
  RunPasses(2);
  BoardOskState s = BoardOskCurrentState();
  EXPECT_LT(s.width, 200u);
  EXPECT_EQ(gOskWindowView->GetWidth(), INT32(s.width) + 4);
  EXPECT_EQ(DisplayDiffers(ServiceImage()), 0u);
  Shot("osk_window_keypad");
  HideOnScreenKeyboard();
  RunPasses(2);
  EXPECT_NE(osk->Shown, 0) << "not opened by an edit box: still shown";
  EXPECT_EQ(BoardOskCurrentState().layout, OSK_LAYOUT_DEFAULT);
  EXPECT_EQ(gOskWindowView->GetWidth(), fullWidth);
  gOskOpenedByEdit = 1;
  ASSERT_EQ(osk->SetLayout(osk, OSK_LAYOUT_FULL), EFI_SUCCESS);
  HideOnScreenKeyboard();
  RunPasses(2);
  EXPECT_EQ(osk->Shown, 0);
  EXPECT_EQ(gOskOpenedByEdit, 0);
  EXPECT_EQ(gOskWindowView->GetVisible(), 0);
  EXPECT_EQ(contentRoot->GetFirstChild(), gOskWindowView) << "sent to the back";
  ShowOnScreenKeyboard();
  RunPasses(2);
  EXPECT_EQ(gOskWindowView->GetVisible(), 1);
  EXPECT_EQ(BoardOskCurrentState().layout, OSK_LAYOUT_DEFAULT);
}

// The graphics output as the service uses it: a whole picture, a part of
// one (rows Delta bytes apart, from a source position), a read back, and
// refusals.
TEST_F(OskWindowTest, TheWindowsBltHonoursDeltaAndSourcePosition) {
  Open();
  BoardOskState s = BoardOskCurrentState();
  const UINTN w = s.width, h = s.height, pad = 7, skip = 3;
  // A picture inside a larger buffer: rows (w + pad) pixels, starting at
  // column pad and row skip.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> big((w + pad) * (h + skip), EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0, 0, 0xFF, 0xFF});
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> expect(w * h);
  for (UINTN y = 0; y < h; ++y) {
    for (UINTN x = 0; x < w; ++x) {
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL p{UINT8(x), UINT8(y), UINT8(x ^ y), 0xFF};
      big[(y + skip) * (w + pad) + x + pad] = p;
      expect[y * w + x] = p;
    }
  }
  EFI_GRAPHICS_OUTPUT_PROTOCOL *out = &gOskGraphicsOutput;
  ASSERT_EQ(out->Blt(out, big.data(), EfiBltBufferToVideo, pad, skip, UINTN(s.originX), UINTN(s.originY), w, h,
                     (w + pad) * 4),
            EFI_SUCCESS);
  RunPasses(2);
  EXPECT_EQ(DisplayDiffers(expect), 0u) << "a whole picture from inside a larger buffer";

  // A 20 x 10 part at (30, 40) of the keyboard, taken from (2, 1) of a
  // 25-pixel-wide buffer.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> part(25 * 12);
  for (UINTN i = 0; i < part.size(); ++i) part[i] = EFI_GRAPHICS_OUTPUT_BLT_PIXEL{UINT8(i), 0x80, 0x10, 0xFF};
  ASSERT_EQ(out->Blt(out, part.data(), EfiBltBufferToVideo, 2, 1, UINTN(s.originX) + 30, UINTN(s.originY) + 40, 20,
                     10, 25 * 4),
            EFI_SUCCESS);
  for (UINTN y = 0; y < 10; ++y) {
    for (UINTN x = 0; x < 20; ++x) expect[(40 + y) * w + 30 + x] = part[(1 + y) * 25 + 2 + x];
  }
  RunPasses(2);
  EXPECT_EQ(DisplayDiffers(expect), 0u) << "the part lands in place; the rest of the picture stays";

  // A part hanging off the keyboard's left edge copies only what lies on it.
  ASSERT_EQ(out->Blt(out, part.data(), EfiBltBufferToVideo, 0, 0, UINTN(s.originX) - 5, UINTN(s.originY), 10, 2,
                     25 * 4),
            EFI_SUCCESS);
  for (UINTN y = 0; y < 2; ++y) {
    for (UINTN x = 5; x < 10; ++x) expect[y * w + x - 5] = part[y * 25 + x];
  }
  RunPasses(2);
  EXPECT_EQ(DisplayDiffers(expect), 0u);

  // Read back at a source position into a buffer at a position of its own.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> back(16 * 8);
  ASSERT_EQ(out->Blt(out, back.data(), EfiBltVideoToBltBuffer, UINTN(s.originX) + 30, UINTN(s.originY) + 40, 4, 2,
                     6, 5, 16 * 4),
            EFI_SUCCESS);
  for (UINTN y = 0; y < 5; ++y) {
    for (UINTN x = 0; x < 6; ++x) {
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL want = expect[(40 + y) * w + 30 + x];
      EXPECT_EQ(memcmp(&back[(2 + y) * 16 + 4 + x], &want, 3), 0) << x << "," << y;
    }
  }
  EXPECT_EQ(back[0].Red, 0) << "outside the rectangle the buffer is left alone";

  // Rows shorter than the width, and sizes no keyboard has, are refused.
  EXPECT_EQ(out->Blt(out, part.data(), EfiBltBufferToVideo, 0, 0, UINTN(s.originX), UINTN(s.originY), 20, 2, 40),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(out->Blt(out, part.data(), EfiBltBufferToVideo, 0, 0, UINTN(s.originX), UINTN(s.originY), 100000, 1, 0),
            EFI_INVALID_PARAMETER);
  RunPasses(2);
  EXPECT_EQ(DisplayDiffers(expect), 0u);
  EXPECT_EQ(out->Blt(out, nullptr, EfiBltBufferToVideo, 0, 0, 0, 0, 1, 1, 0), EFI_SUCCESS);
  EXPECT_EQ(gOskWindowView->GetVisible(), 0) << "a blit without a buffer hides the window";
}

// A keyboard that reports sizes no screen has, or changes its size while
// its picture is read, gives the window nothing to take.
struct LyingKeyboard {
  ON_SCREEN_KEYBOARD_PROTOCOL protocol{};
  UINT32 width = 0, height = 0;
  UINT32 sizeReads = 0;
  UINT32 growAfter = 0;  // reads after which the size doubles; 0 never
  bool ownBuffer = false;  // puts a buffer of its own in place of the one given
  UINT32 imageCalls = 0;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> own;
  static LyingKeyboard *self;

  static EFI_STATUS EFIAPI Call(ON_SCREEN_KEYBOARD_PROTOCOL *) { return EFI_SUCCESS; }
  static EFI_STATUS EFIAPI Show(ON_SCREEN_KEYBOARD_PROTOCOL *p) {
    p->Shown = 1;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Layout(ON_SCREEN_KEYBOARD_PROTOCOL *, UINT8) { return EFI_SUCCESS; }
  static EFI_STATUS EFIAPI Size(ON_SCREEN_KEYBOARD_PROTOCOL *, UINT32 *w, UINT32 *h) {
    ++self->sizeReads;
    UINT32 grow = self->growAfter != 0 && self->sizeReads > self->growAfter ? 2 : 1;
    *w = self->width * grow;
    *h = self->height * grow;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetOrigin(ON_SCREEN_KEYBOARD_PROTOCOL *, UINT32, INT32, INT32) { return EFI_SUCCESS; }
  static EFI_STATUS EFIAPI Origin(ON_SCREEN_KEYBOARD_PROTOCOL *, UINT32, INT32 *y, INT32 *x) {
    *x = 100;
    *y = 100;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Pointer(ON_SCREEN_KEYBOARD_PROTOCOL *, BOARD_POINTER_PROTOCOL *) { return EFI_SUCCESS; }
  static EFI_STATUS EFIAPI Output(ON_SCREEN_KEYBOARD_PROTOCOL *, EFI_GRAPHICS_OUTPUT_PROTOCOL *, BOOLEAN) {
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Image(ON_SCREEN_KEYBOARD_PROTOCOL *, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **buffer) {
    ++self->imageCalls;
    if (self->ownBuffer) {
      self->own.assign(size_t(self->width) * self->height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0x7F, 0x7F, 0x7F, 0xFF});
      *buffer = self->own.data();
      return EFI_SUCCESS;
    }
    memset(*buffer, 0x7F, size_t(self->width) * self->height * 4);
    return EFI_SUCCESS;
  }
  void Install(EFI_HANDLE *handle) {
    self = this;
    protocol.Start = protocol.Hide = protocol.Stop = Call;
    protocol.Show = Show;
    protocol.SetLayout = Layout;
    protocol.GetSize = Size;
    protocol.SetOrigin = SetOrigin;
    protocol.GetOrigin = Origin;
    protocol.SetPointer = Pointer;
    protocol.SetGraphicsOutput = Output;
    protocol.GetImage = Image;
    ASSERT_EQ(gBS->InstallProtocolInterface(handle, const_cast<EFI_GUID *>(&ON_SCREEN_KEYBOARD_PROTOCOL_GUID),
                                            EFI_NATIVE_INTERFACE, &protocol),
              EFI_SUCCESS);
  }
};
LyingKeyboard *LyingKeyboard::self = nullptr;

TEST_F(OskWindowTest, SizesTheServiceReportsAreBoundedAndChecked) {
  ASSERT_EQ(BoardOskUninstall(), EFI_SUCCESS);
  const struct {
    const char *name;
    UINT32 width, height, growAfter;
    bool ownBuffer;
    bool usable;  // the size read before the picture is one a screen has
  } cases[] = {
      {"wider than the screen", 100000, 50, 0, false, false},
      {"taller than the screen", 50, 1u << 31, 0, false, false},
      {"empty", 0, 40, 0, false, false},
      {"grows while its picture is read", 200, 60, 1, false, true},
      {"gives a buffer of its own", 200, 60, 0, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LyingKeyboard lying;
    lying.width = c.width;
    lying.height = c.height;
    lying.growAfter = c.growAfter;
    lying.ownBuffer = c.ownBuffer;
    EFI_HANDLE handle = nullptr;
    lying.Install(&handle);
    ASSERT_EQ(ToggleOnScreenKeyboard(), EFI_SUCCESS);
    RunPasses(2);
    EXPECT_EQ(IsPointInOnScreenKeyboard(150, 150), c.usable);
    EXPECT_EQ(gOskWindow->imageView->GetImage(), nullptr) << "no picture taken";
    EXPECT_EQ(lying.imageCalls, c.usable ? 1u : 0u);
    if (!c.usable) {
      EXPECT_EQ(gOskWindowView->GetWidth(), 0) << "the window takes no size it cannot check";
    }
    ASSERT_EQ(gBS->UninstallProtocolInterface(handle, const_cast<EFI_GUID *>(&ON_SCREEN_KEYBOARD_PROTOCOL_GUID),
                                              &lying.protocol),
              EFI_SUCCESS);
    gOskService = nullptr;
  }
}

// The session's end (and the driver's unload) hides and stops a started
// service and forgets the window, which goes with the session's views; the
// next opening starts the service again in a window of its own.
TEST_F(OskWindowTest, TheEndOfTheSessionStopsTheServiceAndTheNextOpeningStartsItAgain) {
  Open();
  COnScreenKeyboardWindow *first = gOskWindow;
  ReleaseOnScreenKeyboard();
  BoardOskState s = BoardOskCurrentState();
  EXPECT_FALSE(s.started);
  EXPECT_FALSE(s.hasOutput);
  EXPECT_EQ(BoardOskProtocol()->Shown, 0);
  EXPECT_EQ(gOskService, nullptr);
  EXPECT_EQ(gOskWindow, nullptr);
  EXPECT_EQ(gOskWindowView, nullptr);
  EXPECT_EQ(gOskShown, 0);
  EXPECT_FALSE(IsPointInOnScreenKeyboard(s.originX + 10, s.originY + 10));
  Open();
  EXPECT_NE(gOskWindow, first);
  EXPECT_TRUE(BoardOskCurrentState().started);
  EXPECT_NE(BoardOskProtocol()->Shown, 0);
  EXPECT_EQ(gOskShown, 1);
}

TEST_F(OskWindowTest, WithoutTheServiceNothingIsMadeAndWithoutAWindowTheServiceIsLeft) {
  ASSERT_EQ(BoardOskUninstall(), EFI_SUCCESS);
  EXPECT_EQ(InitOnScreenKeyboard(), EFI_NOT_FOUND);
  EXPECT_EQ(ToggleOnScreenKeyboard(), EFI_NOT_FOUND);
  EXPECT_EQ(gOskWindow, nullptr);
  EXPECT_FALSE(IsPointInOnScreenKeyboard(500, 500));
  HideOnScreenKeyboard();  // nothing to hide
  ShowOnScreenKeyboard();
  ASSERT_EQ(BoardOskInstall(), EFI_SUCCESS);
  CViewNode *contentView = root->view;
  root->view = nullptr;  // nowhere to put a window
  EXPECT_EQ(InitOnScreenKeyboard(), EFI_NOT_FOUND);
  root->view = contentView;
  EXPECT_EQ(gOskService, nullptr);
  BoardOskState s = BoardOskCurrentState();
  EXPECT_FALSE(s.started) << "the service is stopped";
  EXPECT_FALSE(s.hasOutput) << "and given no output";
  EXPECT_EQ(InitOnScreenKeyboard(), EFI_SUCCESS) << "a later try starts it again";
  EXPECT_TRUE(BoardOskCurrentState().started);
}

}  // namespace
}  // namespace gui_test
