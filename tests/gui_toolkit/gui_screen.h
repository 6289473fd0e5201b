// What the graphical setup's start-up does for the toolkit (its screen
// buffer, root views, compositor and pointer dispatcher), for the toolkit's
// tests and benchmarks on a running host firmware.
#pragma once

#include "gui_application.h"
#include "pointer_dispatcher.h"
#include "root_controller.h"
#include "screen_compositor.h"
#include "uefi/protocols/graphics_output.h"

namespace gui_test {

struct GuiScreen {
  CGuiApplication *app = nullptr;
  CScreenCompositor *compositor = nullptr;
  CRootController *root = nullptr;
  CPointerDispatcher *dispatcher = nullptr;
  CViewNode *screenRoot = nullptr;   // screen-sized, no content of its own
  CViewNode *contentRoot = nullptr;  // under it; the root controller's view
};

// The screen buffer on `gop` (width x height), the screen root with the
// content root under the root controller, the compositor over an
// ARGB 8888 screen bitmap registered as loop callbacks 1 and 2, and the
// dispatcher's hit root on the content root. False when a step fails.
bool StartGuiScreen(EFI_GRAPHICS_OUTPUT_PROTOCOL *gop, UINT32 width, UINT32 height, GuiScreen *screen);

}  // namespace gui_test
