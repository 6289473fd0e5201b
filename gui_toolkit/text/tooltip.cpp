/*
 * Builds a hidden white box view under a parent, with a text label in it, and keeps the sizes of
 * the two in step. SetText works from the inside out: it copies the string, hands the copy to the
 * label, then reads the size of the label's view back to derive the box. The position and width
 * hooks work from the outside in and put the label back at its inset. The text is owned here and
 * lives until the next SetText or the destructor.
 */
#include "tooltip.h"

#include <cstring>

#include "root_controller.h"
#include "screen_compositor.h"
#include "view_node.h"

namespace {

constexpr INT32 kTooltipInset = 3;
constexpr INT32 kTooltipLabelWidth = 300;
constexpr float kTooltipTextSize = 12.0f;

}  // namespace

float GuiVerticalScale() {
  CRootController *root = gRootController;
  return root != nullptr && root->screenHeight != 0 ? float(root->screenHeight) / 768.0f : 1.0f;
}

CTooltip::CTooltip(CViewNode *parent) {
  CViewNode *box = new CViewNode(parent);
  if (box == nullptr) return;
  box->SetListener(this);
  if (parent != nullptr) parent->OnChildAdded(box);
  box->SetAutoHeight(1);
  label = new CTextLabel(box);
  if (label != nullptr) {
    label->Release();  // the label's view holds it
    // The cast truncates: a screen 1080 high gives a scale of 1.40625, so 12 becomes 16.875 and
    // then 16. The scale is read once, here.
    label->fontSize = INT32(kTooltipTextSize * GuiVerticalScale());
    label->verticalAlign = 1;
    if (CViewNode *lv = label->GetView()) {
      lv->SetX(kTooltipInset);
      lv->SetY(kTooltipInset);
      lv->SetForegroundColor(0xFF000000);
      lv->SetAutoHeight(1);
      lv->SetWidth(kTooltipLabelWidth);
    }
  }
  box->SetWidth(100);
  box->SetHeight(100);
  box->SetBackgroundColor(0xFFFFFFFF);
  box->SetVisible(0);
}

CTooltip::~CTooltip() { RuntimeFree(text); }

VOID CTooltip::SetText(const CHAR16 *newText) {
  UINTN length = 0;
  while (newText != nullptr && newText[length] != 0) ++length;
  // The zeroed extra element is the terminator. Null text has length 0 and so becomes an empty
  // string.
  CHAR16 *copy = static_cast<CHAR16 *>(RuntimeAllocZeroed((length + 1) * sizeof(CHAR16)));
  if (copy == nullptr) return;
  if (length != 0) memcpy(copy, newText, length * sizeof(CHAR16));
  // The old text goes only after the copy is complete, so a caller may pass `text` itself, and a
  // failed allocation leaves the tooltip as it was.
  RuntimeFree(text);
  text = copy;
  if (label == nullptr || view == nullptr) return;
  label->SetText(text);
  CViewNode *lv = label->GetView();
  // Read after the label has its text: a label view of 200 by 20 gives a box of 206 by 26.
  view->SetWidth(lv->GetWidth() + 2 * kTooltipInset);
  view->SetHeight(lv->GetHeight() + 2 * kTooltipInset);
  CScreenCompositor::GetInstance()->MarkViewDirty(lv);
}

VOID CTooltip::OnXChanged() {
  if (label != nullptr && label->GetView() != nullptr) label->GetView()->SetX(kTooltipInset);
}

VOID CTooltip::OnYChanged() {
  if (label != nullptr && label->GetView() != nullptr) label->GetView()->SetY(kTooltipInset);
}

VOID CTooltip::UpdateContentWidth() {
  if (label != nullptr && label->GetView() != nullptr && view != nullptr)
    label->GetView()->SetWidth(view->GetWidth() - 2 * kTooltipInset);
}
