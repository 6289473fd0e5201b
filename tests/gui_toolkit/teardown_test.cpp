// The toolkit's teardown at the driver's unload, on the host firmware: with
// nothing made it frees nothing; after a screen with everything the toolkit
// keeps for the boot (singletons, caches, fonts, volume tables, a saved
// screen, a frame drawn), it gives the pool back whole and leaves every
// singleton unmade, so that the next start makes and runs them afresh.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "animation.h"
#include "board_input.h"
#include "deferred_call.h"
#include "font_table.h"
#include "form_update_queue.h"
#include "gui_file_handle.h"
#include "gui_screen.h"
#include "screen_buffer.h"
#include "gui_toolkit_teardown.h"
#include "image_caches.h"
#include "timer_service.h"
#include "uefi_host/boot/host_boot.h"
#include "uefi_host/console/host_console.h"
#include "uefi_host/host_firmware.h"
#include "view_node.h"
#include "volume_tables.h"

namespace {

// Which of the toolkit's singletons exist, by name.
std::string Singletons() {
  std::string text;
  const std::pair<const char *, const void *> singletons[] = {
      {"application", gGuiApplication},   {"compositor", gScreenCompositor}, {"screen buffer", gGuiScreenBuffer},
      {"root", gRootController},          {"pointer", gPointerDispatcher},   {"timers", gTimerService},
      {"deferred calls", gDeferredCallQueue}, {"animations", gAnimationManager}};
  for (const auto &[name, object] : singletons) {
    if (object != nullptr) text += std::string(text.empty() ? "" : ", ") + name;
  }
  return text;
}

class ToolkitTeardownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(HostConsoleInstall(), EFI_SUCCESS);
    ASSERT_EQ(BoardInputInstall(), EFI_SUCCESS);
    ASSERT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID *>(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID), nullptr,
                                  reinterpret_cast<VOID **>(&display_)),
              EFI_SUCCESS);
  }
  void TearDown() override { HostFirmwareStop(); }

  // What a session leaves in the toolkit once its views are gone: every
  // singleton, a cached image and the placeholder, the built-in font's
  // typeface, the volume tables, a saved screen, a timer and a finished
  // animation's manager, after a frame drawn.
  void UseTheToolkit() {
    gui_test::GuiScreen screen;
    ASSERT_TRUE(gui_test::StartGuiScreen(display_, display_->Mode->Info->HorizontalResolution,
                                         display_->Mode->Info->VerticalResolution, &screen));
    ASSERT_NE(CTimerService::GetInstance(), nullptr);
    ASSERT_NE(CDeferredCallQueue::GetInstance(), nullptr);
    ASSERT_NE(CAnimationManager::GetInstance(), nullptr);
    static const uint32_t kPixels[4] = {0xFF102030, 0xFF405060, 0x80FFFFFF, 0xFF000000};
    static const EFI_GUID kKey = EFI_GUID_INIT(0x1, 0x2, 0x3, 0, 0, 0, 0, 0, 0, 0, 4);
    EXPECT_NE(LoadImageFromMemory(nullptr, kPixels, sizeof(kPixels), 2, 2, &kKey), GetPlaceholderImage()->Bitmap);
    EXPECT_NE(GuiFontTypeface(nullptr), nullptr);
    RefreshVolumeHandles();
    gGuiScreenBuffer->SaveScreen();
    CViewNode *box = new CViewNode(screen.contentRoot);
    box->SetWidth(40);
    box->SetHeight(40);
    box->SetBackgroundColor(0xFF00FF00);
    int passes = 0;
    struct Quit : CTicker {
      int *passes;
      VOID OnTick() override {
        if (++*passes >= 3) gGuiApplication->quit = 1;
      }
    } quit;
    quit.passes = &passes;
    ASSERT_NE(screen.app->AddTicker(&quit, 0), -1);
    screen.app->Run();
    for (GUI_TICKER &ticker : screen.app->tickers) {
      if (ticker.object == &quit) ticker = GUI_TICKER{};
    }
    // The session's end: its views go, the compositor forgets them.
    screen.compositor->rootView = nullptr;
    screen.compositor->cursorView = screen.compositor->tooltipView = nullptr;
    screen.contentRoot->SetListener(nullptr);
    screen.root->view = nullptr;
    screen.root->screenRoot = nullptr;
    screen.screenRoot->Release();
    // The engine's queue of form updates, which the loop drains.
    FreeFormUpdateQueue();
  }

  EFI_GRAPHICS_OUTPUT_PROTOCOL *display_ = nullptr;
};

TEST_F(ToolkitTeardownTest, WithNothingMadeItFreesNothing) {
  HostBootCensus before = HostBootCensusNow();
  ReleaseGuiToolkit();
  ReleaseGuiToolkit();
  EXPECT_EQ(HostBootCensusDifference(before, HostBootCensusNow()), "");
  EXPECT_EQ(Singletons(), "");
}

TEST_F(ToolkitTeardownTest, AfterUseItGivesThePoolBackAndTheNextStartMakesItAllAgain) {
  HostBootCensus before = HostBootCensusNow();
  for (int start = 0; start < 2 && !HasFailure(); start++) {
    SCOPED_TRACE("start " + std::to_string(start));
    UseTheToolkit();
    EXPECT_EQ(Singletons(), "application, compositor, screen buffer, root, pointer, timers, deferred calls, animations");
    ReleaseGuiToolkit();
    EXPECT_EQ(Singletons(), "");
    UINTN byName = 1, byId = 1, byKey = 1;
    GetImageCacheCounts(&byName, &byId, &byKey);
    EXPECT_EQ(byName + byId + byKey, 0u);
    EXPECT_EQ(gGuiFontCount, 0u);
    EXPECT_EQ(HostBootCensusDifference(before, HostBootCensusNow()), "");
  }
}

}  // namespace
