// Shared set-up of the toolkit tests: the host firmware in virtual time
// with its consoles (the frame buffer is the display) and the board's
// key-data keyboard and pointer; the toolkit's singletons wired up the way
// the graphical setup's start-up does it (screen root, content root under
// the root controller, compositor with its screen bitmap and loop
// callbacks, pointer dispatcher on the content root); a pointer reader
// over the board pointer; and controllers that draw boxes and log what
// reaches them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "animation.h"
#include "board_input.h"
#include "console/host_console.h"
#include "deferred_call.h"
#include "focus_list.h"
#include "gui_application.h"
#include "host_firmware.h"
#include "pointer_dispatcher.h"
#include "root_controller.h"
#include "screen_buffer.h"
#include "screen_compositor.h"
#include "timer_service.h"
#include "view_controller.h"
#include "view_node.h"

namespace gui_test {

// Host video modes the fixture offers (HostConsoleOptions' defaults).
enum VideoMode : uint32_t { k800x600 = 0, k1024x768 = 1, k1280x1024 = 2, k1920x1080 = 3 };

// A Graphics Output Protocol that counts what reaches the display and
// forwards every call to the host's.
class CountingGop {
 public:
  void Attach(EFI_GRAPHICS_OUTPUT_PROTOCOL *inner);
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Protocol() { return &protocol_; }
  void Reset() {
    pixelsWritten = 0;
    rects.clear();
  }
  uint64_t pixelsWritten = 0;  // by buffer-to-video Blts
  std::vector<gfx::IRect> rects;

 private:
  static EFI_STATUS EFIAPI Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer,
                               EFI_GRAPHICS_OUTPUT_BLT_OPERATION op, UINTN sx, UINTN sy, UINTN dx, UINTN dy, UINTN w,
                               UINTN h, UINTN delta);
  EFI_GRAPHICS_OUTPUT_PROTOCOL protocol_{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL *inner_ = nullptr;
  static inline CountingGop *self_ = nullptr;
};

// The board pointer read as the graphical setup's reader reads it: the
// member before each read, the position, the button-state code. Calls
// `onRead` after each read (once a main-loop pass).
class BoardPointerReader : public PointerStateReader {
 public:
  EFI_STATUS ReadPointerState(GUI_POINTER_STATE *state) override;
  std::function<void()> onRead;
};

// What the test controllers saw, one line each, in order.
using EventLog = std::vector<std::string>;

// A controller that fills its view with a colour (a white frame while it
// has the focus) and logs the pointer, focus, key and event calls.
class BoxController : public CViewController {
 public:
  BoxController(CViewNode *parent, const char *name, EventLog *log, INT32 x, INT32 y, INT32 w, INT32 h, UINT32 color);
  ~BoxController() override;

  VOID Draw(gfx::Canvas *canvas) override;
  VOID OnPointerDown(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerUp(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerUpElsewhere(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnClick(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnOtherButton(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnDrag(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerEnter(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerLeave(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  BOOLEAN HandleAction(UINT32 action) override;
  VOID OnFocusGained() override;
  VOID OnFocusLost() override;
  VOID HandleEvent(UINT32 code) override;

  UINT32 color;
  UINT32 focusColor = 0xFFFFFFFF;
  BOOLEAN focused = FALSE;
  BOOLEAN takesActions = TRUE;    // HandleAction's answer
  BOOLEAN passesPointer = FALSE;  // pointer events go on to the parent
  int *destroyed = nullptr;       // counts destructor runs when set
  int draws = 0;                  // Draw calls (cache renders)

 private:
  bool Pointer(const char *what, INT32 x, INT32 y);
  void Log(const std::string &line) {
    if (log_ != nullptr) log_->push_back(std::string(name_) + " " + line);
  }
  const char *name_;
  EventLog *log_;
};

class GuiTest : public ::testing::Test {
 protected:
  // The mode the display starts in; tests of other sizes override it.
  virtual VideoMode Mode() const { return k1024x768; }
  void SetUp() override;
  void TearDown() override;

  // Main-loop passes: Run until `passes` passes have read the pointer.
  // `each`, when set, runs after the pointer read of every pass with the
  // pass number (1-based), before the tickers.
  void RunPasses(int passes, const std::function<void(int)> &each = nullptr);
  // Moves the board pointer to (x, y) and holds or releases its buttons;
  // the next pass reads the change.
  void PointerTo(INT32 x, INT32 y);
  void Buttons(bool left, bool right);
  // One pass with the pointer at (x, y) and the buttons as given.
  void Step(INT32 x, INT32 y, bool left, bool right = false) {
    PointerTo(x, y);
    Buttons(left, right);
    RunPasses(1);
  }
  // The virtual clock, in milliseconds.
  void AdvanceMs(uint64_t ms) { HostClockAdvance(ms * 10000); }
  // The display's pixel as 0xRRGGBB.
  static uint32_t Pixel(uint32_t x, uint32_t y);
  // Writes the display to gui_shots/NAME.png beside the test program.
  static void SavePng(const std::string &name);

  BoxController *AddBox(CViewNode *parent, const char *name, INT32 x, INT32 y, INT32 w, INT32 h, UINT32 color);

  CGuiApplication *app = nullptr;
  CScreenCompositor *compositor = nullptr;
  CPointerDispatcher *dispatcher = nullptr;
  CRootController *root = nullptr;
  CViewNode *screenRoot = nullptr;
  CViewNode *contentRoot = nullptr;
  BoxController *backdrop = nullptr;  // the opaque background of the content root
  BoardPointerReader *reader = nullptr;
  BOARD_POINTER_PROTOCOL *pointer = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *display = nullptr;  // the host's; the screen buffer gets `gop`
  CountingGop gop;
  EventLog log;
  uint32_t width = 0, height = 0;

 private:
  INT32 pointerX_ = 0, pointerY_ = 0;
};

}  // namespace gui_test
