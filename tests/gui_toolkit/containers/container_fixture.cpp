/*
 * Makes the tiles that the container tests navigate between and reads back what a key did to them.
 * Tiles and their focus changes go into the shared tiles and log members; Key() runs a pass, after
 * which Focused() searches tiles and EventsOf() parses log.
 */
#include "container_fixture.h"

#include "canvas.h"
#include "console/host_console.h"
#include "paint.h"
#include "view_node.h"

namespace gui_test {

TileWidget::TileWidget(CViewNode *parent, const std::string &tileName, EventLog *eventLog, UINT32 c)
    : CWidget(parent), name(tileName), color(c), log(eventLog) {}

VOID TileWidget::Draw(gfx::Canvas *canvas) {
  gfx::Paint fill;
  fill.setColor(color);
  canvas->drawRect(gfx::Rect::MakeWH(float(view->GetWidth()), float(view->GetHeight())), fill);
  if (!focused) return;
  gfx::Paint frame;
  frame.setColor(0xFFFFFFFF);
  frame.setStyle(gfx::Paint::kStroke);
  frame.setStrokeWidth(4);
  // The inset of 2 is half the stroke width, so a stroke centred on this rectangle covers 0 to 4
  // and stays inside the tile.
  canvas->drawRect(gfx::Rect::MakeLTRB(2, 2, float(view->GetWidth()) - 2, float(view->GetHeight()) - 2), frame);
}

VOID TileWidget::OnFocusGained() {
  CWidget::OnFocusGained();
  if (log != nullptr) log->push_back(name + " focus");
  view->MarkDirty();
}

VOID TileWidget::OnFocusLost() {
  CWidget::OnFocusLost();
  view->MarkDirty();
}

BOOLEAN TileWidget::HandleAction(UINT32 action) {
  if (passesKeys) return FALSE;
  return CWidget::HandleAction(action);
}

void ContainerTest::Place(CWidget *widget, INT32 x, INT32 y, INT32 w, INT32 h, PropertyList extra) {
  extra.Int(301, UINT32(x)).Int(302, UINT32(y)).Int(303, UINT32(w)).Int(304, UINT32(h));
  widget->ApplyProperties(extra.Head());
}

TileWidget *ContainerTest::Tile(CViewNode *parent, const std::string &name, INT32 x, INT32 y, INT32 w, INT32 h,
                                UINT32 color) {
  TileWidget *tile = new TileWidget(parent, name, &log, color);
  tile->Release();  // the view holds the other reference
  Place(tile, x, y, w, h);
  tile->SetFocusable(TRUE);
  tile->SetState(WIDGET_STATE_NORMAL);
  tile->UpdateFocusRegistration();
  tile->view->MarkDirty();
  // Only a plain pointer is kept here, and Focused() reads the view of each entry, so tiles must
  // be cleared once their page is discarded.
  tiles.push_back(tile);
  return tile;
}

void ContainerTest::Key(UINT16 scan, CHAR16 ch) {
  HostKey key;
  key.scanCode = scan;
  key.unicodeChar = ch;
  HostConsoleQueueKey(key);
  RunPasses(1);
}

std::string ContainerTest::Focused() {
  CViewNode *focused = dispatcher->focusList->FocusedView();
  for (TileWidget *t : tiles) {
    if (t->view == focused) return t->name;
  }
  // "?" means that a view outside tiles has the focus, as distinct from no focus at all.
  return focused != nullptr ? "?" : "";
}

std::vector<UINT32> ContainerTest::EventsOf(const std::string &name) {
  std::vector<UINT32> codes;
  const std::string prefix = name + " event ";
  for (const std::string &line : log) {
    // The number is read as decimal: for "outer", the line "outer event 36870" gives 0x9006, while
    // "outer action 9" fails the prefix test.
    if (line.compare(0, prefix.size(), prefix) == 0) codes.push_back(UINT32(std::stoul(line.substr(prefix.size()))));
  }
  return codes;
}

}  // namespace gui_test
