// The graphical setup's visible texts (see sim_gui_texts.h).
#include "sim_gui_texts.h"

#include "uefi_host/console/host_console.h"
#include "gui_application.h"
#include "label_item.h"
#include "pointer_listener.h"
#include "root_controller.h"
#include "page_engine.h"
#include "page_kinds.h"
#include "view_node.h"
#include "widget.h"
#include "widget_factory.h"

namespace {

// The item types whose widgets are label items.
bool IsLabelType(UINT32 type) {
  switch (type) {
    case GUI_ITEM_LABEL:
    case GUI_ITEM_BUTTON:
    case GUI_ITEM_CHECK_BOX:
    case GUI_ITEM_OPTION_LIST:
    case GUI_ITEM_EDIT_BOX:
    case GUI_ITEM_ONE_OF:
    case GUI_ITEM_DATE:
    case GUI_ITEM_TIME: return true;
    default: return false;
  }
}

bool Visible(CViewNode *view) {
  for (CViewNode *v = view; v != nullptr; v = v->GetParent()) {
    if (!v->GetVisible()) return false;
  }
  return view != nullptr;
}

std::string Utf8(const CHAR16 *text) {
  std::string out;
  for (; text != nullptr && *text != 0; text++) {
    char32_t c = *text;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// What a person sees of a row's separator line: a rule of dashes.
constexpr const char *kSeparatorText = "--------------------";

std::string NodeText(const PAGE_NODE *node) {
  if (node->Widget == nullptr || !IsLabelType(node->ItemType)) return "";
  CLabelItem *label = static_cast<CLabelItem *>(static_cast<CWidget *>(node->Widget));
  if (!Visible(label->GetView()) || label->textLabel == nullptr) return "";
  return Utf8(label->textLabel->text);
}

// The view the focus list gives the keys to (containers leave their own
// view in gFocusedView as the focus event passes them).
CViewNode *FocusedView() {
  CGuiApplication *app = gGuiApplication;
  if (app == nullptr) return nullptr;
  for (CKeyListener *listener : app->keyListeners) {
    CViewNode *focused = nullptr;
    if (listener != nullptr) listener->Navigate(FOCUS_NAVIGATE_FOCUSED, &focused);
    if (focused != nullptr) return focused;
  }
  return nullptr;
}

// Whether some of a view lies across the screen's width (a strip of tabs
// wider than the screen leaves some beyond its edges).
bool OnScreen(CViewNode *view) {
  CRootController *root = gRootController;
  if (view == nullptr || root == nullptr) return view != nullptr;
  INT64 x = view->GetAbsoluteX();
  return x < INT64(root->screenWidth) && x + view->GetWidth() > 0;
}

bool HoldsFocus(const PAGE_NODE *node) {
  CViewNode *focused = FocusedView();
  if (focused == nullptr) return false;
  for (CViewNode *v = focused; v != nullptr; v = v->GetParent()) {
    if (v == NodeView(node)) return true;
  }
  return false;
}

// A row and a list of tabs are one line of their children's texts; every
// other text is a line of its own.
void Collect(const PAGE_NODE *node, std::string *out) {
  if (node == nullptr) return;
  CViewNode *view = NodeView(node);
  if (view != nullptr && !Visible(view)) return;
  if (node->ItemType == GUI_ITEM_SETUP_ROW || node->ItemType == GUI_ITEM_HORIZONTAL_LIST) {
    std::string line;
    for (const PAGE_NODE *child = node->FirstChild; child != nullptr; child = child->Next) {
      bool rule = child->ItemType == GUI_ITEM_BOX && child->Widget != nullptr && Visible(NodeView(child));
      std::string text = rule ? kSeparatorText : NodeText(child);
      if (text.empty()) continue;
      bool tab = node->ItemType == GUI_ITEM_HORIZONTAL_LIST;
      if (tab && !OnScreen(NodeView(child))) continue;
      if (tab && NodeView(child)->GetOnActivePath()) text = "<" + text + ">";
      if (!line.empty()) line += "  ";
      line += HoldsFocus(child) && tab ? "[" + text + "]" : text;
    }
    if (!line.empty()) *out += (HoldsFocus(node) && node->ItemType == GUI_ITEM_SETUP_ROW ? "> " : "") + line + "\n";
    return;
  }
  std::string text = NodeText(node);
  if (!text.empty()) *out += (HoldsFocus(node) ? "> " : "") + text + "\n";
  for (const PAGE_NODE *child = node->FirstChild; child != nullptr; child = child->Next) Collect(child, out);
}

}  // namespace

bool SimGuiScreenText(std::string *text) {
  if (gShownPage == nullptr || NodeView(gShownPage) == nullptr) return false;
  text->clear();
  Collect(gShownPage, text);
  if (!text->empty() && text->back() == '\n') text->pop_back();
  return true;
}

std::string SimScreenText() {
  std::string text;
  return SimGuiScreenText(&text) ? text : HostConsoleScreenText();
}
