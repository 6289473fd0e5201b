/*
 * Brings up a simulated firmware with display and pointer, starts the toolkit on it and drives the
 * main loop pass by pass. Display output goes through a counting wrapper round the host's graphics
 * protocol. Input goes the other way: PointerTo and Buttons queue host motion, the loop's next
 * pointer read fetches it, and the read's callback lets RunPasses count passes and stop the loop.
 * Boxes write what reaches them to the fixture's log, so they must be destroyed before the fixture
 * is.
 */
#include "gui_fixture.h"

#include <filesystem>

#include "font_host.h"
#include "form_update_queue.h"
#include "gui_screen.h"
#include "gui_toolkit_teardown.h"
#include "font_table.h"
#include "paint.h"

namespace gui_test {

// Copies the host's protocol and swaps in the counting Blt, so the other members stay the host's.
// Blt is static and finds its object through self_, so the object attached last gets the counts.
void CountingGop::Attach(EFI_GRAPHICS_OUTPUT_PROTOCOL *inner) {
  inner_ = inner;
  protocol_ = *inner;
  protocol_.Blt = Blt;
  self_ = this;
  Reset();
}

EFI_STATUS EFIAPI CountingGop::Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL *, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer,
                                   EFI_GRAPHICS_OUTPUT_BLT_OPERATION op, UINTN sx, UINTN sy, UINTN dx, UINTN dy,
                                   UINTN w, UINTN h, UINTN delta) {
  // Fills and copies within the display are forwarded but not counted.
  if (op == EfiBltBufferToVideo) {
    self_->pixelsWritten += uint64_t(w) * h;
    self_->rects.push_back(gfx::IRect::MakeXYWH(INT32(dx), INT32(dy), INT32(w), INT32(h)));
  }
  // The host's function gets the host's own protocol pointer, not the copy the caller used.
  return self_->inner_->Blt(self_->inner_, buffer, op, sx, sy, dx, dy, w, h, delta);
}

// A failed read leaves *state unwritten and skips onRead, so RunPasses does not count that pass.
// The button value is compared whole, as a code and not as a bit mask.
EFI_STATUS BoardPointerReader::ReadPointerState(GUI_POINTER_STATE *state) {
  if (pointerDevice == nullptr) return EFI_NOT_FOUND;
  pointerDevice->BeforeRead(pointerDevice);
  INT32 x = 0, y = 0, z = 0;
  UINT32 buttons = 0;
  EFI_STATUS status = pointerDevice->GetPosition(pointerDevice, &x, &y, &z);
  if (!EFI_ERROR(status)) status = pointerDevice->GetButtons(pointerDevice, &buttons);
  if (EFI_ERROR(status)) return status;
  *state = GUI_POINTER_STATE{x,
                             y,
                             UINT8(buttons == BOARD_POINTER_BUTTON_LEFT),
                             UINT8(buttons == BOARD_POINTER_BUTTON_RIGHT),
                             UINT8(buttons == BOARD_POINTER_BUTTON_MIDDLE),
                             UINT8(buttons == BOARD_POINTER_WHEEL_UP),
                             UINT8(buttons == BOARD_POINTER_WHEEL_DOWN)};
  if (onRead) onRead();
  return EFI_SUCCESS;
}

BoxController::BoxController(CViewNode *parent, const char *name, EventLog *log, INT32 x, INT32 y, INT32 w, INT32 h,
                             UINT32 c)
    : color(c), name_(name), log_(log) {
  CViewNode *v = new CViewNode(parent);
  v->SetListener(this);
  // A box made without a parent has nobody to tell.
  if (parent != nullptr) parent->OnChildAdded(v);
  v->SetCacheContent(1);
  v->SetHitTarget(1);
  v->SetX(x);
  v->SetY(y);
  v->SetWidth(w);
  v->SetHeight(h);
  v->MarkDirty();
}

// TearDown deletes the remaining tree after the test body has returned, so a counter that is a
// local of the test suits only a box destroyed within that test.
BoxController::~BoxController() {
  if (destroyed != nullptr) ++*destroyed;
}

