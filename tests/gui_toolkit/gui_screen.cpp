/*
 * Wires the toolkit's singletons to a display and builds the two root views. The screen buffer is
 * set first, then the views, then the compositor that draws them, and last the dispatcher that
 * sends pointer input to the content root. The caller gets the objects through the GuiScreen it
 * passes in.
 */
#include "gui_screen.h"

#include "screen_buffer.h"
#include "view_node.h"

namespace gui_test {

bool StartGuiScreen(EFI_GRAPHICS_OUTPUT_PROTOCOL *gop, UINT32 width, UINT32 height, GuiScreen *s) {
  CScreenBuffer *buffer = CScreenBuffer::GetInstance();
  buffer->gop = gop;
  buffer->width = width;
  buffer->height = height;
  s->app = CGuiApplication::GetInstance();
  s->root = CRootController::GetInstance();
  s->screenRoot = new CViewNode(nullptr);
  s->screenRoot->SetWidth(INT32(width));
  s->screenRoot->SetHeight(INT32(height));
  s->screenRoot->SetCacheContent(0);
  s->contentRoot = new CViewNode(s->screenRoot);
  s->contentRoot->SetWidth(INT32(width));
  s->contentRoot->SetHeight(INT32(height));
  s->contentRoot->SetListener(s->root);
  s->root->screenRoot = s->screenRoot;
  s->root->screenWidth = width;
  s->root->screenHeight = height;
  CScreenCompositor *c = s->compositor = CScreenCompositor::GetInstance();
  c->rootView = s->screenRoot;
  c->screenRect = s->screenRoot->GetBounds();
  // On failure the function returns before the loop callbacks and the dispatcher are set, so *s is
  // only partly filled.
  if (EFI_ERROR(c->screenBitmap.allocPixels(INT32(width), INT32(height)))) return false;
  c->canvas.setBitmap(&c->screenBitmap);
  c->prepareCallbackIndex = s->app->AddLoopCallback(c, GUI_LOOP_PREPARE_FRAME, 0);
  c->presentCallbackIndex = s->app->AddLoopCallback(c, GUI_LOOP_DRAW_AND_PRESENT, 1);
  s->dispatcher = CPointerDispatcher::GetInstance();
  s->dispatcher->PushRoot(s->contentRoot);
  return c->prepareCallbackIndex != kNoLoopCallback && c->presentCallbackIndex != kNoLoopCallback;
}

}  // namespace gui_test
