// The graphical setup's teardown (see gui_setup_teardown.h). A session
// frees its views, pages and the engine's data at its own end; what is left
// here are the records and counters kept from one session to the next.
#include "gui_setup_teardown.h"

#include <cstring>

#include "engine_pages.h"
#include "form_seams.h"
#include "page_model.h"
#include "session.h"
#include "widget_factory.h"

VOID ReleaseGuiSetup() {
  ForgetSetupEntry();
  gGuiScreenWidth = 0;
  gGuiScreenHeight = 0;
  gGuiScaleX = 1.0f;
  gGuiScaleY = 1.0f;
  gBoardItemControl = 0;
  memset(gEntryLanguage, 0, sizeof(gEntryLanguage));
  ForgetPageIdentities();
  gFormPageStyle = nullptr;
  // The engine page the pages last showed, which the page engine wrote.
  gCurrentEnginePage = 0;
}