VOID BoxController::Draw(gfx::Canvas *canvas) {
  ++draws;
  gfx::Paint fill;
  fill.setColor(color);
  canvas->drawRect(gfx::Rect::MakeWH(float(view->width), float(view->height)), fill);
  if (!focused) return;
  gfx::Paint frame;
  frame.setColor(focusColor);
  frame.setStyle(gfx::Paint::kStroke);
  // The stroke is centred on a rectangle 2 pixels inside the view, so a width of 4 covers the
  // outermost 4 pixels and nothing is cut off.
  frame.setStrokeWidth(4);
  canvas->drawRect(gfx::Rect::MakeLTRB(2, 2, float(view->width) - 2, float(view->height) - 2), frame);
}

namespace {

// Gives the log's form of a pointer call, such as "down 10,20"; Log puts the box's name in front.
std::string At(const char *what, INT32 x, INT32 y) {
  return std::string(what) + " " + std::to_string(x) + "," + std::to_string(y);
}

}  // namespace

// Logs the call; true when the box passes pointer events on to the base
// (the parent view).
bool BoxController::Pointer(const char *what, INT32 x, INT32 y) {
  Log(At(what, x, y));
  return passesPointer;
}

VOID BoxController::OnPointerDown(INT32 x, INT32 y, UINT32 f, CViewNode *t) {
  if (Pointer("down", x, y)) CViewController::OnPointerDown(x, y, f, t);
}
VOID BoxController::OnPointerUp(INT32 x, INT32 y, UINT32 f, CViewNode *t) {
  if (Pointer("up", x, y)) CViewController::OnPointerUp(x, y, f, t);
}
VOID BoxController::OnPointerUpElsewhere(INT32 x, INT32 y, UINT32 f, CViewNode *t) {
  if (Pointer("up-elsewhere", x, y)) CViewController::OnPointerUpElsewhere(x, y, f, t);
}
VOID BoxController::OnClick(INT32 x, INT32 y, UINT32 f, CViewNode *t) {
  if (Pointer("click", x, y)) CViewController::OnClick(x, y, f, t);
}
VOID BoxController::OnOtherButton(INT32 x, INT32 y, UINT32 f, CViewNode *t) {
  if (Pointer("other", x, y)) CViewController::OnOtherButton(x, y, f, t);
}
VOID BoxController::OnPointerEnter(INT32 x, INT32 y, UINT32 f, CViewNode *t) {
  if (Pointer("enter", x, y)) CViewController::OnPointerEnter(x, y, f, t);
}
VOID BoxController::OnPointerLeave(INT32 x, INT32 y, UINT32 f, CViewNode *t) {
  if (Pointer("leave", x, y)) CViewController::OnPointerLeave(x, y, f, t);
}
// Logged but never passed on, whatever passesPointer says.
VOID BoxController::OnDrag(INT32 x, INT32 y, UINT32, CViewNode *) { Pointer("drag", x, y); }

// Adds the character of the application's current key record when it is printable ASCII, so a line
// reads "action 5 'a'" for a typed a and "action 5" for a key without a character.
BOOLEAN BoxController::HandleAction(UINT32 action) {
  CGuiApplication *a = CGuiApplication::GetInstance();
  std::string line = "action " + std::to_string(action);
  if (a->keyRecord.UnicodeChar >= 0x20 && a->keyRecord.UnicodeChar < 0x7F) {
    line += std::string(" '") + char(a->keyRecord.UnicodeChar) + "'";
  }
  Log(line);
  return takesActions;
}

VOID BoxController::OnFocusGained() {
  Log("focus-gained");
  focused = TRUE;
  // The frame is part of the cached drawing, so a focus change must make the view render again.
  view->MarkDirty();
}

VOID BoxController::OnFocusLost() {
  Log("focus-lost");
  focused = FALSE;
  view->MarkDirty();
}

VOID BoxController::HandleEvent(UINT32 code) { Log("event " + std::to_string(code)); }

// The pointer returned owns nothing: it is good for as long as the view lives.
BoxController *GuiTest::AddBox(CViewNode *parent, const char *name, INT32 x, INT32 y, INT32 w, INT32 h, UINT32 color) {
  BoxController *box = new BoxController(parent, name, &log, x, y, w, h, color);
  box->Release();  // the view holds the controller's other reference
  return box;
}

