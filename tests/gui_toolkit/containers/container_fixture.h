// What the container tests share: the toolkit on the host display with the
// board's keyboard and pointer (GuiTest), tiles that stand in for the item
// widgets of a page (coloured boxes that show the focus and log it), keys
// typed through the board's key-data input, and a look at the focus.
#pragma once

#include <string>
#include <vector>

#include "gui_fixture.h"
#include "gui_property_list.h"
#include "widget.h"

namespace gui_test {

// An item widget: a filled box with a white frame while it has the focus.
// It registers with the focus lists as the page engine does (focusable,
// state normal). With passesKeys it uses no key (the focus list then
// offers the action to its ancestors); otherwise CWidget turns keys into
// navigation events.
class TileWidget : public CWidget {
 public:
  TileWidget(CViewNode *parent, const std::string &name, EventLog *log, UINT32 color);
  VOID Draw(gfx::Canvas *canvas) override;
  VOID OnFocusGained() override;
  VOID OnFocusLost() override;
  BOOLEAN HandleAction(UINT32 action) override;

  std::string name;
  UINT32 color;
  BOOLEAN passesKeys = FALSE;
  EventLog *log;
};

class ContainerTest : public GuiTest {
 protected:
  // A tile under `parent` at (x, y), w x h, applied as the page engine
  // applies a style (301-304).
  TileWidget *Tile(CViewNode *parent, const std::string &name, INT32 x, INT32 y, INT32 w, INT32 h, UINT32 color);
  // Geometry properties 301-304 (and the extra ones given) applied.
  static void Place(CWidget *widget, INT32 x, INT32 y, INT32 w, INT32 h, PropertyList extra = PropertyList());
  // A key through the board's key-data input and one pass.
  void Key(UINT16 scan, CHAR16 ch = 0);
  // The name of the tile with the focus ("" when none has it).
  std::string Focused();
  // One more pass (what the last pass changed is drawn in the next one),
  // then the display to gui_shots/NAME.png.
  void Shot(const std::string &name) {
    RunPasses(1);
    SavePng(name);
  }
  // Takes a view out of its parent, which destroys it with its subtree;
  // the dispatcher forgets the view it had under the pointer (it may be
  // one of them).
  void Discard(CViewNode *view) {
    app->ResetPointerHover();
    view->GetParent()->RemoveChild(view);
  }
  void Focus(TileWidget *tile) { app->SetFocusedView(tile->view); }
  // The events in the log that a named recorder got, as codes.
  std::vector<UINT32> EventsOf(const std::string &name);

  std::vector<TileWidget *> tiles;
};

}  // namespace gui_test
