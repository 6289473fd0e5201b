// The toolkit's teardown (see gui_toolkit_teardown.h). The objects that
// register themselves with the application go before it; the application
// goes last.
#include "gui_toolkit_teardown.h"

#include "animation.h"
#include "deferred_call.h"
#include "driver_runtime.h"
#include "font_host.h"
#include "font_table.h"
#include "gui_application.h"
#include "image_caches.h"
#include "osk_integration.h"
#include "page_container.h"
#include "pointer_dispatcher.h"
#include "root_controller.h"
#include "screen_buffer.h"
#include "screen_compositor.h"
#include "timer_service.h"
#include "tsc_clock.h"
#include "volume_tables.h"
#include "widget.h"

namespace {

VOID ReleasePointerDispatcher() {
  CPointerDispatcher *dispatcher = gPointerDispatcher;
  if (dispatcher == nullptr) return;
  gPointerDispatcher = nullptr;
  if (CFocusList *list = dispatcher->focusList) {
    // Freed without telling the views: the ones it names may be gone.
    for (FOCUS_NODE *node = list->first; node != nullptr;) {
      FOCUS_NODE *next = node->next;
      delete node;
      node = next;
    }
    delete list;
  }
  if (dispatcher->rootStack != nullptr) {
    RuntimeFree(dispatcher->rootStack->data);
    RuntimeFree(dispatcher->rootStack);
  }
  delete dispatcher;
}

VOID ReleaseScreenBuffer() {
  CScreenBuffer *screen = gGuiScreenBuffer;
  if (screen == nullptr) return;
  gGuiScreenBuffer = nullptr;
  RuntimeFree(screen->savedScreen);
  delete screen;
}

}  // namespace

VOID ReleaseGuiToolkit() {
  ReleaseOnScreenKeyboard();
  ReleaseImageCaches();
  FreeGuiFonts();
  // With the last typeface gone the rasteriser's library goes too.
  gfx::FontHostShutdown();
  ReleaseVolumeTables();

  delete gAnimationManager;
  gAnimationManager = nullptr;
  delete gTimerService;
  gTimerService = nullptr;
  delete gDeferredCallQueue;
  gDeferredCallQueue = nullptr;
  ReleasePointerDispatcher();
  // The root controller goes by its one reference, as every controller
  // does; its destructor clears gRootController.
  if (gRootController != nullptr) gRootController->Release();
  delete gScreenCompositor;
  gScreenCompositor = nullptr;
  ReleaseScreenBuffer();
  delete gGuiApplication;
  gGuiApplication = nullptr;

  gFocusedView = nullptr;
  gPendingPageSwitch = 0;
  gPendingPageTreeRoot = nullptr;
  gPendingPageTarget = nullptr;
  gModalExit = 0;
  gModalSinglePass = 0;
  gPageAnimationIdle = 1;
  ForgetTscFrequency();
}