// The order matters: the firmware runs before the consoles and the board input are installed, and
// these before their protocols are looked up. A failed ASSERT ends SetUp early, yet TearDown still
// runs, which is why it copes with members that are still null.
void GuiTest::SetUp() {
  ASSERT_NE(HostFirmwareStart(), nullptr);
  HostConsoleOptions options;
  options.initialVideoMode = Mode();
  ASSERT_EQ(HostConsoleInstall(options), EFI_SUCCESS);
  ASSERT_EQ(BoardInputInstall(), EFI_SUCCESS);
  ASSERT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID *>(&BOARD_POINTER_PROTOCOL_GUID), nullptr,
                                reinterpret_cast<VOID **>(&pointer)),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID *>(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID), nullptr,
                                reinterpret_cast<VOID **>(&display)),
            EFI_SUCCESS);
  // Must come before StartGuiScreen, which hands the wrapper's protocol to the screen buffer.
  gop.Attach(display);
  width = display->Mode->Info->HorizontalResolution;
  height = display->Mode->Info->VerticalResolution;

  // The session's set-up (pointer service and reader) and the GUI start-up.
  ASSERT_EQ(pointer->SetScreen(pointer, 0, 0, INT32(width), INT32(height)), EFI_SUCCESS);
  // PointerTo sends relative motion, so it needs a known start, taken here as the screen's centre.
  // At 1024x768 that is 512,384, and a first move to 150,150 sends -362,-234.
  pointerX_ = INT32(width / 2);
  pointerY_ = INT32(height / 2);
  GuiScreen screen;
  ASSERT_TRUE(StartGuiScreen(gop.Protocol(), width, height, &screen));
  app = screen.app;
  compositor = screen.compositor;
  root = screen.root;
  dispatcher = screen.dispatcher;
  screenRoot = screen.screenRoot;
  contentRoot = screen.contentRoot;
  reader = new BoardPointerReader();
  reader->pointerDevice = pointer;
  app->pointerReader = reader;
  backdrop = AddBox(contentRoot, "backdrop", 0, 0, INT32(width), INT32(height), 0xFF202830);
  backdrop->view->SetOpaque(1);
  // Pointer hits on the bare background are not taken by the backdrop.
  backdrop->view->SetHitTarget(0);
}

void GuiTest::TearDown() {
  // The tree goes first (its controllers log into this fixture), then the
  // toolkit as the driver's unload takes it down, then the firmware.
  if (compositor != nullptr) compositor->rootView = nullptr;
  // Still null when SetUp stopped early, and deleting null does nothing.
  delete screenRoot;
  ReleaseGuiToolkit();
  gGuiPageOperations = nullptr;  // wiring some tests do, as the driver's
  FreeFormUpdateQueue();
  gfx::FontHostShutdown();  // the rasteriser's library lives in the pool too
  HostFirmwareStop();
}

// The pointer read is the hook that counts passes. The count is checked after the read, so even a
// request for 0 passes runs one.
void GuiTest::RunPasses(int passes, const std::function<void(int)> &each) {
  int pass = 0;
  reader->onRead = [&]() {
    ++pass;
    if (each) each(pass);
    if (pass >= passes) app->quit = 1;
  };
  app->Run();
  // The callback refers to locals of this call, so it must not outlive it.
  reader->onRead = nullptr;
}

// The board takes the host's motion at its next read, so the target is
// kept here rather than read back.
void GuiTest::PointerTo(INT32 x, INT32 y) {
  HostPointerMove(x - pointerX_, y - pointerY_);
  pointerX_ = x;
  pointerY_ = y;
}

void GuiTest::Buttons(bool left, bool right) { HostPointerSetButtons(left, right); }

uint32_t GuiTest::Pixel(uint32_t x, uint32_t y) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL p = HostGopPixel(x, y);
  // The alpha byte is dropped: the backdrop's 0xFF202830 reads back as 0x202830.
  return uint32_t(p.Red) << 16 | uint32_t(p.Green) << 8 | p.Blue;
}

void GuiTest::SavePng(const std::string &name) {
  // Does no harm when the directory is already there.
  std::filesystem::create_directories("gui_shots");
  EXPECT_EQ(HostGopSavePng("gui_shots/" + name + ".png"), EFI_SUCCESS);
}

}  // namespace gui_test
